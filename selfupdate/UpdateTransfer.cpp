#include "selfupdate/UpdateTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {
// What the reply may hold before it is read: the network is paused beyond it,
// so a host that sends faster than the disk takes cannot fill the memory. Much
// less slows a fast download down (256 KiB: five times slower on loopback).
constexpr qint64 ReadBufferSize = 2 * 1024 * 1024;
// the progress bar's step: the body is written in pieces of at most this size
// (a bar moved every KiB spends more time painting than the download takes)
constexpr qint64 ChunkSize = 64 * 1024;
} // namespace

UpdateTransfer::UpdateTransfer(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        if (m_running)
            end(Outcome::Failed, QStringLiteral("no answer in time"));
    });
}

UpdateTransfer::~UpdateTransfer()
{
    abandon();
}

bool UpdateTransfer::start(const QString &address, const QString &targetFile, qint64 limit)
{
    if (m_running)
        return false;
    m_running = true;
    m_target = targetFile;
    m_limit = limit;
    m_declared = -1;
    m_written = 0;
    const quint64 generation = ++m_generation;

    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_network->get(request);
    QNetworkReply *reply = m_reply;
    reply->setReadBufferSize(ReadBufferSize);
    connect(reply, &QNetworkReply::readyRead, this,
            [this, reply, generation] { onReadyRead(reply, generation); });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation] { onFinished(reply, generation); });
    // anything that arrives, a redirect's head included, is a sign of life
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { m_silence.start(); });
    m_silence.start(m_timeoutMs);
    return true;
}

void UpdateTransfer::abandon()
{
    ++m_generation;
    m_running = false;
    m_silence.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    m_file.reset(); // an uncommitted save file leaves the target untouched
}

bool UpdateTransfer::isErrorPage(QNetworkReply *reply) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status != 0 && (status < 200 || status > 299);
}

bool UpdateTransfer::beginBody(QNetworkReply *reply)
{
    if (isErrorPage(reply)) {
        end(Outcome::ErrorPage, reply->errorString());
        return false;
    }
    const QByteArray header = reply->rawHeader("Content-Length").trimmed();
    if (!header.isEmpty()) {
        bool declared = false;
        const qint64 length = header.toLongLong(&declared);
        if (declared && length >= 0)
            m_declared = length;
    }
    // refused before a byte is written when the host says how much it sends
    if (m_declared > m_limit) {
        end(Outcome::TooLarge);
        return false;
    }
    m_file = std::make_unique<QSaveFile>(m_target);
    if (!m_file->open(QIODevice::WriteOnly)) {
        end(Outcome::CannotWrite, m_file->errorString());
        return false;
    }
    Q_EMIT progressMaximumChanged(m_declared >= 0 ? m_declared : 0);
    return true;
}

void UpdateTransfer::onReadyRead(QNetworkReply *reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_silence.start();
    if (!m_file && !beginBody(reply))
        return;
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    char *chunk = buffer.data();
    while (reply->bytesAvailable() > 0) {
        // the copy ends at the declared length: whatever follows is not the body
        qint64 wanted = ChunkSize;
        if (m_declared >= 0)
            wanted = qMin(wanted, m_declared - m_written);
        if (wanted <= 0) {
            reply->readAll(); // at most the read buffer
            break;
        }
        const qint64 got = reply->read(chunk, wanted);
        if (got <= 0)
            break;
        if (m_written + got > m_limit) {
            end(Outcome::TooLarge);
            return;
        }
        if (m_file->write(chunk, got) != got) {
            end(Outcome::CannotWrite, m_file->errorString());
            return;
        }
        m_written += got;
        // the bar moves with every piece; a handler of it may end the transfer
        Q_EMIT progressChanged(m_written);
        if (generation != m_generation)
            return;
    }
}

void UpdateTransfer::onFinished(QNetworkReply *reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    if (isErrorPage(reply)) {
        end(Outcome::ErrorPage, reply->errorString());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        end(Outcome::Failed, reply->errorString());
        return;
    }
    onReadyRead(reply, generation); // what is left, or an empty body
    if (generation != m_generation)
        return;
    if (m_declared >= 0 && m_written < m_declared) {
        end(Outcome::Failed, QStringLiteral("the body is shorter than its declared length"));
        return;
    }
    if (m_declared < 0) {
        // now the length is known, the bar can be full
        Q_EMIT progressMaximumChanged(m_written);
        if (generation != m_generation)
            return;
        Q_EMIT progressChanged(m_written);
        if (generation != m_generation)
            return;
    }
    if (!m_file->commit()) {
        end(Outcome::CannotWrite, m_file->errorString());
        return;
    }
    end(Outcome::Complete);
}

void UpdateTransfer::end(Outcome outcome, const QString &detail)
{
    abandon();
    Q_EMIT finished(outcome, detail);
}
