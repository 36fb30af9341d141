#include "selfupdate/UpdateTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {
constexpr qint64 ChunkSize = 1024;
}

UpdateTransfer::UpdateTransfer(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

UpdateTransfer::~UpdateTransfer()
{
    abandon();
}

bool UpdateTransfer::start(const QString &address, const QString &targetFile)
{
    if (m_running)
        return false;
    m_running = true;
    m_target = targetFile;
    m_declared = -1;
    m_written = 0;
    const quint64 generation = ++m_generation;

    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_network->get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation] { onReplyFinished(reply, generation); });
    return true;
}

void UpdateTransfer::abandon()
{
    ++m_generation;
    m_running = false;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    m_file.reset(); // an uncommitted save file leaves the target untouched
}

void UpdateTransfer::onReplyFinished(QNetworkReply *reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        end(Outcome::ErrorPage, reply->errorString());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        end(Outcome::Failed, reply->errorString());
        return;
    }
    QByteArray first = reply->read(ChunkSize);
    QTimer::singleShot(0, this, [this, first, generation] { beginCopy(first, generation); });
}

void UpdateTransfer::beginCopy(QByteArray firstChunk, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_file = std::make_unique<QSaveFile>(m_target);
    if (!m_file->open(QIODevice::WriteOnly)) {
        end(Outcome::CannotWrite, m_file->errorString());
        return;
    }
    bool declared = false;
    const QByteArray header = m_reply->rawHeader("Content-Length").trimmed();
    if (!header.isEmpty()) {
        const qint64 length = header.toLongLong(&declared);
        declared = declared && length >= 0;
        if (declared)
            m_declared = length;
    }
    // Without a declared length the body is complete in hand, so its own
    // length gives the bar a maximum that the copy will reach and not pass.
    Q_EMIT progressMaximumChanged(declared ? m_declared
                                           : firstChunk.size() + m_reply->bytesAvailable());
    copyStep(std::move(firstChunk), generation);
}

void UpdateTransfer::copyStep(QByteArray chunk, quint64 generation)
{
    if (generation != m_generation)
        return;
    if (m_file->write(chunk) != chunk.size()) {
        end(Outcome::CannotWrite, m_file->errorString());
        return;
    }
    m_written += chunk.size();
    QByteArray next = m_reply->read(ChunkSize);
    QTimer::singleShot(0, this, [this, next, generation] {
        if (generation != m_generation)
            return;
        Q_EMIT progressChanged(m_written);
        if (generation != m_generation)
            return;
        if ((m_declared >= 0 && m_written >= m_declared) || next.isEmpty()) {
            if (!m_file->commit()) {
                end(Outcome::CannotWrite, m_file->errorString());
                return;
            }
            end(Outcome::Complete);
            return;
        }
        copyStep(next, generation);
    });
}

void UpdateTransfer::end(Outcome outcome, const QString &detail)
{
    abandon();
    Q_EMIT finished(outcome, detail);
}
