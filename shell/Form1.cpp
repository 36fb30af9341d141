/*
 * Builds the picture upload step and connects its controls to an upload engine. The constructor
 * creates the controls, the engine and the menu; load(), run before the window is shown, opens the
 * store, fills the tree and fixes the window in place. Upload and stop clicks go to the engine,
 * which answers through the UploadReport methods, while moves to other steps go to the wizard. A
 * move out of this step calls prepareClose(), which deletes the engine, so nothing after it may
 * use the engine.
 */
#include "shell/Form1.h"

#include "browser/ui/FolderTree.h"
#include "browser/ui/InvertSelection.h"
#include "browser/ui/ReadSelection.h"
#include "htmlview/HtmlView.h"
#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "platform/SingleInstance.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/OpenUrl.h"
#include "platform/ui/Twips.h"
#include "selfupdate/MakerSite.h"
#include "shell/WindowFrame.h"
#include "shell/Wizard.h"
#include "store/Store.h"
#include "upload/UploadEngine.h"
#include "upload/ui/ShrinkSwitch.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

Form1::Form1(Wizard &wizard) : m_wizard(wizard)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"第二步，批量上传图片"_s);
    setWindowIcon(WindowFrame::icon(WindowFrame::IconKind::Upload));
    // Closing must not delete the window: the wizard hides it and calls deleteLater() itself.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *client = new QWidget(this);
    // Has to be set before the first button() call, which takes centralWidget() as the parent.
    setCentralWidget(client);
    client->setFixedSize(Platform::twipsSize(12735, 8385));

    WebBrowser1 = new HtmlView(client);
    WebBrowser1->setObjectName(u"WebBrowser1"_s);
    Platform::placeInTwips(WebBrowser1, 3840, 0, 8895, 7695);
    // The tree takes a reference to the view, so the view has to be created first.
    TreeView1 = new FolderTree(*WebBrowser1, client);
    TreeView1->setObjectName(u"TreeView1"_s);
    Platform::placeInTwips(TreeView1, 0, 0, 3735, 8295);

    Command4 = button(u"<上一步"_s, 3840, 855);
    Command1 = button(u"反选"_s, 4800, 615);
    Command2 = button(u"上传"_s, 5520, 615);
    Command3 = button(u"停止■"_s, 6240, 735);
    Command3->setEnabled(false);
    Command5 = button(u"退出"_s, 12000, 615);

    Bar1 = new QProgressBar(client);
    Bar1->setObjectName(u"Bar1"_s);
    Bar1->setRange(0, 100);
    Bar1->setValue(0);
    Bar1->setTextVisible(false);
    Platform::placeInTwips(Bar1, 7080, 7800, 4815, 255);

    Label1 = new QLabel(client);
    Label1->setObjectName(u"Label1"_s);
    Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Platform::placeInTwips(Label1, 7080, 8040, 4815, 255);

    // Created after the controls, since the engine gets this window as its report and the report
    // methods use the label, the bar and the buttons.
    m_engine = new UploadEngine(*this, m_wizard.settings().upload, this);

    makeMenu();

    connect(Command4, &QPushButton::clicked, this, [this] {
        Wizard &wizard = m_wizard; // this window may be gone before the move ends
        Platform::runGuarded([&wizard] { wizard.step2BackToStep1(); });
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        invertSelection(*WebBrowser1, [this](const QString &text) { Label1->setText(text); });
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        // The engine is handed a way to read the selection, not the selection itself: it supplies
        // the done callback, which readSelection() receives for the snapshot.
        m_engine->uploadClicked([this](std::function<void(SelectionSnapshot)> done) {
            readSelection(*WebBrowser1, std::move(done));
        });
    });
    connect(Command3, &QPushButton::clicked, this,
            [this] { Platform::runGuarded([this] { m_engine->stopClicked(); }); });
    connect(Command5, &QPushButton::clicked, this, [] { Platform::endProgramNow(); });
}

Form1::~Form1() = default;

QPushButton *Form1::button(const QString &caption, int left, int width)
{
    auto *b = new QPushButton(caption, centralWidget());
    Platform::placeInTwips(b, left, 7800, width, 495);
    return b;
}

void Form1::makeMenu()
{
    QMenu *caozuo = menuBar()->addMenu(u"操作"_s);
    caozuo->setObjectName(u"caozuo"_s);
    QMenu *guanyu = menuBar()->addMenu(u"关于"_s);
    guanyu->setObjectName(u"guanyu"_s);

    const auto item = [this](QMenu *menu, const char *name, const QString &caption,
                             const QKeySequence &shortcut, auto handler) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        // The connection keeps its own copy of the handler, because the parameter is gone once
        // item() returns, before the action can be triggered.
        connect(action, &QAction::triggered, this, [handler] { Platform::runGuarded(handler); });
    };
    item(caozuo, "shezhizhongxin", u"设置中心"_s, QKeySequence(u"Ctrl+S"_s),
         [this] { m_wizard.settingsFromStep2(); });
    item(caozuo, "XieRuShuJu", u"写入数据"_s, QKeySequence(u"Ctrl+X"_s), [this] {
        // The engine call must come first: the move closes this window, and prepareClose() deletes
        // the engine.
        m_engine->XieRuShuJu();
        Wizard &wizard = m_wizard;
        wizard.step2ToStep3ByMenu();
    });
    addShrinkSwitch(*caozuo, *m_engine); // 上传前缩小照片: camera photos go smaller, if asked
    item(caozuo, "guanbi", u"关闭"_s, QKeySequence(u"Ctrl+E"_s), [] { Platform::endProgramNow(); });
    item(guanyu, "JianChaGengXin", u"检查更新"_s, QKeySequence(u"Ctrl+U"_s),
         [this] { m_wizard.updateFromStep2(); });
    item(guanyu, "guanyubenruanjian", u"关于ZEP"_s, QKeySequence(u"Ctrl+A"_s),
         [this] { Platform::openInBrowser(homePageAddress(m_wizard.makerHost())); });
}

void Form1::load()
{
    WindowFrame::removeCloseCommand(this, false);
    if (Platform::anotherInstanceWasRunning()) {
        Platform::endProgramNow();
        return;
    }
    OpenStore();
    m_host = GetSiteHost();
    TreeView1->loadTree();

    // The client area sits at its fixed place; the menu bar stands above it.
    const int menuHeight = menuBar()->sizeHint().height();
    const QRect client = Platform::twipsRect(900, 1245, 12735, 8385);
    // Only the top edge moves, so the height grows by the menu's: with a menu 22 pixels high the
    // top goes up by 22, and the client area still begins where twipsRect() put it.
    setGeometry(client.adjusted(0, -menuHeight, 0, 0));
    // Freezes the size just set, so it has to follow setGeometry().
    setFixedSize(size());
}

void Form1::prepareClose()
{
    // Closing the window ends its connection and its watchdog at once. No move
    // runs from inside the engine, so it can go now.
    delete m_engine;
    // The window lives on until its deleteLater() takes effect, so engine() must give null rather
    // than a dangling pointer.
    m_engine = nullptr;
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->ignore(); // the frame offers no way to close the window
}

void Form1::setStatusText(const QString &text)
{
    Label1->setText(text);
}
void Form1::setProgressMaximum(int maximum)
{
    Bar1->setMaximum(maximum);
}
void Form1::setProgressValue(int value)
{
    Bar1->setValue(value);
}
void Form1::setUploadEnabled(bool enabled)
{
    Command2->setEnabled(enabled);
}

void Form1::setStopButton(const QString &caption, bool enabled)
{
    Command3->setText(caption);
    Command3->setEnabled(enabled);
}

void Form1::openMessage(const Platform::MessageRequest &request, QObject *engine,
                        Platform::Reply answered)
{
    Platform::openMessage(this, request, engine, std::move(answered));
}

// This window is the timer's context object, so the pending move is dropped if the window is
// destroyed first.
void Form1::leaveForStep3()
{
    // From the event loop: the engine that asks is still in its handler.
    QTimer::singleShot(0, this, [&wizard = m_wizard] { wizard.step2ToStep3AfterRun(); });
}
