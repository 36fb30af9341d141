/*
 * Drives the upload wizard's windows against a local demo shop and checks which windows are up,
 * what is queued and when the program ends. The steps are Web_Form (step 1), Form1 (step 2) and
 * Web2_Form (step 3), each created by a load call and then shown, while start() opens at step 2.
 * Each test runs between init() and cleanup() and prepares in a fixed order: the shop if it needs
 * one, the stored settings, then the wizard, which takes its port from the shop. Modal windows are
 * handled by timers armed beforehand and message boxes by ScriptedMessages, because the calls that
 * open them return only after they close. Page contents arrive asynchronously and are polled with
 * a time limit.
 */
#include "browser/ui/FolderTree.h"
#include "htmlview/HtmlView.h"
#include "platform/SingleInstance.h"
#include "platform/ui/OpenUrl.h"
#include "shell/Form1.h"
#include "shell/Web2_Form.h"
#include "shell/Web_Form.h"
#include "shell/Wizard.h"
#include "store/Store.h"
#include "store/ui/Form2.h"
#include "tools/demo-shop/DemoShop.h"
#include "tools/demo-shop/ProductPages.h"
#include "tools/sitecode/SiteCodeEncoder.h"
#include "upload/UploadEngine.h"

#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "WebTestMain.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QStringList visibleWindows()
{
    QStringList names;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names << w->objectName();
    }
    // Qt gives top-level widgets in no useful order, so expected lists must be written sorted by
    // name, for example Form1 before Web_Form. A visible top-level widget without an object name
    // would add an empty entry and fail the comparison.
    names.sort();
    return names;
}

// Acts on the next modal window as soon as it is up (a modal window runs a loop
// of its own, so the test must act from inside it); with every, on each one.
template<typename Window, typename Action>
std::unique_ptr<QTimer> whenModal(Action action, bool every = false)
{
    // The returned timer is the watch itself: destroying it ends the polling, so callers must hold
    // it in a variable until the modal window has been dealt with. Polling starts before the
    // window exists, and ticks that find no modal window, or one of another type, do nothing.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QTimer *t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t, action, every] {
        auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
        if (window && window->isVisible()) {
            // Stopped before the action, not after it, because the action may close the window or
            // open another one with an event loop of its own. A single-use watch is therefore
            // already spent when anything further appears.
            if (!every)
                t->stop();
            action(window);
        }
    });
    t->start();
    return timer;
}

// the main document's body, or a frame's when frame is given
std::optional<QString> bodyOf(HtmlView *view, const QString &frame = {})
{
    // Turns the view's callback into a plain return value by running the event loop until the
    // answer comes, for at most 5 seconds. A null result can mean no answer in time or that the
    // view itself gave none. Callers expecting an empty body use value_or("?"), so that a missing
    // answer cannot pass for an empty page.
    std::optional<QString> result;
    bool answered = false;
    const auto take = [&](std::optional<QString> html) {
        result = std::move(html);
        answered = true;
    };
    if (frame.isEmpty())
        view->bodyHtml(take);
    else
        view->frameBodyHtml(frame, take);
    if (!QTest::qWaitFor([&] { return answered; }, 5000))
        return std::nullopt;
    return result;
}

// The shows and hides of the wizard's windows, in their order.
class WindowEvents : public QObject
{
public:
    // Filled only while the object is installed as an event filter; entries read "show Form1" or
    // "hide Web_Form".
    QStringList events;

protected:
    // Installed on the application, this sees the events of all its objects, so it narrows them to
    // top-level widgets with one of the three wizard names. Dialogs such as Form2 are left out of
    // the record.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        static const QStringList windows = {u"Form1"_s, u"Web_Form"_s, u"Web2_Form"_s};
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && windows.contains(widget->objectName())
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            events << (event->type() == QEvent::Show ? u"show "_s : u"hide "_s)
                          + widget->objectName();
        // False lets the event travel on; returning true would keep the window from handling its
        // own show or hide.
        return false;
    }
};

// Gives -1 when the query yields no row, so a failed query cannot be taken for an empty queue in a
// comparison with 0.
int queuedRows()
{
    QSqlQuery q = runStatement(u"select count(*) from upload_files"_s);
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_folder;
    // Not reset in cleanup(): it lives until the next startShop() or the end of the test object.
    // It is declared before m_shop, so the shop, which works in this folder, is destroyed first.
    std::unique_ptr<QTemporaryDir> m_shopDir;
    std::unique_ptr<DemoShop> m_shop;
    std::unique_ptr<ScriptedMessages> m_messages;
    std::unique_ptr<Wizard> m_wizard;

    // Must come before makeWizard(), which copies the shop's port into the settings, and before
    // makePicture(), which writes into the shop's folder. The answer selects what the product page
    // sends back when step 1 is submitted.
    void startShop(ProductAnswer answer = ProductAnswer::Body)
    {
        m_shopDir = std::make_unique<QTemporaryDir>();
        ShopOptions options;
        options.dir = m_shopDir->path();
        m_shop = std::make_unique<DemoShop>(options);
        addStandardPages(*m_shop);
        m_shop->addPage(u"Goods_All_A.asp"_s, productInfoPage(answer));
        QVERIFY(m_shop->listen(0));
    }

    void makeWizard()
    {
        ShellSettings settings;
        // Without a shop the port is 80, which serves tests that never need an answer from the
        // site. Page loads and uploads share one port because one demo shop serves both.
        settings.sitePort = m_shop ? m_shop->port() : 80;
        settings.upload.port = settings.sitePort;
        settings.upload.connectTimeoutMs = 2000;
        settings.upload.watchdogMs = 5000;
        settings.makerHost = u"maker.example"_s;
        m_wizard = std::make_unique<Wizard>(settings);
    }

    void setShopSettings(const QString &code) { m_folder->setSettings(code, {}, u"/shop/"_s); }

    // The settings hold the host in encoded form. The start-up test checks the way back: this code
    // must come out of Form1's Host() as 127.0.0.1.
    static QString loopbackCode() { return *encodeSiteCode(u"127.0.0.1"_s); }

    // step 1 against the demo shop, its page loaded
    Web_Form *openStepOne(ProductAnswer answer)
    {
        startShop(answer);
        setShopSettings(loopbackCode());
        makeWizard();
        m_wizard->loadWebForm();
        m_wizard->showWebForm();
        Web_Form *form = m_wizard->webForm();
        // The page counts as loaded once the frame named "message" holds the sample description,
        // since the tests go on to submit that text. A missing frame or answer reads as an empty
        // string and is asked for again. Each bodyOf() may itself wait 5 seconds, so the whole
        // wait can run somewhat past 10.
        const bool loaded = QTest::qWaitFor(
            [form] {
                return bodyOf(form->WebBrowser1, u"message"_s)
                    .value_or(QString())
                    .contains(u"商品描述"_s);
            },
            10000);
        // Null means the page did not load in time; callers check the result before touching the
        // form.
        return loaded ? form : nullptr;
    }

    // Writes 3000 bytes of the letter x under a picture's name, so the content is no real image;
    // the upload tests need only a file that exists and has a size. The returned path is what goes
    // into the file column of upload_files. Requires startShop() first.
    QString makePicture(const QString &name)
    {
        const QString path = m_shopDir->filePath(u"pictures/"_s + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(3000, 'x'));
        return path;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so no row sees the
    // store of the one before. The instance flag is set back here because
    // anotherInstanceEndsAtOnce() leaves it at true.
    void init()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_messages = std::make_unique<ScriptedMessages>();
        Platform::setAnotherInstanceForTesting(false);
    }

    void cleanup()
    {
        // The wizard goes first, since its windows may still be using the shop, the scripted
        // messages and the program folder. Qt Test calls cleanup() after a failed test too, so
        // tests need no tidying of these objects themselves.
        m_wizard.reset();
        m_shop.reset();
        m_messages.reset();
        m_folder.reset();
        QTest::qWait(50); // let deferred deletions of closed windows run
    }

    void startsWithTheStepTwoWindowOnly()
    {
        setShopSettings(loopbackCode());
        makeWizard();
        m_wizard->start();
        QVERIFY(!m_folder->programEnded());
        QCOMPARE(visibleWindows(), QStringList{u"Form1"_s});
        Form1 *form = m_wizard->form1();
        QCOMPARE(form->windowTitle(), u"第二步，批量上传图片"_s);
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(form->TreeView1->topLevelItemCount() >= 2);
        QCOMPARE(form->TreeView1->topLevelItem(0)->text(0), u"桌面"_s);
        QCOMPARE(form->TreeView1->topLevelItem(1)->text(0), u"我的文档"_s);
        QVERIFY(!form->Command3->isEnabled());
        QCOMPARE(form->Command3->text(), u"停止■"_s);
        QVERIFY(form->Command2->isEnabled());
        QVERIFY(form->Label1->text().isEmpty());
        QCOMPARE(form->Bar1->value(), 0);
        QCOMPARE(form->Host(), u"127.0.0.1"_s);
        // The view answers later, so the comparison is repeated until the body is empty. "?"
        // stands for no answer and keeps the check from succeeding on a view that never replied.
        QTRY_COMPARE(bodyOf(form->WebBrowser1).value_or(u"?"_s), QString());
        QVERIFY(m_messages->shown().isEmpty());

        // the frame offers no way to close it
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
    }

    void menuBarItems()
    {
        makeWizard();
        m_wizard->start();
        const QList<std::tuple<const char *, QString, const char *>> items = {
            {"shezhizhongxin", u"设置中心"_s, "Ctrl+S"},
            {"XieRuShuJu", u"写入数据"_s, "Ctrl+X"},
            {"guanbi", u"关闭"_s, "Ctrl+E"},
            {"JianChaGengXin", u"检查更新"_s, "Ctrl+U"},
            {"guanyubenruanjian", u"关于ZEP"_s, "Ctrl+A"}};
        // The actions are found by object name, and other tests trigger them by the same names.
        // Renaming one in the form therefore breaks more than this table.
        for (const auto &[name, caption, keys] : items) {
            auto *action = m_wizard->form1()->findChild<QAction *>(QString::fromLatin1(name));
            QVERIFY2(action, name);
            QCOMPARE(action->text(), caption);
            QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(keys)));
        }
    }

    // step 2's frame is checked with the start-up state
    void wizardWindowsOfferNoCloseCommand_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("title");
        QTest::newRow("step 1") << 1 << u"第一步，填写商品信息"_s;
        QTest::newRow("step 3") << 3 << u"第三步，建立商品数据"_s;
    }
    void wizardWindowsOfferNoCloseCommand()
    {
        QFETCH(int, step);
        QFETCH(QString, title);
        setShopSettings(loopbackCode());
        makeWizard();
        QWidget *window = nullptr;
        if (step == 1) {
            m_wizard->loadWebForm();
            m_wizard->showWebForm();
            window = m_wizard->webForm();
        } else {
            m_wizard->loadWeb2Form();
            m_wizard->showWeb2Form();
            window = m_wizard->web2Form();
        }
        QCOMPARE(window->windowTitle(), title);
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        // close() returns false when the window refuses the close event. The flags only remove the
        // button, so this covers other ways of closing, such as a keyboard shortcut of the window
        // system.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(!m_folder->programEnded());
    }

    void missingStoreEndsWithItsDescription()
    {
        m_folder.reset(); // one fixture at a time: each installs the program folder
        // The reset above cannot be folded into this assignment: make_unique would build the
        // second fixture before the old one was destroyed, and two would exist at once.
        m_folder = std::make_unique<ProgramFolderFixture>(false);
        makeWizard();
        m_wizard->start();
        QCOMPARE(m_messages->shown().size(), 1);
        QVERIFY2(m_messages->texts().first().contains(u"unable to open database file"_s),
                 qPrintable(m_messages->texts().first()));
        QCOMPARE(m_messages->shown().first().title, u"ZEP管理系统"_s);
        QVERIFY(m_folder->programEnded());
        QVERIFY(visibleWindows().isEmpty());
    }

    void anotherInstanceEndsAtOnce()
    {
        // Stands in for a running first instance and must be set before start(). Ending without
        // any message is part of the expected behaviour, as is leaving the tree empty.
        Platform::setAnotherInstanceForTesting(true);
        makeWizard();
        m_wizard->start();
        QVERIFY(m_folder->programEnded());
        QVERIFY(m_messages->shown().isEmpty());
        // it ended before the store was opened or the tree was filled
        QVERIFY(m_wizard->form1());
        QCOMPARE(m_wizard->form1()->TreeView1->topLevelItemCount(), 0);
    }

    void secondProcessEndsAtOnceAndLeavesTheFirst()
    {
        // The real program, twice, from a program folder of its own.
        QTemporaryDir dir;
        for (const char *name : {"Kestro", "ZEP_Data.mdb", "file.jpg"})
            QVERIFY(QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/") + QString::fromLatin1(name),
                                dir.filePath(QString::fromLatin1(name))));
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(dir.filePath(u"Kestro"_s));
        QVERIFY(first.waitForStarted());
        QTest::qWait(1500); // the first one takes its lock at once; give it time to get there
        QProcess second;
        second.start(dir.filePath(u"Kestro"_s));
        QVERIFY(second.waitForFinished(10000));
        // A crash would also end the second process, so the exit must be normal with code 0. The
        // first must still be running at that point, which shows that the second neither replaced
        // nor stopped it.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        // Waits for the killed process to be gone before the temporary folder it runs from is
        // removed at the end of the test.
        first.waitForFinished();
    }

    void backFromStepTwoDuringAnUploadKeepsTheQueue()
    {
        startShop();
        // In this mode the first upload stays in progress, so the label holds at (1/3) and the
        // test can leave in the middle of a run. All three rows must then still be queued, the one
        // being sent included.
        m_shop->context().setMode(ShopMode::Silent);
        setShopSettings(loopbackCode());
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                           {makePicture(QString::fromLatin1(name))});
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        // Scripted before the click, because the question is asked while the click is being
        // handled and must find its answer waiting.
        m_messages->answer({Platform::Answer::Ok}); // continue the left-over rows
        form->Command2->click();
        QTRY_VERIFY(form->Label1->text().startsWith(u"(1/3)"_s));
        QTRY_VERIFY(form->Label1->text().contains(u"正在传送文件"_s));

        form->Command4->click();
        QVERIFY(!m_wizard->form1());
        QCOMPARE(visibleWindows(), QStringList{u"Web_Form"_s});
        QCOMPARE(queuedRows(), 3);

        // the next upload offers to continue them
        m_wizard->webForm()->Command1->click();
        QTRY_VERIFY(m_wizard->form1());
        // Drops the messages of the first run, so that first() below is the question asked by the
        // new window.
        m_messages->clear();
        m_messages->answer({Platform::Answer::Ok});
        m_wizard->form1()->Command2->click();
        QTRY_VERIFY(!m_messages->shown().isEmpty());
        QVERIFY(m_messages->texts().first().startsWith(u"上次操作有文件未上传完毕"_s));
    }

    void leavingStepTwoBeforeTheTicksAreReadStartsNothing()
    {
        setShopSettings(loopbackCode());
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        form->Command2->click(); // the ticks are read from the view, later
        form->Command4->click(); // and the window is left before they arrive
        // A fixed wait, since there is no signal for something that must not happen. It gives the
        // late answer time to arrive, and it must then neither show a message nor bring the step 2
        // window back.
        QTest::qWait(500);
        QVERIFY(m_messages->shown().isEmpty());
        QCOMPARE(visibleWindows(), QStringList{u"Web_Form"_s});
    }

    void settingsSavedFromTheMenuOpenWebFormBesideFormOne()
    {
        startShop();
        setShopSettings(loopbackCode());
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        const auto watch = whenModal<Form2>([](Form2 *settings) {
            settings->Text3->setText(u"/shop/"_s);
            settings->Command1->click();
        });
        // trigger() returns only after the settings window has closed, so the checks below can
        // follow directly without polling.
        form->findChild<QAction *>(u"shezhizhongxin"_s)->trigger();
        QCOMPARE(m_messages->texts(), QStringList{u"修改成功！"_s});
        QCOMPARE(visibleWindows(), (QStringList{u"Form1"_s, u"Web_Form"_s}));
        QCOMPARE(m_wizard->form1(), form);

        m_wizard->webForm()->Command1->click(); // 跳过>
        // Compares pointers: step 1 was opened beside step 2 here, so going on must return to the
        // existing window, with its state, and not create a second one.
        QCOMPARE(m_wizard->form1(), form);      // the same window, not loaded afresh
        QTRY_COMPARE(visibleWindows(), QStringList{u"Form1"_s});
    }

    void settingsSaveOpensStepOne_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<int>("openings");
        QTest::addColumn<QStringList>("windows");
        // from the menu the save loads step 1 afresh, which tests the short code
        // again; opened by step 1's load, that load just goes on
        QTest::newRow("from the menu") << true << 2 << QStringList{u"Form1"_s, u"Web_Form"_s};
        QTest::newRow("by step 1's load") << false << 1 << QStringList{u"Web_Form"_s};
    }
    // From the menu, the first Form2 is saved with a 7-character code, step 1 is loaded, finds the
    // code too short and opens a second Form2, which is closed without saving: two openings. When
    // step 1's own load opens Form2, the save simply lets that load continue, although the code is
    // still short: one opening. Both rows expect one success message, since only the first window
    // is saved.
    void settingsSaveOpensStepOne()
    {
        QFETCH(bool, fromMenu);
        QFETCH(int, openings);
        QFETCH(QStringList, windows);
        makeWizard();
        int opened = 0;
        QList<QPointer<Form2>> seen; // a later window may take a closed one's place
        // the click goes through the event loop: a second window opened inside
        // the first one's save must find the watch free to act on it
        QStringList atSecondOpening;
        const auto watch = whenModal<Form2>(
            [&opened, &seen, &atSecondOpening](Form2 *settings) {
                // A repeating watch fires every 20 ms while the same window stays up. Without this
                // check one window would be counted several times and receive several clicks. A
                // QPointer becomes null when its window is destroyed, so a later window at the
                // same address still counts as new.
                if (seen.contains(QPointer<Form2>(settings)))
                    return;
                seen << settings;
                const bool first = ++opened == 1;
                if (opened == 2)
                    atSecondOpening = visibleWindows();
                QTimer::singleShot(0, settings, [settings, first] {
                    if (first) {
                        settings->Text1->setText(u"3427342"_s); // "aka", too short to count as set
                        settings->Command1->click();
                    } else {
                        settings->Command2->click();
                    }
                });
            },
            true);
        if (fromMenu) {
            m_wizard->start();
            m_wizard->form1()->findChild<QAction *>(u"shezhizhongxin"_s)->trigger();
        } else {
            m_wizard->loadWebForm();
            m_wizard->showWebForm();
        }
        QCOMPARE(opened, openings);
        if (fromMenu) // the saving window closed before step 1 loaded
            QCOMPARE(atSecondOpening, (QStringList{u"Form1"_s, u"Form2"_s}));
        QCOMPARE(m_messages->texts(), QStringList{u"修改成功！"_s});
        QTRY_COMPARE(visibleWindows(), windows);
        QVERIFY(!m_folder->programEnded());
    }

    void closeFirstMovesLeaveBeforeStepOneLoads_data()
    {
        QTest::addColumn<bool>("fromStepThree");
        QTest::newRow("<上一步 in step 2") << false;
        QTest::newRow("开始新操作 in step 3") << true;
    }
    // The window list is taken while step 1 is still loading, held up by its settings window.
    // Finding Form2 alone there proves that the old step has already closed and the new one is not
    // yet shown; a list taken after the move could not tell the two orders apart.
    void closeFirstMovesLeaveBeforeStepOneLoads()
    {
        QFETCH(bool, fromStepThree);
        setShopSettings(u"1234567"_s); // step 1's load stops in the settings window
        makeWizard();
        QPushButton *move = nullptr;
        if (fromStepThree) {
            m_wizard->loadWeb2Form();
            m_wizard->showWeb2Form();
            move = m_wizard->web2Form()->Command2;
        } else {
            m_wizard->start();
            move = m_wizard->form1()->Command4;
        }
        QStringList whileLoading;
        const auto watch = whenModal<Form2>([&whileLoading](Form2 *settings) {
            whileLoading = visibleWindows();
            settings->Command2->click();
        });
        move->click();
        QCOMPARE(whileLoading, QStringList{u"Form2"_s});
        QCOMPARE(visibleWindows(), QStringList{u"Web_Form"_s});
    }

    void shortCodeOpensSettingsAtStepOne_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("settingsOpened");
        QTest::newRow("7 characters") << u"1234567"_s << QString() << true;
        QTest::newRow("8 characters") << u"12345678"_s << QString() << false;
        QTest::newRow("null code") << u"12345678"_s << u"update web set domain=null"_s << true;
        QTest::newRow("no settings row") << u"12345678"_s << u"delete from web"_s << true;
    }
    // The limit lies between 7 and 8 characters: 1234567 opens the settings window and 12345678
    // does not. The damage rows start from the accepted code and then remove it in SQL, so a null
    // value or a missing row must count as too short and not end the program.
    void shortCodeOpensSettingsAtStepOne()
    {
        QFETCH(QString, code);
        QFETCH(QString, damage);
        QFETCH(bool, settingsOpened);
        setShopSettings(code);
        // Runs after the settings are written, which would otherwise put the code back, and before
        // the wizard exists to read them.
        if (!damage.isEmpty())
            m_folder->exec(damage);
        makeWizard();
        bool opened = false;
        const auto watch = whenModal<Form2>([&opened](Form2 *settings) {
            opened = true;
            settings->Command2->click(); // 关闭: the load goes on all the same
        });
        m_wizard->loadWebForm();
        m_wizard->showWebForm();
        QCOMPARE(opened, settingsOpened);
        QVERIFY(m_wizard->webForm());
        QVERIFY(!m_folder->programEnded());
    }

    void stepOneSubmitsTheDescriptionAndMovesOn()
    {
        Web_Form *form = openStepOne(ProductAnswer::Body);
        QVERIFY(form);
        form->Command3->click();
        // Step 2 opens before step 1 closes on this path, so the disappearance of the web form is
        // awaited separately and not assumed once Form1 is visible.
        QTRY_VERIFY_WITH_TIMEOUT(m_wizard->form1() && m_wizard->form1()->isVisible(), 15000);
        QTRY_VERIFY(!m_wizard->webForm());

        QFile info(m_shopDir->filePath(u"product-info.txt"_s));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(info.readAll());
        // The shop saves each field as name, tab, value. Checking the product name as well as the
        // description shows that the form's other fields were sent along with the frame's text.
        QVERIFY2(saved.contains(u"productcontent\t<p>这里写商品描述。</p>"_s), qPrintable(saved));
        QVERIFY(saved.contains(u"productname\t演示商品"_s));
    }

    void successTextCountsOnlyInTheMainBody_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("inside a frame only") << int(ProductAnswer::InFrame);
        QTest::newRow("ASCII exclamation marks") << int(ProductAnswer::Ascii);
    }
    void successTextCountsOnlyInTheMainBody()
    {
        QFETCH(int, answer);
        Web_Form *form = openStepOne(ProductAnswer(answer));
        QVERIFY(form);
        form->Command3->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_shopDir->filePath(u"product-info.txt"_s)), 10000);
        // Created only after the shop has saved the submitted data, so the five timeouts counted
        // all come after the submission. They show that the form kept polling and still did not
        // move on; a check made at once would succeed before the answer had been looked at.
        QSignalSpy ticks(form->Timer1, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 5, 5000); // the answer page has been polled
        QVERIFY(!m_wizard->form1());
        QCOMPARE(m_wizard->webForm(), form);
    }

    void finishedRunOpensStepThreeWithTheProductDataPage()
    {
        startShop();
        setShopSettings(loopbackCode());
        for (const char *name : {"red.jpg", "blue.jpg"})
            m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                           {makePicture(QString::fromLatin1(name))});
        makeWizard();
        m_wizard->start();
        m_messages->answer({Platform::Answer::Ok});
        // One click carries the whole run: the left-over question is answered OK, both pictures
        // are sent, and the wizard moves to step 3 by itself. The queue must then be empty, and
        // the product data page must name both files.
        m_wizard->form1()->Command2->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_wizard->web2Form(), 10000);
        QTRY_VERIFY(!m_wizard->form1());
        QCOMPARE(queuedRows(), 0);
        Web2_Form *step3 = m_wizard->web2Form();
        QCOMPARE(step3->windowTitle(), u"第三步，建立商品数据"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            bodyOf(step3->WebBrowser1).value_or(QString()).contains(u"blue.jpg"_s), 10000);
        QVERIFY(bodyOf(step3->WebBrowser1)->contains(u"red.jpg"_s));

        // back to step 2: a fresh window
        step3->Command1->click();
        QVERIFY(m_wizard->form1());
        QVERIFY(!m_wizard->form1()->Command3->isEnabled());
        QTRY_COMPARE(visibleWindows(), QStringList{u"Form1"_s});
    }

    void stepThreeLoadFailure_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("写入数据 ends the program") << true;
        QTest::newRow("a finished run shows an empty step 3") << false;
    }
    // The same failure has two outcomes. Chosen from the menu, step 3 ends the program with a
    // message naming Path. Reached by a finished run, it opens with an empty page and the program
    // goes on.
    void stepThreeLoadFailure()
    {
        QFETCH(bool, byMenu);
        startShop();
        setShopSettings(loopbackCode());
        if (!byMenu)
            m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                           {makePicture(u"one.jpg"_s)});
        makeWizard();
        m_wizard->start();
        // step 3's address cannot be made; a run's request still goes out with its path
        const auto losePath = [this] { m_folder->exec(u"alter table web drop column path"_s); };
        // The menu case loses the column before the move. The run still needs it to build its
        // upload address, so there the column is dropped only when the shop receives the request,
        // which is before step 3 asks for its own address.
        if (byMenu)
            losePath();
        else
            connect(m_shop.get(), &DemoShop::requestReceived, m_shop.get(), losePath);
        if (byMenu) {
            m_wizard->form1()->findChild<QAction *>(u"XieRuShuJu"_s)->trigger();
            QVERIFY(m_folder->programEnded());
            QCOMPARE(m_messages->shown().size(), 1);
            QVERIFY2(m_messages->texts().first().contains(u"Path"_s),
                     qPrintable(m_messages->texts().first()));
            return;
        }
        m_messages->answer({Platform::Answer::Ok}); // continue the queued row
        m_wizard->form1()->Command2->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_wizard->web2Form() && m_wizard->web2Form()->isVisible(), 10000);
        QTRY_COMPARE(visibleWindows(), QStringList{u"Web2_Form"_s});
        QVERIFY(!m_folder->programEnded());
        QCOMPARE(bodyOf(m_wizard->web2Form()->WebBrowser1).value_or(u"?"_s), QString());
    }

    void movesShowAndCloseInTheTablesOrder_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<QStringList>("events"); // shows and hides of the wizard's windows
        QTest::newRow("跳过>: step 2 opens before step 1 closes")
            << u"step1ToStep2"_s << QStringList{u"show Form1"_s, u"hide Web_Form"_s};
        QTest::newRow("<上一步 in step 2")
            << u"step2BackToStep1"_s << QStringList{u"hide Form1"_s, u"show Web_Form"_s};
        QTest::newRow("写入数据") << u"step2ToStep3ByMenu"_s
                                  << QStringList{u"hide Form1"_s, u"show Web2_Form"_s};
        QTest::newRow("<上一步 in step 3")
            << u"step3BackToStep2"_s << QStringList{u"hide Web2_Form"_s, u"show Form1"_s};
        QTest::newRow("开始新操作")
            << u"step3ToNewStep1"_s << QStringList{u"hide Web2_Form"_s, u"show Web_Form"_s};
    }

    // Each row names one move and the exact order of its events. Only step1ToStep2 shows the new
    // window before hiding the old one; the other four hide first. The lists are compared whole,
    // so an extra show or hide fails as well.
    void movesShowAndCloseInTheTablesOrder()
    {
        QFETCH(QString, move);
        QFETCH(QStringList, events);
        startShop();
        setShopSettings(loopbackCode());
        makeWizard();
        // the window the move starts in, driven without its buttons or the engine
        if (move.startsWith(u"step1"_s)) {
            m_wizard->loadWebForm();
            m_wizard->showWebForm();
        } else if (move.startsWith(u"step2"_s)) {
            m_wizard->loadForm1();
            m_wizard->showForm1();
        } else {
            m_wizard->loadWeb2Form();
            m_wizard->showWeb2Form();
        }
        WindowEvents seen;
        // Installed after the starting window is up, so that window's own show is not recorded and
        // the list begins with the move.
        qApp->installEventFilter(&seen);
        // The wizard lives in this thread, so with the default connection type the function runs
        // before invokeMethod() returns. The filter can therefore be removed directly afterwards
        // with all events of the move recorded.
        QMetaObject::invokeMethod(m_wizard.get(), [&] {
            if (move == u"step1ToStep2"_s)
                m_wizard->step1ToStep2();
            else if (move == u"step2BackToStep1"_s)
                m_wizard->step2BackToStep1();
            else if (move == u"step2ToStep3ByMenu"_s)
                m_wizard->step2ToStep3ByMenu();
            else if (move == u"step3BackToStep2"_s)
                m_wizard->step3BackToStep2();
            else
                m_wizard->step3ToNewStep1();
        });
        qApp->removeEventFilter(&seen);
        QCOMPARE(seen.events, events);
    }

    void stepTwoMenuAndExits_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("退出") << u"Command5"_s;
        QTest::newRow("关闭") << u"guanbi"_s;
    }

    void stepTwoMenuAndExits()
    {
        QFETCH(QString, command);
        startShop();
        m_shop->context().setMode(ShopMode::Silent);
        setShopSettings(loopbackCode());
        m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                       {makePicture(u"a.jpg"_s)});
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        form->Command2->click(); // the left-over question, answered OK later
        QTRY_VERIFY(form->Label1->text().contains(u"正在传送文件"_s));
        // Command5 is a button held as a member of the form, while the other row names a menu
        // action that has to be looked up.
        if (command == u"Command5"_s)
            form->Command5->click();
        else
            form->findChild<QAction *>(command)->trigger();
        QVERIFY(m_folder->programEnded()); // at once, in the middle of the run
        // The shop never completed the upload, so the row must survive the exit and can be offered
        // again at the next start.
        QCOMPARE(queuedRows(), 1);
    }

    void writeDataMidRunOpensStepThree()
    {
        startShop();
        m_shop->context().setMode(ShopMode::Silent);
        setShopSettings(loopbackCode());
        for (const char *name : {"a.jpg", "b.jpg"})
            m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                           {makePicture(QString::fromLatin1(name))});
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        form->Command2->click();
        QTRY_VERIFY(form->Label1->text().contains(u"正在传送文件"_s));
        // During a run the two buttons are the reverse of the idle state in
        // startsWithTheStepTwoWindowOnly(): stop is enabled and start is not.
        QVERIFY(form->Command3->isEnabled());
        QVERIFY(!form->Command2->isEnabled());
        form->findChild<QAction *>(u"XieRuShuJu"_s)->trigger();
        QVERIFY(!m_wizard->form1());
        QVERIFY(m_wizard->web2Form());
        QTRY_COMPARE(visibleWindows(), QStringList{u"Web2_Form"_s});
        QCOMPARE(queuedRows(), 2); // nothing more is sent; the rows stay
        QVERIFY(!m_folder->programEnded());
    }

    void checkForUpdatesFromStepTwo()
    {
        setShopSettings(loopbackCode());
        // Builds its own settings instead of calling makeWizard(), whose maker host is a name that
        // would have to be looked up on the network.
        ShellSettings settings;
        settings.makerHost = u"127.0.0.1"_s; // nothing leaves this machine
        m_wizard = std::make_unique<Wizard>(settings);
        m_wizard->start();
        bool modal = false;
        // The title and the modal state are read inside the watch, because the dialog is gone by
        // the time trigger() returns. Should no dialog appear, modal stays false and the check
        // below fails.
        const auto closer = whenModal<QDialog>([&](QDialog *window) {
            modal = window->windowTitle() == u"程序升级"_s && window->isModal();
            window->close();
        });
        m_wizard->form1()->findChild<QAction *>(u"JianChaGengXin"_s)->trigger();
        QVERIFY(modal);
        QCOMPARE(visibleWindows(), QStringList{u"Form1"_s});
        QVERIFY(!m_folder->programEnded());
    }

    void runWithoutItsSitePathLeavesTheWindowStopped()
    {
        startShop();
        setShopSettings(loopbackCode());
        m_folder->exec(u"insert into upload_files (file, path) values (?, '')"_s,
                       {makePicture(u"a.jpg"_s)});
        makeWizard();
        m_wizard->start();
        Form1 *form = m_wizard->form1();
        // Dropped after start(), so the window opens normally and only the run meets the missing
        // column.
        m_folder->exec(u"alter table web drop column path"_s);
        form->Command2->click(); // OK to the left-over question, then the run
        // The first message is the left-over question and the second the error, hence index 1
        // below. The failed run must leave the window as a stopped one: the label reads (1/1)
        // stopped, both buttons are enabled and the row is still queued.
        QTRY_COMPARE(m_messages->shown().size(), 2);
        QVERIFY2(m_messages->texts().at(1).contains(u"Path"_s),
                 qPrintable(m_messages->texts().at(1)));
        QCOMPARE(form->Label1->text(), u"(1/1)已停止！"_s);
        QCOMPARE(form->Command3->text(), u"继续>"_s);
        QVERIFY(form->Command3->isEnabled());
        QVERIFY(form->Command2->isEnabled());
        QCOMPARE(visibleWindows(), QStringList{u"Form1"_s});
        QCOMPARE(queuedRows(), 1);
    }

    void aboutOpensTheMakersHomePage()
    {
        QStringList opened;
        Platform::setBrowserOpenerForTesting([&opened](const QString &address) {
            opened << address;
            return true;
        });
        makeWizard();
        m_wizard->start();
        m_wizard->form1()->findChild<QAction *>(u"guanyubenruanjian"_s)->trigger();
        // Removed before the comparisons, because a failing QCOMPARE returns from the test at
        // once. The opener would then stay installed with a reference to a list that no longer
        // exists.
        Platform::setBrowserOpenerForTesting({});
        QCOMPARE(opened, QStringList{u"http://maker.example"_s});
        QCOMPARE(visibleWindows(), QStringList{u"Form1"_s});
    }
};

KESTRO_WEB_TEST_MAIN(TestShell)
#include "test_shell.moc"
