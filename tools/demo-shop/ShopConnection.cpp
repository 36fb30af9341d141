#include "ShopConnection.h"

#include "DemoShop.h"

#include <QTimer>

ShopConnection::ShopConnection(QTcpSocket *socket, DemoShop &shop)
    : QObject(socket), m_socket(socket), m_shop(shop)
{
    connect(m_socket, &QTcpSocket::readyRead, this, &ShopConnection::readRequest);
    connect(m_socket, &QTcpSocket::disconnected, this, &ShopConnection::finish);
    const ShopOptions &options = m_shop.m_context.options();
    // bytes the shop does not read stay in the kernel, so the client feels it
    if (options.readBytesPerSecond > 0 || options.readPauseMs > 0) {
        m_socket->setReadBufferSize(64 * 1024);
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    }
}

qint64 ShopConnection::readAllowance(qint64 available)
{
    const ShopOptions &options = m_shop.m_context.options();
    if (options.readBytesPerSecond <= 0 && m_pausedUntil == 0 && options.readPauseMs <= 0)
        return available;
    if (!m_readClock.isValid())
        m_readClock.start();
    const qint64 now = m_readClock.elapsed();
    qint64 allowed = available;
    qint64 wakeIn = 0;
    if (now < m_pausedUntil) {
        allowed = 0;
        wakeIn = m_pausedUntil - now;
    } else if (options.readBytesPerSecond > 0) {
        // what the rate allows since the first byte, less the pause
        const qint64 paused = m_pausedUntil > 0 ? m_pausedUntil - m_pauseStart : 0;
        const qint64 due = (now - paused) * options.readBytesPerSecond / 1000 + 1460 - m_read;
        allowed = qBound<qint64>(0, due, available);
        if (allowed < available)
            wakeIn = 10;
    }
    if (options.readPauseMs > 0 && m_read < options.readPauseAfter && m_read + allowed >= options.readPauseAfter) {
        allowed = options.readPauseAfter - m_read;
        m_pauseStart = now;
        m_pausedUntil = now + m_shop.m_context.takeReadPause();
        wakeIn = m_pausedUntil - now;
    }
    if (wakeIn > 0 && !m_wakeScheduled) {
        m_wakeScheduled = true;
        QTimer::singleShot(int(wakeIn), this, [this] {
            m_wakeScheduled = false;
            readRequest();
        });
    }
    return allowed;
}

void ShopConnection::readRequest()
{
    const qint64 available = readAllowance(m_socket->bytesAvailable());
    if (available <= 0)
        return;
    m_read += available;
    if (m_discarding || m_answered) {
        // what comes after the answer is only counted, for the record
        if (m_discarding)
            m_buffer.append(m_socket->read(available));
        else
            m_socket->read(available);
        return;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + available);
    const qint64 got = m_socket->read(m_buffer.data() + old, available);
    m_buffer.resize(old + qMax<qint64>(got, 0));

    // Once the head is known only the size matters: parsing a large body again
    // for every piece would cost its length each time.
    if (m_frameSize > 0 && m_buffer.size() < m_frameSize)
        return;

    const HttpRequestParser::Result result = HttpRequestParser::parse(m_buffer);
    switch (result.status) {
    case HttpRequestParser::Status::Bad:
        m_answered = true;
        deliver(HttpResponse::badRequest());
        return;
    case HttpRequestParser::Status::Incomplete:
        if (result.frameSize > 0 && !m_headSeen) {
            m_headSeen = true;
            m_frameSize = result.frameSize;
            m_buffer.reserve(m_frameSize);
            onHeadKnown(result.request.path);
        }
        return;
    case HttpRequestParser::Status::Ok:
        break;
    }

    if (!m_headSeen) {
        m_headSeen = true;
        onHeadKnown(result.request.path);
        if (m_answered || !m_socket->isOpen())
            return;
    }
    m_answered = true;
    const HttpRequest request = result.request;
    m_buffer.clear();
    // The delay comes before the page takes the picture, so that a picture is
    // listed as received only when its answer goes out right after.
    const int delay = m_shop.isUploadPage(request.path) ? m_shop.m_context.options().delayMs : 0;
    if (delay > 0)
        QTimer::singleShot(delay, this, [this, request] { answer(request); });
    else
        answer(request);
}

void ShopConnection::answer(const HttpRequest &request)
{
    m_shop.m_context.record(request.raw);
    Q_EMIT m_shop.requestReceived(request.method, request.path);
    deliver(m_shop.answer(request));
}

void ShopConnection::onHeadKnown(const QByteArray &path)
{
    if (!m_shop.isUploadPage(path))
        return;
    switch (m_shop.m_context.options().mode) {
    case ShopMode::Early:
        m_answered = true;
        m_discarding = true;
        m_socket->write(HttpResponse::text("OK!").head() + "OK!");
        break;
    case ShopMode::Reset:
        m_answered = true;
        m_socket->abort();
        break;
    default:
        break;
    }
}

void ShopConnection::deliver(const HttpResponse &response)
{
    using Delivery = HttpResponse::Delivery;
    switch (response.delivery) {
    case Delivery::Silent:
        return;
    case Delivery::Close:
        m_socket->disconnectFromHost();
        return;
    case Delivery::Garbage:
        m_socket->write(response.body);
        m_socket->disconnectFromHost();
        return;
    case Delivery::Split:
        m_socket->write(response.head());
        m_socket->flush();
        QTimer::singleShot(m_shop.m_context.options().pauseMs, this, [this, response] {
            m_socket->write(response.body);
            m_socket->disconnectFromHost();
        });
        return;
    case Delivery::Normal:
        m_socket->write(response.head() + response.body);
        m_socket->disconnectFromHost();
        return;
    }
}

void ShopConnection::finish()
{
    if (m_discarding)
        m_shop.m_context.record(m_buffer);
    m_socket->deleteLater();
}
