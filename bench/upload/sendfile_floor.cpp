// sendfile_floor: the least a sender can do for one request. It connects,
// writes the request's head and opening text, hands the picture to the kernel
// with sendfile(2), writes the closing text and reads the answer to its end.
// The texts come from files made by `upload_bench --dump-request`, so the bytes
// are exactly the engine's. Prints the seconds from connect to the answer's end.
// With BLOCK it hands the picture over in calls that each end at the next
// multiple of BLOCK bytes of the file, as the engine must (8192): the least a
// block-by-block sender can do, the price of the blocks themselves.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string readAll(const char *path)
{
    std::string bytes;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: sendfile_floor HOST PORT PREFIX PICTURE SUFFIX [BLOCK]\n");
        return 2;
    }
    const off_t block = argc == 7 ? off_t(std::atoll(argv[6])) : 0;
    const std::string prefix = readAll(argv[3]);
    const std::string suffix = readAll(argv[5]);
    const int picture = ::open(argv[4], O_RDONLY);
    struct stat info
    {
    };
    if (prefix.empty() || suffix.empty() || picture < 0 || ::fstat(picture, &info) != 0) {
        std::fprintf(stderr, "sendfile_floor: cannot read the request's pieces\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[2])));
    ::inet_pton(AF_INET, argv[1], &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("sendfile_floor");
        return 1;
    }
    bool ok = writeAll(fd, prefix);
    off_t offset = 0;
    while (ok && offset < info.st_size) {
        off_t size = info.st_size - offset;
        if (block > 0)
            size = std::min(size, block - offset % block);
        const ssize_t n = ::sendfile(fd, picture, &offset, size_t(size));
        ok = n > 0;
    }
    // the closing text goes at once, not after the sink's delayed acknowledgement
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ok = ok && writeAll(fd, suffix);
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(got));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    if (!ok || answer.find("OK!") == std::string::npos) {
        std::fprintf(stderr, "sendfile_floor: the request did not go through\n");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
