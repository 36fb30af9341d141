// The update flow without a window: the version check, the installer and its
// signature, the signature policy and the hand-over, against a maker host on
// loopback, shown through a recording report.

#include "selfupdate/UpdateSession.h"
#include "selfupdate/UpdateSignature.h"

#include "MakerSiteServer.h"
#include "ProgramFolderFixture.h"
#include "RecordingReport.h"
#include "UpdateTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace UpdateTest;

namespace {

// Well above demoInstaller()'s size of a little over 5000 bytes, yet low enough that a body one
// byte over it, 102401 bytes, is quick to send on loopback.
constexpr qint64 TestInstallerLimit = 100 * 1024;

// The session of one opening of the window, with what it reported.
struct Opened
{
    // Declared before the session, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the report outlives the session.
    RecordingReport report;
    UpdateSession session;

    // start() runs inside the constructor, so a test finds the session's first reports already
    // recorded when it gets the object.
    explicit Opened(UpdateSettings settings) : session(report, std::move(settings))
    {
        session.start();
    }
};

// RecordingReport starts with downloadEnabled true, so this wait means something only because
// start() has switched it off by then, as versionCheck() asserts. It ends with the check, whether
// that succeeded or failed.
void waitForCheck(const Opened &opened)
{
    QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
}

// Gives queued events and late signals a chance to run before a test asserts that nothing more
// happened. It does not sleep, so it is no substitute for a timed wait on something expected.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Drives the session the way the window would: Opened starts the version check, waitForCheck()
// waits for its end, download() fetches the installer and then its signature, and abandon() stands
// for closing. The outcome is read from three places: the recorded reports, the files in the
// update folder and the paths the server was asked for. Only the key pair is shared between tests.
class TestUpdateSession : public QObject
{
    Q_OBJECT

    std::optional<UpdateKeyPair> m_key;

    UpdateSettings settingsFor(const MakerSiteServer &server) const
    {
        return {server.host(), m_key->publicKey};
    }

    // version 1.1 published on the host: its installer and a good signature
    void publishSignedUpdate(MakerSiteServer &server) const
    {
        // The signature is made over the installer together with the bare version "1.1"; the line
        // end in the version file is not part of what is signed.
        const QByteArray installer = demoInstaller();
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        server.serve(SignaturePath, signUpdate(installer, u"1.1"_s, m_key->seed));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_key = makeUpdateKeyPair();
        QVERIFY(m_key);
    }

    // The program itself is version 1.0, so a row expects the notice only when the first line
    // reads as a number above 1.0.
    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("versionFile");
        QTest::addColumn<QString>("label");
        QTest::newRow("same version") << QByteArray("1.0") << loadText();
        QTest::newRow("newer minor") << QByteArray("1.1") << noticeFor(u"1.1"_s);
        QTest::newRow("older") << QByteArray("0.9") << loadText();
        QTest::newRow("whole number") << QByteArray("2") << noticeFor(u"2"_s);
        // 1.05 is above 1.0 as a number, and the notice repeats the published text with its zero.
        QTest::newRow("two decimals count by value") << QByteArray("1.05") << noticeFor(u"1.05"_s);
        // Were the second line read as well, 9.9 would bring up the notice.
        QTest::newRow("first line only") << QByteArray("1.0\n9.9\n") << loadText();
        QTest::newRow("first line, CRLF") << QByteArray("1.1\r\nnotes\r\n") << noticeFor(u"1.1"_s);
        QTest::newRow("first line, CR line ends")
            << QByteArray("1.1\r0.5\r") << noticeFor(u"1.1"_s);
        // If a tab ended the line, 1.1 would be found and announced; instead the whole "1.1\tbeta"
        // is taken, which is no number.
        QTest::newRow("a tab ends no line") << QByteArray("1.1\tbeta\n") << loadText();
        QTest::newRow("empty file") << QByteArray() << loadText();
        QTest::newRow("not a number") << QByteArray("abc") << loadText();
    }
    void versionCheck()
    {
        QFETCH(QByteArray, versionFile);
        QFETCH(QString, label);
        ProgramFolderFixture folder;
        MakerSiteServer server;
        server.serve(VersionPath, versionFile);

        Opened opened(settingsFor(server));
        // Nothing has run the event loop since the session started, so these lines see the state
        // before an answer could be handled.
        QCOMPARE(opened.report.text, loadText());
        QVERIFY(!opened.report.downloadEnabled); // the check is under way
        // the folder is there before the first request is answered
        QVERIFY(QFileInfo(folder.file(u"update"_s)).isDir());

        waitForCheck(opened);
        QCOMPARE(opened.report.text, label);
        // The file is kept byte for byte, including the lines the comparison ignores.
        QCOMPARE(readFile(folder.file(updateFile(MakerFiles::VersionFile))), versionFile);
        QCOMPARE(opened.report.value, 0);
        // Comparing the whole list also shows that the check asks once and does not fetch the
        // installer on its own.
        QCOMPARE(server.requested(), QStringList{QString::fromLatin1(VersionPath)});
    }

    void failedCheckWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("response"); // empty: nothing listens; "hold": never answered
        QTest::addColumn<bool>("saysFailed");     // else the label keeps its load text
        // The error page starts with "1.1" on purpose: taken for a version file, it would bring up
        // the notice.
        QTest::newRow("error page")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n1.1 gone!") << true;
        // no error to Qt and no body: only the status tells it is no file
        QTest::newRow("an answer that is no file, without a body")
            << QByteArray("HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\n\r\n") << true;
        // Four of the 30 declared bytes arrive before the connection closes, and they too would
        // read as version 1.1.
        QTest::newRow("body shorter than declared")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n1.1\n") << false;
        QTest::newRow("no server") << QByteArray() << false;
        QTest::newRow("host never answers") << QByteArray("hold") << false;
        // the engine's own transfer timeout waits for good on this one
        QTest::newRow("redirect to a broken chunked body") << QByteArray("redirect") << false;
    }
    void failedCheckWritesNothing()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, saysFailed);
        ProgramFolderFixture folder;
        QDir(folder.path()).mkdir(u"update"_s);
        writeFile(folder.file(updateFile(MakerFiles::VersionFile)), "0.9\n");
        // The server lives on the heap so that it can be destroyed before the session starts. Its
        // address is read first, which leaves a port where nothing listens any more.
        auto server = std::make_unique<MakerSiteServer>();
        const QString host = server->host();
        if (response.isEmpty())
            server.reset();
        else if (response == "hold")
            server->hold(VersionPath);
        else if (response == "redirect") {
            server->serveRaw(VersionPath, "HTTP/1.1 302 Found\r\nLocation: /next\r\n"
                                          "Connection: close\r\n\r\n");
            // The body is announced as chunked but does not begin with a chunk size in hex, so it
            // cannot be decoded.
            server->serveRaw("/next", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                      "Connection: close\r\n\r\ninstaller bo");
        } else
            server->serveRaw(VersionPath, response);

        // A held request gets no answer and no close from the server, so waitForCheck() can
        // succeed there only if the session ends the check itself.
        Opened opened({host, m_key->publicKey, 500});
        waitForCheck(opened);
        QCOMPARE(opened.report.text, saysFailed ? u"下载失败，请稍后再试！"_s : loadText());
        // what the host sent is not written over the earlier file
        QCOMPARE(readFile(folder.file(updateFile(MakerFiles::VersionFile))), QByteArray("0.9\n"));
    }

    // Writing over the old file without cutting it would leave "1.1\nan older and much longer
    // file\n": the first line would be right and the rest stale.
    void olderLongerFileIsReplacedWhole()
    {
        ProgramFolderFixture folder;
        QDir(folder.path()).mkdir(u"update"_s);
        writeFile(folder.file(updateFile(MakerFiles::VersionFile)),
                  "0.9\nan older and much longer file\n");
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        QCOMPARE(readFile(folder.file(updateFile(MakerFiles::VersionFile))), QByteArray("1.1\n"));
        // The folder listing shows that no second file, such as a temporary one, is left beside
        // the target.
        QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                 QStringList{MakerFiles::VersionFile});
    }

    void bodyLength_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("maximum");
        // Only the three declared bytes belong to the body, so " and what follows" must reach
        // neither the file nor the version comparison.
        QTest::newRow("declared length ends the copy")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n1.1 and what follows")
            << QByteArray("1.1") << 3;
        // The end of the connection ends this body. The bar's maximum can only come from what
        // arrived: 4 bytes of "1.1\n" and 3000 of padding make 3004.
        QTest::newRow("no length: copied to the end, bar at the body's length")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n1.1\n") + QByteArray(3000, '#')
            << QByteArray("1.1\n") + QByteArray(3000, '#') << 3004;
    }
    void bodyLength()
    {
        QFETCH(QByteArray, response);
        QFETCH(QByteArray, saved);
        QFETCH(int, maximum);
        ProgramFolderFixture folder;
        MakerSiteServer server;
        server.serveRaw(VersionPath, response);

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        QCOMPARE(readFile(folder.file(updateFile(MakerFiles::VersionFile))), saved);
        QCOMPARE(opened.report.maximum, maximum);
        QCOMPARE(opened.report.text, noticeFor(u"1.1"_s));
        // the bar went up to the whole body, then back to 0 for the comparison
        const QList<int> &values = opened.report.values;
        // For the three-byte row the recorded values must end in 3, 0. The size is checked first
        // because at() needs both entries to exist.
        QVERIFY(values.size() >= 2);
        QCOMPARE(values.at(values.size() - 2), maximum);
        QCOMPARE(values.last(), 0);
    }

    void oversizedFilesAreRefusedUnwritten_data()
    {
        QTest::addColumn<QByteArray>("path"); // the file over its limit
        QTest::addColumn<bool>("declared");   // else sent without a length
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("label");
        const QString failed = u"下载失败，请稍后再试！"_s;
        // 65536 bytes, the limit for the version file and for the signature. The rows use 65537
        // for a refusal and exactly 65536 for the largest accepted version file.
        const qint64 small = 64 * 1024;
        QTest::newRow("version file, declared") << VersionPath << true << small + 1 << failed;
        QTest::newRow("version file, sent") << VersionPath << false << small + 1 << failed;
        QTest::newRow("version file at its limit")
            << VersionPath << true << small << noticeFor(u"1.1"_s);
        QTest::newRow("installer, declared")
            << InstallerPath << true << TestInstallerLimit + 1 << failed;
        QTest::newRow("installer, sent")
            << InstallerPath << false << TestInstallerLimit + 1 << failed;
        // An oversized signature leaves an installer that cannot be verified, so the label is the
        // refusal and not the failed download of the other rows.
        QTest::newRow("signature, declared") << SignaturePath << true << small + 1 << refusedText();
        QTest::newRow("signature, sent") << SignaturePath << false << small + 1 << refusedText();
    }
    void oversizedFilesAreRefusedUnwritten()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, declared);
        QFETCH(qint64, size);
        QFETCH(QString, label);
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        // An earlier version file makes a refused one visible: "0.9\n" must survive if the new
        // body is not written.
        writeFile(folder.file(updateFile(MakerFiles::VersionFile)), "0.9\n");
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        QHash<QByteArray, QByteArray> bodies{
            {VersionPath, "1.1\n"},
            {InstallerPath, installer},
            {SignaturePath, signUpdate(installer, u"1.1"_s, m_key->seed)}};
        // Pads the chosen body to exactly the wanted size. For the version file that is "1.1\n"
        // and 65533 times '#' to reach 65537, so its first line stays valid and only the length
        // can be the reason for refusal.
        bodies[path] += QByteArray(size - bodies[path].size(), '#');
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
            // The raw answer carries no Content-Length, so the session can notice the excess only
            // by counting what arrives.
            if (it.key() == path && !declared)
                server.serveRaw(it.key(), "HTTP/1.0 200 OK\r\n\r\n" + it.value());
            else
                server.serve(it.key(), it.value());
        }

        UpdateSettings settings = settingsFor(server);
        settings.installerLimit = TestInstallerLimit;
        Opened opened(settings);
        waitForCheck(opened);
        // The rows for the version file are decided by the check alone; the others need the
        // download that follows it.
        if (path != VersionPath) {
            opened.session.download();
            // The button must be off right away. Otherwise the wait on the next line would be
            // satisfied before the transfer had begun.
            QVERIFY(!opened.report.downloadEnabled);
            QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
        }
        QCOMPARE(opened.report.text, label);
        // A version file over the limit leaves the old content, while one of exactly 65536 bytes
        // is saved, as it is in the rows about the other two files.
        QCOMPARE(readFile(folder.file(updateFile(MakerFiles::VersionFile))),
                 path == VersionPath && size > 64 * 1024 ? QByteArray("0.9\n")
                                                         : bodies[VersionPath]);
        if (path != VersionPath) {
            // neither the file over its limit nor any part of it is left
            QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                     QStringList({MakerFiles::VersionFile, u"setup"_s}));
            QCOMPARE(opened.report.handOvers, 0);
        }
        // The signature is requested only after the installer has been accepted, so an oversized
        // installer stops the flow before that request.
        QCOMPARE(server.requested().contains(QString::fromLatin1(SignaturePath)),
                 path == SignaturePath);
    }

    void bodyIsWrittenAsItArrives()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        // 307200 bytes are sent under a declared length of 614400, so the transfer stays half done
        // for as long as the connection is held open.
        const QByteArray sent(300 * 1024, '#');
        server.serve(VersionPath, "1.1\n");
        // half of the installer, then nothing more
        server.serveAndHold(InstallerPath, "HTTP/1.1 200 OK\r\nContent-Length: "
                                               + QByteArray::number(2 * sent.size()) + "\r\n\r\n"
                                               + sent);

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        opened.session.download();
        // The bar counts bytes: at 307200 all that was sent has been reported, and the file can be
        // examined while the transfer is still open.
        QTRY_COMPARE_WITH_TIMEOUT(opened.report.value, int(sent.size()), 5000);
        QCOMPARE(opened.report.maximum, int(2 * sent.size()));
        // a second "下载更新" while the installer arrives starts nothing
        opened.session.download();
        settle();
        QCOMPARE(server.requested().count(QString::fromLatin1(InstallerPath)), 1);
        // on disk, in a file of the update folder that this program holds open
        // (a save file's, which may have no name yet); the target stays
        // untouched until the body is whole
        const QDir update(folder.file(u"update"_s));
        // Holds the largest size among the open files of the update folder. For 307200 bytes sent
        // it must lie above 241664, which a body kept in memory until its end would not reach.
        qint64 onDisk = 0;
        // QDir::System is needed to list links whose target does not exist, which is how an open
        // file without a name appears here.
        for (const QString &fd : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System)) {
            const QString open = u"/proc/self/fd/"_s + fd;
            // The size is asked through the link itself, which reaches the open file even when no
            // name leads to it.
            if (QFile::symLinkTarget(open).startsWith(update.canonicalPath() + u'/'))
                onDisk = qMax(onDisk, QFileInfo(open).size());
        }
        QVERIFY(!QFile::exists(folder.file(updateFile(MakerFiles::Installer))));
        // all but what the file's own write buffer holds
        QVERIFY2(onDisk > sent.size() - 64 * 1024 && onDisk <= sent.size(),
                 qPrintable(QString::number(onDisk)));

        opened.session.abandon();
        // Hidden files are listed as well, so a temporary file with a leading dot would be noticed
        // after abandoning.
        QCOMPARE(update.entryList(QDir::Files | QDir::Hidden),
                 QStringList({MakerFiles::VersionFile, u"setup"_s}));
    }

    void installerHandOver_data()
    {
        QTest::addColumn<QByteArray>("published"); // first line of the version file
        QTest::addColumn<QString>("signedAs");     // version the signature was made for
        QTest::addColumn<bool>("flipByte");
        QTest::addColumn<bool>("withSignature");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("good signature")
            << QByteArray("1.1") << u"1.1"_s << false << true << false << true;
        // A version equal to the program's own brings no notice, but its installer may still be
        // downloaded and handed over.
        QTest::newRow("same version, good signature")
            << QByteArray("1.0") << u"1.0"_s << false << true << false << true;
        QTest::newRow("flipped byte")
            << QByteArray("1.1") << u"1.1"_s << true << true << false << false;
        QTest::newRow("missing signature")
            << QByteArray("1.1") << u"1.1"_s << false << false << false << false;
        // The installer and its signature fit each other, but the signature was made for 0.9 while
        // the host announces 1.1. The version is part of what is verified, so the pair is refused.
        QTest::newRow("older installer offered as newer")
            << QByteArray("1.1") << u"0.9"_s << false << true << false << false;
        // Here the signature matches the announced version, and the refusal rests on 0.9 being
        // below the program's 1.0.
        QTest::newRow("older version, signed as such")
            << QByteArray("0.9") << u"0.9"_s << false << true << false << false;
        QTest::newRow("signed by another key")
            << QByteArray("1.1") << u"1.1"_s << false << true << true << false;
    }
    void installerHandOver()
    {
        QFETCH(QByteArray, published);
        QFETCH(QString, signedAs);
        QFETCH(bool, flipByte);
        QFETCH(bool, withSignature);
        QFETCH(bool, otherKey);
        QFETCH(bool, handedOver);

        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        // The other key is a fresh pair whose public half is never given to the session, so the
        // signature is well formed but does not match.
        const QByteArray seed = otherKey ? makeUpdateKeyPair()->seed : m_key->seed;
        QByteArray served = installer;
        // Flips the lowest bit of the middle byte, which lies in the padding: 'x' becomes 'y'. The
        // length stays the same, and the signature below is still made over the unchanged
        // installer.
        if (flipByte)
            served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x01);
        server.serve(VersionPath, published + '\n');
        server.serve(InstallerPath, served);
        // With nothing stored for the path, the server answers the signature request with its 404.
        if (withSignature)
            server.serve(SignaturePath, signUpdate(installer, signedAs, seed));

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        opened.session.download();
        QVERIFY(!opened.report.downloadEnabled);

        const QString started = folder.file(u"update/launcher-started"_s);
        const QString installerFile = folder.file(updateFile(MakerFiles::Installer));
        if (handedOver) {
            QTRY_COMPARE_WITH_TIMEOUT(opened.report.handOvers, 1, 5000);
            // The hand-over is reported by the session, but the record is written by the
            // launcher's own process, so it needs its own wait.
            QTRY_VERIFY_WITH_TIMEOUT(handedTheInstaller(folder.path()), 5000);
            QCOMPARE(readFile(installerFile), installer);
            QVERIFY(QFileInfo(installerFile).isExecutable());
            // The installer makes this mark when it is run, so its absence shows that the session
            // only passed it on.
            QVERIFY(!QFile::exists(folder.file(u"update/installer-ran"_s)));
            // the hand-over is the last thing reported
            const int calls = opened.report.calls;
            settle();
            QCOMPARE(opened.report.calls, calls);
            QCOMPARE(opened.report.handOvers, 1);
        } else {
            // The button comes back on when the refusal is complete, so the label and the deleted
            // files can then be checked without further waiting.
            QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
            QCOMPARE(opened.report.text, refusedText());
            QCOMPARE(opened.report.handOvers, 0);
            QVERIFY(!QFile::exists(installerFile));
            QVERIFY(!QFile::exists(folder.file(updateFile(MakerFiles::Signature))));
            QVERIFY(!QFile::exists(started));
        }
        // Holds for the refused rows too: even an older published version is turned down only
        // after its signature was requested.
        QVERIFY(server.requested().contains(QString::fromLatin1(SignaturePath)));
    }

    void withoutAKeyEveryInstallerIsRefused()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        // The host offers a complete and correctly signed update, so the empty key is the only
        // thing that can cause the refusal.
        publishSignedUpdate(server);

        Opened opened({server.host(), QByteArray()});
        waitForCheck(opened);
        QCOMPARE(opened.report.text, noticeFor(u"1.1"_s)); // the check itself still runs
        opened.session.download();
        QTRY_COMPARE_WITH_TIMEOUT(opened.report.text, refusedText(), 5000);
        QVERIFY(opened.report.downloadEnabled);
        settle();
        // Without a key no installer could pass, so the refusal comes before anything is fetched.
        QVERIFY(!server.requested().contains(QString::fromLatin1(InstallerPath)));
        QVERIFY(!QFile::exists(folder.file(updateFile(MakerFiles::Installer))));
        QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
        QCOMPARE(opened.report.handOvers, 0);
    }

    void failedInstallerDownloadWritesAndStartsNothing()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n"); // no installer: the host answers 404

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        opened.session.download();
        QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
        // A failed transfer has its own text, distinct from the refusal of an installer that
        // arrived but could not be verified.
        QCOMPARE(opened.report.text, u"下载失败，请稍后再试！"_s);
        QVERIFY(!QFile::exists(folder.file(updateFile(MakerFiles::Installer))));
        QVERIFY(!server.requested().contains(QString::fromLatin1(SignaturePath)));
        QCOMPARE(opened.report.handOvers, 0);
        QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
    }

    void launcherThatCannotStartIsReported()
    {
        ProgramFolderFixture folder; // no launcher in the update folder
        MakerSiteServer server;
        // The signature is good, so the flow gets as far as starting the launcher, and only the
        // missing file can fail it.
        publishSignedUpdate(server);

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        opened.session.download();
        QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
        // Only the start of the text is compared, because what follows it is not fixed by this
        // test.
        QVERIFY2(opened.report.text.startsWith(u"无法启动升级程序："_s),
                 qPrintable(opened.report.text));
        QCOMPARE(opened.report.handOvers, 0);
    }

    // Before the hand-over, as at the start: nothing is run from a place that
    // others could change, and the installer is deleted.
    void handOverOnlyFromPlacesOthersCannotChange_data()
    {
        QTest::addColumn<QString>("loosened"); // what is made writable by all
        QTest::addColumn<QString>("label");
        QTest::newRow("update folder")
            << u"update"_s << u"升级文件夹可被其他用户修改，未进行升级："_s;
        QTest::newRow("launcher") << u"update/setup"_s
                                  << u"升级程序可被其他用户修改，未进行升级："_s;
        // The empty string stands for the program folder itself, which the test resolves when it
        // picks the place.
        QTest::newRow("program folder")
            << QString() << u"程序文件夹可被其他用户修改，未进行升级："_s;
    }
    void handOverOnlyFromPlacesOthersCannotChange()
    {
        QFETCH(QString, loosened);
        QFETCH(QString, label);
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        // The update is in order, so the loosened permissions are the only reason left to refuse
        // it.
        publishSignedUpdate(server);
        const QString place = loosened.isEmpty() ? folder.path() : folder.file(loosened);
        // Write access for group and others is added to the existing permissions. The guard below
        // takes it away on any return and, being declared after the folder fixture, runs before
        // the fixture is destroyed.
        QFile::setPermissions(place,
                              QFile::permissions(place) | QFile::WriteGroup | QFile::WriteOther);
        auto restore = qScopeGuard([&place] {
            QFile::setPermissions(place, QFile::permissions(place)
                                             & ~(QFile::WriteGroup | QFile::WriteOther));
        });

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        opened.session.download();
        QTRY_VERIFY_WITH_TIMEOUT(opened.report.downloadEnabled, 5000);
        // The text must name the very place that was loosened, so a check that stops at the wrong
        // folder fails here.
        QCOMPARE(opened.report.text, label + QDir::toNativeSeparators(place));
        QCOMPARE(opened.report.handOvers, 0);
        QVERIFY(!QFile::exists(folder.file(updateFile(MakerFiles::Installer))));
        QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
    }

    void unwritablePlacesAreReported_data()
    {
        QTest::addColumn<QString>("inTheWay"); // a folder or file where the download must go
        QTest::addColumn<bool>("asFile");
        QTest::addColumn<QString>("labelStart");
        // A plain file named "update" occupies the name, so the folder cannot be created.
        QTest::newRow("update folder cannot be made")
            << u"update"_s << true << u"无法创建升级文件夹："_s;
        // A folder sits where the version file belongs, so the update folder is fine but the save
        // fails.
        QTest::newRow("target cannot be written")
            << updateFile(MakerFiles::VersionFile) << false << u"无法写入文件："_s;
    }
    void unwritablePlacesAreReported()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, asFile);
        QFETCH(QString, labelStart);
        ProgramFolderFixture folder;
        // The file goes straight into the program folder, while mkpath() also creates the update
        // folder around the obstacle.
        if (asFile)
            writeFile(folder.file(inTheWay), "not a folder");
        else
            QVERIFY(QDir(folder.path()).mkpath(inTheWay));
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        QVERIFY2(opened.report.text.startsWith(labelStart), qPrintable(opened.report.text));
    }

    void abandoningDuringATransfer_data()
    {
        QTest::addColumn<bool>("duringSignature"); // else during the installer's copy
        QTest::newRow("installer being copied") << false;
        QTest::newRow("signature awaited") << true;
    }
    void abandoningDuringATransfer()
    {
        QFETCH(bool, duringSignature);
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        // About 200 KB of padding makes the copy long enough that the first bar value above 0 is
        // still below the maximum.
        const QByteArray installer = demoInstaller() + QByteArray(200 * 1024, '#');
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        if (duringSignature)
            server.hold(SignaturePath);
        else
            server.serve(SignaturePath, signUpdate(installer, u"1.1"_s, m_key->seed));

        Opened opened(settingsFor(server));
        waitForCheck(opened);
        int abandoned = 0;
        // The callback runs inside the session's own call to setProgressValue(), so abandon() ends
        // the transfer while the code reporting it is still on the stack. The session must not go
        // on copying when that call returns.
        if (!duringSignature) {
            // from within the bar's report, as the window's closing can come
            opened.report.onValue = [&](int value) {
                // A value of 0 is only the bar being reset. The counter goes up before abandon()
                // is called, so a bar value reported from within abandon() cannot call it a second
                // time.
                if (value > 0 && abandoned == 0) {
                    ++abandoned;
                    opened.session.abandon();
                }
            };
        }
        opened.session.download();
        if (duringSignature) {
            // A request for the signature means the installer has arrived, so abandoning now must
            // also remove a complete file.
            QTRY_VERIFY_WITH_TIMEOUT(
                server.requested().contains(QString::fromLatin1(SignaturePath)), 5000);
            opened.session.abandon();
            ++abandoned;
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(abandoned, 1, 5000);
            // A bar below its maximum proves that the copy was cut short and had not simply
            // finished.
            QVERIFY(opened.report.value < opened.report.maximum);
        }
        // Checked without waiting: abandon() has to enable the button before it returns.
        QVERIFY(opened.report.downloadEnabled);

        // nothing further happens: no report, no installer, no half-written
        // file, no hand-over
        const int calls = opened.report.calls;
        settle();
        QCOMPARE(opened.report.calls, calls);
        // The same list holds for both rows, whether the installer was half copied or already
        // complete.
        QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                 QStringList({MakerFiles::VersionFile, u"setup"_s}));
        QCOMPARE(opened.report.handOvers, 0);
    }
};

// The session reports through an interface and needs no widgets, so a QCoreApplication suffices
// and the tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateSession)
#include "test_update_session.moc"
