#pragma once
// One HTTP download into a file of the update folder, one at a time.
//
// The body is written to the target as it arrives, through a save file: the
// target is replaced only when the body has arrived whole (as long as its
// "Content-Length" declares, when it declares one) and within the size limit
// of the transfer. A failed, refused or abandoned transfer leaves an earlier
// file of the same name as it was, and an error page is never written. Nothing
// but the few KiB in flight is held in memory, whatever the host sends.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
        TooLarge,    // the body declared or grew beyond the limit; nothing written
        CannotWrite, // the target file could not be written; `detail` says why
    };
    Q_ENUM(Outcome)

    explicit UpdateTransfer(QObject *parent = nullptr);
    ~UpdateTransfer() override;

    // Starts the GET and returns at once; false while another transfer runs.
    // A body of more than `limit` bytes is refused.
    bool start(const QString &address, const QString &targetFile, qint64 limit);
    bool isRunning() const { return m_running; }
    // A transfer during which nothing arrives for this long fails, so a host
    // that accepts and never answers cannot hold the window.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Drops a running transfer; nothing more is reported for it.
    void abandon();

Q_SIGNALS:
    // the bar's maximum for this body: the declared length; without one 0
    // while the body arrives, then the length of the body as received
    void progressMaximumChanged(qint64 maximum);
    void progressChanged(qint64 written);
    void finished(UpdateTransfer::Outcome outcome, const QString &detail);

private:
    // false once the transfer has ended
    bool beginBody(QNetworkReply *reply);
    void onReadyRead(QNetworkReply *reply, quint64 generation);
    void onFinished(QNetworkReply *reply, quint64 generation);
    bool isErrorPage(QNetworkReply *reply) const;
    void end(Outcome outcome, const QString &detail = {});

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QString m_target;
    qint64 m_limit = 0;
    qint64 m_declared = -1;
    qint64 m_written = 0;
    quint64 m_generation = 0;
    int m_timeoutMs = 60000;
    // Our own watch over the silence besides the engine's transfer timeout,
    // which a redirect followed by a broken chunked body leaves waiting for good.
    QTimer m_silence;
    bool m_running = false;
};
