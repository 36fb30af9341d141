// The update as `make run` offers it: the demo host made by
// tools/make-demo-update, served by the demo shop, checked with the demo key
// that the demo program is built with; and the same host before a program that
// was built without a key.

#include "selfupdate/MakerFiles.h"
#include "selfupdate/UpdateSignature.h"
#include "selfupdate/ui/Update_Form.h"

#include "ProgramFolderFixture.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Clicks through whole updates against one demo host and one shop process, both set up in
// initTestCase() and shared by the rows. A row that alters the served installer must put it back,
// or the next row would start from a changed host.
class TestDemoUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    QTemporaryDir m_shopFiles;
    QProcess m_shop;
    QString m_host;
    QByteArray m_demoKey;

private Q_SLOTS:
    void initTestCase()
    {
        QFile demoKey(
            QStringLiteral(KESTRO_SOURCE_DIR "/tools/sign-update/demo-update-key.public"));
        QVERIFY(demoKey.open(QIODevice::ReadOnly));
        // The key file holds hex text; an empty result means it could not be read as a key, and
        // the rows expecting a hand-over would then fail for the wrong reason.
        m_demoKey = keyFromHex(demoKey.readAll());
        QVERIFY(!m_demoKey.isEmpty());

        QProcess make;
        make.start(QStringLiteral(KESTRO_SOURCE_DIR "/tools/make-demo-update"),
                   {m_site.path(), QStringLiteral(KESTRO_BINARY_DIR)});
        QVERIFY(make.waitForFinished(10000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

        // Port 0 leaves the choice to the system, so the real address is known only from the line
        // the shop prints.
        m_shop.start(
            QStringLiteral(KESTRO_TOOLS_DIR "/demo-shop"),
            {u"--port"_s, u"0"_s, u"--dir"_s, m_shopFiles.path(), u"--static"_s, m_site.path()});
        QVERIFY(m_shop.waitForStarted(5000));
        // Waiting for a full line keeps the port from being read while only some of its digits
        // have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(m_shop.canReadLine(), 5000);
        const auto match = QRegularExpression(u"listening on (127\\.0\\.0\\.1:\\d+)"_s)
                               .match(QString::fromLatin1(m_shop.readLine()));
        QVERIFY(match.hasMatch());
        m_host = match.captured(1);
    }

    void cleanupTestCase()
    {
        m_shop.kill();
        // The process has to be gone before m_shop is destroyed and the folders it serves are
        // removed.
        m_shop.waitForFinished(5000);
    }

    void demoUpdate_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the host's files first
        QTest::addColumn<bool>("demoKey");   // else the program has no key
        QTest::addColumn<QString>("label");  // empty: handed over
        const QString refused = u"升级文件无法验证，已删除，未进行升级！"_s;
        QTest::newRow("as made") << QString() << true << QString();
        QTest::newRow("installer changed after signing") << u"append"_s << true << refused;
        QTest::newRow("installer missing on the host")
            << u"remove"_s << true << u"下载失败，请稍后再试！"_s;
        QTest::newRow("program without a key") << QString() << false << refused;
    }
    void demoUpdate()
    {
        QFETCH(QString, change);
        QFETCH(bool, demoKey);
        QFETCH(QString, label);
        // the demo shop serves the site folder as the host's root
        const QString served = m_site.filePath(MakerFiles::hostPath(MakerFiles::Installer).mid(1));
        // The guard below restores the installer from this copy even when a failed check returns
        // early. It removes the served file first because QFile::rename() does not overwrite an
        // existing one.
        const QString kept = served + u".kept"_s;
        QVERIFY(QFile::copy(served, kept));
        auto restore = qScopeGuard([&] {
            QFile::remove(served);
            QFile::rename(kept, served);
        });
        if (change == u"append"_s) {
            QFile file(served);
            QVERIFY(file.open(QIODevice::Append));
            file.write("echo changed on the way\n");
        } else if (change == u"remove"_s) {
            QVERIFY(QFile::remove(served));
        }

        ProgramFolderFixture folder;
        QVERIFY(QDir(folder.path()).mkdir(u"update"_s));
        QFile launcher(folder.file(u"update/setup"_s));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/launcher-started\"\n");
        launcher.close();
        QVERIFY(launcher.setPermissions(launcher.permissions() | QFile::ExeOwner));

        UpdateSettings settings;
        settings.makerHost = m_host;
        // With the empty key the host's files are as made, so the refusal comes from the program's
        // side alone.
        settings.publicKey = demoKey ? m_demoKey : QByteArray();
        Update_Form form(nullptr, settings);
        QTRY_COMPARE_WITH_TIMEOUT(
            form.Label1->text(),
            u"当前版本：ZEP批量上传商品系统 v1.0\r最新版本：ZEP批量上传商品系统 v1.1\r\r请立即升级新版本！"_s,
            5000);
        // The download can be clicked only once the check has ended; a click on a disabled button
        // does nothing.
        QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
        QTest::mouseClick(form.Command1, Qt::LeftButton);

        const QString installer = folder.file(u"update/"_s + MakerFiles::Installer);
        if (label.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(folder.programEnded(), 5000);
            // The launcher is a separate process, so its mark may appear some time after the
            // program has ended.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.file(u"update/launcher-started"_s)),
                                     5000);
            QVERIFY(QFileInfo(installer).isExecutable());
        } else {
            // The final label is awaited first, since the checks for absent files below look only
            // once.
            QTRY_COMPARE_WITH_TIMEOUT(form.Label1->text(), label, 5000);
            QVERIFY(!folder.programEnded());
            QVERIFY(!QFile::exists(installer));
            QVERIFY(!QFile::exists(folder.file(u"update/launcher-started"_s)));
        }
    }
};

KESTRO_TEST_MAIN(TestDemoUpdate)
#include "test_demo_update.moc"
