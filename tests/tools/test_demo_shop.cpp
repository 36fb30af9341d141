/*
 * Tests the demo shop at three levels: the request and disposition parsers on plain bytes, a
 * DemoShop inside this process over a loopback socket, and the built demo-shop program as a child
 * process. For each row init() makes a new shop with its own folder and cleanup() destroys it,
 * while the static folder is shared. exchange() carries the traffic to both kinds of shop, and
 * bodyOf() cuts the answers down to what the rows compare.
 */
#include "DemoShop.h"
#include "HttpRequest.h"
#include "MultipartForm.h"
#include "StaticFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Sends raw bytes and returns everything the shop sent until it closed.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(2000))
        return "<no connection>";
    socket.write(request);
    QByteArray answer;
    // The wait runs an event loop, so m_shop, which belongs to this thread, can work on the
    // request meanwhile; a blocking socket wait would hold it up. The shop has to close the
    // connection itself, or the marker comes back instead of the answer.
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    if (!closed.wait(3000))
        return "<not closed>";
    answer += socket.readAll();
    return answer;
}

// The separator is used exactly as given, with no hyphens added in front, so a row decides how
// many the body carries. fileLine is a whole header line, which lets rows leave out a semicolon or
// the file name.
QByteArray uploadRequest(const QByteArray &separator, const QByteArray &fileLine,
                         const QByteArray &content)
{
    // The web_sort value is two raw bytes, not UTF-8; uploadPageAnswers expects them back as the
    // category 鞋.
    const QByteArray body = separator
                            + "\r\n"
                              "Content-Disposition: form-data; name=\"web_sort\"\r\n\r\n"
                              "\xd0\xac\r\n"
                            + separator + "\r\n" + fileLine
                            + "\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n"
                            + content + "\r\n" + separator
                            + "\r\n"
                              "Content-Disposition: form-data; name=\"Submit\"\r\n\r\n"
                              "\xcc\xe1\xbd\xbb\r\n"
                            + separator + "--\r\n\r\n";
    return "POST /shop/zep_vb_upload.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray bodyOf(const QByteArray &answer)
{
    // Without a blank line indexOf gives -1 and the cut starts at byte 3, so "<not closed>"
    // becomes "t closed>" and matches no expected body.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

class TestDemoShop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<DemoShop> m_shop;
    int m_round = 0;

    // a fresh shop folder for every test row
    QString shopDir() const { return m_dir.filePath(u"shop%1"_s.arg(m_round)); }
    QString staticDir() const { return m_dir.filePath(u"static"_s); }

private Q_SLOTS:
    void init()
    {
        ++m_round;
        QDir().mkpath(staticDir() + u"/upload"_s);
        QFile index(staticDir() + u"/index.html"_s);
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<html>home</html>");
        // This file lies beside the static folder, one level up, so an answer with its text shows
        // that a path got out.
        QFile secret(m_dir.filePath(u"secret.txt"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        // The static folder outlives the row, and link() fails when the name is taken.
        QFile::remove(staticDir() + u"/upload/link.txt"_s);
        QFile::link(m_dir.filePath(u"secret.txt"_s), staticDir() + u"/upload/link.txt"_s);

        ShopOptions options;
        options.dir = shopDir();
        options.staticDir = staticDir();
        m_shop = std::make_unique<DemoShop>(options);
        addStandardPages(*m_shop);
        QVERIFY(m_shop->listen(0));
    }
    void cleanup() { m_shop.reset(); }

    void parserFramesRequests_data()
    {
        // frameSize is head, blank line and body together, and 0 while the head is unfinished or
        // bad. In the first row 16 bytes of request line, 9 of Host and 2 of blank line make 27.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<HttpRequestParser::Status>("status");
        QTest::addColumn<qsizetype>("frameSize");

        using S = HttpRequestParser::Status;
        QTest::newRow("head only, no body")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << S::Ok << qsizetype(27);
        QTest::newRow("head not ended")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << S::Incomplete << qsizetype(0);
        // The head is complete, so the size is known before the body is: 40 bytes of head and 10
        // announced give 50, of which 45 are here.
        QTest::newRow("body still coming")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345") << S::Incomplete
            << qsizetype(50);
        QTest::newRow("body and more")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n12GET") << S::Ok
            << qsizetype(41);
        QTest::newRow("no request line") << QByteArray("hello\r\n\r\n") << S::Bad << qsizetype(0);
        QTest::newRow("negative length")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << S::Bad
            << qsizetype(0);
        QTest::newRow("endless head") << QByteArray(70'000, 'a') << S::Bad << qsizetype(0);
        // a head of the largest size taken, and the same head one byte longer
        const QByteArray line = "GET / HTTP/1.1\r\nX: ";
        // The limit counts the head without its closing four bytes, which is why frame adds 4.
        const QByteArray largest =
            line + QByteArray(HttpRequestParser::MaxHeadSize - line.size(), 'a');
        const qsizetype frame = HttpRequestParser::MaxHeadSize + 4;
        QTest::newRow("largest head, whole") << largest + "\r\n\r\n" << S::Ok << frame;
        // A head at the limit must still be waited for while its end arrives piece by piece;
        // refusing it at MaxHeadSize + 1 bytes would break these rows.
        for (const QByteArray &end : {QByteArray("\r"), QByteArray("\r\n"), QByteArray("\r\n\r")})
            QTest::addRow("largest head, %d byte(s) of its end", int(end.size()))
                << largest + end << S::Incomplete << qsizetype(0);
        QTest::newRow("head too long by one, whole") << largest + "a\r\n\r\n"
                                                     << S::Bad << qsizetype(0);
        // One byte more is refused at once, though the end is still missing.
        QTest::newRow("head too long by one, not ended")
            << largest + "a\r\n\r" << S::Bad << qsizetype(0);
    }

    void parserFramesRequests()
    {
        QFETCH(QByteArray, data);
        QFETCH(HttpRequestParser::Status, status);
        QFETCH(qsizetype, frameSize);
        const auto result = HttpRequestParser::parse(data);
        QCOMPARE(result.status, status);
        QCOMPARE(result.frameSize, frameSize);
        if (status == HttpRequestParser::Status::Ok)
            QCOMPARE(result.request.raw.size(), frameSize);
    }

    void dispositionWithoutSemicolon()
    {
        // No semicolon stands between the two values, and name must not be found inside filename.
        // The backslash stays as sent and is not an escape.
        const QByteArray line =
            "Content-Disposition: form-data; name=\"file1\" filename=\"D:\\a.jpg\"";
        QCOMPARE(dispositionValue(line, "name"), std::optional<QByteArray>("file1"));
        QCOMPARE(dispositionValue(line, "filename"), std::optional<QByteArray>("D:\\a.jpg"));
        QCOMPARE(dispositionValue("form-data; name=\"web_sort\"", "filename"), std::nullopt);
    }

    void uploadPageAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("saved");

        // The separator already has its hyphens: 27 as the tool sends it, 29 with the two a
        // browser puts in front of the boundary.
        const QByteArray tool = "---------------------------7d32b5e2406c6";
        const QByteArray browser = "--" + tool;
        QTest::newRow("the tool's 27 hyphens") << uploadRequest(
            tool, "Content-Disposition: form-data; name=\"file1\" filename=\"D:\\p\\a.jpg\"",
            "JPEG") << QByteArray("OK!") << 1;
        QTest::newRow("a browser's 29 hyphens") << uploadRequest(
            browser, "Content-Disposition: form-data; name=\"file1\"; filename=\"a.jpg\"", "JPEG")
                                                << QByteArray("OK!") << 1;
        QTest::newRow("empty file") << uploadRequest(
            tool, "Content-Disposition: form-data; name=\"file1\" filename=\"a.jpg\"", "")
                                    << QByteArray("No file!") << 0;
        QTest::newRow("nameless file") << uploadRequest(
            tool, "Content-Disposition: form-data; name=\"file1\" filename=\"\"", "JPEG")
                                       << QByteArray("No file!") << 0;
        QTest::newRow("no file1 at all")
            << uploadRequest(tool, "Content-Disposition: form-data; name=\"other\"", "JPEG")
            << QByteArray("No file!") << 0;
        // Counts as a normal upload: the shop keeps the picture under a name of its own, so the
        // path in filename has no effect.
        QTest::newRow("a name that climbs out") << uploadRequest(
            tool,
            "Content-Disposition: form-data; name=\"file1\" filename=\"../../../escaped.jpg\"",
            "JPEG") << QByteArray("OK!") << 1;
    }

    void uploadPageAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(int, saved);

        const QByteArray got = exchange(m_shop->port(), request);
        QVERIFY2(got.startsWith("HTTP/1.1 200 OK\r\n"), got.constData());
        // The line breaks on both sides pin the whole number: for OK! it must be 3, and 30 would
        // not match.
        QVERIFY(got.contains(
            QByteArray("\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n")));
        QCOMPARE(bodyOf(got), answer);
        QCOMPARE(m_shop->received().size(), saved);

        const QStringList inDir = QDir(shopDir()).entryList(QDir::Files);
        QCOMPARE(inDir.size(), saved ? 2 : 0); // the picture and received.tsv
        QVERIFY(!QFile::exists(m_dir.filePath(u"escaped.jpg"_s)));
        if (saved) {
            const ReceivedPicture &picture = m_shop->received().at(0);
            QVERIFY(picture.savedName.startsWith(u"picture-"_s));
            QCOMPARE(picture.category, u"鞋"_s);
            QFile file(QDir(shopDir()).filePath(picture.savedName));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("JPEG"));
        }
    }

    void staticFilesStayInsideTheirFolder_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("home page") << QByteArray("/") << 200;
        QTest::newRow("named file") << QByteArray("/index.html") << 200;
        QTest::newRow("climbing out") << QByteArray("/../secret.txt") << 404;
        QTest::newRow("encoded climbing") << QByteArray("/%2e%2e/secret.txt") << 404;
        QTest::newRow("backslashes") << QByteArray("/..\\secret.txt") << 404;
        // The path itself stays inside the folder; only resolving the link shows that it leaves.
        QTest::newRow("link leading out") << QByteArray("/upload/link.txt") << 404;
        QTest::newRow("missing") << QByteArray("/upload/rizuvovad.inf") << 404;
    }

    void staticFilesStayInsideTheirFolder()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        const QByteArray got =
            exchange(m_shop->port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(got.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status))),
                 got.constData());
        // Covers the whole answer: the error page must not repeat the requested path either, as
        // several rows have secret in it.
        QVERIFY(!got.contains("secret"));
        if (status == 200)
            QCOMPARE(bodyOf(got), QByteArray("<html>home</html>"));
        else
            QVERIFY(bodyOf(got).startsWith("<html>"));
    }

    void programListensOnLoopbackAndServes()
    {
        QProcess shop;
        shop.start(QStringLiteral(KESTRO_TOOLS_DIR "/demo-shop"),
                   {u"--port"_s, u"0"_s, u"--path"_s, u"/s/"_s, u"--dir"_s, shopDir(), u"--mode"_s,
                    u"nopath"_s});
        QVERIFY(shop.waitForStarted());
        QTRY_VERIFY(shop.canReadLine());
        const QByteArray line = shop.readLine().trimmed();
        QVERIFY2(line.startsWith("listening on 127.0.0.1:"), line.constData());
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        const QByteArray got =
            exchange(port, "POST /s/zep_vb_upload.asp HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(bodyOf(got), QByteArray("No path!"));
        shop.kill();
        shop.waitForFinished();
    }
};

// No window is needed, so this main() makes a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestDemoShop)
#include "test_demo_shop.moc"
