// upload_sink: a shop that only reads. It takes each request on 127.0.0.1,
// reads its head and its Content-Length body into one buffer and throws them
// away, and answers "OK!", so that a sender's figures are the sender's own and
// never the shop's. One blocking thread a connection; the body goes from
// the socket to /dev/null by splice (no copy into the sink), or is read 1 MiB
// at a time where it is hashed or saved.
// By default it closes after the answer ("Connection: close"). With
// --keep-alive it keeps the connection for the sender's next request, as a
// shop may: a new connection per file is then the sender's own doing.
// It counts its accepts and prints "accepts N" on SIGUSR1.
// With --checksum it prints one line a request: its bytes and an FNV-1a hash
// of them, for checking that two senders sent the same bytes; --save FILE
// keeps the requests' bytes there (for a sha256 of them).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr size_t ReadSize = 1 << 20;
constexpr size_t MaxHead = 64 * 1024;
const char CloseAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\n"
                           "Content-Length: 3\r\nConnection: close\r\n\r\nOK!";
const char KeepAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\n"
                          "Content-Length: 3\r\n\r\nOK!";

bool checksums = false;
bool keepAlive = false;
FILE *saved = nullptr; // --save: every request's bytes, one after another
std::atomic<long long> accepts{0};
std::mutex printing;

struct Hash
{
    uint64_t value = 1469598103934665603ull;
    void add(const char *data, size_t size)
    {
        if (saved) {
            std::lock_guard lock(printing);
            std::fwrite(data, 1, size, saved);
        }
        if (!checksums)
            return;
        for (size_t i = 0; i < size; ++i)
            value = (value ^ uint8_t(data[i])) * 1099511628211ull;
    }
};

long long contentLength(std::string_view head)
{
    std::string lower(head);
    for (char &c : lower)
        c = char(std::tolower(uint8_t(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return std::atoll(lower.c_str() + at + 17);
}

bool sendAll(int fd, const char *data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void printRequest(long long total, const Hash &hash)
{
    if (saved) {
        std::lock_guard lock(printing);
        std::fflush(saved);
    }
    if (!checksums)
        return;
    std::lock_guard lock(printing);
    std::printf("request %lld %016llx\n", total, (unsigned long long)hash.value);
    std::fflush(stdout);
}

// One splice of the body from the socket into a pipe and on to /dev/null;
// false where the kernel does not splice (the body is then read).
bool discardThroughPipe(int fd, long long &bodyLeft, long long &total)
{
    thread_local int pipeEnds[2] = {-1, -1};
    thread_local int null = -1;
    if (pipeEnds[0] < 0) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return false;
        ::fcntl(pipeEnds[1], F_SETPIPE_SZ, int(ReadSize));
        null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    const ssize_t got =
        ::splice(fd, nullptr, pipeEnds[1], nullptr,
                 size_t(std::min<long long>(bodyLeft, (long long)ReadSize)), SPLICE_F_MOVE);
    if (got <= 0)
        return false;
    for (ssize_t left = got; left > 0;) {
        const ssize_t out =
            ::splice(pipeEnds[0], nullptr, null, nullptr, size_t(left), SPLICE_F_MOVE);
        if (out <= 0)
            std::abort(); // a pipe that /dev/null does not drain
        left -= out;
    }
    bodyLeft -= got;
    total += got;
    return true;
}

void serve(int fd)
{
    // left uninitialised: a small request touches only the pages it fills
    std::unique_ptr<char[]> storage(new char[ReadSize]);
    char *const buffer = storage.get();
    std::string pending; // bytes read and not yet taken by a request
    const auto readMore = [&] {
        const ssize_t got = ::recv(fd, buffer, ReadSize, 0);
        if (got > 0)
            pending.append(buffer, size_t(got));
        return got > 0;
    };
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > MaxHead || !readMore()) {
                ::close(fd);
                return;
            }
        }
        const size_t headSize = end + 4;
        long long bodyLeft = contentLength(std::string_view(pending).substr(0, end + 2));
        // what was read beyond the head belongs to the body, up to its length;
        // a sender that wrote past it (a pipelined request) keeps the rest for
        // the next round
        const size_t early =
            size_t(std::min<long long>(bodyLeft, (long long)(pending.size() - headSize)));
        Hash hash;
        hash.add(pending.data(), headSize + early);
        long long total = (long long)(headSize + early);
        bodyLeft -= (long long)early;
        pending.erase(0, headSize + early);
        // Nothing to look at in the body: it goes from the socket to
        // /dev/null through a pipe, never copied into this process.
        while (bodyLeft > 0 && !checksums && !saved && discardThroughPipe(fd, bodyLeft, total)) {}
        while (bodyLeft > 0) {
            // large reads straight into the buffer, without copying the body
            const ssize_t got = ::recv(fd, buffer, ReadSize, 0);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            const size_t inBody = size_t(std::min<long long>(bodyLeft, got));
            hash.add(buffer, inBody);
            total += (long long)inBody;
            bodyLeft -= (long long)inBody;
            if (size_t(got) > inBody)
                pending.append(buffer + inBody, size_t(got) - inBody);
        }
        printRequest(total, hash);
        if (!keepAlive) {
            sendAll(fd, CloseAnswer, sizeof CloseAnswer - 1);
            ::shutdown(fd, SHUT_WR);
            // a sender that writes on after the body gets its bytes read, not a reset
            while (::recv(fd, buffer, ReadSize, 0) > 0) {}
            ::close(fd);
            return;
        }
        if (!sendAll(fd, KeepAnswer, sizeof KeepAnswer - 1))
            break;
    }
    ::close(fd);
}

void reportAccepts()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) {
            std::lock_guard lock(printing);
            std::printf("accepts %lld\n", accepts.load());
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--checksum") == 0)
            checksums = true;
        else if (std::strcmp(argv[i], "--keep-alive") == 0)
            keepAlive = true;
        else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            saved = std::fopen(argv[++i], "wb");
        else {
            std::fprintf(
                stderr,
                "usage: upload_sink [--port P] [--checksum] [--keep-alive] [--save FILE]\n");
            return 2;
        }
    }
    // SIGUSR1 goes to one thread of its own, which prints the accepts
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(reportAccepts).detach();

    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(server, 512) != 0) {
        std::perror("upload_sink");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++accepts;
        std::thread(serve, fd).detach();
    }
}
