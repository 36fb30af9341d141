// screenshots OUTDIR: runs the program's windows against an in-process demo
// shop, in a temporary program folder, and saves each window as a PNG file.

#include "browser/PageContract.h"
#include "browser/ui/FolderTree.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "shell/Form1.h"
#include "shell/Web2_Form.h"
#include "shell/Web_Form.h"
#include "shell/Wizard.h"
#include "store/Store.h"
#include "store/ui/Form2.h"
#include "tools/demo-shop/DemoShop.h"
#include "tools/demo-shop/ProductPages.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Tests `ready` between rounds of the event loop, so timers and page loads go on during the wait.
// The test comes before the deadline check: a condition already true returns at once, and one that
// turns true in the last round still counts. False means the time ran out; the callers here go on
// all the same.
bool waitFor(const std::function<bool()> &ready, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    // The condition is never true, so this runs events for the full time.
    waitFor([] { return false; }, ms);
}

// Turns the view's callback into a plain result by running events until it answers, for up to 3 s.
// No body or no answer counts as not found. Used as a waitFor condition it nests a second wait, so
// one test can outlast the outer deadline.
bool bodyContains(HtmlView *view, const QString &text)
{
    bool found = false;
    bool answered = false;
    view->bodyHtml([&](std::optional<QString> html) {
        found = html && html->contains(text);
        answered = true;
    });
    waitFor([&] { return answered; }, 3000);
    return found;
}

// The window may be destroyed while settle runs events; the QPointer then turns null and no
// picture is written.
void save(QPointer<QWidget> window, const QDir &out, const QString &name)
{
    settle(300);
    if (!window)
        return;
    const QString file = out.filePath(name);
    if (window->grab().save(file))
        QTextStream(stdout) << file << '\n';
    else
        QTextStream(stderr) << "could not write " << file << '\n';
}

// Writes the file from which Qt takes the desktop and documents folders on Linux.
void userDirs(const QString &configDir, const QString &desktop, const QString &documents)
{
    QDir().mkpath(configDir);
    QFile file(configDir + u"/user-dirs.dirs"_s);
    file.open(QIODevice::WriteOnly);
    file.write(
        (u"XDG_DESKTOP_DIR=\""_s + desktop + u"\"\nXDG_DOCUMENTS_DIR=\""_s + documents + u"\"\n"_s)
            .toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: the folder is removed after the shop and the wizard
    // are gone.
    QTemporaryDir work;
    const QString desktop = work.filePath(u"desktop"_s);
    QDir().mkpath(desktop);
    QDir().mkpath(work.filePath(u"documents"_s));
    userDirs(work.filePath(u"config"_s), desktop, work.filePath(u"documents"_s));
    // Set before the application exists, so that folder lookups lead to the temporary folders and
    // not to the user's own.
    qputenv("XDG_CONFIG_HOME", work.filePath(u"config"_s).toLocal8Bit());

    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    // Windows come and go between the pictures; closing the last one must not ask the application
    // to quit.
    app.setQuitOnLastWindowClosed(false);
    const QDir out(app.arguments().value(1, u"screenshots"_s));
    QDir().mkpath(out.path());

    const QString tools = QCoreApplication::applicationDirPath();
    const QString pictures = desktop + u"/样品图片"_s;
    // Waits for the helper to end. A helper that cannot be started or that crashes gives a
    // negative result and ends the run here too.
    if (QProcess::execute(tools + u"/demo-pictures"_s, {pictures}) != 0)
        return 1;

    // a program folder with the delivered store, pointed at the demo shop
    const QString program = work.filePath(u"program"_s);
    QDir().mkpath(program);
    const QString dist = tools + u"/../dist/"_s;
    QFile::copy(dist + u"ZEP_Data.mdb"_s, program + u"/ZEP_Data.mdb"_s);
    QFile::copy(dist + u"file.jpg"_s, program + u"/file.jpg"_s);
    Platform::setProgramFolderForTesting(program);

    ShopOptions options;
    options.dir = work.filePath(u"shop"_s);
    QDir().mkpath(options.dir);
    DemoShop shop(options);
    addStandardPages(shop);
    if (!shop.listen(0))
        return 1;

    OpenStore();
    // The dereference relies on the host holding only digits and dots, which the encoder can
    // carry.
    saveSiteSettings({*encodeSiteCode(u"127.0.0.1"_s), u"www.shop.example"_s, u"/shop/"_s});

    ShellSettings settings;
    // Port 0 above let the system choose, so both settings take the port really opened, and pages
    // and uploads reach the same shop.
    settings.sitePort = shop.port();
    settings.upload.port = shop.port();
    Wizard wizard(settings);

    // the settings window
    {
        // The block destroys this window before the wizard shows its own.
        Form2 form({});
        form.load();
        form.show();
        save(&form, out, u"form2-settings.png"_s);
    }

    // step 1 with the shop's product-information page
    wizard.loadWebForm();
    wizard.showWebForm();
    waitFor([&] { return bodyContains(wizard.webForm()->WebBrowser1, u"myform"_s); }, 15000);
    save(wizard.webForm(), out, u"step1-web-form.png"_s);

    // step 2 with the sample folder shown and two pictures ticked
    wizard.step1ToStep2();
    Form1 *form1 = wizard.form1();
    FolderTree *tree = form1->TreeView1;
    // When the tree has no node for the folder, the picture of step 2 is still taken, without the
    // samples selected.
    if (QTreeWidgetItem *node = tree->node(pictures)) {
        tree->setCurrentItem(node);
        tree->clickSelected();
        waitFor([&] { return !tree->writingPage(); }, 15000);
    }
    settle(1500); // thumbnails decode in the background
    form1->WebBrowser1->setChecked(PageContract::tickName(1), true);
    form1->WebBrowser1->setChecked(PageContract::tickName(3), true);
    save(form1, out, u"step2-form1.png"_s);

    // step 2 while the upload runs: the shop takes its time to answer
    shop.context().setDelay(2000);
    // The form may be destroyed while events run. The wait then ends and the picture is skipped,
    // instead of reading the label of a dead window.
    QPointer<Form1> uploading = form1;
    form1->Command2->click();
    waitFor([&] { return !uploading || uploading->Label1->text().contains(u"正在传送"_s); }, 15000);
    if (uploading)
        save(uploading.data(), out, u"step2-uploading.png"_s);

    // step 3 once the run has finished
    waitFor([&] { return wizard.web2Form() != nullptr; }, 30000);
    // Still null when the run has not finished within the 30 s; the step 3 picture is then left
    // out.
    if (Web2_Form *step3 = wizard.web2Form()) {
        waitFor([&] { return bodyContains(step3->WebBrowser1, u"pictures"_s); }, 15000);
        settle(1000);
        save(step3, out, u"step3-web2-form.png"_s);
    }
    return 0;
}
