#include "upload/UploadEngine.h"

#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "store/Store.h"
#include "upload/ShopAnswer.h"
#include "upload/StreamSource.h"
#include "upload/UploadAttempt.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"
#include "upload/UploadRequest.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString StopCaption = u"停止■"_s;
const QString ContinueCaption = u"继续>"_s;
const QString UploadPageName = u"zep_vb_upload.asp"_s;
// The window has no source for a category: rows get empty text, never NULL.
const QString EmptyCategory = u""_s;

} // namespace

class UploadEngine::Private
{
public:
    Private(UploadEngine *engine, UploadReport &report, UploadSettings settings)
        : q(engine), report(report), settings(settings)
    {}

    QString prompt() const
    {
        return u"("_s + QString::number(currentIndex) + u'/' + QString::number(totalCount) + u')';
    }
    // the request path; none when the site path cannot be read
    std::optional<QString> action() const;

    void queueSelection(const SelectionSnapshot &snapshot, quint64 run);
    void sendPic();
    void postIt(int nowN1, const QString &host, const QString &file, const QString &webSort,
                const QString &action);
    void startAttempt(RequestStreamer::Request request, const QString &attemptPrompt);
    void endSourceRun();
    void onConnectTimedOut(QPointer<UploadAttempt> timedOut, QString prompt);
    void answerHandler();
    void settle(UploadOutcome outcome);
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
    // The current attempt. One that is let go closes its connection at once
    // and goes by itself once its connect wait is over.
    QPointer<UploadAttempt> attempt;
    // Where the pictures' bytes come from: the one set for coming runs, and the
    // one of the run on its way (none: the queued files themselves).
    StreamSource *source = nullptr;
    StreamSource *runSource = nullptr;
    // Moves on with every attempt begun, so that a file to stream answered late
    // starts nothing for an attempt that is over.
    quint64 attemptSerial = 0;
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
    if (attempt)
        attempt->lookAtPeer(); // progressed() notes the progress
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

void UploadEngine::Private::endSourceRun()
{
    if (StreamSource *ending = std::exchange(runSource, nullptr))
        ending->endRun();
}

void UploadEngine::Private::closeAttempt()
{
    if (UploadAttempt *old = attempt) {
        attempt = nullptr;
        old->release();
    }
}

void UploadEngine::Private::queueSelection(const SelectionSnapshot &snapshot, quint64 run)
{
    if (run != runGeneration)
        return;
    // A box whose state cannot be read counts as not ticked: uploading a
    // picture the user never picked is worse than leaving one out.
    auto ticked = [&](qsizetype i) {
        return i < snapshot.ticked.size() && snapshot.ticked[i].value_or(false);
    };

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
        if (!Platform::tolerant([&] { added = AddQueueFiles(rows, &failure); })
            && failure.isEmpty())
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
    endSourceRun();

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
    runSource = source;
    if (runSource)
        runSource->beginRun(fileList);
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
    const quint64 serial = ++attemptSerial;
    if (file.isEmpty() || !runSource) {
        startAttempt({host, action, file, webSort}, attemptPrompt);
        return;
    }
    // The file to stream may still be in the making; the armed watchdog bounds
    // the wait, and a stop or a decision meanwhile leaves the answer unused.
    runSource->fileToStream(file, q,
                            [this, serial, attemptPrompt,
                             request = RequestStreamer::Request{host, action, file, webSort}](
                                const QString &streamFile) mutable {
                                if (serial != attemptSerial || attempt || runSource == nullptr)
                                    return;
                                request.streamFile = streamFile;
                                startAttempt(std::move(request), attemptPrompt);
                            });
}

void UploadEngine::Private::startAttempt(RequestStreamer::Request request,
                                         const QString &attemptPrompt)
{
    const bool noFile = request.file.isEmpty();
    auto *a = new UploadAttempt(std::move(request), q);
    attempt = a;
    QObject::connect(a, &UploadAttempt::decided, q,
                     [this](UploadOutcome outcome) { settle(outcome); });

    if (noFile) {
        // nothing to send: the armed watchdog decides the attempt
        message(u"无文件！"_s);
        return;
    }

    QObject::connect(a, &UploadAttempt::progressed, q, [this] { noteProgress(); });
    QObject::connect(a, &UploadAttempt::connecting, q, [this, attemptPrompt] {
        report.setStatusText(attemptPrompt + u"链接中..."_s);
    });
    QObject::connect(a, &UploadAttempt::streaming, q, [this, attemptPrompt] {
        report.setStatusText(attemptPrompt + u"正在传送文件..."_s);
    });
    QObject::connect(a, &UploadAttempt::connectTimedOut, q,
                     [this, timedOut = QPointer<UploadAttempt>(a), attemptPrompt] {
                         onConnectTimedOut(timedOut, attemptPrompt);
                     });
    a->connectToShop(settings.port, settings.connectTimeoutMs);
}

void UploadEngine::Private::onConnectTimedOut(QPointer<UploadAttempt> timedOut,
                                              QString attemptPrompt)
{
    // Shown even for an attempt that was stopped meanwhile; it closes only its
    // own connection, and only while it is still the current one.
    QPointer<UploadEngine> alive(q);
    message(attemptPrompt + u"链接超时或已停止传送！"_s, u"Error"_s);
    if (!alive)
        return;
    report.setUploadEnabled(true);
    if (timedOut && attempt == timedOut) // the box may have let go of it
        timedOut->dropConnection();
}

void UploadEngine::Private::answerHandler()
{
    // The watchdog's decision: the current attempt judges what has arrived, and
    // its decided() comes back to settle().
    if (attempt && !attempt->isDecided())
        attempt->decide();
    else
        settle(answerOutcome(QString()));
}

void UploadEngine::Private::settle(UploadOutcome outcome)
{
    watchdog.stop();

    const quint64 run = runGeneration;
    const QString file = currentFile;
    ++attemptSerial; // decided: a file to stream that comes now is not used
    if (runSource)
        runSource->sent(file);
    const OutcomeRule &rule = outcomeRule(outcome);
    const QString code = rule.code.toString();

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
        Platform::tolerant([&] { SetQueueReason(file, code); });
    }
    QPointer<UploadEngine> alive(q);
    Q_EMIT q->attemptDecided(file, code);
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
    endSourceRun();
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
    endSourceRun();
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
    d->watchdog.stop();
    d->closeAttempt();
    d->endSourceRun();
    EndQueueRun();
    // attempts let go of and still in their connect wait
    qDeleteAll(findChildren<UploadAttempt *>(Qt::FindDirectChildrenOnly));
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
        const bool taken = d->attempt && d->attempt->acceptedOnArrival();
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
    d->endSourceRun();
    EndQueueRun();
    ++d->runGeneration;
}

void UploadEngine::setStreamSource(StreamSource *source)
{
    d->source = source;
}

QString UploadEngine::host() const
{
    return d->host;
}
int UploadEngine::totalCount() const
{
    return d->totalCount;
}
int UploadEngine::sentCount() const
{
    return d->sentCount;
}
int UploadEngine::currentIndex() const
{
    return d->currentIndex;
}
QString UploadEngine::currentFile() const
{
    return d->currentFile;
}
QStringList UploadEngine::fileList() const
{
    return d->fileList;
}
QStringList UploadEngine::sortList() const
{
    return d->sortList;
}
bool UploadEngine::watchdogArmed() const
{
    return d->watchdog.isActive();
}
