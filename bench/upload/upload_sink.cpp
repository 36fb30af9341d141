// upload_sink: a shop that only reads. It takes each request on 127.0.0.1,
// reads its head and its Content-Length body into one buffer and throws them
// away, answers "OK!" and closes, so that a sender's figures are the sender's
// own and never the shop's. One blocking thread a connection; large reads.
// With --checksum it prints one line a request: its bytes and an FNV-1a hash
// of them, for checking that two senders sent the same bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t ReadSize = 1 << 20;
constexpr size_t MaxHead = 64 * 1024;
const char Answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\n"
                      "Content-Length: 3\r\nConnection: close\r\n\r\nOK!";

bool checksums = false;
std::mutex printing;

struct Hash
{
    uint64_t value = 1469598103934665603ull;
    void add(const char *data, size_t size)
    {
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

void serve(int fd)
{
    std::vector<char> buffer(ReadSize);
    std::string head;
    Hash hash;
    long long total = 0;
    long long bodyLeft = -1;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        total += got;
        hash.add(buffer.data(), size_t(got));
        if (bodyLeft < 0) {
            head.append(buffer.data(), size_t(got));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (head.size() > MaxHead)
                    break;
                continue;
            }
            bodyLeft = contentLength(std::string_view(head).substr(0, end + 2))
                       - (long long)(head.size() - end - 4);
            head.clear();
        } else {
            bodyLeft -= got;
        }
        if (bodyLeft <= 0)
            break;
    }
    if (bodyLeft <= 0) {
        size_t sent = 0;
        while (sent < sizeof Answer - 1) {
            const ssize_t n = ::send(fd, Answer + sent, sizeof Answer - 1 - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
    }
    ::shutdown(fd, SHUT_WR);
    // a sender that writes on after the body gets its bytes read, not a reset
    while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {}
    ::close(fd);
    if (checksums) {
        std::lock_guard lock(printing);
        std::printf("request %lld %016llx\n", total, (unsigned long long)hash.value);
        std::fflush(stdout);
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
        else {
            std::fprintf(stderr, "usage: upload_sink [--port P] [--checksum]\n");
            return 2;
        }
    }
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
        std::thread(serve, fd).detach();
    }
}
