/*
 * Drives the launcher window with real clicks and checks when it starts the installer, when it
 * refuses, and when it ends the program. The installer is a small shell script that leaves a
 * record beside itself, so a start is seen as a file in a temporary folder. Ending the program is
 * replaced by a counter, which lets the test process live on. Tests that press continue first take
 * the installer's identity, as the main program would, and hand it to the window.
 */
#include "launcher/LauncherWindow.h"

#include "ScriptedMessages.h"
#include "TestMain.h"

#include "platform/EndProgram.h"
#include "platform/ProgramFolder.h"
#include "selfupdate/MakerFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// an installer stand-in that records its start and its argument count in its own folder
void putInstaller(const QString &folder)
{
    QFile file(QDir(folder).filePath(MakerFiles::Installer));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The record goes to the folder of the script's own path, not to the working directory, so it
    // tells which copy ran.
    file.write("#!/bin/sh\necho $# > \"$(dirname \"$0\")/installer-started\"\n");
    // Closing writes the script out, so an identity taken afterwards describes the complete file.
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

bool installerStarted(const QString &folder)
{
    return QFile::exists(QDir(folder).filePath(u"installer-started"_s));
}

// what the main program hands the launcher: the installer as it lies now
QString identityOf(const QString &folder)
{
    QFile file(QDir(folder).filePath(MakerFiles::Installer));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Platform::identityOf(file.handle()).toArgument();
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

    int m_ends = 0;

private Q_SLOTS:
    // Runs before every test and every data row, so each counts its ends from zero.
    void init()
    {
        m_ends = 0;
        Platform::setEndProgramHandler([this] { ++m_ends; });
    }
    // The handler captures this object, so it is taken away again after each test.
    void cleanup() { Platform::setEndProgramHandler({}); }

    void showsItsTexts()
    {
        Launcher::Form1 window(u"/nowhere"_s);
        QCOMPARE(window.windowTitle(), u"ZEP软件升级"_s);
        QCOMPARE(window.Label1->text(),
                 u"先将主程序退出然后按\u201C继续\u201D\uFF0C否则会升级失败\uFF01"_s);
        QCOMPARE(window.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(window.Command1->text(), u"继续"_s);
        QCOMPARE(window.Command2->text(), u"取消"_s);
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
    }

    void continueStartsTheInstallerBesideIt()
    {
        QTemporaryDir update, elsewhere;
        putInstaller(update.path());
        // a program of the same name in the working directory must not run instead
        putInstaller(elsewhere.path());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));

        Launcher::Form1 window(update.path(), identityOf(update.path()));
        QTest::mouseClick(window.Command1, Qt::LeftButton);
        // Restored before the checks, because a failing check returns at once and would leave
        // later tests in a folder that is about to be deleted.
        QDir::setCurrent(previous);

        QCOMPARE(m_ends, 1);
        // The installer runs as its own process, so its record may appear only some time after the
        // click.
        QTRY_VERIFY_WITH_TIMEOUT(installerStarted(update.path()), 5000);
        QFile record(QDir(update.path()).filePath(u"installer-started"_s));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll(), QByteArray("0\n")); // no arguments
        QVERIFY(!installerStarted(elsewhere.path()));
    }

    void leavingStartsNothing_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("取消") << false;
        QTest::newRow("close box") << true;
    }
    void leavingStartsNothing()
    {
        QFETCH(bool, byCloseBox);
        QTemporaryDir update;
        putInstaller(update.path());
        Launcher::Form1 window(update.path());
        window.show();
        if (byCloseBox)
            window.close();
        else
            QTest::mouseClick(window.Command2, Qt::LeftButton);
        // Both ways out must end the program exactly once, neither skipping it nor counting it
        // twice.
        QCOMPARE(m_ends, 1);
        QVERIFY(QFile::exists(QDir(update.path()).filePath(MakerFiles::Installer)));
        QVERIFY(!installerStarted(update.path()));
    }

    void installerThatCannotStartIsReportedAndTheWindowStays()
    {
        QTemporaryDir update;
        putInstaller(update.path());
        // Taken while the script is still executable; the change of rights below must then fail at
        // the start, not at the identity check, which has another message.
        const QString handed = identityOf(update.path());
        // still the file that was checked, but no longer a program
        QFile::setPermissions(QDir(update.path()).filePath(MakerFiles::Installer),
                              QFile::ReadOwner | QFile::WriteOwner);
        ScriptedMessages messages;
        Launcher::Form1 window(update.path(), handed);
        QTest::mouseClick(window.Command1, Qt::LeftButton);
        QCOMPARE(m_ends, 0);
        QCOMPARE(messages.shown().size(), 1);
        QVERIFY(messages.shown().at(0).text.startsWith(u"无法启动升级文件："_s));
        QCOMPARE(messages.shown().at(0).title, u"ZEP软件升级"_s);
    }

    // Only the installer the main program checked runs: one put in its place
    // since, one changed, or one that others could change, is not run.
    void onlyTheCheckedInstallerRuns_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("swapped for another of the same size") << u"swapped"_s;
        QTest::newRow("grown") << u"grown"_s;
        QTest::newRow("writable by others") << u"writable"_s;
        QTest::newRow("replaced by a link to it") << u"link"_s;
        QTest::newRow("update folder writable by others") << u"folder"_s;
        QTest::newRow("started by hand, nothing handed") << u"by hand"_s;
        QTest::newRow("handed something else") << u"garbled"_s;
    }
    void onlyTheCheckedInstallerRuns()
    {
        QFETCH(QString, change);
        QTemporaryDir update, elsewhere;
        putInstaller(update.path());
        // Taken before the change, so each file case below hands over the identity of the
        // installer as it was.
        QString handed = identityOf(update.path());
        const QString installer = QDir(update.path()).filePath(MakerFiles::Installer);
        const QFile::Permissions rights = QFile::permissions(installer);
        if (change == u"swapped"_s) {
            putInstaller(elsewhere.path());
            // QFile::rename() does not overwrite, so the old installer has to go first. The new
            // one has the same bytes and length, and only being another file sets it apart.
            QVERIFY(QFile::remove(installer));
            QVERIFY(
                QFile::rename(QDir(elsewhere.path()).filePath(MakerFiles::Installer), installer));
        } else if (change == u"grown"_s) {
            QFile file(installer);
            QVERIFY(file.open(QIODevice::Append));
            file.write("# and a line more\n");
        } else if (change == u"writable"_s) {
            QFile::setPermissions(installer, rights | QFile::WriteOther);
        } else if (change == u"link"_s) {
            // The link leads to the very file whose identity was handed over, yet it must be
            // refused for being a link.
            const QString moved = QDir(elsewhere.path()).filePath(u"moved"_s);
            QVERIFY(QFile::rename(installer, moved));
            QVERIFY(QFile::link(moved, installer));
        } else if (change == u"folder"_s) {
            // The installer itself stays untouched here; whoever may write to the folder could
            // replace it.
            QFile::setPermissions(update.path(),
                                  QFile::permissions(update.path()) | QFile::WriteOther);
        } else if (change == u"by hand"_s) {
            handed.clear();
        } else {
            // Takes every change not named above, here "garbled": a text that is not the
            // installer's identity.
            handed = u"1:2"_s;
        }
        ScriptedMessages messages;
        Launcher::Form1 window(update.path(), handed);
        QTest::mouseClick(window.Command1, Qt::LeftButton);
        // Gives the folder back to its owner alone before the checks, which return early when they
        // fail.
        QFile::setPermissions(update.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(m_ends, 0);
        QCOMPARE(messages.shown().size(), 1);
        // All seven cases share one message, ending in the full path of the installer.
        QCOMPARE(messages.shown().at(0).text,
                 u"升级文件未经验证或已被更改，未进行升级："_s + installer);
        // Gives an installer started by mistake time to leave its record; without the wait the
        // checks below could pass too early.
        QTest::qWait(300);
        QVERIFY(!installerStarted(update.path()));
        // Looked at as well because the swapped and linked cases use this folder.
        QVERIFY(!installerStarted(elsewhere.path()));
    }
};

KESTRO_TEST_MAIN(TestLauncher)
#include "test_launcher.moc"
