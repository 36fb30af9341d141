// The update's two inputs from the maker's host, fed at random: the transfer
// (status lines, lengths, bodies and redirects of a loopback host) and the
// signature file.
//   transfer:  an installer that is not whole, not a success or over its limit
//              leaves the earlier file as it was; one that is whole is exactly
//              the body the last answer declared, within the limit.
//   signature: the check of the installer in pieces gives the verdict of the
//              whole installer in memory, and passes only the signature the
//              maker made.
// The first byte chooses.

#include "FuzzInput.h"

#include "selfupdate/UpdateSignature.h"
#include "selfupdate/UpdateTransfer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One scripted answer of the host.
struct Answer
{
    QByteArray bytes;     // all that is sent, head and body
    int status = 0;       // the status as a client must read it, 0 when none
    qint64 declared = -1; // a clean Content-Length, else -1
    bool framed = false;  // a framing other than the length (chunked)
    QByteArray body;      // what follows the head
};

// the address of the n-th answer of one run: stray requests of an earlier run
// cannot be taken for this one's
QByteArray answerPath(int run, int index)
{
    return "/upload/r" + QByteArray::number(run) + "/next" + QByteArray::number(index);
}

// bytes that stay on their header line
QByteArray oneLine(QByteArray bytes)
{
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

Answer makeAnswer(FuzzInput &in, quint16 port, int run, int index)
{
    static const int statuses[] = {200, 200, 200, 201, 204, 206, 299, 301, 302, 303,
                                   307, 308, 300, 304, 404, 500, 100, 199, 999, 0};
    Answer a;
    const uint8_t form = in.byte();
    const int status = statuses[in.below(std::size(statuses))];
    QByteArray head;
    switch (form % 4) {
    case 0:
        head = "HTTP/1.1 " + QByteArray::number(status) + " Fine\r\n";
        a.status = status;
        break;
    case 1:
        head = "HTTP/1.0 " + QByteArray::number(status) + "\r\n";
        a.status = status;
        break;
    case 2:
        head = in.bytes(40) + "\r\n"; // any status line at all
        break;
    default:
        head = "HTTP/1.1 " + QByteArray::number(in.below(1000)) + " X\r\n";
        break;
    }
    a.body = in.bytes(3000);
    switch (in.byte() % 6) {
    case 0:
        break; // no length: the body ends with the connection
    case 1:
        a.declared = a.body.size();
        head += "Content-Length: " + QByteArray::number(a.declared) + "\r\n";
        break;
    case 2:
        a.declared = qint64(in.below(4000));
        head += "Content-Length: " + QByteArray::number(a.declared) + "\r\n";
        break;
    case 3:
        head += "Content-Length: " + in.bytes(12) + "\r\n";
        a.framed = true; // what a client makes of it is its own
        break;
    case 4:
        head += "Transfer-Encoding: chunked\r\n";
        a.framed = true;
        break;
    default:
        head += "Content-Length: -" + QByteArray::number(in.below(100)) + "\r\n";
        a.framed = true;
        break;
    }
    if (in.byte() & 1) {
        // a redirect to the next answer, on this host or by a bad address
        const QByteArray next = answerPath(run, index + 1);
        switch (in.byte() % 3) {
        case 0:
            head += "Location: " + next + "\r\n";
            break;
        case 1:
            head += "Location: http://127.0.0.1:" + QByteArray::number(port) + next + "\r\n";
            break;
        default:
            head += "Location: " + oneLine(in.bytes(30)) + "\r\n";
            break;
        }
    }
    if (in.byte() & 1) {
        // one more line of anything; a line that is no header makes the client
        // read the head its own way (Qt then loses the length)
        const QByteArray line = oneLine(in.bytes(60));
        if (!line.contains(':'))
            a.framed = true;
        head += line + "\r\n";
    }
    a.bytes = head + "Connection: close\r\n\r\n" + a.body;
    return a;
}

// The loopback host: a request for the n-th answer of this run gets it, and
// the connection is closed; anything else gets a 404.
class Host : public QTcpServer
{
public:
    int run = 0;
    std::vector<Answer> answers;
    std::vector<int> served; // the answers of this run, in the order sent

    Host()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void answer(QTcpSocket *socket)
    {
        if (socket->property("answered").toBool())
            return;
        const QByteArray request = socket->peek(64 * 1024);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->setProperty("answered", true);
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = line.value(1);
        QByteArray bytes = "HTTP/1.1 404 Gone\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        for (int i = 0; i < int(answers.size()); ++i) {
            if (path == answerPath(run, i)) {
                bytes = answers[size_t(i)].bytes;
                served.push_back(i);
            }
        }
        socket->write(bytes);
        socket->disconnectFromHost();
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void fuzzTransfer(FuzzInput &in)
{
    static QTemporaryDir dir;
    static Host host;
    if (!host.isListening())
        host.listen(QHostAddress::LocalHost);
    const quint16 port = host.serverPort();
    ++host.run;
    host.answers.clear();
    host.served.clear();
    const size_t count = 1 + in.below(3);
    for (size_t i = 0; i < count; ++i)
        host.answers.push_back(makeAnswer(in, port, host.run, int(i)));
    const qint64 limit = qint64(in.below(3500));

    const QString target = dir.filePath(u"rizuvovad.exe"_s);
    const QByteArray earlier = "an earlier installer";
    {
        QFile file(target);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(earlier);
    }
    UpdateTransfer transfer;
    transfer.setTimeout(3000);
    int finished = 0;
    UpdateTransfer::Outcome outcome = UpdateTransfer::Outcome::Failed;
    QEventLoop loop;
    QObject::connect(&transfer, &UpdateTransfer::finished, &loop,
                     [&](UpdateTransfer::Outcome o, const QString &) {
                         ++finished;
                         outcome = o;
                         loop.quit();
                     });
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    const QString address =
        u"http://127.0.0.1:%1"_s.arg(port) + QString::fromLatin1(answerPath(host.run, 0));
    FUZZ_CHECK(transfer.start(address, target, limit), "the transfer did not start");
    loop.exec();
    FUZZ_CHECK(finished == 1, "the transfer ended %d times", finished);
    const QByteArray now = readFile(target);
    if (outcome != UpdateTransfer::Outcome::Complete) {
        FUZZ_CHECK(now == earlier, "outcome %d changed the earlier file: %s", int(outcome),
                   fuzzShow(now.left(200)).constData());
        return;
    }
    FUZZ_CHECK(now.size() <= limit, "%lld bytes written under a limit of %lld", qint64(now.size()),
               limit);
    FUZZ_CHECK(!host.served.empty(), "complete without an answer");
    const Answer &last = host.answers[size_t(host.served.back())];
    FUZZ_CHECK(last.status == 0 || (last.status >= 200 && last.status <= 299),
               "complete after an answer of status %d", last.status);
    if (!last.framed && last.status != 204 && last.status != 0) {
        const QByteArray want = last.declared >= 0 ? last.body.left(last.declared) : last.body;
        FUZZ_CHECK(last.declared < 0 || last.declared <= last.body.size(),
                   "complete with %lld of %lld declared bytes: %s", qint64(last.body.size()),
                   last.declared, fuzzShow(last.bytes.left(300)).constData());
        FUZZ_CHECK(now == want, "written %s, sent %s", fuzzShow(now.left(200)).constData(),
                   fuzzShow(want.left(200)).constData());
    }
}

QByteArray normalHex(const QByteArray &text)
{
    return text.trimmed().toLower();
}

void fuzzSignature(FuzzInput &in)
{
    static const auto key = updateKeyPairFromSeed(QByteArray(32, '\x42'));
    const QByteArray installer = in.bytes(4096);
    const QString version = (in.byte() & 1) ? u"1.1"_s : in.text(8);
    const QByteArray good = signUpdate(installer, version, key->seed);
    QByteArray signature;
    switch (in.byte() % 3) {
    case 0:
        signature = in.bytes(200); // any text at all
        break;
    case 1: {
        // the maker's signature with a few bytes changed, its case or the blanks around it
        signature = good;
        const size_t changes = in.below(4);
        for (size_t i = 0; i < changes && !signature.isEmpty(); ++i) {
            const qsizetype at = qsizetype(in.below(size_t(signature.size())));
            signature[at] = char(in.byte());
        }
        break;
    }
    default:
        signature = in.bytes(4) + ((in.byte() & 1) ? good.toUpper() : good) + in.bytes(4);
        break;
    }

    QByteArray copy = installer;
    QBuffer file(&copy);
    file.open(QIODevice::ReadOnly);
    const bool inPieces = verifyUpdateSignature(file, version, signature, key->publicKey);
    const bool whole = verifyUpdateSignature(installer, version, signature, key->publicKey);
    FUZZ_CHECK(inPieces == whole, "in pieces %d, whole %d, signature %s", inPieces, whole,
               fuzzShow(signature).constData());
    FUZZ_CHECK(!inPieces || (!good.isEmpty() && normalHex(signature) == normalHex(good)),
               "passed a signature the maker did not make: %s", fuzzShow(signature).constData());
    if (!good.isEmpty() && normalHex(signature) == normalHex(good)) {
        FUZZ_CHECK(inPieces, "the maker's own signature failed: %s",
                   fuzzShow(signature).constData());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() & 1)
        fuzzTransfer(in);
    else
        fuzzSignature(in);
    return 0;
}
