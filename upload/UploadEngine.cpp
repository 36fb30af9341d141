#include "upload/UploadEngine.h"

#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "store/Store.h"
#include "upload/ShopAnswer.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"
#include "upload/UploadRequest.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <optional>
#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString StopCaption = u"停止■"_s;
const QString ContinueCaption = u"继续>"_s;
const QString UploadPageName = u"zep_vb_upload.asp"_s;
// The window has no source for a category: rows get empty text, never NULL.
const QString EmptyCategory = u""_s;

// A larger kernel send buffer lets one flush take many blocks, which is what
// brings a block-by-block writer to the speed of a plain file sender.
constexpr int SendBufferBytes = 1 << 20;
constexpr qint64 AheadBytes = 64 * UploadRequest::BlockSize;

class SocketSink : public RequestSink
{
public:
    SocketSink(QTcpSocket *socket, std::function<void(qint64)> handed)
        : m_socket(socket), m_handed(std::move(handed))
    {
    }
    bool writeBytes(const char *data, qint64 size) override
    {
        return m_socket && m_socket->write(data, size) == size;
    }
    qint64 pendingBytes() const override { return m_socket ? m_socket->bytesToWrite() : 0; }

    // Each block of the picture goes from the page cache to the connection in
    // one sendfile call: no copy through the program, nothing of the file held.
    FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size) override
    {
        using Status = FileBlock::Status;
#ifdef Q_OS_LINUX
        if (!m_socket || m_socket->socketDescriptor() < 0)
            return {Status::WriteFailed, 0};
        // what went through the socket's own buffer (the head) goes first
        if (m_socket->bytesToWrite() > 0 && (!m_socket->flush() || m_socket->bytesToWrite() > 0))
            return {Status::Full, 0};
        off_t from = off_t(offset);
        const ssize_t sent = ::sendfile(int(m_socket->socketDescriptor()), fileHandle, &from, size_t(size));
        if (sent > 0) {
            m_handed(sent);
            return {Status::Taken, sent};
        }
        if (sent == 0)
            return {Status::ReadFailed, 0}; // the file ended before its size
        switch (errno) {
        case EAGAIN:
        case EINTR:
            return {Status::Full, 0};
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return {Status::Unsupported, 0};
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ENOTSOCK:
        case EBADF:
            return {Status::WriteFailed, 0};
        default:
            return {Status::ReadFailed, 0};
        }
#else
        Q_UNUSED(fileHandle);
        Q_UNUSED(offset);
        Q_UNUSED(size);
        return {Status::Unsupported, 0};
#endif
    }

private:
    QPointer<QTcpSocket> m_socket;
    std::function<void(qint64)> m_handed;
};

// Bytes that have left this side for the shop: handed to the kernel and no
// longer in its send queue. The kernel takes a few MiB at once, so what the
// program hands over says little on a slow line; what the shop has taken says
// whether the line still moves. -1 where the kernel does not tell.
qint64 bytesTakenByPeer(QTcpSocket *socket, qint64 handedOver)
{
#ifdef Q_OS_LINUX
    int unsent = 0;
    if (socket && socket->socketDescriptor() >= 0
        && ::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unsent) == 0)
        return handedOver - unsent;
#else
    Q_UNUSED(socket);
    Q_UNUSED(handedOver);
#endif
    return -1;
}

// What the shop has sent on the connection and the program has not read yet,
// taken without waiting and without writing anything more.
void takeArrivedBytes(QTcpSocket *socket, ShopAnswer &answer)
{
    char buffer[16 * 1024];
    for (;;) {
        const qint64 got = socket->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(QByteArrayView(buffer, got));
    }
#ifdef Q_OS_LINUX
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    for (;;) {
        const ssize_t got = ::recv(int(fd), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0)
            break;
        answer.append(QByteArrayView(buffer, got));
    }
#endif
}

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
    // the connection has room again, after the kernel took no more of the file
    std::unique_ptr<QSocketNotifier> writable;
    bool pumpQueued = false;
    ShopAnswer answer;
    bool connected = false;
    bool decided = false;
    qint64 handedOver = 0; // bytes the socket has handed to the kernel
    qint64 takenByPeer = 0; // the last count of bytes the shop has taken
    std::shared_ptr<bool> connectWaitOver = std::make_shared<bool>(false);
    // The connect wait's timer, owned by the engine: it outlives a stopped
    // attempt, and goes as soon as the connection stands, so that a run of
    // thousands of pictures does not leave thousands of timers waiting.
    QPointer<QTimer> connectWait;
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
    // the request path; none when the site path cannot be read
    std::optional<QString> action() const;
    bool isCurrent(quint64 id) const { return attempt && attempt->id == id && !attempt->decided; }

    void queueSelection(const SelectionSnapshot &snapshot, quint64 run);
    void sendPic();
    void postIt(int nowN1, const QString &host, const QString &file, const QString &webSort,
                const QString &action);
    void checkConnectWait(quint64 id, QString prompt, QDeadlineTimer deadline,
                          std::shared_ptr<bool> over, QTimer *wait);
    void onConnected(quint64 id);
    void startRequest(quint64 id);
    void pumpRequest(quint64 id);
    void onReadyRead(quint64 id);
    void onClosed(quint64 id);
    void readAnswer(Attempt &a);
    void answerHandler();
    void armWatchdog();
    void noteProgress() { sinceProgress.start(); }
    void onWatchdog();
    void startNext(int nowN1);
    void enterStopped();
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
    // The watchdog ends an attempt after this long without progress: no byte
    // taken by the shop and no byte of answer.
    QElapsedTimer sinceProgress;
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

std::optional<QString> UploadEngine::Private::action() const
{
    std::optional<QString> path;
    Platform::tolerant([&] { path = GetSitePath(); });
    if (!path)
        return std::nullopt;
    return *path + UploadPageName;
}

void UploadEngine::Private::armWatchdog()
{
    noteProgress();
    watchdog.start(settings.watchdogMs);
}

void UploadEngine::Private::onWatchdog()
{
    if (attempt && !attempt->decided && attempt->socket) {
        const qint64 taken = bytesTakenByPeer(attempt->socket, attempt->handedOver);
        if (taken > attempt->takenByPeer) {
            attempt->takenByPeer = taken;
            noteProgress();
        }
    }
    const qint64 idle = sinceProgress.elapsed();
    if (idle >= settings.watchdogMs) {
        answerHandler();
        return;
    }
    // Look again before the period is up: the kernel's count of what the shop
    // has taken moves without any signal.
    const qint64 look = qMax<qint64>(settings.watchdogMs / 10, 1);
    watchdog.start(int(qMin<qint64>(settings.watchdogMs - idle, look)));
}

void UploadEngine::Private::startNext(int nowN1)
{
    const std::optional<QString> path = action();
    if (!path) {
        // No request goes out without its path. With no attempt started there
        // is nothing for the watchdog to decide; stop or continue takes it up.
        watchdog.stop();
        return;
    }
    postIt(nowN1, host, fileList.value(nowN1), sortList.value(nowN1), *path);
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
    attempt->writable.reset();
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
                    rows.append({*snapshot.urls[i], EmptyCategory});
            }
            report.setStatusText(u"共"_s + QString::number(queued) + u"个文件"_s);
        }
        QString failure;
        int added = 0;
        if (!Platform::tolerant([&] { added = AddQueueFiles(rows, &failure); }) && failure.isEmpty())
            failure = u"The store is not open."_s;
        if (!failure.isEmpty()) {
            // A store that cannot be written says so, instead of claiming that
            // nothing was picked; what did get queued is still sent.
            QPointer<UploadEngine> alive(q);
            message(failure);
            if (!alive || run != runGeneration)
                return;
            if (added == 0) {
                report.setProgressValue(0);
                report.setUploadEnabled(true);
                return;
            }
        }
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
        EndQueueRun();
        report.setProgressValue(0);
        QPointer<UploadEngine> alive(q);
        message(u"您还未选择需要上传的文件！"_s);
        if (alive)
            report.setUploadEnabled(true);
        return;
    }

    // From here to the run's end a picture costs no disk sync of its own.
    BeginQueueRun();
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
        armWatchdog();
        startNext(0);
    });
}

void UploadEngine::Private::postIt(int nowN1, const QString &host, const QString &file,
                                   const QString &webSort, const QString &action)
{
    armWatchdog();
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
    a.sink = std::make_unique<SocketSink>(a.socket, [this, id](qint64 handed) {
        if (!isCurrent(id))
            return;
        attempt->handedOver += handed;
        noteProgress();
    });
    QObject::connect(a.socket, &QTcpSocket::connected, q, [this, id] { onConnected(id); });
    QObject::connect(a.socket, &QTcpSocket::readyRead, q, [this, id] { onReadyRead(id); });
    QObject::connect(a.socket, &QTcpSocket::bytesWritten, q, [this, id](qint64 written) {
        if (!isCurrent(id))
            return;
        attempt->handedOver += written;
        noteProgress();
        pumpRequest(id);
    });
    QObject::connect(a.socket, &QTcpSocket::disconnected, q, [this, id] { onClosed(id); });
    QObject::connect(a.socket, &QTcpSocket::errorOccurred, q, [this, id] { onClosed(id); });

    const QDeadlineTimer deadline(settings.connectTimeoutMs, Qt::PreciseTimer);
    std::shared_ptr<bool> over = a.connectWaitOver;
    a.socket->connectToHost(host, settings.port);
    report.setStatusText(attemptPrompt + u"链接中..."_s);
    auto *wait = new QTimer(q);
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);
    a.connectWait = wait;
    QObject::connect(wait, &QTimer::timeout, q, [this, id, attemptPrompt, deadline, over, wait] {
        checkConnectWait(id, attemptPrompt, deadline, over, wait);
    });
    wait->start(settings.connectTimeoutMs);
}

void UploadEngine::Private::checkConnectWait(quint64 id, QString attemptPrompt,
                                             QDeadlineTimer deadline, std::shared_ptr<bool> over,
                                             QTimer *wait)
{
    if (*over) {
        wait->deleteLater();
        return; // connected in time
    }
    if (!deadline.hasExpired()) {
        wait->start(int(qMax<qint64>(deadline.remainingTime(), 1)));
        return;
    }
    // The wait is over even for an attempt that was stopped meanwhile; it never
    // connects or writes after this, and it closes only its own connection.
    wait->deleteLater();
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
    delete attempt->connectWait; // not called from the timer: it goes at once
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
    attempt->pumpQueued = false;
    if (attempt->streamer->pump() != RequestStreamer::State::Streaming || !isCurrent(id))
        return;
    Attempt &a = *attempt;
    if (!a.socket || a.socket->bytesToWrite() > 0)
        return; // the socket's bytesWritten comes back here
    if (a.streamer->sinkFull()) {
        // The kernel takes no more for now: wait until it has room again.
        if (!a.writable) {
            a.writable = std::make_unique<QSocketNotifier>(a.socket->socketDescriptor(), QSocketNotifier::Write);
            QObject::connect(a.writable.get(), &QSocketNotifier::activated, q, [this, id] {
                if (!isCurrent(id) || !attempt->writable)
                    return;
                attempt->writable->setEnabled(false);
                pumpRequest(id);
            });
        }
        a.writable->setEnabled(true);
        return;
    }
    // The pump handed over its share: back to the event loop, then on.
    if (!a.pumpQueued) {
        a.pumpQueued = true;
        QTimer::singleShot(0, q, [this, id] {
            if (isCurrent(id))
                pumpRequest(id);
        });
    }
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
    noteProgress();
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
    const OutcomeRule &rule = outcomeRule(answerOutcome(answer));
    const QString outcome = rule.code.toString();

    QString deleteFailure;
    if (!rule.label.isEmpty())
        report.setStatusText(rule.label.toString());
    if (rule.deletesRow) {
        try {
            DeleteQueueFile(file);
        } catch (const std::exception &e) {
            deleteFailure = Platform::describe(e);
        }
    } else {
        Platform::tolerant([&] { SetQueueReason(file, outcome); });
    }
    QPointer<UploadEngine> alive(q);
    Q_EMIT q->attemptDecided(file, outcome);
    if (!alive)
        return;
    if (!deleteFailure.isEmpty()) {
        // The shop has the picture but its row stays queued: going on would
        // send it again at every continue while the store refuses the delete.
        // The run stops here and says why.
        closeAttempt();
        sentCount = currentIndex;
        report.setProgressValue(sentCount);
        enterStopped();
        message(deleteFailure);
        return;
    }
    if (!rule.box.isEmpty()) {
        message(rule.box.toString());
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
        startNext(sentCount);
    } else {
        finishRun();
    }
}

void UploadEngine::Private::enterStopped()
{
    closeAttempt();
    ++runGeneration;
    watchdog.stop();
    EndQueueRun();
    report.setStatusText(prompt() + u"已停止！"_s);
    stopCaption = ContinueCaption;
    report.setStopButton(ContinueCaption, true);
    report.setUploadEnabled(true);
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
    EndQueueRun();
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
    d->watchdog.setSingleShot(true);
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
}

UploadEngine::~UploadEngine()
{
    d->destroying = true;
    d->watchdog.stop();
    d->closeAttempt();
    EndQueueRun();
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
        // An "OK!" that has already reached this side is honoured: the shop has
        // the picture, and leaving its row queued would send it again. The stop
        // waits for nothing that has not arrived.
        bool taken = false;
        Attempt *a = d->attempt.get();
        if (a && !a->decided && a->connected && a->socket) {
            takeArrivedBytes(a->socket, a->answer);
            taken = a->answer.readyToJudge() && answerOutcome(a->answer.text()) == UploadOutcome::Accepted;
        }
        const QString file = d->currentFile;
        d->enterStopped();
        if (!taken)
            return;
        QString failure;
        try {
            DeleteQueueFile(file);
        } catch (const std::exception &e) {
            failure = Platform::describe(e);
        }
        d->sentCount = d->currentIndex;
        d->report.setProgressValue(d->sentCount);
        QPointer<UploadEngine> alive(this);
        Q_EMIT attemptDecided(file, outcomeText(UploadOutcome::Accepted));
        if (alive && !failure.isEmpty())
            d->message(failure);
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
    EndQueueRun();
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
