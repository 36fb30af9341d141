// The upload engine and the demo shop over a slow and lossy line: a network
// namespace of the test's own, whose loopback (the only address used) is held
// to 2 Mbit/s by tc's tbf and loses 1% of its packets to an nftables rule.
// Where the kernel offers neither, the shop itself reads at 2 Mbit/s. With the
// watchdog at 3 s, a picture that takes 8 s to send must still arrive: the
// watchdog counts silence, not the attempt's age.

#include "OwnNamespace.h"
#include "UploadRig.h"
#include "store/Store.h"
#include "upload/UploadQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 LineBytesPerSecond = 2'000'000 / 8;
constexpr int WatchdogMs = 3000;
constexpr char NamespaceMark[] = "KESTRO_SLOW_LINE_NAMESPACE";
constexpr int SkipCode = 77; // CTest's SKIP_RETURN_CODE

// which line the test runs over: the shaped loopback, or the slow-reading shop
bool g_shapedLine = false;

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
         QString *error = nullptr)
{
    // ip, tc and nft live in sbin, which a root shell's PATH may leave out
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(program, {u"/usr/sbin"_s, u"/sbin"_s});
    if (path.isEmpty()) {
        if (error)
            *error = program + u" is not installed"_s;
        return false;
    }
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForStarted(5000)) {
        if (error)
            *error = program + u" is not installed"_s;
        return false;
    }
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(10'000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + u": "_s + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

// Inside the namespace: loopback up, the size of an Ethernet frame, then the
// rate and the loss. Says which line it made.
QString shapeLoopback()
{
    if (!run(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}))
        qFatal("cannot bring the namespace's loopback up");
    run(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"mtu"_s, u"1500"_s});
    QString why;
    if (qEnvironmentVariableIsSet("KESTRO_SLOW_LINE_SHOP_ONLY")) {
        why = u"asked for by KESTRO_SLOW_LINE_SHOP_ONLY"_s;
    } else if (run(u"tc"_s,
                   {u"qdisc"_s, u"add"_s, u"dev"_s, u"lo"_s, u"root"_s, u"tbf"_s, u"rate"_s,
                    u"2mbit"_s, u"burst"_s, u"10kb"_s, u"latency"_s, u"100ms"_s},
                   {}, &why)) {
        // drop on the way in, so that neither side learns of the loss but by TCP's own means
        const QByteArray rules = "table inet kestro_lossy {\n"
                                 "  chain in {\n"
                                 "    type filter hook input priority 0; policy accept;\n"
                                 "    iif lo numgen random mod 100 0 drop\n"
                                 "  }\n"
                                 "}\n";
        if (run(u"nft"_s, {u"-f"_s, u"-"_s}, rules, &why)) {
            g_shapedLine = true;
            return u"loopback held to 2 Mbit/s by tc tbf, 1% of packets dropped by nftables"_s;
        }
        run(u"tc"_s, {u"qdisc"_s, u"del"_s, u"dev"_s, u"lo"_s, u"root"_s});
    }
    return u"the shop reads at 2 Mbit/s itself, loopback unshaped ("_s + why + u")"_s;
}

QByteArray digestOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QString outcomeLine(const QList<QList<QVariant>> &decisions)
{
    QStringList parts;
    for (const auto &d : decisions)
        parts << QFileInfo(d[0].toString()).fileName() + u' ' + d[1].toString();
    return parts.join(u", "_s);
}

} // namespace

class TestSlowLine : public QObject
{
    Q_OBJECT

    // The engine with its watchdog at 3 s. Over an unshaped loopback the shop is
    // the slow line; a shop that stalls reads at the line's rate too, which keeps
    // its socket's buffers small, so that its stall reaches the engine at once.
    std::unique_ptr<UploadRig> makeRig(qint64 stallAfter = 0, int stallMs = 0)
    {
        return std::make_unique<UploadRig>(
            UploadSettings{0, 10'000, WatchdogMs}, [&](ShopOptions &options) {
                if (!g_shapedLine || stallMs > 0)
                    options.readBytesPerSecond = int(LineBytesPerSecond);
                options.readPauseAfter = stallAfter;
                options.readPauseMs = stallMs;
            });
    }

    // every queued file arrived exactly once and whole, and the queue is empty
    static void verifyArrivedOnceAndWhole(const UploadRig &rig, const QStringList &files)
    {
        QCOMPARE(rig.shop->received().size(), files.size());
        for (const QString &file : files) {
            int seen = 0;
            for (const ReceivedPicture &picture : rig.shop->received()) {
                if (picture.originalName != file)
                    continue;
                ++seen;
                QCOMPARE(picture.size, QFileInfo(file).size());
                QCOMPARE(
                    digestOf(QDir(rig.shopDir.filePath(u"pictures"_s)).filePath(picture.savedName)),
                    digestOf(file));
            }
            QVERIFY2(seen == 1, qPrintable(u"%1 arrived %2 times"_s.arg(file).arg(seen)));
        }
        QVERIFY(rig.queuedFiles().isEmpty());
    }

private Q_SLOTS:
    void fivePicturesUploadWholeThroughAStopAndContinue()
    {
        auto rig = makeRig();
        const QStringList files = rig->pictures(5, 2'000'000);
        rig->queue(files);
        QSignalSpy decided(rig->engine.get(), &UploadEngine::attemptDecided);
        QList<qint64> decidedAt;
        QElapsedTimer clock;
        clock.start();
        connect(rig->engine.get(), &UploadEngine::attemptDecided, this,
                [&] { decidedAt << clock.elapsed(); });
        rig->engine->Send_Pic();

        // a stop a second into the third picture, and a continue a moment later
        const auto twoTakenOrAFailure = [&] {
            // decided, not only taken: the shop lists a picture before its answer is back
            return decided.size() >= 2
                   || std::any_of(decided.cbegin(), decided.cend(),
                                  [](const QList<QVariant> &d) { return d[1] != u"OK!"_s; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(twoTakenOrAFailure(), 40'000);
        QCOMPARE(outcomeLine(decided), u"p1.jpg OK!, p2.jpg OK!"_s);
        QTest::qWait(1000);
        QCOMPARE(rig->shop->received().size(), 2);
        rig->engine->stopClicked();
        const qint64 stoppedAt = clock.elapsed();
        QCOMPARE(rig->report.stopCaption, u"继续>"_s);
        QTest::qWait(300);
        QCOMPARE(rig->shop->received().size(), 2); // the stopped picture was not taken
        QCOMPARE(rig->queuedFiles(), files.mid(2));
        rig->engine->stopClicked();
        qInfo().noquote() << "stopped at" << stoppedAt / 1000.0 << "s, continued at"
                          << clock.elapsed() / 1000.0 << "s";

        QTRY_VERIFY_WITH_TIMEOUT(rig->report.leaves == 1, 50'000);
        QCOMPARE(outcomeLine(decided),
                 u"p1.jpg OK!, p2.jpg OK!, p3.jpg OK!, p4.jpg OK!, p5.jpg OK!"_s);
        verifyArrivedOnceAndWhole(*rig, files);

        // the line was slow enough to matter: each whole picture took longer than the watchdog
        QStringList took;
        for (qsizetype i = 0; i < decidedAt.size(); ++i)
            took << QString::number((decidedAt[i] - (i ? decidedAt[i - 1] : 0)) / 1000.0, 'f', 1);
        qInfo().noquote() << "seconds per picture:" << took.join(u' ')
                          << "(the third includes the stop)";
        for (qsizetype i = 0; i < decidedAt.size(); ++i)
            QVERIFY(decidedAt[i] - (i ? decidedAt[i - 1] : 0) > 2 * WatchdogMs);
    }

    void shopThatStopsReadingIsEndedByTheWatchdog()
    {
        // The shop stops reading for 5 s early in the file. The file is larger
        // than what the engine's socket buffers hold, so the engine's writes stop
        // with the shop's reads and the watchdog sees the silence.
        auto rig = makeRig(256 * 1024, 5000);
        const QString file = rig->picture(u"paused.jpg"_s, 4'000'000);
        rig->queue({file});
        QSignalSpy decided(rig->engine.get(), &UploadEngine::attemptDecided);
        QElapsedTimer clock;
        clock.start();
        rig->engine->Send_Pic();

        // (a watchdog that does not see the stall lets the attempt end "OK!" after ~20 s)
        QVERIFY(decided.wait(40'000));
        const qint64 endedAt = clock.elapsed();
        QCOMPARE(outcomeLine(decided), u"paused.jpg false"_s);
        QCOMPARE(rig->shop->context().readPausesTaken(), 1);
        QVERIFY(rig->shop->received().isEmpty());
        QCOMPARE(rig->queuedFiles(), QStringList{file});
        QCOMPARE(rig->reasonOf(file), u"false"_s);
        QTRY_VERIFY_WITH_TIMEOUT(rig->report.leaves == 1, 5000);
        qInfo().noquote() << "the watchdog ended the stalled attempt after" << endedAt / 1000.0
                          << "s";

        // the next run sends it whole
        decided.clear();
        rig->engine->Send_Pic();
        QTRY_VERIFY_WITH_TIMEOUT(rig->report.leaves == 2, 60'000);
        QCOMPARE(outcomeLine(decided), u"paused.jpg OK!"_s);
        verifyArrivedOnceAndWhole(*rig, {file});
    }
};

int main(int argc, char *argv[])
{
    if (const int code =
            enterOwnNamespaces(argc, argv, NamespaceMark, {"--net"}, "slow-line test", SkipCode);
        code >= 0)
        return code;

    QCoreApplication app(argc, argv);
    const QString line = shapeLoopback();
    std::printf("slow line: %s\n", qPrintable(line));
    std::fflush(stdout);
    TestSlowLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_upload_slow_line.moc"
