#include "upload/UploadAttempt.h"

#include <QFile>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QTimerEvent>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#endif

namespace {

// A larger kernel send buffer lets one pump hand over many blocks before the
// connection is full, so a slow shop costs fewer wake-ups a MiB.
constexpr int SendBufferBytes = 1 << 20;
// What may wait in the socket's own buffer when the blocks are read and written.
constexpr qint64 AheadBytes = 64 * UploadRequest::BlockSize;
// Blocks the kernel sends from the file between two returns to the event loop:
// 256 blocks (2 MiB) is about a millisecond on loopback, short enough for the
// window, and a return costs a posted event, a wake-up and a poll.
constexpr qint64 FileBytesPerPump = 256 * UploadRequest::BlockSize;

// Closing a socket leaves what the kernel still holds of the request to be
// sent on by the kernel, and the shop would take a picture whose attempt was
// given up. When the request is not through, the close discards it instead
// (a reset), so nothing more of it is written.
void discardUnsent(QTcpSocket *socket, bool requestUnfinished)
{
#ifdef Q_OS_LINUX
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    int unsent = 0;
    if (!requestUnfinished && socket->bytesToWrite() == 0
        && (::ioctl(int(fd), SIOCOUTQ, &unsent) != 0 || unsent == 0))
        return;
    const struct linger now
    {
        1, 0
    };
    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
#else
    Q_UNUSED(socket);
    Q_UNUSED(requestUnfinished);
#endif
}

} // namespace

class SocketSink : public RequestSink
{
public:
    explicit SocketSink(QTcpSocket *socket) : m_socket(socket) {}
    // The texts go straight to the kernel while nothing waits in the socket's
    // own buffer: a write through that buffer turns its write notifier on and
    // off again, and each turn wakes the event loop (two a text). What the
    // kernel does not take, or a failure, goes through the buffer as before,
    // and the socket reports it.
    bool writeBytes(const char *data, qint64 size) override
    {
        if (!m_socket)
            return false;
#ifdef Q_OS_LINUX
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0 && m_socket->state() == QAbstractSocket::ConnectedState
            && m_socket->bytesToWrite() == 0) {
            const ssize_t sent = ::send(int(fd), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                m_handed += sent;
                data += sent;
                size -= sent;
            }
            if (size == 0)
                return true;
        }
#endif
        m_buffered = true;
        return m_socket->write(data, size) == size;
    }
    qint64 pendingBytes() const override
    {
        return m_socket ? m_socket->bytesToWrite() : 0;
    }

    // Bytes the kernel has taken straight from here (the file's blocks and
    // the texts) since the last call. Counted here
    // and reported once a pump, not once a block: a block is a few
    // microseconds, and a signal with a clock reading each time is a good part
    // of that.
    qint64 takeHanded()
    {
        return std::exchange(m_handed, 0);
    }

    // Each block of the picture goes from the page cache to the connection in
    // one sendfile call: no copy through the program, nothing of the file held.
    FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size) override
    {
        using Status = FileBlock::Status;
#ifdef Q_OS_LINUX
        if (!m_socket || m_socket->socketDescriptor() < 0)
            return {Status::WriteFailed, 0};
        // what went through the socket's own buffer (the head) goes first
        if (m_buffered) {
            if (m_socket->bytesToWrite() > 0
                && (!m_socket->flush() || m_socket->bytesToWrite() > 0))
                return {Status::Full, 0};
            m_buffered = false;
        }
        off_t from = off_t(offset);
        const ssize_t sent =
            ::sendfile(int(m_socket->socketDescriptor()), fileHandle, &from, size_t(size));
        if (sent > 0) {
            m_handed += sent;
            return {Status::Taken, sent};
        }
        if (sent == 0)
            return {Status::ReadFailed, 0}; // the file ended before its size
        switch (errno) {
        case EAGAIN:
        case EINTR:
            return {Status::Full, 0};
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return {Status::Unsupported, 0};
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ENOTSOCK:
        case EBADF:
            return {Status::WriteFailed, 0};
        default:
            return {Status::ReadFailed, 0};
        }
#else
        Q_UNUSED(fileHandle);
        Q_UNUSED(offset);
        Q_UNUSED(size);
        return {Status::Unsupported, 0};
#endif
    }

private:
    QPointer<QTcpSocket> m_socket;
    qint64 m_handed = 0;
    bool m_buffered = false; // bytes written through the socket may still be in its buffer
};

namespace {

// Bytes that have left this side for the shop: handed to the kernel and no
// longer in its send queue. The kernel takes a few MiB at once, so what the
// program hands over says little on a slow line; what the shop has taken says
// whether the line still moves. -1 where the kernel does not tell.
qint64 bytesTakenByPeer(QTcpSocket *socket, qint64 handedOver)
{
#ifdef Q_OS_LINUX
    int unsent = 0;
    if (socket && socket->socketDescriptor() >= 0
        && ::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unsent) == 0)
        return handedOver - unsent;
#else
    Q_UNUSED(socket);
    Q_UNUSED(handedOver);
#endif
    return -1;
}

// What the socket has already read from the connection.
void readBuffered(QTcpSocket *socket, ShopAnswer &answer)
{
    char buffer[16 * 1024];
    for (;;) {
        const qint64 got = socket->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(QByteArrayView(buffer, got));
    }
}

// What the shop has sent on the connection and the program has not read yet,
// taken without waiting and without writing anything more.
void takeArrivedBytes(QTcpSocket *socket, ShopAnswer &answer)
{
    readBuffered(socket, answer);
#ifdef Q_OS_LINUX
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(int(fd), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0)
            break;
        answer.append(QByteArrayView(buffer, got));
    }
#endif
}

} // namespace

bool PictureFile::isPictureName(const QString &path)
{
    const QString lower = path.toLower();
    return lower.contains(QLatin1String(".jpg")) || lower.contains(QLatin1String(".gif"));
}

PictureFile PictureFile::open(const QString &path)
{
    PictureFile file;
    if (path.isEmpty())
        return file; // Gone
    if (!isPictureName(path)) {
        file.m_kind = Kind::Refused;
        return file;
    }
    // O_NONBLOCK: opening a FIFO waits for a writer, and some devices wait too.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.m_kind = (errno == ENOENT || errno == ENOTDIR) ? Kind::Gone : Kind::Unreadable;
        return file;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        file.m_kind = Kind::Refused;
        return file;
    }
    // a regular file never blocks; the flag is dropped for plain reads
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.m_kind = Kind::Ready;
    file.m_handle = fd;
    return file;
}

PictureFile PictureFile::refused()
{
    PictureFile file;
    file.m_kind = Kind::Refused;
    return file;
}

PictureFile::PictureFile(PictureFile &&other) noexcept
    : m_kind(other.m_kind), m_handle(std::exchange(other.m_handle, -1))
{}

PictureFile &PictureFile::operator=(PictureFile &&other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(m_handle);
        m_kind = other.m_kind;
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

PictureFile::~PictureFile()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

UploadAttempt::UploadAttempt(RequestStreamer::Request request, PictureFile file, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_file(std::move(file))
{
    m_request.fileHandle = m_file.handle();
}

UploadAttempt::~UploadAttempt()
{
    close(); // the socket, its child, goes with it
}

void UploadAttempt::start(quint16 port, int connectTimeoutMs)
{
    if (m_file.kind() == PictureFile::Kind::Refused) {
        // treated as a file that is not there, without its wait: nothing goes out
        QTimer::singleShot(0, this, [this] { decide(); });
        return;
    }
    connectToShop(port, connectTimeoutMs);
}

void UploadAttempt::connectToShop(quint16 port, int connectTimeoutMs)
{
    m_socket = new QTcpSocket(this);
    m_sink = std::make_unique<SocketSink>(m_socket);
    connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
        if (m_decided)
            return;
        m_handedOver += written;
        pump();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { onClosed(); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { onClosed(); });

    m_connectDeadline = QDeadlineTimer(connectTimeoutMs, Qt::PreciseTimer);
    m_connectWaitOver = false;
    // before the connect: a loopback connection may stand inside it, and its
    // request start inside that
    Q_EMIT connecting();
    m_socket->connectToHost(m_request.host, port);
    if (!m_connectWaitOver) // not already connected inside the call
        m_connectWait.start(connectTimeoutMs, Qt::PreciseTimer, this);
}

void UploadAttempt::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_connectWait.timerId())
        onConnectWait();
    else
        QObject::timerEvent(event);
}

void UploadAttempt::onConnectWait()
{
    m_connectWait.stop();
    if (m_connectWaitOver)
        return; // connected in time
    if (!m_connectDeadline.hasExpired()) {
        m_connectWait.start(int(qMax<qint64>(m_connectDeadline.remainingTime(), 1)),
                            Qt::PreciseTimer, this);
        return;
    }
    // The wait is over even for an attempt that was let go meanwhile; it never
    // connects or writes after this: a connection that stands a moment later
    // would otherwise carry a request nobody waits for.
    m_connectWaitOver = true;
    dropConnection();
    Q_EMIT connectTimedOut();
    if (m_released)
        deleteLater();
}

void UploadAttempt::onConnected()
{
    if (m_decided || m_connectWaitOver)
        return;
    m_connectWaitOver = true;
    m_connectWait.stop();
    m_connected = true;
    // The closing text is a small last piece behind the file: held back until
    // the shop acknowledges what went before (Nagle), it would wait out the
    // shop's delayed acknowledgement, 40 ms on Linux, and the answer with it.
    // Set once here, it lets every piece go at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Started here, not from the event loop: a small picture is through in a
    // few calls, and a posted call costs a wake-up of the loop. The socket
    // emits nothing after connected() that needs it unwritten.
    startRequest();
}

void UploadAttempt::startRequest()
{
    if (m_decided || !m_socket || m_streamer)
        return;
    m_streamer =
        std::make_unique<RequestStreamer>(*m_sink, m_request, AheadBytes, FileBytesPerPump);
    const RequestStreamer::State state = m_streamer->start();
    if (state != RequestStreamer::State::Streaming && state != RequestStreamer::State::ReadFailed)
        return; // nothing went out; the watchdog decides
    Q_EMIT streaming();
    if (!m_decided)
        pump();
}

void UploadAttempt::pump()
{
    // The sink flushes the socket before the first block, and the socket
    // reports bytesWritten from inside that flush: the pump under way goes on
    // by itself, a second one would hand over the same bytes again.
    if (m_decided || !m_streamer || m_pumping)
        return;
    m_pumpQueued = false;
    RequestStreamer::State state;
    {
        const QScopedValueRollback<bool> pumping(m_pumping, true);
        state = m_streamer->pump();
        if (m_decided)
            return;
        if (m_sink)
            m_handedOver += m_sink->takeHanded();
        // The closing text goes now, not at the socket's next turn.
        if (state == RequestStreamer::State::Done && m_socket && m_socket->bytesToWrite() > 0)
            m_socket->flush();
    }
    if (state != RequestStreamer::State::Streaming)
        return;
    if (!m_socket || m_socket->bytesToWrite() > 0)
        return; // the socket's bytesWritten comes back here
    if (m_streamer->sinkFull()) {
        // The kernel takes no more for now: wait until it has room again.
        if (!m_writable) {
            // Only a picture that fills the kernel's buffer needs a larger one;
            // a small one is through before it could matter.
            m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferBytes);
            m_writable = std::make_unique<QSocketNotifier>(m_socket->socketDescriptor(),
                                                           QSocketNotifier::Write);
            connect(m_writable.get(), &QSocketNotifier::activated, this, [this] {
                if (m_decided || !m_writable)
                    return;
                m_writable->setEnabled(false);
                pump();
            });
        }
        m_writable->setEnabled(true);
        return;
    }
    // The pump handed over its share: back to the event loop, then on.
    if (!m_pumpQueued) {
        m_pumpQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_decided)
                pump();
        });
    }
}

void UploadAttempt::readAnswer()
{
    if (m_socket)
        readBuffered(m_socket, m_answer);
}

void UploadAttempt::onReadyRead()
{
    if (m_decided)
        return;
    Q_EMIT progressed();
    readAnswer();
    if (m_answer.readyToJudge())
        decide();
}

void UploadAttempt::onClosed()
{
    // A refused or failing connect is the connect wait's business; once
    // connected, the shop's close ends its answer, whatever it holds.
    if (m_decided || !m_connected)
        return;
    decide();
}

void UploadAttempt::decide()
{
    if (m_decided)
        return;
    readAnswer();
    const QString text = m_answer.text();
    m_decided = true;
    if (m_streamer) {
        // decided before its request was through: the close discards the rest
        m_requestCut = !m_streamer->finished();
        m_streamer->cancel();
    }
    Q_EMIT decided(answerOutcome(text)); // the last thing: the run may let go of this attempt
}

bool UploadAttempt::acceptedOnArrival()
{
    if (m_decided || !m_connected || !m_socket)
        return false;
    takeArrivedBytes(m_socket, m_answer);
    return m_answer.readyToJudge() && answerOutcome(m_answer.text()) == UploadOutcome::Accepted;
}

void UploadAttempt::lookAtPeer()
{
    if (m_decided || !m_socket)
        return;
    qint64 taken = bytesTakenByPeer(m_socket, m_handedOver);
    if (taken < 0) // the kernel does not tell: what it was handed is all there is
        taken = m_handedOver - m_socket->bytesToWrite();
    if (taken > m_takenByPeer) {
        m_takenByPeer = taken;
        Q_EMIT progressed();
    }
    if (!m_requestTaken && m_streamer && m_streamer->state() == RequestStreamer::State::Done
        && m_socket->bytesToWrite() == 0 && taken >= m_handedOver) {
        m_requestTaken = true;
        Q_EMIT requestTaken();
    }
}

void UploadAttempt::dropConnection()
{
    if (!m_socket)
        return;
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    m_socket = nullptr; // a child, it goes with the attempt
    m_sink.reset();
}

void UploadAttempt::close()
{
    m_decided = true;
    const bool unfinished = m_requestCut || (m_streamer && !m_streamer->finished());
    if (m_streamer)
        m_streamer->cancel();
    m_writable.reset();
    if (m_socket) {
        discardUnsent(m_socket, unfinished);
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        // Closed, it holds nothing more; it goes with the attempt, which the
        // engine lets go from the event loop, so no deletion of its own is posted.
        m_socket = nullptr;
    }
}

void UploadAttempt::release()
{
    close();
    m_released = true;
    // Deleted from the event loop: it may be let go from inside one of its own
    // socket's or streamer's calls.
    if (m_connectWaitOver)
        deleteLater();
}
