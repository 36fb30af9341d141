// bench_update_memory [MiB]: the update window's memory while "下载更新" fetches
// an installer of MiB (default 256) from a maker host on 127.0.0.1, against the
// window idle after its version check. The host is a child process, so its
// buffers are not counted. Two rounds:
//   download: the signature is missing, so the round ends once the installer
//             is on disk (the download alone);
//   verify:   the signature is good, so the round also checks it and hands over;
//   check:    the signature check alone, of the installer the last round left.
// Prints idle and peak resident memory (VmRSS, VmHWM reset before each round).

#include "selfupdate/MakerFiles.h"
#include "selfupdate/UpdateSignature.h"
#include "selfupdate/ui/Update_Form.h"

#include "ProgramFolderFixture.h"
#include "platform/Root.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Finds the first status line that starts with the field and takes the number after it: "VmRSS:
// 2048 kB" gives 2048. The caller passes the colon as part of the name. Returns -1 when the file
// cannot be opened or has no such line.
qint64 statusKiB(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs sets VmHWM back to the present resident size. Without it the peak read
// later would still include startup and the rounds before.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Fills the body with letters that shift by one step every 4096 bytes, so the text is not one
// short pattern throughout. Byte 0 is 'a', byte 1 is 'h' (7), and byte 4096 is 'v': (28672 + 1) %
// 26 = 21.
QByteArray installerOf(qint64 size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 4096) % 26);
    return body;
}

bool sendAll(int fd, const char *data, qint64 size)
{
    // send may take less than it is offered, so the pointer and the rest move on by what was
    // really sent. A size of 0 sends nothing and counts as success, as with the empty body of a
    // 404.
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end
        // the host process.
        const ssize_t sent = ::send(fd, data, size_t(qMin<qint64>(size, 1 << 20)), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// The maker host: answers one request per connection, in order.
[[noreturn]] void serve(int listener, const QByteArray &installer, const QByteArray &signature)
{
    const std::string versionPath = MakerFiles::hostPath(MakerFiles::VersionFile).toStdString();
    const std::string installerPath = MakerFiles::hostPath(MakerFiles::Installer).toStdString();
    const std::string signaturePath = MakerFiles::hostPath(MakerFiles::Signature).toStdString();
    // Counts installer requests to tell the rounds apart. After the first, the signature path
    // still answers 404, which ends the download round; from the second on it gets the signature.
    // The order of the rounds in main depends on this.
    int installerRequests = 0;
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            _exit(1);
        std::string request;
        char buffer[4096];
        // A request can arrive in pieces, so reading goes on until the blank line that ends its
        // headers, or until the peer closes.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        // The path starts after "GET " and ends at the next space: in "GET /v HTTP/1.1" that space
        // is at 6, so 2 characters are taken from 4.
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        QByteArray body;
        bool found = true;
        if (path == versionPath)
            body = "1.1\n";
        else if (path == installerPath)
            ++installerRequests;
        else if (path == signaturePath && installerRequests >= 2)
            body = signature;
        else
            found = false;
        // The installer is sent straight from its own buffer and not through body, so its length
        // has to be chosen here too.
        const qint64 length = path == installerPath ? installer.size() : body.size();
        const QByteArray head = (found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                                + QByteArray("Content-Length: ") + QByteArray::number(length)
                                + "\r\nConnection: close\r\n\r\n";
        if (sendAll(fd, head.constData(), head.size()))
            sendAll(fd, path == installerPath ? installer.constData() : body.constData(), length);
        ::close(fd);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    // Made before the fork, so that the host signs with the seed of the same pair whose public key
    // the window is given.
    const auto key = makeUpdateKeyPair();
    if (mib <= 0 || !key)
        return 2;

    // The port is left at 0 for the kernel to choose, and getsockname reads it back. Listening
    // before the fork lets early connections queue while the host is still building and signing
    // its installer.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 8) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    // Forked before QApplication exists, so the child starts without Qt's threads or display
    // connection.
    const pid_t host = ::fork();
    if (host == 0) {
        const QByteArray installer = installerOf(mib * 1024 * 1024);
        serve(listener, installer, signUpdate(installer, u"1.1"_s, key->seed));
    }
    ::close(listener);
    // The host loops until accept fails, so each later return from main relies on this guard to
    // stop and reap it.
    auto stopHost = qScopeGuard([host] {
        ::kill(host, SIGTERM);
        ::waitpid(host, nullptr, 0);
    });

    qputenv("QT_QPA_PLATFORM", "offscreen");
    Platform::allowWebEngineAsRoot();
    QApplication app(argc, argv);
    ProgramFolderFixture folder(false);
    QDir(folder.path()).mkdir(u"update"_s);
    {
        // A small script for the verify round to hand over to. A newly written file is not
        // executable, hence the added owner bit.
        QFile launcher(folder.file(u"update/setup"_s));
        launcher.open(QIODevice::WriteOnly);
        launcher.write("#!/bin/sh\nexit 0\n");
        launcher.close();
        launcher.setPermissions(launcher.permissions() | QFile::ExeOwner);
    }
    UpdateSettings settings;
    settings.makerHost = u"127.0.0.1:"_s + QString::number(ntohs(address.sin_port));
    settings.publicKey = key->publicKey;
    // One MiB above the installer's size: for 256 the limit is 257 MiB, so the limit itself does
    // not stop the download.
    settings.installerLimit = (mib + 1) * 1024 * 1024;

    std::printf("installer of %lld MiB from a loopback maker host\n", mib);
    std::printf("%-10s %10s %10s %10s %8s\n", "round", "idle MiB", "peak MiB", "growth", "seconds");
    for (const char *round : {"download", "verify"}) {
        Update_Form form(nullptr, settings);
        form.show();
        // Command1 becoming enabled marks the end of the version check; the idle figure is taken
        // after that.
        if (!QTest::qWaitFor([&] { return form.Command1->isEnabled(); }, 30000))
            return 1;
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        const qint64 idle = statusKiB("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        const bool verify = qstrcmp(round, "verify") == 0;
        // The download round ends when the button can be pressed again, the verify round when the
        // launched program has ended.
        const bool done = QTest::qWaitFor(
            [&] { return verify ? folder.programEnded() : form.Command1->isEnabled(); }, 600000);
        const double seconds = clock.elapsed() / 1000.0;
        const qint64 peak = statusKiB("VmHWM:");
        if (!done) {
            std::printf("%s: did not end: %s\n", round, qPrintable(form.Label1->text()));
            return 1;
        }
        std::printf("%-10s %10.1f %10.1f %10.1f %8.2f\n", round, idle / 1024.0, peak / 1024.0,
                    (peak - idle) / 1024.0, seconds);
        folder.resetEnded();
    }

    QFile installer(folder.file(u"update/"_s + MakerFiles::Installer));
    QFile signature(folder.file(u"update/"_s + MakerFiles::Signature));
    if (!installer.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly))
        return 1;
    // Read before the idle figure, so these bytes are not counted as growth of the check.
    const QByteArray signatureFile = signature.readAll();
    const qint64 idle = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const bool good = verifyUpdateSignature(installer, u"1.1"_s, signatureFile, key->publicKey);
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 peak = statusKiB("VmHWM:");
    if (!good) {
        std::printf("check: the installer was not verified\n");
        return 1;
    }
    std::printf("%-10s %10.1f %10.1f %10.1f %8.2f\n", "check", idle / 1024.0, peak / 1024.0,
                (peak - idle) / 1024.0, seconds);
    return 0;
}
