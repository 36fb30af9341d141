// The two steps that show the shop's pages, with pages that try to hold the
// window: the window's own buttons act through a page's dialog loop, and the
// program's own submit is not stopped by the page's "leave this page?".

#include "htmlview/HtmlView.h"
#include "platform/SingleInstance.h"
#include "shell/Form1.h"
#include "shell/Web2_Form.h"
#include "shell/Web_Form.h"
#include "shell/WindowFrame.h"
#include "shell/Wizard.h"
#include "tools/demo-shop/DemoShop.h"
#include "tools/demo-shop/ProductPages.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include "EventWaits.h"
#include "PageActor.h"
#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "WebTestMain.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

// Each alert that is answered is followed at once by the next, so the script never returns by
// itself.
const auto dialogLoop = "<html><body><p>shop</p><script>setTimeout(function(){"
                        "for(;;)alert('again');},0);</script></body></html>";

// the demo shop's product-information page, holding on to the user who leaves it
DemoShop::Page clingingProductPage()
{
    // Wraps the demo shop's own page, which the lambda holds as a copy, and adds a script to the
    // body it gives.
    return [page = productInfoPage()](const HttpRequest &request, ShopContext &shop) {
        HttpResponse response = page(request, shop);
        // Just the plain GET gets the script. Answers to a POST, or to a GET with a query, pass
        // through unchanged, so what comes back after a submit does not cling.
        if (request.method == "GET" && request.query.isEmpty())
            response.body.replace(
                "</body>", "<script>addEventListener('beforeunload',function(e){"
                           "e.preventDefault();e.returnValue='stay';});"
                           "addEventListener('mousedown',function(){document.title='touched';},"
                           "true);</script></body>");
        return response;
    };
}

// QIcon has no comparison of its own, so both are drawn at 32 pixels and the images compared.
bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.pixmap(32).toImage() == b.pixmap(32).toImage();
}

} // namespace

class TestSiteSteps : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<QTemporaryDir> m_shopDir;
    std::unique_ptr<DemoShop> m_shop;
    std::unique_ptr<ScriptedMessages> m_messages;
    std::unique_ptr<Wizard> m_wizard;

    // Brings up shop, settings and wizard in that order: the port is known once the shop listens
    // on a free one, and the wizard takes it through its settings.
    void startShop(const QString &name, DemoShop::Page page)
    {
        m_shopDir = std::make_unique<QTemporaryDir>();
        ShopOptions options;
        options.dir = m_shopDir->path();
        m_shop = std::make_unique<DemoShop>(options);
        addStandardPages(*m_shop);
        m_shop->addPage(name, std::move(page));
        QVERIFY(m_shop->listen(0));
        m_folder->setSettings(*encodeSiteCode(u"127.0.0.1"_s), {}, u"/shop/"_s);
        ShellSettings settings;
        // The stored code names the host alone. The port goes in here, the same for pages and
        // uploads.
        settings.sitePort = m_shop->port();
        settings.upload.port = settings.sitePort;
        // Names under .example are reserved and belong to no real host.
        settings.makerHost = u"maker.example"_s;
        m_wizard = std::make_unique<Wizard>(settings);
    }

    // The lambda copies the text, because the shop calls it after this function has returned.
    static DemoShop::Page fixed(const QByteArray &html)
    {
        return [html](const HttpRequest &, ShopContext &) { return HttpResponse::text(html); };
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        m_messages = std::make_unique<ScriptedMessages>();
        Platform::setAnotherInstanceForTesting(false);
    }

    void cleanup()
    {
        // The wizard goes first, while the shop it talks to and the program folder still exist.
        m_wizard.reset();
        m_shop.reset();
        m_messages.reset();
        m_folder.reset();
        QTest::qWait(50);
    }

    // The last column splits the rows: 退出 must end the program, the other two buttons must bring
    // up Form1.
    void windowButtonsActThroughADialogLoop_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ends");
        QTest::newRow("跳过> in step 1") << 1 << u"跳过>"_s << false;
        QTest::newRow("退出 in step 1") << 1 << u"退出"_s << true;
        QTest::newRow("<上一步 in step 3") << 3 << u"<上一步"_s << false;
        QTest::newRow("退出 in step 3") << 3 << u"退出"_s << true;
    }
    void windowButtonsActThroughADialogLoop()
    {
        QFETCH(int, step);
        QFETCH(QString, button);
        QFETCH(bool, ends);
        startShop(step == 1 ? u"Goods_All_A.asp"_s : u"Goods_All_B.asp"_s, fixed(dialogLoop));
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
        QString title;
        bool programIcon = false;
        int boxes = 0;
        // Runs for each box of the page. The first is looked at and answered, which lets the loop
        // raise a second. During the second the window's own button is pressed.
        const auto actor = onEachPageDialog([&, window](PageDialog *box) {
            if (++boxes == 1) {
                title = box->windowTitle();
                programIcon =
                    sameIcon(box->windowIcon(), WindowFrame::icon(WindowFrame::IconKind::Upload));
            }
            // the window's button, pressed while the box waits
            if (boxes == 2) {
                // The button is found by its caption, and click() reaches it without a mouse
                // event, whatever box is modal at the time.
                for (auto *b : window->findChildren<QPushButton *>()) {
                    if (b->text() == button)
                        b->click();
                }
            }
            // Where the program goes on, the second box is left unanswered: with boxes at 2 and
            // ends false nothing clicks it, so it must vanish with its window. In the ending rows
            // each box is answered.
            if (ends || boxes < 2)
                clickButton(box, u"确定"_s);
        });
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(m_folder->programEnded(), 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_wizard->form1() && m_wizard->form1()->isVisible(), 20000);
            QTRY_VERIFY(!m_wizard->webForm() && !m_wizard->web2Form());
            QTRY_VERIFY(!shownPageDialog());
            const int seen = boxes;
            QTest::qWait(500); // the closed window's page shows no more
            QCOMPARE(boxes, seen);
        }
        // Checked here and not in the handler, where a failed check would leave just the handler.
        QCOMPARE(title, u"ZEP管理系统"_s);
        QVERIFY(programIcon);
    }

    void submitIsNotHeldByTheLeaveQuestion()
    {
        startShop(u"Goods_All_A.asp"_s, clingingProductPage());
        m_wizard->loadWebForm();
        m_wizard->showWebForm();
        Web_Form *form = m_wizard->webForm();
        HtmlView *view = form->WebBrowser1;
        // Declared before the timer that writes to it, so it is destroyed after the timer.
        QStringList asked; // any box at all, the engine's own included
        auto watch = std::make_unique<QTimer>();
        watch->setInterval(20);
        // A box is noted and answered within about 20 ms, so an unwanted one fails the comparison
        // at the end and does not hang the test.
        connect(watch.get(), &QTimer::timeout, watch.get(), [&asked] {
            if (PageDialog *box = shownPageDialog()) {
                asked << box->findChild<QLabel *>(u"text"_s)->text();
                clickButton(box, u"确定"_s);
            }
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked << box->text();
                box->accept();
            }
        });
        watch->start();
        // the page must have been touched for the engine to ask at all
        QVERIFY(eventually(
            [&] {
                // The web view takes its input through its focus proxy. A click sent to the view
                // itself would not reach the page.
                QTest::mouseClick(view->engineView()->focusProxy(), Qt::LeftButton, {},
                                  QPoint(5, 5));
                // The page's mousedown listener sets this title. A click that lands before the
                // page is loaded changes nothing, so it is repeated after 500 ms, for about 15
                // seconds at most.
                return eventually([&] { return view->engineView()->title() == u"touched"_s; }, 500);
            },
            15000));
        form->Command3->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_wizard->form1() && m_wizard->form1()->isVisible(), 15000);
        // The file in the shop's folder shows that the form's data arrived, so the step was left
        // by a real submit.
        QVERIFY(QFile::exists(m_shopDir->filePath(u"product-info.txt"_s)));
        // Empty although the page had been touched: neither kind of box came up.
        QCOMPARE(asked, QStringList());
    }
};

KESTRO_WEB_TEST_MAIN(TestSiteSteps)
#include "test_site_steps.moc"
