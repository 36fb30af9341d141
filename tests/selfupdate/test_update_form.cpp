// The update window itself: its controls and their placements, the label's
// line breaks, and what its buttons and its closing do. The flow behind it is
// tested without a window (test_update_session.cpp).

#include "selfupdate/UpdateSignature.h"
#include "selfupdate/ui/Update_Form.h"

#include "MakerSiteServer.h"
#include "ProgramFolderFixture.h"
#include "TestMain.h"
#include "UpdateTestFiles.h"

#include "platform/ui/OpenUrl.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace UpdateTest;

// Each test builds its own program folder, maker host and form, and shares only the key pair made
// once in initTestCase(). The form is declared last, so it is destroyed before the server and the
// folder it works with.
class TestUpdateForm : public QObject
{
    Q_OBJECT

    std::optional<UpdateKeyPair> m_key;

    UpdateSettings settingsFor(const MakerSiteServer &server) const
    {
        return {server.host(), m_key->publicKey};
    }

    // The download button is disabled while the check runs and enabled when it ends, whatever the
    // result, so this waits for the end of the check and not for its success.
    static void waitForCheck(Update_Form &form)
    {
        QTRY_VERIFY_WITH_TIMEOUT(form.Command1->isEnabled(), 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_key = makeUpdateKeyPair();
        QVERIFY(m_key);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("placement"); // pixels at 96 DPI
        QTest::newRow("label") << u"Label1"_s << QString() << QRect(8, 8, 289, 73);
        QTest::newRow("bar") << u"ProgressBar1"_s << QString() << QRect(8, 88, 321, 17);
        QTest::newRow("download") << u"Command1"_s << u"下载更新"_s << QRect(80, 112, 73, 25);
        QTest::newRow("product page")
            << u"Command3"_s << u"访问官方网站"_s << QRect(160, 112, 97, 25);
        QTest::newRow("cancel") << u"Command2"_s << u"取消"_s << QRect(264, 112, 65, 25);
    }
    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        QFETCH(QRect, placement);
        ProgramFolderFixture folder;
        MakerSiteServer server;
        // No response is stored on this server, so the check could at best get a 404; the
        // placements and captions do not depend on it.
        Update_Form form(nullptr, settingsFor(server));
        QCOMPARE(form.windowTitle(), u"程序升级"_s);
        QCOMPARE(form.geometry(), QRect(253, 136, 337, 147));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());

        // The rows name controls by string because the data function runs before a form exists.
        const QHash<QString, QWidget *> controls{{u"Label1"_s, form.Label1},
                                                 {u"ProgressBar1"_s, form.ProgressBar1},
                                                 {u"Command1"_s, form.Command1},
                                                 {u"Command3"_s, form.Command3},
                                                 {u"Command2"_s, form.Command2}};
        QWidget *widget = controls.value(control);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), placement);
        // The label and the bar are no push buttons, so their empty captions are not compared.
        if (auto *button = qobject_cast<QPushButton *>(widget))
            QCOMPARE(button->text(), caption);
    }

    void checkShowsInTheControls()
    {
        ProgramFolderFixture folder;
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");

        Update_Form form(nullptr, settingsFor(server));
        // The server shares this thread and no event has been processed yet, so the load text
        // cannot have been replaced by a result.
        QCOMPARE(form.Label1->text(), loadText());
        QVERIFY(!form.Command1->isEnabled()); // the check is under way
        waitForCheck(form);
        // Label1's own text() gives the line breaks back as CR, while QLabel::text() below gives
        // what is really drawn.
        QCOMPARE(form.Label1->text(), noticeFor(u"1.1"_s));
        // a QLabel breaks lines at LF only, so each CR must be shown as one
        QCOMPARE(form.Label1->QLabel::text(), noticeFor(u"1.1"_s).replace(u'\r', u'\n'));
        QCOMPARE(form.ProgressBar1->value(), 0);
        QVERIFY(form.Command2->isEnabled());
    }

    void downloadButtonHandsOver()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        const QByteArray installer = demoInstaller();
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, installer);
        server.serve(SignaturePath, signUpdate(installer, u"1.1"_s, m_key->seed));

        Update_Form form(nullptr, settingsFor(server));
        waitForCheck(form);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        // mouseClick() delivers the click before it returns, so the button must already be
        // disabled here.
        QVERIFY(!form.Command1->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(folder.programEnded(), 5000);
        // The launcher writes its record from its own process, possibly after the program has
        // ended, hence a second wait.
        QTRY_VERIFY_WITH_TIMEOUT(handedTheInstaller(folder.path()), 5000);
        QCOMPARE(folder.endCount(), 1);
        // the bar shows the last file, the signature, whole
        QCOMPARE(form.ProgressBar1->maximum(),
                 int(signUpdate(installer, u"1.1"_s, m_key->seed).size()));
        QCOMPARE(form.ProgressBar1->value(), form.ProgressBar1->maximum());
    }

    void closingAbandonsTheTransfer()
    {
        ProgramFolderFixture folder;
        putTestLauncher(folder.path());
        MakerSiteServer server;
        server.serve(VersionPath, "1.1\n");
        server.serve(InstallerPath, demoInstaller());
        // Holding the signature stops the update at a known point: the installer has been fetched
        // and its proof is still awaited.
        server.hold(SignaturePath);

        Update_Form form(nullptr, settingsFor(server));
        // QDialog turns a close into finished() only while it is visible, so the window has to be
        // shown first.
        form.show();
        waitForCheck(form);
        QSignalSpy closed(&form, &QDialog::finished);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.requested().contains(QString::fromLatin1(SignaturePath)),
                                 5000);
        form.close();
        QCOMPARE(closed.size(), 1);

        // the installer whose signature did not arrive is gone, and nothing follows
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // entryList() sorts by name, so the expected names must stand in that order.
        QCOMPARE(QDir(folder.file(u"update"_s)).entryList(QDir::Files),
                 QStringList({MakerFiles::VersionFile, u"setup"_s}));
        QVERIFY(!folder.programEnded());
        QVERIFY(form.Command1->isEnabled());
    }

    void cancelClosesTheWindow()
    {
        ProgramFolderFixture folder;
        MakerSiteServer server;
        // With no answer to the version request, the check is certain to be still running when the
        // cancel button is clicked.
        server.hold(VersionPath);
        Update_Form form(nullptr, settingsFor(server));
        form.show();
        QSignalSpy closed(&form, &QDialog::finished);
        QTest::mouseClick(form.Command2, Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!form.isVisible());
        QVERIFY(form.Command1->isEnabled()); // the check was dropped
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
        // The click comes while the version check is still under way, so the product page must not
        // depend on its result.
        QTest::mouseClick(form.Command3, Qt::LeftButton);
        // The opener is a global that refers to the local list. It is reset before the comparison,
        // because a failed QCOMPARE returns at once and would leave it pointing at a dead
        // variable.
        Platform::setBrowserOpenerForTesting({});
        QCOMPARE(opened, QStringList{u"http://"_s + server.host() + u"/ZEP_Upload.asp"_s});
    }
};

KESTRO_TEST_MAIN(TestUpdateForm)
#include "test_update_form.moc"
