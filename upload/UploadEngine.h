#pragma once
// The upload engine of the step-2 window, without widgets: the upload button's
// logic, Send_Pic, PostIt, the answer handler, stop and continue, and leaving for
// step 3: the run. Each picture goes by an UploadAttempt, which owns the TCP
// connection (Winsock1); the engine owns the watchdog (Timer1) and reports
// through UploadReport. One thread: it returns to the event loop between its
// steps, and only the current attempt touches its connection.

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
    // through readSelection, which answers asynchronously.
    using SelectionReader = std::function<void(std::function<void(SelectionSnapshot)>)>;
    void uploadClicked(SelectionReader readSelection);

    void Send_Pic();
    void stopClicked(); // Command3: stop, or continue
    void XieRuShuJu();  // menu "写入数据": stop all, for the window to leave for step 3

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
