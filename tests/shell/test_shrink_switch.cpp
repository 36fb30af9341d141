// The menu item "上传前缩小照片" of step 2: where it stands among the menu's
// items, and that its state is kept from one start of the program to the next.

#include "platform/SingleInstance.h"
#include "shell/Form1.h"
#include "shell/Wizard.h"
#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"
#include "upload/UploadOptions.h"

#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "WebTestMain.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace Qt::StringLiterals;

class TestShrinkSwitch : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<ScriptedMessages> m_messages;

    // Stands for one start of the program. The wizard is new each time, so a state seen in a later
    // one has outlived the earlier windows. The caller owns it and ends that run by letting it go.
    static std::unique_ptr<Wizard> startProgram()
    {
        auto wizard = std::make_unique<Wizard>();
        wizard->start();
        return wizard;
    }

    // Looks the item up by object name, giving null if there is none. The item belongs to the
    // wizard's window, so the pointer must not be kept past that wizard.
    static QAction *shrinkItem(Wizard &wizard)
    {
        return wizard.form1()->findChild<QAction *>(u"ShangChuanQianSuoXiaoZhaoPian"_s);
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        // The encoder gives an optional, and the dereference relies on each character of the host
        // being one a code can carry.
        m_folder->setSettings(*encodeSiteCode(u"127.0.0.1"_s), {}, u"/shop/"_s);
        m_messages = std::make_unique<ScriptedMessages>();
        Platform::setAnotherInstanceForTesting(false);
    }
    void cleanup()
    {
        m_messages.reset();
        m_folder.reset();
        QTest::qWait(50); // deferred deletions of closed windows
    }

    void theItemFollowsWriteDataAndTheOthersKeepTheirPlaces()
    {
        auto wizard = startProgram();
        auto *caozuo = wizard->form1()->menuBar()->findChild<QMenu *>(u"caozuo"_s);
        QVERIFY(caozuo);
        QStringList names, captions, keys;
        // actions() runs in menu order and holds separators too, so the lists below also fail on
        // an item that was added or moved.
        for (QAction *action : caozuo->actions()) {
            names << action->objectName();
            captions << action->text();
            keys << action->shortcut().toString();
        }
        QCOMPARE(names, (QStringList{u"shezhizhongxin"_s, u"XieRuShuJu"_s,
                                     u"ShangChuanQianSuoXiaoZhaoPian"_s, u"guanbi"_s}));
        QCOMPARE(captions,
                 (QStringList{u"设置中心"_s, u"写入数据"_s, u"上传前缩小照片"_s, u"关闭"_s}));
        QCOMPARE(keys, (QStringList{u"Ctrl+S"_s, u"Ctrl+X"_s, QString(), u"Ctrl+E"_s}));
        QAction *item = shrinkItem(*wizard);
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QCOMPARE(item->statusTip(),
                 u"长边超过1600像素的照片缩小到1600像素，并去掉拍摄地点等信息"_s);
    }

    // Three starts on one folder: switched on in the first, found on and switched off in the
    // second, found off in the third. The last shows that off is kept as well as on.
    void theSwitchOutlivesARestart()
    {
        {
            auto wizard = startProgram();
            shrinkItem(*wizard)->trigger();
            QVERIFY(shrinkItem(*wizard)->isChecked());
        }
        // Asked between two runs, with no wizard alive to answer from its menu.
        QCOMPARE(UploadOptions::shrinkPhotos(), true);
        {
            auto wizard = startProgram();
            QVERIFY(shrinkItem(*wizard)->isChecked());
            shrinkItem(*wizard)->trigger();
        }
        auto wizard = startProgram();
        QVERIFY(!shrinkItem(*wizard)->isChecked());
    }
};

KESTRO_WEB_TEST_MAIN(TestShrinkSwitch)

#include "test_shrink_switch.moc"
