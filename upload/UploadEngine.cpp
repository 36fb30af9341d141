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

using namespace Qt::StringLiterals;
using State = UploadEngine::State;

namespace {

const QString StopCaption = u"停止■"_s;
const QString ContinueCaption = u"继续>"_s;
const QString UploadPageName = u"zep_vb_upload.asp"_s;
// The window has no source for a category: rows get empty text, never NULL.
const QString EmptyCategory = u""_s;

// The boxes the run opens; what a box's answer does depends on the state the
// run is in when it comes back.
enum class Box {
    LeftOver, // 上次操作有文件未上传完毕…: OK sends the old rows, Cancel clears them
    QueueFailure,   // the store's description: rows of the click could not be queued
    EmptyQueue,     // 您还未选择需要上传的文件！
    NoFile,         // 无文件！: the watchdog decides the attempt
    ConnectTimeout, // (i/n)链接超时或已停止传送！: the upload button comes back
    NothingChosen,  // 您还未选择文件！: the run goes on once it is closed
    RunFailure,     // the store's description: the run has stopped
    StoreGone,      // the store's description at continue: the program ends
};

struct OpenBox
{
    Box kind;
    Platform::MessageRequest request;
};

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

    // the inputs
    void selectionRead(const SelectionSnapshot &snapshot);
    void boxClosed(Platform::Answer answer);
    void onBox(Box kind, Platform::Answer answer);
    void onWatchdog();
    void stop();
    void goOnAfterStop();

    // the transitions' steps
    void sendPic(bool continuing);
    void beginSending();
    void PostIt(int nowN1);
    void sendFile(int nowN1, const QString &action, const QString &streamFile);
    void endSourceRun();
    void settle(UploadOutcome outcome);
    void goOn();
    void enterStopped();
    void stopWithFailure(const QString &description);
    void finishRun();
    void leaveWhenNoBoxIsOpen();
    void releaseAttempt();
    void armWatchdog();
    void lookAgain();
    void message(Box kind, const QString &text, const QString &title = {},
                 Platform::Buttons buttons = Platform::Buttons::Ok,
                 Platform::Icon icon = Platform::Icon::None);
    void showStopButton(const QString &caption, bool enabled);

    UploadEngine *q;
    UploadReport &report;
    UploadSettings settings;
    State state = State::Idle;

    QString host;
    int totalCount = 0;
    QStringList fileList;
    QStringList sortList;
    int currentIndex = 0;
    QString currentFile;
    int sentCount = 0;
    int queuedByClick = 0; // rows the last click added, for the box of refused rows
    QString stopCaption = StopCaption;
    // reads the ticks of the page, once the left-over question is answered
    std::function<void()> readTicks;

    QTimer watchdog; // Timer1
    // Silence: no byte taken by the shop and no byte of answer, counted from
    // the attempt's start. Once the shop has taken the whole request, the
    // answer has the watchdog's time from then to arrive whole.
    QElapsedTimer silence;
    QElapsedTimer answerWait;
    // The current attempt; released ones close their connection at once and
    // go by themselves once their connect wait is over.
    UploadAttempt *attempt = nullptr;
    UploadAttempt *letGo = nullptr; // the last one released, deleted at the next release
    // Where the pictures' bytes come from: the one set for coming runs, and the
    // one of the run on its way (none: the queued files themselves).
    StreamSource *source = nullptr;
    StreamSource *runSource = nullptr;
    // The run's boxes: the first one is open, the others follow it in turn.
    QList<OpenBox> boxes;
};

// --- boxes -----------------------------------------------------------------

void UploadEngine::Private::message(Box kind, const QString &text, const QString &title,
                                    Platform::Buttons buttons, Platform::Icon icon)
{
    boxes.append({kind, {text, title, buttons, icon}});
    if (boxes.size() == 1)
        report.openMessage(boxes.first().request, q,
                           [this](Platform::Answer answer) { boxClosed(answer); });
}

void UploadEngine::Private::boxClosed(Platform::Answer answer)
{
    if (boxes.isEmpty())
        return;
    const Box kind = boxes.takeFirst().kind;
    if (!boxes.isEmpty())
        report.openMessage(boxes.first().request, q,
                           [this](Platform::Answer next) { boxClosed(next); });
    const bool finishedUnderTheBox = state == State::Finished;
    onBox(kind, answer);
    if (finishedUnderTheBox)
        leaveWhenNoBoxIsOpen();
}

void UploadEngine::Private::onBox(Box kind, Platform::Answer answer)
{
    switch (kind) {
    case Box::LeftOver:
        if (state != State::Asking)
            return; // stopped or left meanwhile
        if (answer == Platform::Answer::Ok) {
            sendPic(false);
            return;
        }
        Platform::tolerant([] { ClearQueue(); });
        state = State::Reading;
        if (readTicks)
            std::exchange(readTicks, nullptr)();
        return;
    case Box::QueueFailure:
        if (state != State::Queuing)
            return;
        if (queuedByClick == 0) {
            state = State::Idle;
            report.setProgressValue(0);
            report.setUploadEnabled(true);
            return;
        }
        sendPic(false);
        return;
    case Box::EmptyQueue:
        if (state == State::Idle)
            report.setUploadEnabled(true);
        return;
    case Box::ConnectTimeout:
        // the run goes on under the box; the upload button comes back with it
        if (state == State::Sending || state == State::Preparing || state == State::AnswerBox)
            report.setUploadEnabled(true);
        return;
    case Box::NothingChosen:
        if (state == State::AnswerBox)
            goOn();
        return;
    case Box::StoreGone:
        Platform::endProgramNow();
        return;
    case Box::NoFile:
    case Box::RunFailure:
        return;
    }
}

void UploadEngine::Private::leaveWhenNoBoxIsOpen()
{
    // The window owns the boxes: it is closed once the last of them is.
    if (boxes.isEmpty())
        report.leaveForStep3();
}

// --- the run ---------------------------------------------------------------

void UploadEngine::Private::selectionRead(const SelectionSnapshot &snapshot)
{
    if (state != State::Reading)
        return; // stopped or left while the page was read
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
        if (!Platform::tolerant([&] { added = addQueueFiles(rows, &failure); })
            && failure.isEmpty())
            failure = u"The store is not open."_s;
        if (!failure.isEmpty()) {
            // A store that cannot be written says so, instead of claiming that
            // nothing was picked; what did get queued is still sent.
            queuedByClick = added;
            state = State::Queuing;
            message(Box::QueueFailure, failure);
            return;
        }
    }
    state = State::Queued;
    QTimer::singleShot(0, q, [this] {
        if (state == State::Queued)
            sendPic(false);
    });
}

void UploadEngine::Private::sendPic(bool continuing)
{
    releaseAttempt(); // a new run: no older attempt is current any more
    watchdog.stop();
    endSourceRun();

    Platform::tolerant([&] { host = GetSiteHost(); });
    QList<QueuedPicture> rows;
    // a queue that cannot be read is sent as an empty one: the user is told
    // and gets the upload button back
    Platform::tolerant([&] { rows = loadQueue(); });

    if (rows.isEmpty()) {
        endQueueRun();
        if (continuing) {
            // nothing left after a stop: the run is complete
            finishRun();
            return;
        }
        state = State::Idle;
        report.setProgressValue(0);
        message(Box::EmptyQueue, u"您还未选择需要上传的文件！"_s);
        return;
    }

    // From here to the run's end a picture costs no disk sync of its own.
    beginQueueRun(int(rows.size()));
    totalCount = int(rows.size());
    sentCount = 0;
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
    state = State::Loading;
    QTimer::singleShot(0, q, [this] {
        if (state == State::Loading)
            beginSending();
    });
}

void UploadEngine::Private::beginSending()
{
    state = State::Sending;
    report.setStatusText(u"开始上传……"_s);
    PostIt(0);
}

void UploadEngine::Private::PostIt(int nowN1)
{
    armWatchdog();
    currentIndex = nowN1 + 1;
    const QString file = fileList.value(nowN1);
    currentFile = file;

    QString sitePath;
    try {
        sitePath = GetSitePath();
    } catch (const std::exception &e) {
        // No request goes out without its path, and the run does not stand
        // silently either: it stops, and says why.
        stopWithFailure(Platform::describe(e));
        return;
    }

    releaseAttempt();
    if (file.isEmpty()) {
        // nothing to send: the armed watchdog decides the attempt
        message(Box::NoFile, u"无文件！"_s);
        return;
    }
    const QString action = sitePath + UploadPageName;
    // The one place where the file a row streams is chosen. Only a regular
    // picture file is handed to the source: anything else fails as it would
    // without one, and no decoder ever opens a pipe.
    if (!runSource || PictureFile::open(file).kind() != PictureFile::Kind::Ready) {
        sendFile(nowN1, action, file);
        return;
    }
    // The file to stream may still be in the making; the armed watchdog
    // bounds the wait, and an answer for an attempt that is over starts nothing.
    state = State::Preparing;
    runSource->fileToStream(file, q, [this, nowN1, action](const QString &streamFile) {
        if (state != State::Preparing || currentIndex != nowN1 + 1)
            return;
        state = State::Sending;
        sendFile(nowN1, action, streamFile);
    });
}

// The request names the queued file; the bytes are streamFile's.
void UploadEngine::Private::sendFile(int nowN1, const QString &action, const QString &streamFile)
{
    const QString file = currentFile;
    const QString attemptPrompt = prompt();
    // An empty file from the source: nothing goes, not even the queued file by its name.
    auto *a = new UploadAttempt(
        {host, action, file, sortList.value(nowN1)},
        streamFile.isEmpty() ? PictureFile::refused() : PictureFile::open(streamFile), q);
    attempt = a;
    // A released attempt reports no decision, progress or taken request again.
    QObject::connect(a, &UploadAttempt::decided, q, [this](UploadOutcome outcome) {
        if (state == State::Sending)
            settle(outcome);
    });
    QObject::connect(a, &UploadAttempt::progressed, q, [this] { silence.start(); });
    QObject::connect(a, &UploadAttempt::requestTaken, q, [this] { answerWait.start(); });
    QObject::connect(a, &UploadAttempt::connecting, q, [this, attemptPrompt] {
        report.setStatusText(attemptPrompt + u"链接中..."_s);
    });
    QObject::connect(a, &UploadAttempt::streaming, q, [this, attemptPrompt] {
        report.setStatusText(attemptPrompt + u"正在传送文件..."_s);
    });
    // Shown even for an attempt that was stopped meanwhile: its wait was on.
    QObject::connect(a, &UploadAttempt::connectTimedOut, q, [this, attemptPrompt] {
        message(Box::ConnectTimeout, attemptPrompt + u"链接超时或已停止传送！"_s, u"Error"_s);
    });
    a->start(settings.port, settings.connectTimeoutMs);
}

void UploadEngine::Private::endSourceRun()
{
    if (StreamSource *ending = std::exchange(runSource, nullptr))
        ending->endRun();
}

void UploadEngine::Private::settle(UploadOutcome outcome)
{
    watchdog.stop();
    releaseAttempt(); // whatever arrives for it now is not read

    const QString file = currentFile;
    if (runSource)
        runSource->sent(file); // what was made for it may go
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
    if (!deleteFailure.isEmpty()) {
        // The shop has the picture but its row stays queued: going on would
        // send it again at every continue while the store refuses the delete.
        sentCount = currentIndex;
        report.setProgressValue(sentCount);
        stopWithFailure(deleteFailure);
    } else if (!rule.box.isEmpty()) {
        state = State::AnswerBox; // the run goes on once the box is closed
        message(Box::NothingChosen, rule.box.toString());
    } else {
        goOn();
    }
    Q_EMIT q->attemptDecided(file, code);
}

void UploadEngine::Private::goOn()
{
    state = State::Sending;
    sentCount = currentIndex;
    report.setProgressValue(sentCount);
    if (sentCount < totalCount) {
        report.setStatusText(u"共"_s + QString::number(totalCount) + u"文件，"_s
                             + QString::number(sentCount) + u"已传送!"_s);
        PostIt(sentCount);
    } else {
        finishRun();
    }
}

void UploadEngine::Private::stop()
{
    if (state == State::Sending && attempt && attempt->acceptedOnArrival()) {
        // An "OK!" that has already reached this side is honoured: the shop has
        // the picture, and leaving its row queued would send it again. The stop
        // waits for nothing that has not arrived.
        const QString file = currentFile;
        QString failure;
        try {
            DeleteQueueFile(file);
        } catch (const std::exception &e) {
            failure = Platform::describe(e);
        }
        releaseAttempt();
        sentCount = currentIndex;
        report.setProgressValue(sentCount);
        if (!failure.isEmpty())
            stopWithFailure(failure);
        else if (sentCount >= totalCount)
            finishRun(); // that was the last picture: the run is complete
        else
            enterStopped();
        Q_EMIT q->attemptDecided(file, outcomeText(UploadOutcome::Accepted));
        return;
    }
    enterStopped();
}

void UploadEngine::Private::goOnAfterStop()
{
    showStopButton(StopCaption, true);
    state = State::Continuing;
    QTimer::singleShot(0, q, [this] {
        if (state != State::Continuing)
            return;
        // The continue command has no tolerance for a store that cannot be
        // opened: like any unhandled failure it is shown, and the program ends.
        try {
            OpenStore();
        } catch (const std::exception &e) {
            state = State::Left;
            message(Box::StoreGone, Platform::describe(e));
            return;
        }
        sendPic(true);
    });
}

void UploadEngine::Private::enterStopped()
{
    releaseAttempt();
    watchdog.stop();
    endSourceRun();
    endQueueRun();
    state = State::Stopped;
    report.setStatusText(prompt() + u"已停止！"_s);
    showStopButton(ContinueCaption, true);
    report.setUploadEnabled(true);
}

void UploadEngine::Private::stopWithFailure(const QString &description)
{
    enterStopped();
    message(Box::RunFailure, description);
}

void UploadEngine::Private::finishRun()
{
    releaseAttempt();
    state = State::Finished;
    report.setStatusText(QString::number(sentCount) + u"文件传送完毕！"_s);
    totalCount = 0;
    sentCount = 0;
    report.setProgressValue(0);
    showStopButton(stopCaption, false);
    report.setUploadEnabled(true);
    watchdog.stop();
    endSourceRun();
    endQueueRun();
    leaveWhenNoBoxIsOpen();
}

void UploadEngine::Private::releaseAttempt()
{
    UploadAttempt *old = std::exchange(attempt, nullptr);
    if (!old)
        return;
    old->release();
    if (!old->mayGo())
        return; // it goes by itself once its connect wait is over
    // It is let go of from inside its own calls (its decision), so it goes at
    // the next release, not now; by then the one before is past its calls.
    // Deleted here, a picture posts no deletion of its own.
    if (UploadAttempt *before = std::exchange(letGo, old)) {
        if (before->insideItsCalls())
            before->deleteLater();
        else
            delete before;
    }
}

void UploadEngine::Private::showStopButton(const QString &caption, bool enabled)
{
    stopCaption = caption;
    report.setStopButton(caption, enabled);
}

// --- the watchdog ----------------------------------------------------------

void UploadEngine::Private::armWatchdog()
{
    silence.start();
    answerWait.invalidate();
    lookAgain();
}

void UploadEngine::Private::lookAgain()
{
    // The kernel's count of what the shop has taken moves without a signal:
    // it is looked at often enough that silence is measured to a fortieth of
    // the limit (at most a second), whatever the limit.
    const qint64 limit = settings.watchdogMs;
    const qint64 look = qBound(qint64(1), limit / 40, qint64(1000));
    qint64 left = limit - silence.elapsed();
    if (answerWait.isValid())
        left = qMin(left, limit - answerWait.elapsed());
    watchdog.start(int(qBound<qint64>(1, qMin(left, look), limit)));
}

void UploadEngine::Private::onWatchdog()
{
    if (state != State::Sending && state != State::Preparing)
        return;
    if (attempt)
        attempt->lookAtPeer(); // progressed() and requestTaken() come back at once
    const qint64 limit = settings.watchdogMs;
    const bool silent = silence.elapsed() >= limit;
    const bool answerLate = answerWait.isValid() && answerWait.elapsed() >= limit;
    if (!silent && !answerLate) {
        lookAgain();
        return;
    }
    // The answer handler on a tick: the attempt judges what has arrived, and
    // its decided() settles it; without an attempt the answer is empty.
    if (attempt && !attempt->isDecided())
        attempt->decide();
    else
        settle(answerOutcome(QString()));
}

// --- the engine ------------------------------------------------------------

UploadEngine::UploadEngine(UploadReport &report, UploadSettings settings, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, report, settings))
{
    // A coarse timer may fire a few percent early, and one of 60 s rounds to
    // whole seconds: an answer still inside its time would be recorded as failed.
    d->watchdog.setTimerType(Qt::PreciseTimer);
    d->watchdog.setSingleShot(true);
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
}

UploadEngine::~UploadEngine()
{
    d->watchdog.stop();
    d->releaseAttempt();
    d->endSourceRun();
    endQueueRun();
    // attempts let go of: the last one, and those still in their connect wait
    d->letGo = nullptr;
    qDeleteAll(findChildren<UploadAttempt *>(Qt::FindDirectChildrenOnly));
}

void UploadEngine::uploadClicked(SelectionReader readSelection)
{
    d->showStopButton(StopCaption, true);
    d->report.setUploadEnabled(false);
    // a new run: an older one (left to its watchdog after a connect timeout)
    // does not go on under it
    d->releaseAttempt();
    d->watchdog.stop();

    bool empty = true;
    // a store that cannot be read here counts as holding no left-over rows
    Platform::tolerant([&] { empty = QueueIsEmpty(); });
    if (!empty) {
        d->state = State::Asking;
        d->message(
            Box::LeftOver,
            u"上次操作有文件未上传完毕，继续以前的文件上传点确定，清空以前记录上传新文件点取消！"_s,
            u"提示"_s, Platform::Buttons::OkCancel, Platform::Icon::Information);
    } else {
        d->state = State::Reading;
    }
    // The page reader is outside code and may answer after this engine is gone.
    d->readTicks = [self = QPointer<UploadEngine>(this), readSelection] {
        readSelection([self](SelectionSnapshot snapshot) {
            if (self)
                self->d->selectionRead(snapshot);
        });
    };
    if (d->state == State::Reading)
        std::exchange(d->readTicks, nullptr)();
}

void UploadEngine::Send_Pic()
{
    d->sendPic(false);
}

void UploadEngine::stopClicked()
{
    if (d->state == State::Left)
        return;
    if (d->state == State::Stopped)
        d->goOnAfterStop();
    else
        d->stop();
}

void UploadEngine::XieRuShuJu()
{
    d->state = State::Left;
    d->showStopButton(d->stopCaption, false);
    d->report.setUploadEnabled(true);
    d->watchdog.stop();
    d->releaseAttempt();
    d->endSourceRun();
    endQueueRun();
}

UploadEngine::State UploadEngine::state() const
{
    return d->state;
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
