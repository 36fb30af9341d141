#include "upload/UploadAttempt.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <cstring>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A larger kernel send buffer lets one call hand over more of the file before
// the connection is full, so a slow shop costs fewer wake-ups a MiB.
constexpr int SendBufferBytes = 1 << 20;
// What may wait in the attempt's own buffer when the blocks are read and written.
constexpr qint64 AheadBytes = 64 * UploadRequest::BlockSize;
// The most of the file asked of the kernel in one call; it takes what its
// buffer has room for, and the call ends on a multiple of 8192 bytes.
constexpr qint64 FileBytesPerCall = 512 * UploadRequest::BlockSize;
// How long one pump hands the file over before the event loop runs again:
// short enough for the window, long enough that a big picture returns to the
// loop a few hundred times a second, not once a buffer.
constexpr qint64 PumpSliceNs = 1'500'000;

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Closing a socket leaves what the kernel still holds of the request to be
// sent on by the kernel, and the shop would take a picture whose attempt was
// given up. When the request is not through, the close discards it instead
// (a reset), so nothing more of it is written.
void discardUnsent(int fd, bool requestUnfinished)
{
    int unsent = 0;
    if (!requestUnfinished && (::ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0))
        return;
    const struct linger now
    {
        1, 0
    };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

bool socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &to, socklen_t &size)
{
    to = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&to);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof *v4;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&to);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        // a link-local address names its interface, by number or by name
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint id = scope.toUInt(&numeric);
            v6->sin6_scope_id = numeric ? id : ::if_nametoindex(scope.toLatin1().constData());
        }
        size = sizeof *v6;
        return true;
    }
    return false;
}

// Only a picture that fills the kernel's send buffer needs a larger one (a
// small one is through before it could matter), and only while the kernel's
// own sizing has not made it larger: a size set by hand is never grown again,
// and on a fast connection the kernel's grows to several MiB.
void raiseSendBuffer(int fd)
{
    int size = 0;
    socklen_t length = sizeof size;
    // the kernel reports twice the size asked for (its bookkeeping included)
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size >= 2 * SendBufferBytes)
        return;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SendBufferBytes, sizeof SendBufferBytes);
}

// Waits at most `ns` for room in the kernel's send buffer.
bool waitForRoom(int fd, qint64 ns)
{
    pollfd look{fd, POLLOUT, 0};
    const timespec wait{0, long(qBound(qint64(0), ns, qint64(999'999'999)))};
    return ::ppoll(&look, 1, &wait, nullptr) == 1 && (look.revents & POLLOUT)
           && !(look.revents & (POLLERR | POLLHUP));
}

} // namespace

// The thread's connections in one epoll set, behind one socket notifier that
// stays while any attempt needs it. A notifier of each connection's own is
// registered with the event loop and taken out again for every picture, and
// with the GLib loop each of those is a wake-up of the loop; a connection
// enters this set and leaves it (with its close) without one.
class ConnectionWatch
{
public:
    static std::shared_ptr<ConnectionWatch> forThisThread()
    {
        thread_local std::weak_ptr<ConnectionWatch> current;
        std::shared_ptr<ConnectionWatch> watch = current.lock();
        if (!watch) {
            const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
            if (epoll < 0)
                return nullptr;
            watch.reset(new ConnectionWatch(epoll));
            current = watch;
        }
        return watch;
    }

    ~ConnectionWatch()
    {
        // it may go from inside its own notifier's signal
        m_notifier->setEnabled(false);
        QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
        m_notifier->deleteLater();
        ::close(m_epoll);
    }
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // Asks for `events` of fd; key 0 adds it. Returns the key, 0 when it failed.
    quint64 watch(UploadAttempt *attempt, int fd, quint32 events, quint64 key)
    {
        epoll_event event{};
        event.events = events;
        if (key != 0) {
            event.data.u64 = key;
            return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0 ? key : 0;
        }
        key = (++m_serial << 32) | quint32(fd);
        event.data.u64 = key;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            return 0;
        m_attempts.insert(key, attempt);
        return key;
    }

    // Before the socket is closed, which takes it out of the set; stays out
    // early too (a decided attempt whose socket is still open).
    void forget(int fd, quint64 key, bool leaveSet)
    {
        m_attempts.remove(key);
        if (leaveSet)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    }

private:
    explicit ConnectionWatch(int epoll)
        : m_epoll(epoll), m_notifier(new QSocketNotifier(epoll, QSocketNotifier::Read))
    {
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier,
                         [this] { onActivated(); });
    }

    void onActivated()
    {
        // One event a turn: a handler may close another connection of the
        // set, and the set stays readable while more are ready.
        epoll_event event{};
        if (::epoll_wait(m_epoll, &event, 1, 0) != 1)
            return;
        // A socket closed while a child process still held it (between a
        // fork and its exec) can report once more: its key is gone.
        UploadAttempt *attempt = m_attempts.value(event.data.u64);
        if (attempt)
            attempt->onSocketEvent(event.events); // the last use of this watch here
    }

    int m_epoll;
    QSocketNotifier *m_notifier;
    QHash<quint64, UploadAttempt *> m_attempts;
    quint64 m_serial = 0;
};

class SocketSink : public RequestSink
{
public:
    explicit SocketSink(int fd) : m_fd(fd) {}
    void disconnect() { m_fd = -1; }

    // The texts go straight to the kernel; what it does not take waits here
    // and goes first once it has room (flush).
    bool writeBytes(const char *data, qint64 size) override
    {
        if (m_fd < 0)
            return false;
        if (!m_unsent.isEmpty()) {
            m_unsent.append(data, size);
            return flush();
        }
        const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && !wouldBlock())
            return false;
        const qint64 taken = qMax<qint64>(sent, 0);
        m_handed += taken;
        if (taken < size)
            m_unsent.append(data + taken, size - taken);
        return true;
    }
    qint64 pendingBytes() const override { return m_unsent.size(); }
    // one write and one segment for a small picture, not three
    bool joinsOneBlockRequest() const override { return true; }

    // What the kernel did not take before, handed over as far as it has
    // room; false when the connection has failed.
    bool flush()
    {
        while (!m_unsent.isEmpty()) {
            if (m_fd < 0)
                return false;
            const ssize_t sent = ::send(m_fd, m_unsent.constData(), size_t(m_unsent.size()),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
                return wouldBlock();
            m_handed += sent;
            m_unsent.remove(0, sent);
        }
        return true;
    }

    // Bytes the kernel has taken since the last call, reported once a pump,
    // not once a call.
    qint64 takeHanded() { return std::exchange(m_handed, 0); }

    // Runs of the picture's blocks go from the page cache to the connection
    // in one sendfile call each: no copy through the program, nothing of the
    // file held.
    FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size) override
    {
        using Status = FileBlock::Status;
        if (m_fd < 0 || !flush())
            return {Status::WriteFailed, 0};
        if (!m_unsent.isEmpty())
            return {Status::Full, 0}; // the texts before go first
        off_t from = off_t(offset);
        const ssize_t sent = ::sendfile(m_fd, fileHandle, &from, size_t(size));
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
    }

private:
    int m_fd;
    QByteArray m_unsent;
    qint64 m_handed = 0;
};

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
    // The flag stays: reads of a regular file never wait for it, and sendfile
    // from one does not look at it.
    file.m_kind = Kind::Ready;
    file.m_handle = fd;
    file.m_size = qint64(status.st_size);
    return file;
}

PictureFile PictureFile::refused()
{
    PictureFile file;
    file.m_kind = Kind::Refused;
    return file;
}

PictureFile::PictureFile(PictureFile &&other) noexcept
    : m_kind(other.m_kind), m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size)
{}

PictureFile &PictureFile::operator=(PictureFile &&other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(m_handle);
        m_kind = other.m_kind;
        m_handle = std::exchange(other.m_handle, -1);
        m_size = other.m_size;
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
    m_request.fileSize = m_file.size();
}

UploadAttempt::~UploadAttempt()
{
    close();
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
    m_port = port;
    m_connectDeadline = QDeadlineTimer(connectTimeoutMs, Qt::PreciseTimer);
    m_connectWaitOver = false;
    // before the connect: a loopback connection may stand inside it, and its
    // request start inside that
    Q_EMIT connecting();
    QHostAddress literal;
    if (literal.setAddress(m_request.host)) {
        m_addresses = {literal};
        connectToNextAddress();
    } else {
        // a name: looked up on Qt's lookup thread while the connect wait runs
        m_lookupId = QHostInfo::lookupHost(m_request.host, this,
                                           [this](const QHostInfo &info) { onLookedUp(info); });
    }
    if (!m_connectWaitOver) // not already connected inside the call
        m_connectWait.start(connectTimeoutMs, Qt::PreciseTimer, this);
}

void UploadAttempt::onLookedUp(const QHostInfo &info)
{
    const QScopedValueRollback<int> depth(m_depth, m_depth + 1);
    m_lookupId = -1;
    if (m_decided || m_connectWaitOver)
        return;
    m_addresses = info.addresses(); // none for a name that is not found: the wait runs out
    m_nextAddress = 0;
    connectToNextAddress();
}

// The shop's addresses in turn, until one takes the connection; when none
// does, the connect wait runs out as for a shop that never answers.
void UploadAttempt::connectToNextAddress()
{
    while (m_fd < 0 && m_nextAddress < m_addresses.size()) {
        sockaddr_storage to;
        socklen_t size = 0;
        if (!socketAddress(m_addresses.at(m_nextAddress++), m_port, to, size))
            continue;
        const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // The closing text is a small last piece behind the file: held back
        // until the shop acknowledges what went before (Nagle), it would wait
        // out the shop's delayed acknowledgement, 40 ms on Linux, and the
        // answer with it. Set once here, it lets every piece go at once.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), size) != 0
            && errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        // On loopback the handshake is through when connect returns: one look
        // without waiting saves a turn of the event loop.
        pollfd look{fd, POLLOUT, 0};
        if (::poll(&look, 1, 0) == 1) {
            if (look.revents & (POLLERR | POLLHUP)) {
                closeSocket(); // refused: the next address
                continue;
            }
            onConnected();
            return;
        }
        watch(EPOLLOUT);
        if (m_watched == 0)
            closeSocket(); // it could never be seen to stand
        return;
    }
}

void UploadAttempt::watch(quint32 events)
{
    if (m_fd < 0 || events == m_watched)
        return;
    if (!m_watch)
        m_watch = ConnectionWatch::forThisThread();
    if (!m_watch)
        return;
    const quint64 key = m_watch->watch(this, m_fd, events, m_watchKey);
    if (key != 0) {
        m_watchKey = key;
        m_watched = events;
    }
}

void UploadAttempt::closeSocket()
{
    if (m_fd < 0)
        return;
    if (m_watched != 0)
        m_watch->forget(m_fd, m_watchKey, false);
    m_watched = 0;
    m_watchKey = 0;
    ::close(m_fd);
    m_fd = -1;
    if (m_sink)
        m_sink->disconnect();
}

void UploadAttempt::onSocketEvent(quint32 events)
{
    const QScopedValueRollback<int> depth(m_depth, m_depth + 1);
    if (m_decided || m_fd < 0)
        return;
    if (!m_connected) {
        if (events & (EPOLLERR | EPOLLHUP)) {
            closeSocket(); // refused or unreachable: the next address
            connectToNextAddress();
        } else if (events & EPOLLOUT) {
            onConnected();
        }
        return;
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
        onReadable();
        if (m_decided)
            return;
    }
    if (events & EPOLLOUT)
        pump();
}

void UploadAttempt::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_connectWait.timerId()) {
        const QScopedValueRollback<int> depth(m_depth, m_depth + 1);
        onConnectWait();
    } else {
        QObject::timerEvent(event);
    }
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
    watch(EPOLLIN); // the answer, or the shop's close
    // Started here, not from the event loop: a small picture is through in a
    // few calls, and a posted call costs a wake-up of the loop.
    startRequest();
}

void UploadAttempt::startRequest()
{
    if (m_decided || m_fd < 0 || m_streamer)
        return;
    m_sink = std::make_unique<SocketSink>(m_fd);
    m_streamer =
        std::make_unique<RequestStreamer>(*m_sink, m_request, AheadBytes, FileBytesPerCall);
    using State = RequestStreamer::State;
    const State state = m_streamer->start();
    if (state != State::Streaming && state != State::ReadFailed && state != State::Done)
        return; // nothing went out; the watchdog decides
    m_handedOver += m_sink->takeHanded();
    Q_EMIT streaming();
    if (!m_decided)
        pump();
}

void UploadAttempt::pump()
{
    if (m_decided || !m_streamer || !m_sink || m_pumping)
        return;
    bool more;
    {
        const QScopedValueRollback<bool> pumping(m_pumping, true);
        more = handOver();
    }
    if (m_decided)
        return;
    // More to go: back to the event loop, and on as soon as the kernel has
    // room, which it may have at once; no posted call is needed.
    watch(more ? EPOLLIN | EPOLLOUT : EPOLLIN);
}

// Hands the kernel as much of the request as it takes for one time slice,
// waiting inside the slice while its buffer is full; true when more is left.
bool UploadAttempt::handOver()
{
    using State = RequestStreamer::State;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const bool flushed = m_sink->flush();
        if (flushed && m_sink->pendingBytes() == 0 && m_streamer->state() == State::Streaming) {
            m_streamer->pump();
            if (m_decided)
                return false;
        }
        m_handedOver += m_sink->takeHanded();
        // a failed write: the connection reports its failure, which decides
        if (!flushed)
            return false;
        const bool pending = m_sink->pendingBytes() > 0;
        if (!pending && m_streamer->state() != State::Streaming)
            return false;
        const bool full = pending || m_streamer->sinkFull();
        if (full && !m_sendBufferRaised) {
            m_sendBufferRaised = true;
            raiseSendBuffer(m_fd);
        }
        const qint64 left = PumpSliceNs - slice.nsecsElapsed();
        if (left <= 0 || (full && !waitForRoom(m_fd, left)))
            return true;
    }
}

void UploadAttempt::onReadable()
{
    char buffer[16 * 1024];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        Q_EMIT progressed();
        m_answer.append(QByteArrayView(buffer, got));
        if (!m_decided && m_answer.readyToJudge())
            judge();
        return;
    }
    if (got < 0 && wouldBlock())
        return;
    onClosed(); // the shop closed or reset the connection
}

void UploadAttempt::onClosed()
{
    // A refused or failing connect is the connect wait's business; once
    // connected, the shop's close ends its answer, whatever it holds.
    if (m_decided || !m_connected)
        return;
    judge();
}

// What the shop has sent on the connection and the program has not read yet,
// taken without waiting and without writing anything more.
void UploadAttempt::takeArrived()
{
    char buffer[16 * 1024];
    for (ssize_t got; m_fd >= 0 && (got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        m_answer.append(QByteArrayView(buffer, got));
}

void UploadAttempt::decide()
{
    const QScopedValueRollback<int> depth(m_depth, m_depth + 1);
    if (m_decided)
        return;
    if (m_connected)
        takeArrived();
    judge();
}

void UploadAttempt::judge()
{
    if (m_decided)
        return;
    const QString text = m_answer.text();
    m_decided = true;
    if (m_streamer) {
        // decided before its request was through: the close discards the rest
        m_requestCut = !m_streamer->finished() || (m_sink && m_sink->pendingBytes() > 0);
        m_streamer->cancel();
    }
    Q_EMIT decided(answerOutcome(text)); // the run may let go of this attempt
    // Not let go of: whatever comes on the connection is not read any more,
    // and the watch does not report it again and again.
    if (m_fd >= 0 && m_watched != 0) {
        m_watch->forget(m_fd, m_watchKey, true);
        m_watched = 0;
        m_watchKey = 0;
    }
}

bool UploadAttempt::acceptedOnArrival()
{
    if (m_decided || !m_connected || m_fd < 0)
        return false;
    takeArrived();
    return m_answer.readyToJudge() && answerOutcome(m_answer.text()) == UploadOutcome::Accepted;
}

void UploadAttempt::lookAtPeer()
{
    if (m_decided || m_fd < 0)
        return;
    // Bytes that have left this side for the shop: handed to the kernel and
    // no longer in its send queue. The kernel takes a few MiB at once, so
    // what the program hands over says little on a slow line; what the shop
    // has taken says whether the line still moves.
    int unsent = 0;
    const qint64 taken =
        ::ioctl(m_fd, SIOCOUTQ, &unsent) == 0 ? m_handedOver - unsent : m_handedOver;
    if (taken > m_takenByPeer) {
        m_takenByPeer = taken;
        Q_EMIT progressed();
    }
    if (!m_requestTaken && m_streamer && m_streamer->state() == RequestStreamer::State::Done
        && m_sink && m_sink->pendingBytes() == 0 && taken >= m_handedOver) {
        m_requestTaken = true;
        Q_EMIT requestTaken();
    }
}

void UploadAttempt::dropConnection()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    closeSocket(); // nothing was written on it
}

void UploadAttempt::close()
{
    m_decided = true;
    const bool unfinished = m_requestCut || (m_streamer && !m_streamer->finished())
                            || (m_sink && m_sink->pendingBytes() > 0);
    if (m_streamer)
        m_streamer->cancel();
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    if (m_fd >= 0) {
        discardUnsent(m_fd, unfinished);
        closeSocket();
    }
    m_file = PictureFile(); // the picture is let go at once
}

void UploadAttempt::release()
{
    close();
    // It goes once its connect wait is over: by itself when that is still
    // on, otherwise the engine deletes it.
    m_released = true;
}
