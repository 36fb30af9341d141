#pragma once
// One HTTP download into a file of the update folder, one at a time.
//
// When the response is complete its body is copied into the target from the
// file's first byte, in chunks of at most 1024 bytes with a return to the event
// loop after each, so the window stays live. The copy ends at the declared
// "Content-Length" or at the first empty chunk. The target is replaced only
// when the copy has ended: a failed or abandoned transfer leaves an earlier
// file of the same name as it was, and an error page is never written.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class UpdateTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Complete,    // the body is in the target file
        Failed,      // no connection, no answer in time, or a broken response
        ErrorPage,   // the host answered with a status other than success
        CannotWrite, // the target file could not be written; `detail` says why
    };
    Q_ENUM(Outcome)

    explicit UpdateTransfer(QObject *parent = nullptr);
    ~UpdateTransfer() override;

    // Starts the GET and returns at once; false while another transfer runs.
    bool start(const QString &address, const QString &targetFile);
    bool isRunning() const { return m_running; }
    // A transfer during which nothing arrives for this long fails, so a host
    // that accepts and never answers cannot hold the window.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Drops a running transfer; nothing more is reported for it.
    void abandon();

Q_SIGNALS:
    // the bar's maximum for this body: the declared length, or without one the
    // length of the body as received
    void progressMaximumChanged(qint64 maximum);
    void progressChanged(qint64 written);
    void finished(UpdateTransfer::Outcome outcome, const QString &detail);

private:
    void onReplyFinished(QNetworkReply *reply, quint64 generation);
    void beginCopy(QByteArray firstChunk, quint64 generation);
    void copyStep(QByteArray chunk, quint64 generation);
    void end(Outcome outcome, const QString &detail = {});

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QString m_target;
    qint64 m_declared = -1;
    qint64 m_written = 0;
    quint64 m_generation = 0;
    int m_timeoutMs = 60000;
    bool m_running = false;
};
