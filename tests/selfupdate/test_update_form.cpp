#include "selfupdate/UpdateSignature.h"
#include "selfupdate/Update_Form.h"

#include "MakerSiteServer.h"
#include "ProgramFolderFixture.h"
#include "TestMain.h"

#include "platform/OpenUrl.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QByteArray VersionPath = "/upload/rizuvovad.inf";
const QByteArray InstallerPath = "/upload/rizuvovad.exe";
const QByteArray SignaturePath = "/upload/rizuvovad.exe.sig";
constexpr qint64 TestInstallerLimit = 100 * 1024;

QString loadText()
{
    return u"ZEP批量上传商品系统 v1.0"_s;
}

QString noticeFor(const QString &latest)
{
    return u"当前版本：ZEP批量上传商品系统 v1.0\r最新版本：ZEP批量上传商品系统 v"_s + latest
         + u"\r\r请立即升级新版本！"_s;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// An installer that leaves a mark if anything runs it; padded so its copy
// takes many chunks.
QByteArray demoInstaller()
{
    return "#!/bin/sh\ntouch \"$(dirname \"$0\")/installer-ran\"\n#" + QByteArray(5000, 'x') + '\n';
}

} // namespace

class TestUpdateForm : public QObject
{
    Q_OBJECT

    std::optional<UpdateKeyPair> m_key;

    UpdateFormSettings settingsFor(const MakerSiteServer &server) const
    {
        return {server.host(), m_key->publicKey};
    }

    // the launcher stand-in records its start and its argument count
    static void putTestLauncher(const ProgramFolderFixture &folder)
    {
        QDir(folder.path()).mkdir(u"update"_s);
        writeFile(folder.file(u"update/setup"_s),
                  "#!/bin/sh\necho $# > \"$(dirname \"$0\")/launcher-started\"\n", true);
    }

    static void waitForCheck(Update_Form &form)
    {
        QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_key = MakeUpdateKeyPair();
        QVERIFY(m_key);
    }

    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("versionFile");
        QTest::addColumn<QString>("label");
        QTest::newRow("same version") << QByteArray("1.0") << loadText();
        QTest::newRow("newer minor") << QByteArray("1.1") << noticeFor(u"1.1"_s);
        QTest::newRow("older") << QByteArray("0.9") << loadText();
        QTest::newRow("whole number") << QByteArray("2") << noticeFor(u"2"_s);
        QTest::newRow("two decimals count by value") << QByteArray("1.05") << noticeFor(u"1.05"_s);
        QTest::newRow("first line only") << QByteArray("1.0\n9.9\n") << loadText();
        QTest::newRow("first line, CRLF") << QByteArray("1.1\r\nnotes\r\n") << noticeFor(u"1.1"_s);
        QTest::newRow("first line, CR line ends") << QByteArray("1.1\r0.5\r") << noticeFor(u"1.1"_s);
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

        Update_Form form(nullptr, settingsFor(server));
        QCOMPARE(form.windowTitle(), u"程序升级"_s);
        QCOMPARE(form.Label1->text(), loadText());
        QVERIFY(!form.Command1->isEnabled()); // the check is under way
        // the folder is there before the first request is answered
        QVERIFY(QFileInfo(folder.file(u"update"_s)).isDir());

        waitForCheck(form);
        QCOMPARE(form.Label1->text(), label);
        // a QLabel breaks lines at LF only, so each CR must be shown as one
        QCOMPARE(form.Label1->QLabel::text(), QString(label).replace(u'\r', u'\n'));
        QCOMPARE(readFile(folder.file(u"update/rizuvovad.inf"_s)), versionFile);
        QCOMPARE(form.ProgressBar1->value(), 0);
        QCOMPARE(server.requested(), QStringList{QString::fromLatin1(VersionPath)});
    }

    void failedCheckWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("response"); // empty: nothing listens; "hold": never answered
        QTest::addColumn<bool>("saysFailed");     // else the label keeps its load text
        QTest::newRow("error page") << QByteArray(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n1.1 gone!") << true;
        QTest::newRow("body shorter than declared") << QByteArray(
            "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n1.1\n") << false;
        QTest::newRow("no server") << QByteArray() << false;
        QTest::newRow("host never answers") << QByteArray("hold") << false;
    }
    void failedCheckWritesNothing()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, saysFailed);
        ProgramFolderFixture folder;
        QDir(folder.path()).mkdir(u"update"_s);
        writeFile(folder.file(u"update/rizuvovad.inf"_s), "0.9\n");
        auto server = std::make_unique<MakerSiteServer>();
        const QString host = server->host();
        if (response.isEmpty())
            server.reset();
        else if (response == "hold")
            server->hold(VersionPath);
        else
            server->serveRaw(VersionPath, response);

        Update_Form form(nullptr, {host, m_key->publicKey, 500});
        waitForCheck(form);
        QCOMPARE(form.Label1->text(), saysFailed ? u"下载失败，请稍后再试！"_s : loadText());
        // what the host sent is not written over the earlier file
        QCOMPARE(readFile(folder.file(u"update/rizuvovad.inf"_s)), QByteArray("0.9\n"));
    }

    void olderLongerFileIsReplacedWhole()
    {
        ProgramFolderFixture folder;
        QDir(folder.path()).mkdir(u"update"_s);
        writeFile(folder.file(u"update/rizuvovad.inf"_s), "0.9\nan older and much longer file\n");
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QCOMPARE(readFile(folder.file(u"update/rizuvovad.inf"_s)), QByteArray("1.1\n"));
        QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files), QStringList{u"rizuvovad.inf"_s});
    }

    void bodyLength_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("maximum");
        QTest::newRow("declared length ends the copy")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n1.1 and what follows")
            << QByteArray("1.1") << 3;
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

        Update_Form form(nullptr, settingsFor(server));
        QSignalSpy values(form.ProgressBar1, &QProgressBar::valueChanged);
        waitForCheck(form);
        QCOMPARE(readFile(folder.file(u"update/rizuvovad.inf"_s)), saved);
        QCOMPARE(form.ProgressBar1->maximum(), maximum);
        QCOMPARE(form.Label1->text(), noticeFor(u"1.1"_s));
        // the bar went up to the whole body, then back to 0 for the comparison
        QVERIFY(values.size() >= 2);
        QCOMPARE(values.at(values.size() - 2).at(0).toInt(), maximum);
    }

    void oversizedFilesAreRefusedUnwritten_data()
    {
        QTest::addColumn<QByteArray>("path");     // the file over its limit
        QTest::addColumn<bool>("declared");       // else sent without a length
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("label");
        const QString failed = u"下载失败，请稍后再试！"_s;
        const QString refused = u"升级文件无法验证，已删除，未进行升级！"_s;
        const qint64 small = 64 * 1024;
        QTest::newRow("version file, declared") << VersionPath << true << small + 1 << failed;
        QTest::newRow("version file, sent") << VersionPath << false << small + 1 << failed;
        QTest::newRow("version file at its limit") << VersionPath << true << small << noticeFor(u"1.1"_s);
        QTest::newRow("installer, declared") << InstallerPath << true << TestInstallerLimit + 1 << failed;
        QTest::newRow("installer, sent") << InstallerPath << false << TestInstallerLimit + 1 << failed;
        QTest::newRow("signature, declared") << SignaturePath << true << small + 1 << refused;
        QTest::newRow("signature, sent") << SignaturePath << false << small + 1 << refused;
    }
    void oversizedFilesAreRefusedUnwritten()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, declared);
        QFETCH(qint64, size);
        QFETCH(QString, label);
        ProgramFolderFixture folder;
        putTestLauncher(folder);
        writeFile(folder.file(u"update/rizuvovad.inf"_s), "0.9\n");
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        QHash<QByteArray, QByteArray> bodies{
            {VersionPath, "1.1\n"},
            {InstallerPath, installer},
            {SignaturePath, SignUpdate(installer, u"1.1"_s, m_key->seed)}};
        bodies[path] += QByteArray(size - bodies[path].size(), '#');
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
            if (it.key() == path && !declared)
                server.serveRaw(it.key(), "HTTP/1.0 200 OK\r\n\r\n" + it.value());
            else
                server.serve(it.key(), it.value());
        }

        UpdateFormSettings settings = settingsFor(server);
        settings.installerLimit = TestInstallerLimit;
        Update_Form form(nullptr, settings);
        waitForCheck(form);
        if (path != VersionPath) {
            QTest::mouseClick(form.Command1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
        }
        QCOMPARE(form.Label1->text(), label);
        QCOMPARE(readFile(folder.file(u"update/rizuvovad.inf"_s)),
                 path == VersionPath && size > 64 * 1024 ? QByteArray("0.9\n") : bodies[VersionPath]);
        if (path != VersionPath) {
            // neither the file over its limit nor any part of it is left
            QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                     QStringList({u"rizuvovad.inf"_s, u"setup"_s}));
            QVERIFY(!folder.programEnded());
        }
        QCOMPARE(server.requested().contains(QString::fromLatin1(SignaturePath)), path == SignaturePath);
    }

    void bodyIsWrittenAsItArrives()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder);
        MakerSiteServer server;
        const QByteArray sent(300 * 1024, '#');
        server.serve(VersionPath, "1.1\n");
        // half of the installer, then nothing more
        server.serveAndHold(InstallerPath, "HTTP/1.1 200 OK\r\nContent-Length: "
                                               + QByteArray::number(2 * sent.size()) + "\r\n\r\n" + sent);

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.ProgressBar1->value(), int(sent.size()), 5000);
        QCOMPARE(form.ProgressBar1->maximum(), int(2 * sent.size()));
        // on disk, in a file of the update folder that this program holds open
        // (a save file's, which may have no name yet); the target stays
        // untouched until the body is whole
        const QDir update(folder.file(u"update"_s));
        qint64 onDisk = 0;
        for (const QString &fd : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System)) {
            const QString open = u"/proc/self/fd/"_s + fd;
            if (QFile::symLinkTarget(open).startsWith(update.canonicalPath() + u'/'))
                onDisk = qMax(onDisk, QFileInfo(open).size());
        }
        QVERIFY(!QFile::exists(folder.file(u"update/rizuvovad.exe"_s)));
        // all but what the file's own write buffer holds
        QVERIFY2(onDisk > sent.size() - 64 * 1024 && onDisk <= sent.size(), qPrintable(QString::number(onDisk)));

        form.close();
        QCOMPARE(update.entryList(QDir::Files | QDir::Hidden), QStringList({u"rizuvovad.inf"_s, u"setup"_s}));
    }

    void installerHandOver_data()
    {
        QTest::addColumn<QByteArray>("published");     // first line of the version file
        QTest::addColumn<QString>("signedAs");         // version the signature was made for
        QTest::addColumn<bool>("flipByte");
        QTest::addColumn<bool>("withSignature");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("good signature") << QByteArray("1.1") << u"1.1"_s << false << true << false << true;
        QTest::newRow("same version, good signature") << QByteArray("1.0") << u"1.0"_s << false << true << false << true;
        QTest::newRow("flipped byte") << QByteArray("1.1") << u"1.1"_s << true << true << false << false;
        QTest::newRow("missing signature") << QByteArray("1.1") << u"1.1"_s << false << false << false << false;
        QTest::newRow("older installer offered as newer") << QByteArray("1.1") << u"0.9"_s << false << true << false << false;
        QTest::newRow("older version, signed as such") << QByteArray("0.9") << u"0.9"_s << false << true << false << false;
        QTest::newRow("signed by another key") << QByteArray("1.1") << u"1.1"_s << false << true << true << false;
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
        putTestLauncher(folder);
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        const QByteArray seed = otherKey ? MakeUpdateKeyPair()->seed : m_key->seed;
        QByteArray served = installer;
        if (flipByte)
            served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x01);
        server.serve(VersionPath, published + '\n');
        server.serve(InstallerPath, served);
        if (withSignature)
            server.serve(SignaturePath, SignUpdate(installer, signedAs, seed));

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QVERIFY(!form.Command1->isEnabled());

        const QString started = folder.file(u"update/launcher-started"_s);
        const QString installerFile = folder.file(u"update/rizuvovad.exe"_s);
        if (handedOver) {
            QTRY_VERIFY_WITH_TIMEOUT(folder.programEnded(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(readFile(started), QByteArray("0\n"), 5000);
            QCOMPARE(folder.endCount(), 1);
            QCOMPARE(readFile(installerFile), installer);
            QVERIFY(QFileInfo(installerFile).isExecutable());
            QVERIFY(!QFile::exists(folder.file(u"update/installer-ran"_s)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
            QCOMPARE(form.Label1->text(), u"升级文件无法验证，已删除，未进行升级！"_s);
            QVERIFY(!folder.programEnded());
            QVERIFY(!QFile::exists(installerFile));
            QVERIFY(!QFile::exists(folder.file(u"update/rizuvovad.exe.sig"_s)));
            QVERIFY(!QFile::exists(started));
        }
        QVERIFY(server.requested().contains(QString::fromLatin1(SignaturePath)));
    }

    void withoutAKeyEveryInstallerIsRefused()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder);
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        server.serve(SignaturePath, SignUpdate(installer, u"1.1"_s, m_key->seed));

        Update_Form form(nullptr, {server.host(), QByteArray()});
        waitForCheck(form);
        QCOMPARE(form.Label1->text(), noticeFor(u"1.1"_s)); // the check itself still runs
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.Label1->text(), u"升级文件无法验证，已删除，未进行升级！"_s, 5000);
        QVERIFY(form.Command1->isEnabled());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!server.requested().contains(QString::fromLatin1(InstallerPath)));
        QVERIFY(!QFile::exists(folder.file(u"update/rizuvovad.exe"_s)));
        QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
        QVERIFY(!folder.programEnded());
    }

    void failedInstallerDownloadWritesAndStartsNothing()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder);
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n"); // no installer: the host answers 404

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
        QCOMPARE(form.Label1->text(), u"下载失败，请稍后再试！"_s);
        QVERIFY(!QFile::exists(folder.file(u"update/rizuvovad.exe"_s)));
        QVERIFY(!server.requested().contains(QString::fromLatin1(SignaturePath)));
        QVERIFY(!folder.programEnded());
        QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
    }

    void launcherThatCannotStartIsReported()
    {
        ProgramFolderFixture folder; // no launcher in the update folder
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        server.serve(SignaturePath, SignUpdate(installer, u"1.1"_s, m_key->seed));

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
        QVERIFY2(form.Label1->text().startsWith(u"无法启动升级程序："_s), qPrintable(form.Label1->text()));
        QVERIFY(!folder.programEnded());
    }

    void unwritablePlacesAreReported_data()
    {
        QTest::addColumn<QString>("inTheWay"); // a folder or file where the download must go
        QTest::addColumn<bool>("asFile");
        QTest::addColumn<QString>("labelStart");
        QTest::newRow("update folder cannot be made") << u"update"_s << true << u"无法创建升级文件夹："_s;
        QTest::newRow("target cannot be written") << u"update/rizuvovad.inf"_s << false << u"无法写入文件："_s;
    }
    void unwritablePlacesAreReported()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, asFile);
        QFETCH(QString, labelStart);
        ProgramFolderFixture folder;
        if (asFile)
            writeFile(folder.file(inTheWay), "not a folder");
        else
            QVERIFY(QDir(folder.path()).mkpath(inTheWay));
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QVERIFY2(form.Label1->text().startsWith(labelStart), qPrintable(form.Label1->text()));
        QVERIFY(form.Command2->isEnabled());
    }

    void closingDuringATransferAbandonsIt_data()
    {
        QTest::addColumn<bool>("duringSignature"); // else during the installer's copy
        QTest::newRow("installer being copied") << false;
        QTest::newRow("signature awaited") << true;
    }
    void closingDuringATransferAbandonsIt()
    {
        QFETCH(bool, duringSignature);
        ProgramFolderFixture folder;
        putTestLauncher(folder);
        MakerSiteServer server;
        const QByteArray installer = demoInstaller() + QByteArray(200 * 1024, '#');
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        if (duringSignature)
            server.hold(SignaturePath);
        else
            server.serve(SignaturePath, SignUpdate(installer, u"1.1"_s, m_key->seed));

        Update_Form form(nullptr, settingsFor(server));
        form.show();
        waitForCheck(form);
        if (!duringSignature) {
            connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&form](int value) {
                if (value > 0 && form.isVisible())
                    form.close();
            });
        }
        QSignalSpy closed(&form, &QDialog::finished);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        if (duringSignature) {
            QTRY_VERIFY_WITH_TIMEOUT(server.requested().contains(QString::fromLatin1(SignaturePath)), 5000);
            form.close();
        } else {
            QVERIFY(closed.wait(5000));
            QVERIFY(form.ProgressBar1->value() < form.ProgressBar1->maximum());
        }
        QCOMPARE(closed.size(), 1);

        // nothing further happens: no installer, no half-written file, no hand-over
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                 QStringList({u"rizuvovad.inf"_s, u"setup"_s}));
        QVERIFY(!folder.programEnded());
        QVERIFY(form.Command1->isEnabled());
    }

    void productPageOpensInTheBrowser()
    {
        ProgramFolderFixture folder;
        MakerSiteServer server;
        QStringList opened;
        Platform::setBrowserOpenerForTesting([&opened](const QString &address) {
            opened << address;
            return true;
        });
        Update_Form form(nullptr, settingsFor(server));
        QTest::mouseClick(form.Command3, Qt::LeftButton);
        Platform::setBrowserOpenerForTesting({});
        QCOMPARE(opened, QStringList{u"http://"_s + server.host() + u"/ZEP_Upload.asp"_s});
    }
};

KESTRO_TEST_MAIN(TestUpdateForm)
#include "test_update_form.moc"
