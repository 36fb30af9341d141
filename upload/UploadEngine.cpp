#include "upload/UploadEngine.h"

#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "store/Store.h"
#include "upload/ShopAnswer.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"
#include "upload/UploadRequest.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString StopCaption = u"停止■"_s;
const QString ContinueCaption = u"继续>"_s;
const QString UploadPageName = u"zep_vb_upload.asp"_s;

// A larger kernel send buffer lets one flush take many blocks, which is what
// brings a block-by-block writer to the speed of a plain file sender.
constexpr int SendBufferBytes = 1 << 20;
constexpr qint64 AheadBytes = 64 * UploadRequest::BlockSize;

class SocketSink : public RequestSink
{
public:
    explicit SocketSink(QTcpSocket *socket) : m_socket(socket) {}
    bool writeBytes(const char *data, qint64 size) override
    {
        return m_socket && m_socket->write(data, size) == size;
    }
    qint64 pendingBytes() const override { return m_socket ? m_socket->bytesToWrite() : 0; }

private:
    QPointer<QTcpSocket> m_socket;
};

// One attempt: one file, one connection. Only the current attempt may touch
// its connection; an attempt that is no longer current keeps only its connect
// wait, which may still show the timeout message.
struct Attempt
{
    quint64 id = 0;
    QString prompt;
    RequestStreamer::Request request;
    QTcpSocket *socket = nullptr;
    std::unique_ptr<SocketSink> sink;
    std::unique_ptr<RequestStreamer> streamer;
    ShopAnswer answer;
    bool connected = false;
    bool decided = false;
    std::shared_ptr<bool> connectWaitOver = std::make_shared<bool>(false);
};

} // namespace

class UploadEngine::Private
{
public:
    Private(UploadEngine *engine, UploadReport &report, UploadSettings settings)
        : q(engine), report(report), settings(settings)
    {
    }

    QString prompt() const
    {
        return u"("_s + QString::number(currentIndex) + u'/' + QString::number(totalCount) + u')';
    }
    QString action() const;
    bool isCurrent(quint64 id) const { return attempt && attempt->id == id && !attempt->decided; }

    void queueSelection(const SelectionSnapshot &snapshot, quint64 run);
    void sendPic();
    void postIt(int nowN1, const QString &host, const QString &file, const QString &webSort,
                const QString &action);
    void checkConnectWait(quint64 id, QString prompt, QDeadlineTimer deadline,
                          std::shared_ptr<bool> over);
    void onConnected(quint64 id);
    void startRequest(quint64 id);
    void pumpRequest(quint64 id);
    void onReadyRead(quint64 id);
    void onClosed(quint64 id);
    void readAnswer(Attempt &a);
    void answerHandler();
    void finishRun();
    void closeAttempt();
    Platform::Answer message(const QString &text, const QString &title = {},
                             Platform::Buttons buttons = Platform::Buttons::Ok,
                             Platform::Icon icon = Platform::Icon::None);
    void leaveForStep3();
    void retire(std::unique_ptr<Attempt> old);

    UploadEngine *q;
    UploadReport &report;
    UploadSettings settings;

    QString host;
    int totalCount = 0;
    QStringList fileList;
    QStringList sortList;
    int currentIndex = 0;
    QString currentFile;
    int sentCount = 0;

    QTimer watchdog; // Timer1
    QString stopCaption = StopCaption;
    // A run's pending continuations do nothing once a stop, a leave or a new
    // run has moved this on.
    quint64 runGeneration = 0;
    quint64 attemptGeneration = 0;
    std::unique_ptr<Attempt> attempt;
    std::vector<std::unique_ptr<Attempt>> retired;
    bool destroying = false;
    // The window owns its message boxes; closing it while one of them is open
    // would destroy the box under its own feet. A run that ends meanwhile (the
    // watchdog goes on under a box) leaves for step 3 once the box is closed.
    int openBoxes = 0;
    bool leavePending = false;
};

QString UploadEngine::Private::action() const
{
    QString path;
    Platform::tolerant([&] { path = GetSitePath(); });
    return path + UploadPageName;
}

Platform::Answer UploadEngine::Private::message(const QString &text, const QString &title,
                                                Platform::Buttons buttons, Platform::Icon icon)
{
    ++openBoxes;
    QPointer<UploadEngine> alive(q);
    const Platform::Answer answer = report.showMessage(text, title, buttons, icon);
    if (!alive)
        return answer; // the window went, and this engine with it: touch nothing
    if (--openBoxes == 0 && leavePending) {
        QTimer::singleShot(0, q, [this] {
            if (leavePending && openBoxes == 0)
                leaveForStep3();
        });
    }
    return answer;
}

void UploadEngine::Private::leaveForStep3()
{
    if (openBoxes > 0) {
        leavePending = true;
        return;
    }
    leavePending = false;
    report.leaveForStep3(); // the last thing: the window may delete the engine
}

void UploadEngine::Private::retire(std::unique_ptr<Attempt> old)
{
    // Deleted from the event loop: the attempt may be ended from inside one of
    // its own socket's or streamer's calls.
    retired.push_back(std::move(old));
    if (retired.size() == 1 && !destroying)
        QTimer::singleShot(0, q, [this] { retired.clear(); });
}

void UploadEngine::Private::closeAttempt()
{
    if (!attempt)
        return;
    attempt->decided = true;
    if (attempt->streamer)
        attempt->streamer->cancel();
    if (attempt->socket) {
        QObject::disconnect(attempt->socket, nullptr, q, nullptr);
        attempt->socket->abort();
        attempt->socket->deleteLater();
        attempt->socket = nullptr;
    }
    retire(std::move(attempt));
}

void UploadEngine::Private::queueSelection(const SelectionSnapshot &snapshot, quint64 run)
{
    if (run != runGeneration)
        return;
    // A box whose state cannot be read counts as not ticked: uploading a
    // picture the user never picked is worse than leaving one out.
    auto ticked = [&](qsizetype i) { return i < snapshot.ticked.size() && snapshot.ticked[i].value_or(false); };

    int queued = 0;
    totalCount = 0;
    if (snapshot.count > 0) {
        for (qsizetype i = 0; i < snapshot.count; ++i) {
            if (ticked(i))
                ++totalCount;
        }
        if (totalCount == 0)
            totalCount = 1;
        QList<QueuedPicture> rows;
        for (qsizetype i = 0; i < snapshot.count; ++i) {
            if (ticked(i)) {
                ++queued;
                if (i < snapshot.urls.size() && snapshot.urls[i])
                    rows.append({*snapshot.urls[i], QString()});
            }
            report.setStatusText(u"共"_s + QString::number(queued) + u"个文件"_s);
        }
        Platform::tolerant([&] { AddQueueFiles(rows); });
    }
    QTimer::singleShot(0, q, [this, run] {
        if (run == runGeneration)
            sendPic();
    });
}

void UploadEngine::Private::sendPic()
{
    const quint64 run = ++runGeneration;
    closeAttempt(); // a new run: no older attempt is current any more

    Platform::tolerant([&] { host = GetSiteHost(); });
    QList<QueuedPicture> rows;
    // a queue that cannot be read is sent as an empty one: the user is told
    // and gets the upload button back
    Platform::tolerant([&] { rows = LoadQueue(); });

    if (rows.isEmpty()) {
        // Idle: an earlier run left waiting for its watchdog (after a connect
        // timeout) must not go on with files the user has just cleared.
        watchdog.stop();
        report.setProgressValue(0);
        QPointer<UploadEngine> alive(q);
        message(u"您还未选择需要上传的文件！"_s);
        if (alive)
            report.setUploadEnabled(true);
        return;
    }

    totalCount = int(rows.size());
    report.setProgressMaximum(totalCount);
    fileList.clear();
    sortList.clear();
    for (const QueuedPicture &row : rows) {
        fileList.append(row.file);
        sortList.append(row.category);
    }
    report.setStatusText(u"读取……"_s);
    QTimer::singleShot(0, q, [this, run] {
        if (run != runGeneration)
            return;
        report.setStatusText(u"开始上传……"_s);
        watchdog.start(settings.watchdogMs);
        postIt(0, host, fileList.value(0), sortList.value(0), action());
    });
}

void UploadEngine::Private::postIt(int nowN1, const QString &host, const QString &file,
                                   const QString &webSort, const QString &action)
{
    watchdog.start(settings.watchdogMs);
    currentIndex = nowN1 + 1;
    const QString attemptPrompt = prompt();
    currentFile = file;

    closeAttempt();
    attempt = std::make_unique<Attempt>();
    Attempt &a = *attempt;
    a.id = ++attemptGeneration;
    a.prompt = attemptPrompt;
    a.request = {host, action, file, webSort};

    if (file.isEmpty()) {
        // nothing to send: the armed watchdog decides the attempt
        message(u"无文件！"_s);
        return;
    }

    const quint64 id = a.id;
    a.socket = new QTcpSocket(q);
    a.sink = std::make_unique<SocketSink>(a.socket);
    QObject::connect(a.socket, &QTcpSocket::connected, q, [this, id] { onConnected(id); });
    QObject::connect(a.socket, &QTcpSocket::readyRead, q, [this, id] { onReadyRead(id); });
    QObject::connect(a.socket, &QTcpSocket::bytesWritten, q, [this, id] { pumpRequest(id); });
    QObject::connect(a.socket, &QTcpSocket::disconnected, q, [this, id] { onClosed(id); });
    QObject::connect(a.socket, &QTcpSocket::errorOccurred, q, [this, id] { onClosed(id); });

    const QDeadlineTimer deadline(settings.connectTimeoutMs, Qt::PreciseTimer);
    std::shared_ptr<bool> over = a.connectWaitOver;
    a.socket->connectToHost(host, settings.port);
    report.setStatusText(attemptPrompt + u"链接中..."_s);
    QTimer::singleShot(settings.connectTimeoutMs, Qt::PreciseTimer, q,
                       [this, id, attemptPrompt, deadline, over] {
                           checkConnectWait(id, attemptPrompt, deadline, over);
                       });
}

void UploadEngine::Private::checkConnectWait(quint64 id, QString attemptPrompt,
                                             QDeadlineTimer deadline, std::shared_ptr<bool> over)
{
    if (*over)
        return; // connected in time
    if (!deadline.hasExpired()) {
        QTimer::singleShot(int(qMax<qint64>(deadline.remainingTime(), 1)), Qt::PreciseTimer, q,
                           [this, id, attemptPrompt, deadline, over] {
                               checkConnectWait(id, attemptPrompt, deadline, over);
                           });
        return;
    }
    // The wait is over even for an attempt that was stopped meanwhile; it never
    // connects or writes after this, and it closes only its own connection.
    *over = true;
    QPointer<UploadEngine> alive(q);
    message(attemptPrompt + u"链接超时或已停止传送！"_s, u"Error"_s);
    if (!alive)
        return;
    report.setUploadEnabled(true);
    if (attempt && attempt->id == id && attempt->socket) {
        QObject::disconnect(attempt->socket, nullptr, q, nullptr);
        attempt->socket->abort();
        attempt->socket->deleteLater();
        attempt->socket = nullptr;
        attempt->sink.reset();
    }
}

void UploadEngine::Private::onConnected(quint64 id)
{
    if (!isCurrent(id) || *attempt->connectWaitOver)
        return;
    *attempt->connectWaitOver = true;
    attempt->connected = true;
    attempt->socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferBytes);
    QTimer::singleShot(0, q, [this, id] { startRequest(id); });
}

void UploadEngine::Private::startRequest(quint64 id)
{
    if (!isCurrent(id) || !attempt->socket || attempt->streamer)
        return;
    Attempt &a = *attempt;
    a.streamer = std::make_unique<RequestStreamer>(*a.sink, a.request, AheadBytes);
    const RequestStreamer::State state = a.streamer->start();
    if (state != RequestStreamer::State::Streaming && state != RequestStreamer::State::ReadFailed)
        return; // nothing went out; the watchdog decides
    report.setStatusText(a.prompt + u"正在传送文件..."_s);
    QTimer::singleShot(0, q, [this, id] { pumpRequest(id); });
}

void UploadEngine::Private::pumpRequest(quint64 id)
{
    if (!isCurrent(id) || !attempt->streamer)
        return;
    attempt->streamer->pump();
}

void UploadEngine::Private::readAnswer(Attempt &a)
{
    if (!a.socket)
        return;
    char buffer[16 * 1024];
    for (;;) {
        const qint64 got = a.socket->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        a.answer.append(QByteArrayView(buffer, got));
    }
}

void UploadEngine::Private::onReadyRead(quint64 id)
{
    if (!isCurrent(id))
        return;
    readAnswer(*attempt);
    if (attempt->answer.readyToJudge())
        answerHandler();
}

void UploadEngine::Private::onClosed(quint64 id)
{
    // A refused or failing connect is the connect wait's business; once
    // connected, the shop's close ends its answer, whatever it holds.
    if (!isCurrent(id) || !attempt->connected)
        return;
    readAnswer(*attempt);
    answerHandler();
}

void UploadEngine::Private::answerHandler()
{
    watchdog.stop();

    QString answer;
    if (attempt && !attempt->decided) {
        readAnswer(*attempt);
        answer = attempt->answer.text();
        // Decided: whatever arrives from here on is not read, and nothing more
        // of its request is written.
        attempt->decided = true;
        if (attempt->streamer)
            attempt->streamer->cancel();
    }
    const quint64 run = runGeneration;
    const QString file = currentFile;
    const QString outcome = answerOutcome(answer);

    if (outcome == u"OK!"_s) {
        report.setStatusText(u"OK，成功！"_s);
        Platform::tolerant([&] { DeleteQueueFile(file); });
    } else {
        Platform::tolerant([&] { SetQueueReason(file, outcome); });
    }
    QPointer<UploadEngine> alive(q);
    Q_EMIT q->attemptDecided(file, outcome);
    if (!alive)
        return;
    if (outcome == u"nothing"_s) {
        message(u"您还未选择文件！"_s);
        // a stop, a leave or a new run while the box was open keeps the run
        // from going on behind the user's back
        if (!alive || run != runGeneration)
            return;
    }

    closeAttempt();
    sentCount = currentIndex;
    report.setProgressValue(sentCount);
    if (sentCount < totalCount) {
        report.setStatusText(u"共"_s + QString::number(totalCount) + u"文件，"_s
                             + QString::number(sentCount) + u"已传送!"_s);
        postIt(sentCount, host, fileList.value(sentCount), sortList.value(sentCount), action());
    } else {
        finishRun();
    }
}

void UploadEngine::Private::finishRun()
{
    report.setStatusText(QString::number(sentCount) + u"文件传送完毕！"_s);
    totalCount = 0;
    sentCount = 0;
    report.setProgressValue(0);
    report.setStopButton(stopCaption, false);
    report.setUploadEnabled(true);
    watchdog.stop();
    ++runGeneration;
    leaveForStep3();
}

UploadEngine::UploadEngine(UploadReport &report, UploadSettings settings, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, report, settings))
{
    // A coarse timer may fire a few percent early, and one of 60 s rounds to
    // whole seconds: an answer still inside its time would be recorded as failed.
    d->watchdog.setTimerType(Qt::PreciseTimer);
    d->watchdog.setInterval(settings.watchdogMs);
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->answerHandler(); });
}

UploadEngine::~UploadEngine()
{
    d->destroying = true;
    d->watchdog.stop();
    d->closeAttempt();
    d->retired.clear();
}

void UploadEngine::uploadClicked(SelectionReader readSelection)
{
    d->stopCaption = StopCaption;
    d->report.setStopButton(StopCaption, true);
    d->report.setUploadEnabled(false);
    const quint64 run = ++d->runGeneration;

    bool empty = true;
    // a store that cannot be read here counts as holding no left-over rows
    Platform::tolerant([&] { empty = QueueIsEmpty(); });
    if (!empty) {
        QPointer<UploadEngine> alive(this);
        const Platform::Answer answer = d->message(
            u"上次操作有文件未上传完毕，继续以前的文件上传点确定，清空以前记录上传新文件点取消！"_s,
            u"提示"_s, Platform::Buttons::OkCancel, Platform::Icon::Information);
        if (!alive || run != d->runGeneration)
            return;
        if (answer == Platform::Answer::Ok) {
            d->sendPic();
            return;
        }
        Platform::tolerant([] { ClearQueue(); });
    }

    QPointer<UploadEngine> self(this);
    readSelection([self, run](SelectionSnapshot snapshot) {
        if (self)
            self->d->queueSelection(snapshot, run);
    });
}

void UploadEngine::Send_Pic()
{
    d->sendPic();
}

void UploadEngine::stopClicked()
{
    if (d->stopCaption == StopCaption) {
        d->closeAttempt();
        ++d->runGeneration;
        d->watchdog.stop();
        d->report.setStatusText(d->prompt() + u"已停止！"_s);
        d->stopCaption = ContinueCaption;
        d->report.setStopButton(ContinueCaption, true);
        d->report.setUploadEnabled(true);
        return;
    }
    d->stopCaption = StopCaption;
    d->report.setStopButton(StopCaption, true);
    const quint64 run = ++d->runGeneration;
    QTimer::singleShot(0, this, [this, run] {
        if (run != d->runGeneration)
            return;
        // The continue command has no tolerance for a store that cannot be
        // opened: like any unhandled failure it is shown, and the program ends.
        try {
            OpenStore();
        } catch (const std::exception &e) {
            d->report.showMessage(Platform::describe(e));
            Platform::endProgramNow();
            return;
        }
        d->sendPic();
    });
}

void UploadEngine::XieRuShuJu()
{
    d->report.setStopButton(d->stopCaption, false);
    d->report.setUploadEnabled(true);
    d->watchdog.stop();
    d->closeAttempt();
    ++d->runGeneration;
}

QString UploadEngine::host() const { return d->host; }
int UploadEngine::totalCount() const { return d->totalCount; }
int UploadEngine::sentCount() const { return d->sentCount; }
int UploadEngine::currentIndex() const { return d->currentIndex; }
QString UploadEngine::currentFile() const { return d->currentFile; }
QStringList UploadEngine::fileList() const { return d->fileList; }
QStringList UploadEngine::sortList() const { return d->sortList; }
bool UploadEngine::watchdogArmed() const { return d->watchdog.isActive(); }
