#pragma once
// The upload engine of the step-2 window, without widgets: the upload button's
// logic, Send_Pic, PostIt, the answer handler, stop and continue, and leaving for
// step 3: the run. Each picture goes by an UploadAttempt, which owns the TCP
// connection (Winsock1); the engine owns the watchdog (Timer1) and reports
// through UploadReport. The run is a table of named states (upload/README.md):
// every input (a button, an answer, the watchdog, a box closed) is one
// transition of it, and the engine never waits inside a call: a message box is
// opened and its answer comes back later as one more input.

#include "browser/SelectionSnapshot.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class StreamSource;
class UploadReport;

struct UploadSettings
{
    quint16 port = 80;
    int connectTimeoutMs = 10'000;
    int watchdogMs = 60'000;
};

class UploadEngine : public QObject
{
    Q_OBJECT

public:
    explicit UploadEngine(UploadReport &report, UploadSettings settings = {},
                          QObject *parent = nullptr);
    ~UploadEngine() override; // closes the connection and stops the watchdog

    // Command2 "上传". The selection is read only after the left-over question,
    // through readSelection, which answers once, at once or later.
    using SelectionReader = std::function<void(std::function<void(SelectionSnapshot)>)>;
    void uploadClicked(SelectionReader readSelection);

    void Send_Pic();
    void stopClicked(); // Command3: stop, or continue
    void XieRuShuJu();  // menu "写入数据": stop all, for the window to leave for step 3

    // The run's named states (the table in upload/README.md).
    enum class State {
        Idle,       // no run
        Asking,     // the left-over question is open
        Reading,    // the ticks are being read from the page
        Queuing,    // the box of rows the store refused is open
        Queued,     // the click's rows are in; the run starts on the next turn
        Loading,    // the queue is loaded ("读取……"); the first attempt starts next turn
        Preparing,  // the file to stream for the picture is being made; the watchdog runs
        Sending,    // an attempt is on its way: connecting, writing, waiting for the answer
        AnswerBox,  // an attempt is decided and its box (您还未选择文件！) is open
        Stopped,    // stopped by 停止■ or by a failure; 继续> goes on
        Continuing, // 继续> pressed; the store is opened and the queue loaded next turn
        Finished,   // the last file decided; leaves for step 3 once no box is open
        Left,       // 写入数据: stopped for good; the window makes the move
    };
    State state() const;

    // Where the bytes of each picture come from, from the next run on; null (the
    // default): the queued file itself. The source must outlive the engine.
    void setStreamSource(StreamSource *source);

    // the upload state of the step-2 window, for the window and for tests
    QString host() const;
    int totalCount() const;
    int sentCount() const;
    int currentIndex() const;
    QString currentFile() const;
    QStringList fileList() const;
    QStringList sortList() const;
    bool watchdogArmed() const;

Q_SIGNALS:
    // every decided attempt, with the answer's outcome: "OK!" or a reason code
    void attemptDecided(const QString &file, const QString &outcome);

private:
    class Private;
    std::unique_ptr<Private> d;
};
