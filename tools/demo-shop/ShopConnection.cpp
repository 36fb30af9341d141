#include "ShopConnection.h"

#include "DemoShop.h"

#include <QPointer>
#include <QTimer>

ShopConnection::ShopConnection(QTcpSocket *socket, DemoShop &shop)
    : QObject(socket), m_socket(socket), m_shop(shop)
{
    connect(m_socket, &QTcpSocket::disconnected, this, &ShopConnection::finish);
    const ShopOptions &options = m_shop.m_context.options();
    if (options.readBytesPerSecond > 0 || options.readLimitBytes >= 0 || options.readPauseMs > 0) {
        // Qt reads no more from the kernel than its buffer holds, so the
        // kernel's window closes and the sender waits for the shop.
        m_socket->setReadBufferSize(qMax(1024, pacedPiece(options)));
        // A listener that was not set up small (the shop slowed after it
        // listened) leaves the kernel room for a lot: keep it to 64 KiB.
        if (m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt()
            >= 128 * 1024)
            m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        m_pace.setInterval(PaceMs);
        connect(&m_pace, &QTimer::timeout, this, &ShopConnection::readPaced);
        m_pace.start();
    } else {
        connect(m_socket, &QTcpSocket::readyRead, this, &ShopConnection::readRequest);
    }
}

int ShopConnection::pacedPiece(const ShopOptions &options)
{
    return options.readBytesPerSecond > 0 ? qMax(options.readBytesPerSecond * PaceMs / 1000, 1)
                                          : 64 * 1024;
}

void ShopConnection::readRequest()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    if (m_discarding || m_answered) {
        // what comes after the answer is only counted, for the record
        if (m_discarding)
            m_buffer.append(m_socket->readAll());
        else
            m_socket->readAll();
        return;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + available);
    const qint64 got = m_socket->read(m_buffer.data() + old, available);
    m_buffer.resize(old + qMax<qint64>(got, 0));
    takeBuffer();
}

void ShopConnection::readPaced()
{
    const ShopOptions &options = m_shop.m_context.options();
    qint64 allowed = pacedPiece(options);
    if (options.readLimitBytes >= 0)
        allowed = qMin(allowed, options.readLimitBytes - m_taken);
    if (m_pauseClock.isValid()) {
        if (m_pauseClock.elapsed() < m_pauseMs)
            return;
        m_pauseClock.invalidate();
    }
    if (options.readPauseMs > 0 && m_taken < options.readPauseAfter
        && m_taken + allowed >= options.readPauseAfter) {
        // read up to the pause, then stop reading for its length
        allowed = options.readPauseAfter - m_taken;
        m_pauseMs = m_shop.m_context.takeReadPause();
        m_pauseClock.start();
    }
    if (allowed <= 0)
        return;
    const QByteArray piece = m_socket->read(allowed);
    if (piece.isEmpty())
        return;
    m_taken += piece.size();
    if (m_answered && !m_discarding)
        return;
    m_buffer.append(piece);
    if (!m_answered)
        takeBuffer();
}

void ShopConnection::takeBuffer()
{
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
    m_answeredPath = request.path;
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
    case Delivery::Normal: {
        m_socket->write(response.head() + response.body);
        m_socket->flush();
        const QPointer<QTcpSocket> socket(m_socket);
        Q_EMIT m_shop.answerWritten(m_answeredPath);
        if (socket)
            m_socket->disconnectFromHost();
        return;
    }
    }
}

void ShopConnection::finish()
{
    if (m_discarding)
        m_shop.m_context.record(m_buffer);
    m_socket->deleteLater();
}
