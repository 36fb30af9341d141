/*
 * Drives the real upload engine over loopback connections, mostly against the demo shop and in
 * places against raw listeners that misbehave in ways the shop does not. A typical test builds a
 * rig, queues rows in the store, starts a run with Send_Pic or uploadClicked and lets the event
 * loop turn until rig.report.leaves shows that the run has finished. It then compares the rows
 * left in the queue, the labels and buttons reported, the boxes shown and the bytes the shop
 * recorded. Handlers on the shop's signals change its mode or press stop at an exact point of an
 * exchange, which works because they run between the engine's own events. The last number given to
 * a rig is the watchdog's period in milliseconds: tests of the watchdog keep it short, and tests
 * that must not depend on it set it far beyond their own wait.
 */
#include "upload/UploadEngine.h"

#include "ExpectedRequest.h"
#include "UploadRig.h"
#include "store/Store.h"
#include "upload/UploadAttempt.h"
#include "upload/UploadQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Platform::Answer;

// The state travels through a QVariant in the data columns of eventWhileABoxIsOpen, which needs
// the type declared. The macro specialises a template, so it has to stand at global scope and
// ahead of its first use.
Q_DECLARE_METATYPE(UploadEngine::State)

namespace {

// Builds what a page reader would deliver. The count comes from the ticks alone, so both lists
// must have the same length; an entry without a value stands for a box or path that could not be
// read.
SelectionSnapshot snapshotOf(QList<std::optional<bool>> ticks, QList<std::optional<QString>> urls)
{
    SelectionSnapshot s;
    s.count = int(ticks.size());
    s.ticked = ticks;
    s.urls = urls;
    return s;
}

// Makes a reader that answers at once, inside the call, with its own copy of the snapshot. The
// optional counter shows whether the engine read the page at all; it is kept as a pointer and must
// outlive the reader.
UploadEngine::SelectionReader readerOf(SelectionSnapshot snapshot, int *reads = nullptr)
{
    return [snapshot, reads](std::function<void(SelectionSnapshot)> done) {
        if (reads)
            ++*reads;
        done(snapshot);
    };
}

// A file that cannot be opened reads as empty, just like an empty file.
// earlyAnswerDecidesAndStopsTheWriting uses this to poll for a recording that does not exist yet.
QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Requests are numbered from 1 and padded to four digits, so n = 1 reads request-0001.bin.
QByteArray recordedRequest(const UploadRig &rig, int n)
{
    return contentOf(QDir(rig.shopDir.filePath(u"requests"_s))
                         .filePath(u"request-%1.bin"_s.arg(n, 4, 10, QChar(u'0'))));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data first fills the table for
// the one named like it, which then runs once per row. Rigs are locals of the slots, so each row
// starts with a new one.
class TestUploadEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeFilesAnsweredOk()
    {
        UploadRig rig;
        const QStringList files = rig.pictures(3, 20'000);
        rig.queue(files);
        // Connected before the run starts, so no decision can be missed. The signal carries the
        // file first and the outcome's text second; later tests read them as decided[n][0] and
        // decided[n][1].
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);

        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);

        QCOMPARE(rig.report.maximum, 3);
        // The bar counts decided pictures, then goes back to 0 when the run completes; the 0 is
        // part of the finish and not a fourth picture.
        QCOMPARE(rig.report.values, (QList<int>{1, 2, 3, 0}));
        // Two opening labels and four per picture make 14. The last picture has the closing label
        // in place of the running count, so "共3文件，3已传送!" must not appear.
        const QStringList expectedLabels = {
            u"读取……"_s,     u"开始上传……"_s,        u"(1/3)链接中..."_s, u"(1/3)正在传送文件..."_s,
            u"OK，成功！"_s, u"共3文件，1已传送!"_s, u"(2/3)链接中..."_s, u"(2/3)正在传送文件..."_s,
            u"OK，成功！"_s, u"共3文件，2已传送!"_s, u"(3/3)链接中..."_s, u"(3/3)正在传送文件..."_s,
            u"OK，成功！"_s, u"3文件传送完毕！"_s,
        };
        QCOMPARE(rig.report.labels, expectedLabels);
        QCOMPARE(decided.size(), 3);
        QVERIFY(rig.queuedFiles().isEmpty());
        QVERIFY(rig.messages.shown().isEmpty());
        QCOMPARE(rig.report.stopEnabled, Shown::Off);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QVERIFY(!rig.engine->watchdogArmed());
        // A finished run clears its counters, so the next click starts from nothing; a stopped run
        // is checked elsewhere.
        QCOMPARE(rig.engine->totalCount(), 0);
        QCOMPARE(rig.engine->sentCount(), 0);

        QCOMPARE(rig.shop->received().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const ReceivedPicture &got = rig.shop->received().at(i);
            QCOMPARE(got.originalName, files[i]);
            QCOMPARE(contentOf(QDir(rig.shopDir.filePath(u"pictures"_s)).filePath(got.savedName)),
                     contentOf(files[i]));
        }
    }

    void exactBytesReachTheShop_data()
    {
        QTest::addColumn<qint64>("size");
        // The sizes sit just below, on and just above 8192 and at its double, where sending in
        // blocks would lose or repeat bytes. Size 0 also covers a body whose picture part is
        // empty.
        for (qint64 size : {0, 8191, 8192, 8193, 16384, 20000})
            QTest::addRow("%lld bytes", size) << size;
    }

    void exactBytesReachTheShop()
    {
        QFETCH(qint64, size);
        UploadRig rig;
        const QString file = rig.picture(u"图片/a.jpg"_s, size);
        rig.queue({file}, u"鞋"_s);
        // the closing text goes without Nagle's wait for the shop's acknowledgement
        bool noDelay = false;
        // The option is read from inside the shop's signal because the attempt is still a child of
        // the engine then and its socket is open; after the run there would be nothing left to
        // ask. The inner size is the length getsockopt needs, not the picture's.
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            const auto attempts = rig.engine->findChildren<UploadAttempt *>();
            int on = 0;
            socklen_t size = sizeof on;
            noDelay = attempts.size() == 1 && attempts[0]->socketDescriptor() >= 0
                      && ::getsockopt(attempts[0]->socketDescriptor(), IPPROTO_TCP, TCP_NODELAY,
                                      &on, &size)
                             == 0
                      && on != 0;
        });
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);
        QVERIFY(noDelay);

        const QByteArray gbkFile = QStringEncoder("GBK").encode(file);
        // 鞋 is the two bytes D0 AC in GBK, and the path is sent in GBK too, so lengths count
        // encoded bytes and not characters.
        const QByteArray expected =
            expectedRequest("127.0.0.1", gbkFile, "\xd0\xac", contentOf(file));
        QCOMPARE(recordedRequest(rig, 1), expected);
        // The length is the picture, the encoded path, 2 bytes of category and 382 bytes of
        // remaining body. For 8192 bytes and a path of 20 bytes that is 8192 + 20 + 2 + 382 =
        // 8596.
        QVERIFY(expected.contains(QByteArray(
            "Content-Length: " + QByteArray::number(size + gbkFile.size() + 2 + 382) + "\r\n")));
        // the shop refuses an empty picture, and says so
        QCOMPARE(rig.queuedFiles().isEmpty(), size > 0);
        QCOMPARE(rig.messages.texts(),
                 size > 0 ? QStringList() : QStringList{u"您还未选择文件！"_s});
    }

    // The shop's host as a name is looked up before the connect; an IPv6
    // address connects as it stands. The shop here is one of the test's own
    // on that address, which reads one request whole and answers OK!.
    void shopGivenAsANameOrAnIPv6Address_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("listenOn");
        QTest::newRow("a name") << u"localhost"_s << u"127.0.0.1"_s;
        QTest::newRow("an IPv6 address") << u"::1"_s << u"::1"_s;
    }

    // Uses an UploadAttempt by itself, without engine, store or queue, so what is tested is the
    // connect and the bytes of one request. The decision arrives through the attempt's own signal,
    // which carries the outcome as a value and not as text.
    void shopGivenAsANameOrAnIPv6Address()
    {
        QFETCH(QString, host);
        QFETCH(QString, listenOn);
        QTcpServer server;
        // A machine without an IPv6 loopback cannot run that row; it is skipped, since a failed
        // listen says nothing about the attempt.
        if (!server.listen(QHostAddress(listenOn)))
            QSKIP("no loopback address for this case");
        QByteArray received;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [&received, peer] {
                // TCP may deliver the request in any number of pieces, so they are collected and
                // the test for completeness is repeated on the whole each time.
                received += peer->readAll();
                const qsizetype head = received.indexOf("\r\n\r\n");
                const qsizetype field = received.indexOf("Content-Length: ");
                if (head < 0 || field < 0)
                    return;
                const qsizetype end = received.indexOf("\r\n", field);
                // Complete means the head, its 4 closing bytes and the promised body; 16 is the
                // length of "Content-Length: ". With the head ending at 300 and a length of 20500,
                // the answer waits for 20804 bytes. Answering sooner would let the attempt stop in
                // the middle and spoil the comparison of bytes.
                if (received.size()
                    < head + 4 + received.mid(field + 16, end - field - 16).toLongLong())
                    return;
                peer->write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nOK!");
                // Closes only after the answer has been written out, so the attempt sees the text
                // first and the end of the connection after it.
                peer->disconnectFromHost();
            });
        });
        QTemporaryDir dir;
        const QString file = dir.filePath(u"a.jpg"_s);
        QFile picture(file);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(20000, 'p'));
        picture.close();

        UploadAttempt attempt({host, u"/shop/zep_vb_upload.asp"_s, file, QString()},
                              PictureFile::open(file), nullptr);
        // Set up before start, so that a decision cannot come before anyone listens.
        QSignalSpy decided(&attempt, &UploadAttempt::decided);
        attempt.start(server.serverPort(), 5000);
        QVERIFY(decided.wait(5000));
        QCOMPARE(decided[0][0].value<UploadOutcome>(), UploadOutcome::Accepted);
        QCOMPARE(received, expectedRequest(host.toLatin1(), QFile::encodeName(file), QByteArray(),
                                           QByteArray(20000, 'p')));
    }

    void outcomeOfOneAnswer_data()
    {
        QTest::addColumn<ShopMode>("mode");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("OK!") << ShopMode::Normal << qint64(5000) << u"OK!"_s;
        QTest::newRow("head and body in two packets")
            << ShopMode::Split << qint64(5000) << u"OK!"_s;
        QTest::newRow("empty file: No file!") << ShopMode::Normal << qint64(0) << u"nothing"_s;
        QTest::newRow("No path!") << ShopMode::NoPath << qint64(5000) << u"no path"_s;
        QTest::newRow("ok! in lower case") << ShopMode::Lowercase << qint64(5000) << u"false"_s;
        QTest::newRow("garbage") << ShopMode::Garbage << qint64(5000) << u"false"_s;
        QTest::newRow("closed without an answer") << ShopMode::Close << qint64(5000) << u"false"_s;
        // 8 MiB are more than a connection usually buffers, so the reset finds the attempt still
        // writing and the failure has to be noticed in the middle of the file.
        QTest::newRow("reset in the middle of the file")
            << ShopMode::Reset << qint64(8 << 20) << u"false"_s;
    }

    // Sends one picture and follows its outcome into the store: OK! removes the row, any other
    // outcome leaves it with the outcome's text as its reason. Since the watchdog is at 30 s and
    // the wait at 5 s, a reset or a close without an answer must be noticed by itself.
    void outcomeOfOneAnswer()
    {
        QFETCH(ShopMode, mode);
        QFETCH(qint64, size);
        QFETCH(QString, outcome);

        // a watchdog far beyond the wait below: every outcome must come from the answer
        UploadRig rig({0, 300, 30'000});
        rig.shop->context().setMode(mode);
        const QString file = rig.picture(u"one.jpg"_s, size);
        rig.queue({file});
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);

        QCOMPARE(decided.size(), 1);
        QCOMPARE(decided[0][1].toString(), outcome);
        if (outcome == u"OK!"_s) {
            QVERIFY(rig.queuedFiles().isEmpty());
            // The last label is the closing one of the run, so the picture's own result is the one
            // before it.
            QCOMPARE(rig.report.labels.at(rig.report.labels.size() - 2), u"OK，成功！"_s);
        } else {
            QCOMPARE(rig.reasonOf(file), outcome);
        }
        // Of these outcomes only "nothing" opens a box; the others are recorded in the row without
        // interrupting the run.
        QCOMPARE(rig.messages.texts(),
                 outcome == u"nothing"_s ? QStringList{u"您还未选择文件！"_s} : QStringList());
    }

    void secondOfThreeAnsweredNoPath()
    {
        UploadRig rig;
        const QStringList files = rig.pictures(3);
        rig.queue(files);
        // The handler runs after the request has been counted and before the answer is chosen:
        // requests 1, 2 and 3 get Normal, NoPath and Normal. Setting the mode back matters, or the
        // third picture would fail as well.
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            rig.shop->context().setMode(rig.requests == 2 ? ShopMode::NoPath : ShopMode::Normal);
        });
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);

        QCOMPARE(rig.queuedFiles(), QStringList{files[1]});
        QCOMPARE(rig.reasonOf(files[1]), u"no path"_s);
        QCOMPARE(rig.shop->received().size(), 2);
        QCOMPARE(rig.shop->received().at(1).originalName, files[2]);
        // The closing label counts the pictures handled, not the successes: it says 3 although one
        // row is left.
        QCOMPARE(rig.report.labels.last(), u"3文件传送完毕！"_s);

        // the next upload finds the left-over row and asks about it
        rig.messages.answer({Answer::Cancel});
        rig.engine->uploadClicked(readerOf({}));
        QCOMPARE(rig.messages.shown().size(), 1);
        QVERIFY(!rig.queuedFiles().isEmpty()); // the box is open: nothing waits inside the click
        const Platform::MessageRequest asked = rig.messages.shown().at(0);
        QCOMPARE(
            asked.text,
            u"上次操作有文件未上传完毕，继续以前的文件上传点确定，清空以前记录上传新文件点取消！"_s);
        QCOMPARE(asked.title, u"提示"_s);
        QCOMPARE(asked.buttons, Platform::Buttons::OkCancel);
        QCOMPARE(asked.icon, Platform::Icon::Information);
        // The rows go only once the event loop has delivered the answer to the box, hence a wait
        // here where the check above needed none.
        QTRY_VERIFY(rig.queuedFiles().isEmpty());
    }

    // The box about the timeout and the decision are two separate events. The box comes first and
    // leaves the attempt undecided with the watchdog running; only the watchdog records the
    // failure and moves to the next file. The second picture repeats the same course, which ends
    // the run.
    void refusedPortTimesOutThenTheWatchdogMovesOn()
    {
        UploadRig rig({UploadRig::refusedPort(), 300, 1500});
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        QList<Shown> uploadEnabledAtDecision;
        QObject::connect(rig.engine.get(), &UploadEngine::attemptDecided, rig.engine.get(),
                         [&] { uploadEnabledAtDecision << rig.report.uploadEnabled; });
        QElapsedTimer clock;
        clock.start();
        rig.engine->Send_Pic();

        QTRY_COMPARE(rig.messages.shown().size(), 1);
        QCOMPARE(rig.messages.shown().at(0).text, u"(1/2)链接超时或已停止传送！"_s);
        QCOMPARE(rig.messages.shown().at(0).title, u"Error"_s);
        QVERIFY(decided.isEmpty());
        // If the timeout disarmed the watchdog, nothing would be left to decide this attempt and
        // the run would stand still.
        QVERIFY(rig.engine->watchdogArmed());

        QVERIFY(decided.wait(3000));
        QVERIFY2(clock.elapsed() >= 1500, "decided by the watchdog, not earlier");
        QCOMPARE(decided[0][0].toString(), files[0]);
        QCOMPARE(decided[0][1].toString(), u"false"_s);
        QVERIFY(rig.report.labels.contains(u"(2/2)链接中..."_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);
        QCOMPARE(rig.messages.texts().last(), u"(2/2)链接超时或已停止传送！"_s);
        // At both decisions the upload button was already on: the timeout enables it, not the
        // decision. That makes a new click possible while the old run still waits, the case of the
        // next test.
        QCOMPARE(uploadEnabledAtDecision, (QList<Shown>{Shown::On, Shown::On}));
        QCOMPARE(rig.reasonOf(files[0]), u"false"_s);
        QCOMPARE(rig.reasonOf(files[1]), u"false"_s);
    }

    // Clicks upload in the gap between the timeout's box and the watchdog's decision. The new
    // click takes over, and the old run, which still has a second file in its list, must not wake
    // up and send it.
    void clearingTheQueueAfterATimeoutEndsTheOldRun()
    {
        UploadRig rig({UploadRig::refusedPort(), 300, 1500});
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.messages.texts(), QStringList{u"(1/2)链接超时或已停止传送！"_s});
        QCOMPARE(rig.report.uploadEnabled, Shown::On);

        // the upload button, enabled by the timeout: Cancel clears, nothing is ticked
        rig.messages.answer({Answer::Cancel});
        rig.engine->uploadClicked(readerOf({}));
        QTRY_COMPARE(rig.messages.texts().last(), u"您还未选择需要上传的文件！"_s);
        // the old run's files were cleared by the user: none of them goes out any more
        QVERIFY(!decided.wait(2500));
        QVERIFY(!rig.report.labels.contains(u"(2/2)链接中..."_s));
        QVERIFY(!rig.engine->watchdogArmed());
        QVERIFY(rig.queuedFiles().isEmpty());
    }

    void shopThatNeverAnswers()
    {
        UploadRig rig({0, 300, 800});
        rig.shop->context().setMode(ShopMode::Silent);
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        QElapsedTimer clock;
        clock.start();
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);
        // Two silent attempts of 800 ms make at least 1600 ms; a run that gave up on the shop
        // after the first, or shared one period between both, would be done sooner.
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(rig.requests, 2);
        QCOMPARE(rig.reasonOf(files[0]), u"false"_s);
        QCOMPARE(rig.reasonOf(files[1]), u"false"_s);
    }

    void watchdogNeverDecidesBeforeItsTime()
    {
        // Each attempt starts right after the previous one was decided, so the
        // gaps between decisions are the watchdog's periods: none may be short.
        UploadRig rig({0, 300, 400});
        rig.shop->context().setMode(ShopMode::Silent);
        rig.queue(rig.pictures(8));
        QElapsedTimer clock;
        QList<qint64> decidedAt;
        QObject::connect(rig.engine.get(), &UploadEngine::attemptDecided, rig.engine.get(),
                         [&] { decidedAt << clock.elapsed(); });
        clock.start();
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 10'000);
        QCOMPARE(decidedAt.size(), 8);
        // The clock starts before Send_Pic, so the first gap, measured from 0, tests the first
        // attempt as well.
        qint64 previous = 0;
        for (qint64 at : decidedAt) {
            QVERIFY2(at - previous >= 400, qPrintable(u"decided after %1 ms"_s.arg(at - previous)));
            previous = at;
        }
    }

    // Stops on the second picture while the shop keeps silent, then continues. The stop must leave
    // the row as it was, with no reason recorded, and continuing reads the queue again, so
    // numbering starts anew with the four rows that are left.
    void stopWhileWaitingThenContinue()
    {
        UploadRig rig;
        const QStringList files = rig.pictures(5);
        rig.queue(files);
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            rig.shop->context().setMode(rig.requests >= 2 ? ShopMode::Silent : ShopMode::Normal);
        });
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.requests, 2);

        // Created after the first picture was decided, so a count above zero can come only from an
        // attempt that outlived the stop.
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->stopClicked();
        QCOMPARE(rig.report.labels.last(), u"(2/5)已停止！"_s);
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        QCOMPARE(rig.report.stopEnabled, Shown::On);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QVERIFY(!rig.engine->watchdogArmed());
        // nothing more, also not after the watchdog's time
        QVERIFY(!decided.wait(2000));
        QCOMPARE(rig.requests, 2);
        QCOMPARE(rig.queuedFiles(), files.mid(1));
        QVERIFY(rig.reasonOf(files[1]).isEmpty());

        rig.shop->context().setMode(ShopMode::Normal);
        // Without this the next request, already past the second, would switch the shop back to
        // Silent and the continued run would hang on its first picture.
        QObject::disconnect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), nullptr);
        rig.report.labels.clear();
        rig.engine->stopClicked();
        QCOMPARE(rig.report.stopCaption, u"停止■"_s);
        QTRY_COMPARE(rig.report.leaves, 1);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(rig.report.labels.contains(u"(%1/4)链接中..."_s.arg(i)));
        QVERIFY(!rig.report.labels.contains(u"(5/5)链接中..."_s));
        QCOMPARE(rig.report.labels.last(), u"4文件传送完毕！"_s);
        QVERIFY(rig.queuedFiles().isEmpty());
        // One picture before the stop and four after it. The interrupted one was read by the
        // silent shop but not taken as received, so it counts once.
        QCOMPARE(rig.shop->received().size(), 5);
    }

    // Continuing depends on the store, since it takes its files from the queue. With the store's
    // file gone the error is shown once and the program ends; no run may start from the list held
    // in memory.
    void continueWithTheStoreGoneEndsTheProgram()
    {
        UploadRig rig;
        rig.queue(rig.pictures(2));
        rig.shop->context().setMode(ShopMode::Silent);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.requests, 1);
        rig.engine->stopClicked();
        QVERIFY(QFile::remove(rig.folder.storePath()));
        // The first run has already shown 开始上传……, so the list is emptied to make the last check
        // speak of the continued run alone.
        rig.report.labels.clear();
        rig.engine->stopClicked(); // continue
        QTRY_VERIFY(rig.folder.programEnded());
        QCOMPARE(rig.messages.shown().size(), 1);
        QVERIFY(rig.messages.texts().first().contains(u"unable to open database file"_s));
        QVERIFY(!rig.report.labels.contains(u"开始上传……"_s));
    }

    // A stop during the connect wait does not cancel the wait's box: it still appears after the
    // label of the stop. What the stop does cancel is the decision, so both rows stay queued when
    // the watchdog's 1500 ms have passed.
    void stopDuringTheConnectWaitStillShowsTheTimeout()
    {
        UploadRig rig({UploadRig::refusedPort(), 300, 1500});
        rig.queue(rig.pictures(2));
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_VERIFY(rig.report.labels.contains(u"(1/2)链接中..."_s));
        rig.engine->stopClicked();
        QCOMPARE(rig.report.labels.last(), u"(1/2)已停止！"_s);

        QTRY_COMPARE(rig.messages.texts(), QStringList{u"(1/2)链接超时或已停止传送！"_s});
        QVERIFY(!decided.wait(2000));
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        QCOMPARE(rig.queuedFiles().size(), 2);
    }

    // Four boxes with stop and leave make eight rows, and four more let the watchdog's time pass
    // under a box. Only 您还未选择文件！ is caused by an answer of the shop, so only there has a request
    // been read before the event; stop and leave must not add another.
    void eventWhileABoxIsOpen_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("event");
        QTest::addColumn<UploadEngine::State>("whileOpen"); // the run's state after the event
        QTest::addColumn<UploadEngine::State>("afterClose");
        QTest::addColumn<int>("requests"); // requests the shop has read once the box is closed
        using S = UploadEngine::State;
        const QStringList boxes = {u"left-over"_s, u"无文件！"_s, u"链接超时"_s,
                                   u"您还未选择文件！"_s};
        for (const QString &box : boxes) {
            QTest::addRow("%s, 停止■", qPrintable(box))
                << box << u"stop"_s << S::Stopped << S::Stopped << (box == boxes[3] ? 1 : 0);
            QTest::addRow("%s, 写入数据", qPrintable(box))
                << box << u"leave"_s << S::Left << S::Left << (box == boxes[3] ? 1 : 0);
        }
        // the question holds the run back; the watchdog is not armed
        QTest::newRow("left-over, the watchdog's time")
            << boxes[0] << u"watchdog"_s << S::Asking << S::Finished << 2;
        // the watchdog decides the empty row and the next file's answer arrives under the box
        QTest::newRow("无文件！, the watchdog and the next file's answer")
            << boxes[1] << u"watchdog"_s << S::Finished << S::Finished << 1;
        QTest::newRow("链接超时, the watchdog")
            << boxes[2] << u"watchdog"_s << S::Finished << S::Finished << 0;
        // the run waits for this box: no watchdog under it
        QTest::newRow("您还未选择文件！, the watchdog's time")
            << boxes[3] << u"watchdog"_s << S::AnswerBox << S::Finished << 2;
    }

    // Holds a box open, lets an event happen under it, checks the state, then closes the box and
    // checks again. In all rows the window must stay while its box is open: a run that has
    // finished underneath reports its leave only after the box is closed.
    void eventWhileABoxIsOpen()
    {
        QFETCH(QString, box);
        QFETCH(QString, event);
        QFETCH(UploadEngine::State, whileOpen);
        QFETCH(UploadEngine::State, afterClose);
        QFETCH(int, requests);
        constexpr int WatchdogMs = 700;
        const bool timeout = box == u"链接超时"_s;
        // The timeout box needs a port that refuses; for the other boxes port 0 leaves the rig
        // with the demo shop.
        UploadRig rig({timeout ? UploadRig::refusedPort() : quint16(0), 300, WatchdogMs});
        rig.messages.holdOpen();
        QStringList files;
        if (box == u"无文件！"_s)
            files << QString();
        else if (box == u"您还未选择文件！"_s)
            files << rig.picture(u"empty.jpg"_s, 0);
        // Fills the queue up to two rows, with the row that causes the box in front: one special
        // row gets one picture, none gets two. The timeout case has a single row, as a second
        // refused connect would open another box.
        files << rig.pictures(box == u"链接超时"_s ? 1 : 2 - int(files.size()));
        rig.queue(files);
        if (box == u"left-over"_s)
            rig.engine->uploadClicked(readerOf({}));
        else
            rig.engine->Send_Pic();
        QTRY_COMPARE(rig.messages.openBoxes(), 1);
        const QString text = rig.messages.texts().last();
        // The first box is known here by a nickname that is not in its text, so it is recognised
        // by how its message begins; the others are named by a part of theirs.
        QVERIFY2(box == u"left-over"_s ? text.startsWith(u"上次操作"_s) : text.contains(box),
                 qPrintable(text));

        if (event == u"stop"_s)
            rig.engine->stopClicked();
        else if (event == u"leave"_s)
            rig.engine->XieRuShuJu();
        // Two periods give the watchdog time to decide the first row and the next file time to be
        // sent and answered, all with the box still open.
        QTest::qWait(2 * WatchdogMs);
        QCOMPARE(rig.engine->state(), whileOpen);
        QCOMPARE(rig.report.leaves, 0); // the window is not closed under its box
        if (event == u"stop"_s) {
            QCOMPARE(rig.report.stopCaption, u"继续>"_s);
            QCOMPARE(rig.report.stopEnabled, Shown::On);
            QCOMPARE(rig.report.uploadEnabled, Shown::On);
            QVERIFY(rig.report.labels.last().endsWith(u"已停止！"_s));
        } else if (event == u"leave"_s) {
            QCOMPARE(rig.report.stopEnabled, Shown::Off);
            QCOMPARE(rig.report.uploadEnabled, Shown::On);
        }
        if (event != u"watchdog"_s)
            QVERIFY(!rig.engine->watchdogArmed());

        QVERIFY(rig.messages.closeBox(Answer::Ok));
        // A finished run was only waiting for the box, so its leave follows. In the other rows one
        // more period passes to show that closing the box does not wake a run that was stopped or
        // left.
        if (afterClose == UploadEngine::State::Finished) {
            QTRY_COMPARE(rig.report.leaves, 1);
            QCOMPARE(rig.report.stopEnabled, Shown::Off);
            QCOMPARE(rig.report.uploadEnabled, Shown::On);
        } else {
            QTest::qWait(WatchdogMs);
            QCOMPARE(rig.report.leaves, 0);
        }
        QCOMPARE(rig.engine->state(), afterClose);
        QCOMPARE(rig.requests, requests);
        QCOMPARE(rig.messages.openBoxes(), 0);
    }

    void stopHonouringTheLastOkCompletesTheRun()
    {
        UploadRig rig({0, 300, 30'000});
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        rig.shop->context().setMode(ShopMode::Normal);
        bool stopped = false;
        // the stop comes when the last picture's OK! is on this side, not yet read
        QObject::connect(rig.shop.get(), &DemoShop::answerWritten, rig.shop.get(), [&] {
            // The handler fires for both answers and must press stop only at the second, and only
            // once: a second press would mean continue. std::exchange sets the flag and returns
            // its old value in one step.
            if (rig.requests == 2 && !std::exchange(stopped, true))
                rig.engine->stopClicked();
        });
        rig.engine->uploadClicked(readerOf({})); // OK: the queued rows
        QTRY_VERIFY(stopped);
        QTRY_COMPARE(rig.report.leaves, 1);
        QCOMPARE(rig.report.labels.last(), u"2文件传送完毕！"_s);
        // The stop finds the last OK! and with it nothing left to stop, so the run ends as
        // finished: no stop label, the bar at 0 and the caption back at 停止■.
        QVERIFY(!rig.report.labels.contains(u"(2/2)已停止！"_s));
        QCOMPARE(rig.report.values.last(), 0);
        QCOMPARE(rig.report.stopCaption, u"停止■"_s);
        QCOMPARE(rig.report.stopEnabled, Shown::Off);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QCOMPARE(rig.engine->totalCount(), 0);
        QVERIFY(rig.queuedFiles().isEmpty());
        QCOMPARE(rig.shop->received().size(), 2);
    }

    // Removes the only remaining row while the run is stopped. Continue then finds an empty queue,
    // which must count as the end of the run and not as a click with nothing selected.
    void continueWithNothingLeftCompletesTheRun()
    {
        UploadRig rig({0, 300, 30'000});
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            rig.shop->context().setMode(rig.requests >= 2 ? ShopMode::Silent : ShopMode::Normal);
        });
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.requests, 2);
        rig.engine->stopClicked();
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        DeleteQueueFile(files[1]); // the last row went meanwhile
        rig.engine->stopClicked(); // 继续>
        QTRY_COMPARE(rig.report.leaves, 1);
        // The total is the one picture that went before the stop; the removed row is not counted.
        QCOMPARE(rig.report.labels.last(), u"1文件传送完毕！"_s);
        QVERIFY(rig.messages.shown().isEmpty()); // not "您还未选择需要上传的文件！"
        QCOMPARE(rig.report.stopCaption, u"停止■"_s);
        QCOMPARE(rig.report.stopEnabled, Shown::Off);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QCOMPARE(rig.engine->state(), UploadEngine::State::Finished);
    }

    // Three rows that exist on disk but are not pictures to send: a pipe, a folder and a file with
    // another extension. They must fail without a request and without using up the watchdog's 30
    // s, and the real picture behind them must still go.
    void rowThatIsNoPictureFileFailsAtOnce()
    {
        UploadRig rig({0, 300, 30'000});
        const QString fifo = rig.pictureDir.filePath(u"fifo.jpg"_s);
        // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody
        // does here, so an engine that opened the row without checking its kind would freeze
        // together with this test.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString folder = rig.pictureDir.filePath(u"folder.jpg"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString notes = rig.picture(u"notes.txt"_s, 100); // a file, but no picture name
        const QStringList files = {fifo, folder, notes, rig.picture(u"real.jpg"_s, 1000)};
        rig.queue(files);
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        QElapsedTimer clock;
        clock.start();
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);
        QVERIFY2(clock.elapsed() < 5000, "nothing waited for the watchdog");
        QCOMPARE(decided.size(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(decided[i][1].toString(), u"false"_s);
            QCOMPARE(rig.reasonOf(files[i]), u"false"_s);
        }
        QCOMPARE(decided[3][1].toString(), u"OK!"_s);
        QCOMPARE(rig.requests, 1);
        QCOMPARE(rig.queuedFiles(),
                 files.mid(0, 3)); // the queue keeps them, as it keeps any failure
        QVERIFY(rig.messages.shown().isEmpty());
    }

    void watchdogMeasuresSilenceFromTheAttemptsStart_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<qint64>("readLimit"); // the shop stops reading after this many bytes
        // the shop's kernel still takes a few KiB in its first 200 ms
        QTest::newRow("takes nothing, says nothing, 4 s") << 4000 << qint64(0);
        for (int limit : {2000, 4000})
            QTest::addRow("takes the request, never answers, %d ms", limit) << limit << qint64(-1);
    }

    // Runs a single attempt against a shop that never answers and measures how long the engine
    // waits, once with the request stuck on its way and once with it taken whole. In both cases
    // the limit is counted from the start, without a fresh period for a later phase.
    void watchdogMeasuresSilenceFromTheAttemptsStart()
    {
        QFETCH(int, limit);
        QFETCH(qint64, readLimit);
        UploadRig rig({0, 300, limit}, [&](ShopOptions &options) {
            options.mode = ShopMode::Silent;
            options.readLimitBytes = readLimit;
        });
        // A shop that reads nothing needs a picture larger than the buffers between both ends, or
        // the kernel would take it all and the request would look sent; 4 MiB does that. In the
        // other rows 2000 bytes go through at once.
        rig.queue({rig.picture(u"one.jpg"_s, readLimit == 0 ? 4 << 20 : 2000)});
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        QElapsedTimer clock;
        clock.start();
        rig.engine->Send_Pic();
        QVERIFY(decided.wait(3 * limit));
        const qint64 took = clock.elapsed();
        QCOMPARE(decided[0][1].toString(), u"false"_s);
        // At most a tenth over the limit: 2000 ms may take up to 2200 and 4000 up to 4400. A
        // period restarted along the way would go past that.
        QVERIFY2(took >= limit && took <= limit * 11 / 10,
                 qPrintable(u"given up after %1 ms"_s.arg(took)));
    }

    void tricklingAnswerIsBoundByTheLimit()
    {
        // a shop that takes the request and then sends one byte of answer every
        // 100 ms, never a deciding text
        constexpr int Limit = 1000;
        QTcpServer shop;
        QVERIFY(shop.listen(QHostAddress::LocalHost));
        QElapsedTimer sinceRequest;
        QObject::connect(&shop, &QTcpServer::newConnection, &shop, [&] {
            QTcpSocket *peer = shop.nextPendingConnection();
            auto *trickle = new QTimer(peer);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, trickle, &sinceRequest] {
                static QByteArray got;
                got += peer->readAll();
                // The end of the request is known by its closing bytes. The timer must start only
                // once, because a further readyRead would otherwise reset the clock the result is
                // measured with.
                if (got.endsWith("--\r\n\r\n") && !trickle->isActive()) {
                    sinceRequest.start();
                    trickle->start(100);
                }
            });
            QObject::connect(trickle, &QTimer::timeout, peer, [peer] { peer->write("x"); });
        });
        UploadRig rig({shop.serverPort(), 300, Limit});
        rig.queue({rig.picture(u"one.jpg"_s, 3000)});
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QVERIFY(decided.wait(4 * Limit));
        QCOMPARE(decided[0][1].toString(), u"false"_s);
        QVERIFY(sinceRequest.isValid());
        // By 1000 ms about ten bytes of answer have come in. If they counted as progress, the
        // attempt would go on for as long as the shop trickles; the upper bound of 1500 ms shows
        // that they do not extend the wait.
        QVERIFY2(sinceRequest.elapsed() >= Limit && sinceRequest.elapsed() <= Limit * 3 / 2,
                 qPrintable(QString::number(sinceRequest.elapsed())));
    }

    void sitePathIsAPathFromTheRoot_data()
    {
        QTest::addColumn<QString>("sitePath");
        QTest::addColumn<QString>("shopPath");
        QTest::newRow("empty: the site root") << QString() << u"/"_s;
        QTest::newRow("without its leading slash") << u"shop/"_s << u"/shop/"_s;
    }

    // The store holds the path as a user may have typed it, while the shop serves the proper form.
    // "shop/" must become /shop/zep_vb_upload.asp and an empty path /zep_vb_upload.asp, in the
    // request line and in the Referer alike.
    void sitePathIsAPathFromTheRoot()
    {
        QFETCH(QString, sitePath);
        QFETCH(QString, shopPath);
        UploadRig rig({0, 300, 1500}, [&](ShopOptions &options) { options.sitePath = shopPath; });
        // After the rig, which sets up the store, and before the run, which reads the path from
        // it.
        runStatement(u"update [web] set [path]=?"_s, {sitePath});
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);
        const QByteArray page = shopPath.toLatin1() + "zep_vb_upload.asp";
        // Both requests are checked, since the path has to be right for later pictures as well as
        // for the first.
        for (int i = 1; i <= 2; ++i) {
            const QByteArray request = recordedRequest(rig, i);
            QVERIFY2(request.startsWith(QByteArray("POST " + page + " HTTP/1.1\r\n")),
                     request.left(60).constData());
            QVERIFY(request.contains(QByteArray("\r\nReferer: http://127.0.0.1" + page + "\r\n")));
        }
        QVERIFY(rig.queuedFiles().isEmpty());
    }

    void connectAfterItsWaitSendsNothing()
    {
        // A listener whose queue is full drops the engine's SYN; the kernel sends
        // it again about a second later, when the queue has room again.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind picks a free one and getsockname below reads it back; a fixed
        // number could collide with another program.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), size), 0);
        // With a backlog of 0 Linux still holds one finished connection, and the filler takes that
        // place. The engine's connect then hangs, which a closed port would not do: that refuses
        // at once.
        QCOMPARE(::listen(listener, 0), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        QCOMPARE(::connect(filler, reinterpret_cast<sockaddr *>(&address), size), 0);

        UploadRig rig({ntohs(address.sin_port), 300, 5000});
        rig.messages.holdOpen(); // the timeout box stays open over the attempt
        rig.queue(rig.pictures(1));
        rig.engine->Send_Pic();
        // The box marks the end of the connect's wait. Only now is room made in the queue, so
        // whatever gets through from here on is late by definition.
        QTRY_COMPARE(rig.messages.openBoxes(), 1);
        ::close(::accept(listener, nullptr, nullptr)); // the filler: room again
        // Longer than the kernel's resend interval of about a second, so a connect that is still
        // pending has time to succeed.
        QTest::qWait(2000);
        ::fcntl(listener, F_SETFL, O_NONBLOCK);
        qint64 bytes = 0;
        // Takes all connections that got through; the listener no longer blocks, so an empty queue
        // ends the loop with -1. A late connection is allowed, but a single byte on it would be a
        // picture sent after the user was told of the timeout.
        for (int late; (late = ::accept(listener, nullptr, nullptr)) >= 0; ::close(late)) {
            ::fcntl(late, F_SETFL, O_NONBLOCK);
            char buffer[4096];
            for (ssize_t got; (got = ::recv(late, buffer, sizeof buffer, 0)) > 0;)
                bytes += got;
        }
        QCOMPARE(bytes, 0);
        ::close(filler);
        ::close(listener);
    }

    void givenUpRequestIsResetNotSentOn()
    {
        // a shop that reads nothing: the watchdog gives the attempt up in the
        // middle of the file, and what the kernel still holds of it is dropped
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small receive buffer on the listener passes to the connections it accepts. It must be
        // set before listen, as the window is agreed on during the handshake.
        const int small = 16 * 1024;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), size), 0);
        QCOMPARE(::listen(listener, 4), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);

        UploadRig rig({ntohs(address.sin_port), 300, 600});
        // 16 MiB cannot fit into the buffers of both ends, so the attempt is sure to be in the
        // middle of the file when the watchdog's 600 ms run out.
        rig.queue({rig.picture(u"big.jpg"_s, qint64(16) << 20)});
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_VERIFY(rig.report.labels.contains(u"(1/1)正在传送文件..."_s));
        // Takes the connection but reads nothing from it until the attempt has been decided;
        // reading sooner would count as progress and put off the watchdog.
        const int peer = ::accept(listener, nullptr, nullptr);
        QVERIFY(peer >= 0);
        QVERIFY(decided.wait(3000));
        QCOMPARE(decided[0][1].toString(), u"false"_s);

        // the shop reads on: it must see the cut, not an end that looks whole
        pollfd wait{peer, POLLIN, 0};
        char buffer[64 * 1024];
        int error = 0;
        for (;;) {
            // If neither data nor an end comes for 3 s the loop gives up with error still 0, and
            // the comparison below fails instead of hanging.
            if (::poll(&wait, 1, 3000) <= 0)
                break;
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got > 0)
                continue;
            // recv returns 0 for an orderly close and -1 for a reset. An orderly close would let
            // the shop take the cut file for the end of the request, so only ECONNRESET passes.
            error = got < 0 ? errno : 0;
            break;
        }
        QCOMPARE(error, ECONNRESET);
        ::close(peer);
        ::close(listener);
    }

    void stopRightAfterTheShopAnswered_data()
    {
        QTest::addColumn<ShopMode>("mode");
        QTest::addColumn<bool>("honoured");
        QTest::newRow("OK! has arrived: the picture counts as sent") << ShopMode::Normal << true;
        QTest::newRow("No path! has arrived: the row stays as it was") << ShopMode::NoPath << false;
    }

    // A stop looks at what has already arrived before it drops the attempt. An OK! there counts,
    // since the shop has the picture and sending it again would store it twice; any other answer
    // is ignored and the row keeps its place without a reason.
    void stopRightAfterTheShopAnswered()
    {
        QFETCH(ShopMode, mode);
        QFETCH(bool, honoured);
        UploadRig rig({0, 300, 30'000});
        rig.shop->context().setMode(mode);
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        // The stop comes when the whole answer is on the program's side of the
        // connection but before the engine has had a chance to read it.
        bool stopped = false;
        QObject::connect(rig.shop.get(), &DemoShop::answerWritten, rig.shop.get(), [&] {
            // Only the first answer triggers the stop. The continued run below makes the shop
            // answer again, and another press then would stop that run.
            if (!std::exchange(stopped, true))
                rig.engine->stopClicked();
        });
        rig.engine->Send_Pic();
        QTRY_VERIFY(stopped);

        QCOMPARE(rig.report.labels.last(), u"(1/2)已停止！"_s);
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QVERIFY(!rig.engine->watchdogArmed());
        // Honoured, the first row is gone and one remains; otherwise both are still there. The
        // stop label says (1/2) in both cases.
        QCOMPARE(rig.queuedFiles(), honoured ? files.mid(1) : files);
        QVERIFY(rig.reasonOf(files[0]).isEmpty() || honoured);
        QCOMPARE(decided.size(), honoured ? 1 : 0);
        if (honoured) {
            QCOMPARE(decided[0][1].toString(), u"OK!"_s);
            QCOMPARE(rig.report.values.last(), 1);
        }
        // The attempt must not report a second time once its answer is read in the ordinary way,
        // nor may the next picture begin.
        QVERIFY(!decided.wait(300));
        QCOMPARE(rig.requests, 1);

        // continue sends what is still queued: the shop holds each picture once
        rig.shop->context().setMode(ShopMode::Normal);
        rig.engine->stopClicked();
        QTRY_COMPARE(rig.report.leaves, 1);
        QVERIFY(rig.queuedFiles().isEmpty());
        QStringList received;
        for (const ReceivedPicture &picture : rig.shop->received())
            received << picture.originalName;
        // In both rows the shop ends up with each picture once and in order: either the first was
        // taken before the stop and only the second follows, or both are taken after it.
        QCOMPARE(received, files);
    }

    void watchdogCountsTimeWithoutProgress_data()
    {
        QTest::addColumn<qint64>("readLimit"); // the shop stops reading after this many bytes
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a slow line that keeps moving") << qint64(-1) << u"OK!"_s;
        // The shop takes 6 of 48 KiB and then no more, so the attempt first makes progress and
        // then stands still.
        QTest::newRow("a line that stops moving") << qint64(6 * 1024) << u"false"_s;
    }

    // Shows that the watchdog measures the time since bytes last moved and not the length of the
    // whole transfer. The slow line outlasts several periods and still succeeds; the line that
    // stops is given up although it had begun well.
    void watchdogCountsTimeWithoutProgress()
    {
        QFETCH(qint64, readLimit);
        QFETCH(QString, outcome);
        // 16 KiB/s: the picture takes about 3 s, twice the scaled-down watchdog's
        // period; the kernel's window opens in steps a few hundred ms apart
        constexpr int WatchdogMs = 1500;
        UploadRig rig({0, 300, WatchdogMs}, [&](ShopOptions &options) {
            options.readBytesPerSecond = 16 * 1024;
            options.readLimitBytes = readLimit;
        });
        const QString file = rig.picture(u"slow.jpg"_s, 48 * 1024);
        rig.queue({file});
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        QElapsedTimer clock;
        clock.start();
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 20'000);

        QCOMPARE(decided.size(), 1);
        QCOMPARE(decided[0][1].toString(), outcome);
        if (outcome == u"OK!"_s) {
            QVERIFY2(clock.elapsed() > 3 * WatchdogMs, "the line was not slow");
            QCOMPARE(rig.shop->received().size(), 1);
            QVERIFY(rig.queuedFiles().isEmpty());
            // a connection that was full time and again still carried the exact bytes
            QCOMPARE(recordedRequest(rig, 1),
                     expectedRequest("127.0.0.1", QStringEncoder("GBK").encode(file), {},
                                     contentOf(file)));
        } else {
            // cut off once the line stands still, not left waiting (the kernels
            // still trade a few bytes for a while after the shop stopped reading)
            QVERIFY(clock.elapsed() >= WatchdogMs);
            // Generous on purpose: eight periods of 1500 ms allow for the last bytes the kernels
            // trade, yet are far less than waiting without end.
            QVERIFY2(clock.elapsed() < 12'000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(rig.reasonOf(file), u"false"_s);
            QVERIFY(rig.shop->received().isEmpty());
        }
    }

    void noRequestWithoutItsSitePath_data()
    {
        QTest::addColumn<int>("sentBefore"); // requests before the path becomes unreadable
        QTest::newRow("at the start of a run") << 0;
        QTest::newRow("in the middle of a run") << 1;
    }

    // Makes the site path unreadable before or during a run. A request without its path would go
    // to a wrong page, so the run stops before sending, with the remaining rows untouched and the
    // reason in a box.
    void noRequestWithoutItsSitePath()
    {
        QFETCH(int, sentBefore);
        UploadRig rig({0, 300, 600});
        const QStringList files = rig.pictures(3);
        rig.queue(files);
        // the host still reads; only the path is gone
        const auto losePath = [] { runStatement(u"alter table [web] drop column [path]"_s); };
        if (sentBefore == 0)
            losePath();
        // With sentBefore 1 the column goes while the first request is being handled, so that
        // picture completes and the second finds no path. With 0 the condition is never true, as
        // the count is at least 1 here.
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            if (rig.requests == sentBefore)
                losePath();
        });
        rig.engine->Send_Pic();
        // More than twice the 600 ms period, so a watchdog left armed would have decided a row by
        // now.
        QTest::qWait(1500); // past the watchdog's time

        QCOMPARE(rig.requests, sentBefore);
        for (int i = 1; i <= sentBefore; ++i)
            QVERIFY(
                recordedRequest(rig, i).startsWith("POST /shop/zep_vb_upload.asp HTTP/1.1\r\n"));
        QVERIFY(!rig.engine->watchdogArmed());
        QCOMPARE(rig.queuedFiles(), files.mid(sentBefore));
        QCOMPARE(rig.report.leaves, 0);
        // the run ends as a stop does, and says why
        QCOMPARE(rig.engine->state(), UploadEngine::State::Stopped);
        // The label names the picture that could not be sent: (1/3) when nothing went, (2/3) after
        // one.
        QCOMPARE(rig.report.labels.last(), u"(%1/3)已停止！"_s.arg(sentBefore + 1));
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        QCOMPARE(rig.report.stopEnabled, Shown::On);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QCOMPARE(rig.messages.shown().size(), 1);
        QVERIFY2(rig.messages.texts().at(0).contains(u"Path"_s),
                 qPrintable(rig.messages.texts().at(0)));
    }

    void storeSyncsLessOnlyWhileARunSends_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the run finishes") << u"finish"_s;
        QTest::newRow("停止■") << u"stop"_s;
        QTest::newRow("写入数据") << u"leave"_s;
    }

    // A run over several pictures switches SQLite to a write-ahead log and fewer syncs, and each
    // way of ending it must switch back. The settings are read inside the shop's signal, when a
    // run is certain to be under way, and again after the end.
    void storeSyncsLessOnlyWhileARunSends()
    {
        QFETCH(QString, end);
        UploadRig rig;
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        const auto pragma = [](const QString &name) {
            QSqlQuery query = runStatement(u"pragma "_s + name);
            return query.next() ? query.value(0).toString() : QString();
        };
        QStringList during;
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            // Only the first request is examined. A second pass would add values to the list and
            // queue the late picture twice.
            if (!during.isEmpty())
                return;
            during << pragma(u"journal_mode"_s) << pragma(u"synchronous"_s);
            // rows added in the middle of a run still reach the disk at once
            QString failure;
            addQueueFiles({{rig.picture(u"late.jpg"_s, 100), QString()}}, &failure);
            during << pragma(u"synchronous"_s);
            if (end == u"stop"_s)
                rig.engine->stopClicked();
            else if (end == u"leave"_s)
                rig.engine->XieRuShuJu();
        });
        rig.engine->Send_Pic();
        if (end == u"stop"_s)
            QTRY_COMPARE(rig.report.stopCaption, u"继续>"_s);
        else if (end == u"leave"_s)
            QTRY_VERIFY(!during.isEmpty()
                        && rig.report.stopEnabled == Shown::Off); // the window makes the move
        else
            QTRY_COMPARE(rig.report.leaves, 1);

        // a log and no disk sync a delete while the pictures go out ...
        QCOMPARE(during, (QStringList{u"wal"_s, u"1"_s, u"1"_s}));
        // ... and afterwards the store is as it was: rollback journal, full sync
        QCOMPARE(pragma(u"journal_mode"_s), u"delete"_s);
        QCOMPARE(pragma(u"synchronous"_s), u"2"_s);
        // Leaving log mode moves the log's content into the store and removes the file; one left
        // behind would mean the switch back did not complete.
        QVERIFY(!QFile::exists(rig.folder.storePath() + u"-wal"_s));
        // The late picture is not in the running list, so a finished run leaves just that row.
        // Stop and leave come before the shop's answer, so both pictures and the late one remain:
        // 3.
        QCOMPARE(rig.queuedFiles().size(), end == u"finish"_s ? 1 : 3);
    }

    void onePictureIsDeletedWithTheStoreAsItIs()
    {
        // one change: no way into the log and back, and its delete is synced at once
        UploadRig rig;
        rig.queue(rig.pictures(1));
        const auto pragma = [](const QString &name) {
            QSqlQuery query = runStatement(u"pragma "_s + name);
            return query.next() ? query.value(0).toString() : QString();
        };
        QStringList during;
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            during << pragma(u"journal_mode"_s) << pragma(u"synchronous"_s)
                   << pragma(u"locking_mode"_s);
        });
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);
        // Read while the request is out: rollback journal, full sync and ordinary locking.
        // Changing the mode costs more than the single delete it would speed up.
        QCOMPARE(during, (QStringList{u"delete"_s, u"2"_s, u"normal"_s}));
        QVERIFY(rig.queuedFiles().isEmpty());
        QCOMPARE(pragma(u"journal_mode"_s), u"delete"_s);
        QVERIFY(!QFile::exists(rig.folder.storePath() + u"-wal"_s));
    }

    // The file's name holds a quote, line ends and the boundary itself, laid out as a complete
    // extra form field. Written as it stands it would give the shop a category of "hacked";
    // escaped, it stays one file name and the category remains empty.
    void nameThatEndsAHeaderFieldAddsNoField()
    {
        UploadRig rig;
        const QByteArray b = "---------------------------7d32b5e2406c6";
        const QString name = QString::fromLatin1(
            "x.jpg\"\r\n" + b
            + "\r\nContent-Disposition: form-data; name=\"web_sort\"\r\n\r\n"
              "hacked\r\n"
            + b + "\r\nContent-Disposition: form-data; name=\"file1\" filename=\"y.jpg");
        const QString file = rig.picture(name, 3000);
        rig.queue({file});
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);

        QCOMPARE(rig.shop->received().size(), 1);
        const ReceivedPicture &got = rig.shop->received().at(0);
        QCOMPARE(got.category, QString());
        QString written = file;
        written.replace(u'"', u"%22"_s).replace(u'\r', u"%0D"_s).replace(u'\n', u"%0A"_s);
        // Escaping the boundary's first hyphen is enough: the sequence no longer occurs in the
        // name, so the body cannot be split there. The rest of it stays readable.
        written.replace(QString::fromLatin1(b), u"%2D"_s + QString::fromLatin1(b.mid(1)));
        QCOMPARE(got.originalName, written);
        QCOMPARE(contentOf(QDir(rig.shopDir.filePath(u"pictures"_s)).filePath(got.savedName)),
                 contentOf(file));
        QVERIFY(rig.queuedFiles().isEmpty()); // the row is found by its real path
    }

    // The shop accepts the first picture, but its row cannot be removed. Going on would leave the
    // queue claiming that sent pictures are unsent, so the run stops at once, shows the store's
    // error and sends nothing more.
    void rowThatCannotBeDeletedStopsTheRun()
    {
        UploadRig rig;
        const QStringList files = rig.pictures(3);
        rig.queue(files);
        // the shop has read the first picture; from here on the store refuses writes
        QObject::connect(rig.shop.get(), &DemoShop::requestReceived, rig.shop.get(), [&] {
            // query_only makes SQLite refuse writes while reads go on, so the failure falls on the
            // delete and not on anything before it.
            if (rig.requests == 1)
                runStatement(u"pragma query_only = 1"_s);
        });
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.messages.shown().size(), 1);

        QVERIFY2(rig.messages.texts().at(0).contains(u"readonly"_s),
                 qPrintable(rig.messages.texts().at(0)));
        QCOMPARE(rig.messages.shown().at(0).title, Platform::programTitle());
        QCOMPARE(rig.report.labels.last(), u"(1/3)已停止！"_s);
        QCOMPARE(rig.report.stopCaption, u"继续>"_s);
        QCOMPARE(rig.report.stopEnabled, Shown::On);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QVERIFY(!rig.engine->watchdogArmed());
        QVERIFY(!decided.wait(1000));
        // The picture itself was decided, because the shop had taken it; what failed is only the
        // bookkeeping, which is why all three rows are still queued below.
        QCOMPARE(decided.size(), 1);
        QCOMPARE(rig.requests, 1);
        QCOMPARE(rig.shop->received().size(), 1);
        QCOMPARE(rig.queuedFiles(), files);
        QCOMPARE(rig.report.leaves, 0);
    }

    void storeThatCannotBeWrittenSaysSo_data()
    {
        QTest::addColumn<QString>("statement"); // makes the store refuse new rows
        QTest::addColumn<QString>("description");
        QTest::newRow("read-only") << u"pragma query_only = 1"_s << u"readonly"_s;
        // SQLite does not lower the limit below the size the store already has, so the effect is a
        // store that cannot grow by a page.
        QTest::newRow("full") << u"pragma max_page_count = 1"_s << u"full"_s;
    }

    // When queueing the ticked pictures fails, the user must see the store's error. The empty
    // queue that results would otherwise look like a click with nothing ticked, and the wrong box
    // would follow.
    void storeThatCannotBeWrittenSaysSo()
    {
        QFETCH(QString, statement);
        QFETCH(QString, description);
        UploadRig rig;
        // long paths need new pages of the store
        const QString a = rig.picture(u"a.jpg"_s, 1000) + QString(200'000, u'a');
        const QString b = rig.picture(u"b.jpg"_s, 1000) + QString(200'000, u'b');
        runStatement(statement);
        rig.engine->uploadClicked(readerOf(snapshotOf({true, true}, {a, b})));
        QTRY_COMPARE(rig.messages.shown().size(), 1);

        QVERIFY2(rig.messages.texts().at(0).contains(description),
                 qPrintable(rig.messages.texts().at(0)));
        QTest::qWait(200);
        QCOMPARE(rig.messages.shown().size(), 1); // and not "您还未选择需要上传的文件！"
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QCOMPARE(rig.report.stopCaption, u"停止■"_s);
        QVERIFY(!rig.engine->watchdogArmed());
        QVERIFY(rig.queuedFiles().isEmpty());
        QCOMPARE(rig.requests, 0);
    }

    void clickQueuesTheTickedPictures_data()
    {
        QTest::addColumn<SelectionSnapshot>("snapshot");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QStringList>("labels"); // the click's own labels

        const std::optional<bool> on = true, off = false, unreadable = std::nullopt;
        const auto url = [](const char *name) {
            return std::optional<QString>(QString::fromUtf8(name));
        };

        QTest::newRow("no page") << SelectionSnapshot{} << QStringList() << QStringList();
        // The label is repeated for each box with the number ticked so far, so two unticked boxes
        // give "0" twice.
        QTest::newRow("none ticked")
            << snapshotOf({off, off}, {url("/a.jpg"), url("/b.jpg")}) << QStringList()
            << QStringList{u"共0个文件"_s, u"共0个文件"_s};
        QTest::newRow("three of five, in page order")
            << snapshotOf({on, off, on, off, on},
                          {url("/p/1.jpg"), url("/p/2.jpg"), url("/p/it's 3.jpg"), url("/p/4.jpg"),
                           url("/p/图5.jpg")})
            << QStringList{u"/p/1.jpg"_s, u"/p/it's 3.jpg"_s, u"/p/图5.jpg"_s}
            << QStringList{u"共1个文件"_s, u"共1个文件"_s, u"共2个文件"_s, u"共2个文件"_s,
                           u"共3个文件"_s};
        QTest::newRow("a box that cannot be read is not ticked")
            << snapshotOf({unreadable, on}, {url("/x.jpg"), url("/y.jpg")})
            << QStringList{u"/y.jpg"_s} << QStringList{u"共0个文件"_s, u"共1个文件"_s};
        // A ticked box without a path is counted in the label but gets no row: the labels reach 2
        // while one picture is queued.
        QTest::newRow("ticked without a path")
            << snapshotOf({on, on}, {std::nullopt, url("/y.jpg")}) << QStringList{u"/y.jpg"_s}
            << QStringList{u"共1个文件"_s, u"共2个文件"_s};
    }

    // Checks the part of a click that happens before it returns: buttons set, page read, labels
    // shown, rows written. What follows from the event loop, the box or the run, is waited for
    // afterwards.
    void clickQueuesTheTickedPictures()
    {
        QFETCH(SelectionSnapshot, snapshot);
        QFETCH(QStringList, queued);
        QFETCH(QStringList, labels);

        UploadRig rig;
        rig.shop->context().setMode(ShopMode::Silent);
        bool buttonsSetBeforeReading = false;
        // The reader notes the buttons at the moment it is asked. They must already be switched by
        // then, because a real page may answer later and a second click in between would start
        // another run.
        rig.engine->uploadClicked([&](std::function<void(SelectionSnapshot)> done) {
            buttonsSetBeforeReading = rig.report.uploadEnabled == Shown::Off
                                      && rig.report.stopEnabled == Shown::On
                                      && rig.report.stopCaption == u"停止■"_s;
            done(snapshot);
        });
        QVERIFY(buttonsSetBeforeReading);
        QCOMPARE(rig.report.labels, labels);
        QCOMPARE(rig.queuedFiles(), queued);
        // no category source: empty text, as the store's rows have it, never NULL
        QCOMPARE(rig.categoryTypes(), QStringList(queued.size(), u"text"_s));

        if (queued.isEmpty()) {
            QTRY_COMPARE(rig.messages.texts(), QStringList{u"您还未选择需要上传的文件！"_s});
            QCOMPARE(rig.messages.shown().at(0).title, Platform::programTitle());
            QTRY_COMPARE(rig.report.uploadEnabled, Shown::On); // once the box is closed
            QCOMPARE(rig.report.stopEnabled, Shown::On);
            QCOMPARE(rig.report.stopCaption, u"停止■"_s);
        } else {
            // The run's own lists come from the store, so they show the rows in page order, with
            // one category entry for each file, empty here.
            QTRY_COMPARE(rig.engine->fileList(), queued);
            QCOMPARE(rig.engine->totalCount(), queued.size());
            QCOMPARE(rig.report.maximum, queued.size());
            QCOMPARE(rig.engine->sortList(), QStringList(queued.size(), QString()));
            QTRY_VERIFY(rig.report.labels.contains(u"开始上传……"_s));
            // The silent shop would keep the run going until the watchdog; leaving ends it before
            // the rig is torn down.
            rig.engine->XieRuShuJu();
        }
    }

    void leftOverQueue_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("OK sends the old rows") << Answer::Ok;
        QTest::newRow("Cancel clears them") << Answer::Cancel;
    }

    // Old rows and a newly ticked picture at once. OK sends the old ones and the page is not read
    // at all; Cancel deletes them first and then reads the page once, so the two sets never mix in
    // one run.
    void leftOverQueue()
    {
        QFETCH(Answer, answer);
        UploadRig rig;
        const QStringList old = rig.pictures(2);
        rig.queue(old);
        const QString fresh = rig.picture(u"fresh.jpg"_s, 100);
        // Set before the click, so the answer is ready when the question opens.
        rig.messages.answer({answer});
        int reads = 0;
        rig.engine->uploadClicked(readerOf(snapshotOf({true}, {fresh}), &reads));
        QTRY_COMPARE(rig.report.leaves, 1);

        const QStringList expected = answer == Answer::Ok ? old : QStringList{fresh};
        QCOMPARE(reads, answer == Answer::Ok ? 0 : 1);
        QCOMPARE(rig.shop->received().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(rig.shop->received().at(i).originalName, expected[i]);
        QVERIFY(rig.queuedFiles().isEmpty());
    }

    // Takes a path that would end an SQL string and delete the whole queue through all statements
    // that handle it: insert, reason update, lookup and delete. The second picture shows that
    // other rows are not touched.
    void apostropheInAPathIsQueuedSentAndDeleted()
    {
        UploadRig rig;
        const QString tricky = rig.picture(u"it's'); delete from upload_files; --.jpg"_s, 3000);
        const QString other = rig.picture(u"other.jpg"_s, 3000);
        rig.engine->uploadClicked(readerOf(snapshotOf({true, true}, {tricky, other})));
        QCOMPARE(rig.queuedFiles(), (QStringList{tricky, other}));
        // Takes effect in time because the click only queues; nothing is sent until the event loop
        // runs.
        rig.shop->context().setMode(ShopMode::NoPath);
        QTRY_COMPARE(rig.report.leaves, 1);
        QCOMPARE(rig.reasonOf(tricky), u"no path"_s);

        rig.shop->context().setMode(ShopMode::Normal);
        rig.messages.answer({Answer::Ok});
        rig.engine->uploadClicked(readerOf({}));
        // The report counts over both runs, so the second finish brings leaves to 2.
        QTRY_COMPARE(rig.report.leaves, 2);
        QVERIFY(rig.queuedFiles().isEmpty());
        QCOMPARE(rig.shop->received().at(0).originalName, tricky);
    }

    void unsentFileIsDecidedByTheWatchdog_data()
    {
        QTest::addColumn<bool>("emptyPath"); // else the file is removed after queueing
        QTest::newRow("file removed between queueing and sending") << false;
        QTest::newRow("empty path in the queue") << true;
    }

    // A file that is missing or has no path cannot be sent, so no answer will ever decide it. The
    // watchdog must close such an attempt as a failure, or the run would never reach the good
    // picture behind it.
    void unsentFileIsDecidedByTheWatchdog()
    {
        QFETCH(bool, emptyPath);
        UploadRig rig({0, 300, 700});
        QStringList files = rig.pictures(2);
        if (emptyPath)
            files[0].clear();
        rig.queue(files);
        // Removed only after queueing, so the row is an ordinary one and the loss shows when the
        // engine opens the file.
        if (!emptyPath)
            QVERIFY(QFile::remove(files[0]));
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.report.leaves, 1);

        QCOMPARE(decided.size(), 2);
        QCOMPARE(decided[0][1].toString(), u"false"_s);
        QCOMPARE(decided[1][1].toString(), u"OK!"_s);
        QCOMPARE(rig.requests, 1);
        QCOMPARE(rig.queuedFiles(), QStringList{files[0]});
        // An empty path is reported in a box; a file that has vanished is passed over silently and
        // only its row tells.
        QCOMPARE(rig.messages.texts(), emptyPath ? QStringList{u"无文件！"_s} : QStringList());
    }

    // The shop answers OK! before the picture has arrived in full. The engine must read while it
    // writes and stop at the deciding text; pushing out the remaining megabytes first would delay
    // the run for nothing.
    void earlyAnswerDecidesAndStopsTheWriting()
    {
        UploadRig rig({0, 300, 10'000});
        rig.shop->context().setMode(ShopMode::Early);
        // 64 MiB are far beyond what both ends can buffer, so a recording shorter than that proves
        // that the writing was cut.
        const qint64 size = qint64(64) << 20;
        const QString big = rig.picture(u"big.jpg"_s, size);
        rig.queue({big});
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);
        QVERIFY(rig.queuedFiles().isEmpty());
        // the shop records what reached it by the time the engine let go
        QTRY_VERIFY(!recordedRequest(rig, 1).isEmpty());
        QVERIFY2(recordedRequest(rig, 1).size() < size, "the request was not cut short");
    }

    // Leaves while the shop is silent on the first picture. The engine gives up the attempt
    // without a decision, so all three rows stay for a later run, and it does not report a leave,
    // since the caller is the one that moves on.
    void leavingForStep3MidRun()
    {
        UploadRig rig;
        rig.shop->context().setMode(ShopMode::Silent);
        const QStringList files = rig.pictures(3);
        rig.queue(files);
        rig.engine->Send_Pic();
        QTRY_COMPARE(rig.requests, 1);
        QSignalSpy decided(rig.engine.get(), &UploadEngine::attemptDecided);
        rig.engine->XieRuShuJu();
        QCOMPARE(rig.report.leaves, 0); // the window makes the move; the engine only stops
        QCOMPARE(rig.report.stopEnabled, Shown::Off);
        QCOMPARE(rig.report.uploadEnabled, Shown::On);
        QVERIFY(!rig.engine->watchdogArmed());
        QVERIFY(!decided.wait(2000));
        QCOMPARE(rig.requests, 1);
        QCOMPARE(rig.queuedFiles(), files);
    }

    // 40,000 is above 32,767, where a signed 16-bit counter would turn negative. Totals, the bar's
    // maximum and the number in the label must all hold it.
    void moreRowsThanSixteenBitsHold()
    {
        UploadRig rig;
        rig.shop->context().setMode(ShopMode::Silent);
        QStringList files;
        for (int i = 0; i < 40'000; ++i)
            files << u"/nowhere/%1.jpg"_s.arg(i);
        rig.queue(files);
        rig.engine->Send_Pic();
        // Read directly after Send_Pic, without a wait: the queue is loaded inside the call and
        // only the sending is left to the event loop.
        QCOMPARE(rig.engine->totalCount(), 40'000);
        QCOMPARE(rig.report.maximum, 40'000);
        QCOMPARE(rig.engine->fileList().size(), 40'000);
        QTRY_COMPARE(rig.engine->currentIndex(), 1);
        QTRY_VERIFY(rig.report.labels.contains(u"(1/40000)链接中..."_s));
        rig.engine->XieRuShuJu();
    }

    // Destroys the engine while its attempt has most of 32 MiB still to write. The attempt must go
    // with it, with no callback into the dead engine and no outcome recorded, so the row stays as
    // it was.
    void destroyingTheEngineMidFileAbandonsTheAttempt()
    {
        UploadRig rig({0, 300, 10'000});
        rig.shop->context().setMode(ShopMode::Silent);
        const QString big = rig.picture(u"big.jpg"_s, qint64(32) << 20);
        rig.queue({big});
        rig.engine->Send_Pic();
        QTRY_VERIFY(rig.report.labels.contains(u"(1/1)正在传送文件..."_s));
        rig.engine.reset();
        // its deferred deletions run; nothing may touch the engine any more
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gives timers and socket events that were already waiting a chance to fire, as one still
        // tied to the engine would do its harm here.
        QCoreApplication::processEvents();
        QCOMPARE(rig.queuedFiles(), QStringList{big});
        QVERIFY(QFile::remove(big)); // the file was let go
    }
};

QTEST_GUILESS_MAIN(TestUploadEngine)
#include "test_upload_engine.moc"
