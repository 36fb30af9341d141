#include "launcher/LauncherWindow.h"

#include "ScriptedMessages.h"
#include "TestMain.h"

#include "platform/EndProgram.h"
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
    file.write("#!/bin/sh\necho $# > \"$(dirname \"$0\")/installer-started\"\n");
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

bool installerStarted(const QString &folder)
{
    return QFile::exists(QDir(folder).filePath(u"installer-started"_s));
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

    int m_ends = 0;

private Q_SLOTS:
    void init()
    {
        m_ends = 0;
        Platform::setEndProgramHandler([this] { ++m_ends; });
    }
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

        Launcher::Form1 window(update.path());
        QTest::mouseClick(window.Command1, Qt::LeftButton);
        QDir::setCurrent(previous);

        QCOMPARE(m_ends, 1);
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
        QCOMPARE(m_ends, 1);
        QVERIFY(QFile::exists(QDir(update.path()).filePath(MakerFiles::Installer)));
        QVERIFY(!installerStarted(update.path()));
    }

    void missingInstallerIsReportedAndTheWindowStays()
    {
        QTemporaryDir update;
        ScriptedMessages messages;
        Launcher::Form1 window(update.path());
        QTest::mouseClick(window.Command1, Qt::LeftButton);
        QCOMPARE(m_ends, 0);
        QCOMPARE(messages.shown().size(), 1);
        QVERIFY(messages.shown().at(0).text.startsWith(u"无法启动升级文件："_s));
        QCOMPARE(messages.shown().at(0).title, u"ZEP软件升级"_s);
    }
};

KESTRO_TEST_MAIN(TestLauncher)
#include "test_launcher.moc"
