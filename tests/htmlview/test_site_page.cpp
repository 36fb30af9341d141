// Hostile and odd shop pages, served on loopback, in a real view: what they
// reach of the desktop, their dialogs, their console, their renderer's end,
// and the search of the body for a text.

#include "htmlview/BodySearch.h"
#include "htmlview/ContainedPage.h"
#include "htmlview/EngineFlags.h"
#include "htmlview/HtmlView.h"
#include "htmlview/PageConsole.h"
#include "platform/Root.h"
#include "platform/ui/OpenUrl.h"
#include "tools/demo-shop/DemoShop.h"

#include "EventWaits.h"
#include "PageActor.h"
#include "ProgramFolderFixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// what reached the desktop's opener, by any road
class OpenerRecord : public QObject
{
    Q_OBJECT

public:
    // Kept as strings in the order they arrived. The one recorder serves the whole run, so a case
    // that reads the list clears it first.
    QStringList opened;

public Q_SLOTS:
    // Reached by its name through QDesktopServices::setUrlHandler, so it has to stay a slot taking
    // one QUrl, and a new name must also go into the string "open" in initTestCase.
    void open(const QUrl &url) { opened << url.toString(); }
};

// A Qt message handler is a plain function without an object behind it, so what it collects has to
// live outside the test class.
QStringList consoleLines;
// Set when initTestCase installs recordMessages, and put back by cleanupTestCase.
QtMessageHandler previousHandler = nullptr;

// Takes out the lines of the page's console: the flood messages by their text, the notice of left
// out messages by its start. These are kept and not printed. Everything else goes on to the
// handler that was there before, so other warnings still reach the test's output.
void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(u"flood"_s) || text.startsWith(u"page console"_s)) {
        consoleLines << text;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

// One shop server and one view serve all cases. A case puts a page into the shop with serve(),
// opens it with load(), and mostly learns what happened from the page's title, which the page's
// scripts set as a signal. Texts and numbers are read with evaluated(). What would leave the view
// for the desktop ends up in m_opener or m_browserOpened.
class TestSitePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_program;
    // Holds the shop's files, so it has to outlive m_shop, which cleanupTestCase drops while this
    // member still exists.
    QTemporaryDir m_shopDir;
    std::unique_ptr<DemoShop> m_shop;
    std::unique_ptr<HtmlView> m_view;
    OpenerRecord m_opener;
    // Filled by the opener that initTestCase hands to Platform, the second road out of the view
    // beside QDesktopServices.
    QStringList m_browserOpened;
    int m_pages = 0; // each case's page has a name of its own

    // The handler runs later, when html is gone, so it holds its own copy of the bytes. Serving a
    // name again puts the new page in place of the old one, which the case of the dying renderer
    // needs for greedy.asp.
    void serve(const QString &name, const QString &html)
    {
        const QByteArray body = html.toUtf8();
        m_shop->addPage(name, [body](const HttpRequest &, ShopContext &) {
            HttpResponse r = HttpResponse::text(body);
            // The pages carry no charset of their own and some hold Chinese text. Without it here
            // the engine would have to guess, and the searched texts might not match.
            r.contentType = "text/html; charset=utf-8";
            return r;
        });
    }

    QString address(const QString &name) const
    {
        return u"http://127.0.0.1:%1/shop/%2"_s.arg(m_shop->port()).arg(name);
    }

    // The spy is set up before navigate() so that an early signal is not missed. False means
    // either no end within 15 seconds or a load that ended badly; the signal's argument is read
    // only after wait() has succeeded, as the spy's list is empty otherwise.
    bool load(const QString &name)
    {
        QSignalSpy loaded(m_view.get(), &HtmlView::loadFinished);
        m_view->navigate(address(name));
        return loaded.wait(15000) && loaded.first().first().toBool();
    }

    // a renderer that is gone answers no script: timeoutMs bounds the wait
    QVariant evaluated(const QString &script, int timeoutMs = 60000)
    {
        // Shared with the callback because an answer may come after the wait has run out, when
        // this function has returned. The text "no answer" is then what the caller gets, which
        // tells a timeout from a script that returned nothing.
        auto result = std::make_shared<QVariant>(u"no answer"_s);
        answered(
            [&](auto done) {
                m_view->evaluate(script, [result, done](const QVariant &v) {
                    *result = v;
                    done();
                });
            },
            timeoutMs);
        return *result;
    }

    QString title() const { return m_view->engineView()->page()->title(); }

    // The web view hands its input to this inner widget; events sent to the view itself would not
    // reach the page. It is asked for at each use, not stored.
    QWidget *input() const { return m_view->engineView()->focusProxy(); }

    // The first input may come before the page is on the screen: it is given
    // again until it has landed.
    bool inputUntil(const std::function<void()> &give, const std::function<bool()> &landed)
    {
        // Each try gives the input once and waits up to 500 ms for its effect, for 15 seconds in
        // all. So give may run several times and must bear repeating, and landed should stay true
        // once it has become so.
        return eventually(
            [&] {
                give();
                return eventually(landed, 500);
            },
            15000);
    }

private Q_SLOTS:
    // The program folder is there before the shop and the view, and cleanupTestCase drops it last.
    // The desktop's hooks are in place before any case loads a page.
    void initTestCase()
    {
        m_program = std::make_unique<ProgramFolderFixture>();
        ShopOptions options;
        options.dir = m_shopDir.path();
        m_shop = std::make_unique<DemoShop>(options);
        // Port 0 lets the system choose a free one; address() asks the shop which it became.
        QVERIFY(m_shop->listen(0));
        m_view = std::make_unique<HtmlView>();
        m_view->resize(800, 600);
        m_view->show();
        // From here on QDesktopServices hands these schemes to the recorder, so a request to open
        // one is noted and starts nothing on the machine that runs the tests. A new scheme in the
        // rows below needs an entry here and in cleanupTestCase.
        for (const char *scheme : {"kestrotest", "mailto", "ssh"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opener, "open");
        Platform::setBrowserOpenerForTesting([this](const QString &address) {
            m_browserOpened << address;
            return true;
        });
        previousHandler = qInstallMessageHandler(recordMessages);
    }

    // The process-wide hooks go first, since they point at this object's members; then the view,
    // before the shop it loads from.
    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        Platform::setBrowserOpenerForTesting({});
        for (const char *scheme : {"kestrotest", "mailto", "ssh"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_view.reset();
        m_shop.reset();
        m_program.reset();
    }

    void otherProgramsAreNeverStarted_data()
    {
        QTest::addColumn<QString>("target");
        // False: a click on a link that fills the window. True: a key press in a focused field,
        // whose handler sets location. Both give the page a real user gesture.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("a link of a scheme of its own")
            << u"kestrotest://payload/run?cmd=id"_s << false;
        QTest::newRow("a mail link") << u"mailto:owner@shop.example"_s << false;
        QTest::newRow("an ssh link") << u"ssh://attacker@host.example/"_s << false;
        QTest::newRow("a key press, then location") << u"kestrotest://payload/key"_s << true;
        QTest::newRow("a key press, then a mail address") << u"mailto:x@shop.example"_s << true;
    }
    void otherProgramsAreNeverStarted()
    {
        QFETCH(QString, target);
        QFETCH(bool, byKey);
        // Both lists outlive a row, and the checks below expect them empty.
        m_opener.opened.clear();
        m_browserOpened.clear();
        // A name for each row, so that no row can be shown the page of the one before.
        const QString name = u"launch%1.asp"_s.arg(++m_pages);
        // Wrapped twice: first as a script's string literal, then escaped for HTML because the
        // literal stands inside an attribute. The parser takes the outer layer off before the
        // script runs.
        const QString quoted = HtmlView::scriptString(target).toHtmlEscaped();
        // one type for both arms: Qt 6.8's string builder types them apart
        const QString page = byKey ? QString(u"<html><body><input id='f' autofocus "
                                             "onkeydown='document.title=\"pressed\";location="_s
                                             + quoted + u"'></body></html>"_s)
                                   : QString(u"<html><body style='margin:0'><a id='l' href=\""_s
                                             + target.toHtmlEscaped()
                                             + u"\" onclick='document.title=\"clicked\"' "
                                               "style='display:block;width:100vw;height:100vh'>go"
                                               "</a></body></html>"_s);
        serve(name, page);
        QVERIFY(load(name));
        // The handlers set the title before the page goes for the target. Waiting for it proves
        // that the input arrived; otherwise the empty lists below would also pass for a click that
        // never landed.
        QVERIFY(inputUntil(
            [&] {
                if (byKey)
                    QTest::keyClick(input(), Qt::Key_A);
                else
                    QTest::mouseClick(input(), Qt::LeftButton, {}, QPoint(400, 300));
            },
            [&] { return title() == (byKey ? u"pressed"_s : u"clicked"_s); }));
        QTest::qWait(1500); // an opener is called at once, or never
        QCOMPARE(m_opener.opened, QStringList());
        QCOMPARE(m_browserOpened, QStringList());

        // the page's own web links still go where they point
        serve(u"next.asp"_s, u"<html><body>next page</body></html>"_s);
        QSignalSpy loaded(m_view.get(), &HtmlView::loadFinished);
        evaluated(u"location.href="_s + HtmlView::scriptString(address(u"next.asp"_s))
                  + u";return 0;"_s);
        // next.asp has no title element, so its address shows as the title once it is there.
        QTRY_COMPARE(title(), u"127.0.0.1:%1/shop/next.asp"_s.arg(m_shop->port()));
    }

    // The page opens an alert, a confirm, a prompt and then up to 200 alerts in a loop. The actor
    // cancels the confirm, types y into the prompt and ticks the stop box on the first alert of
    // the loop. The page then sees false and "y", and the other 199 alerts return without a
    // dialog, so four are seen in all.
    void dialogsAreTheProgramsOwn()
    {
        const QIcon icon(QPixmap(16, 16));
        PageDialog::setProgramIcon(icon);
        // The script runs from a timer, so the dialogs do not hold up the parser.
        serve(u"dialogs.asp"_s, u"<html><body><script>setTimeout(function(){"
                                "alert('<b>Password</b> expired');var c=confirm('keep going?');"
                                "var p=prompt('your password','x');var shown=0;"
                                "for(var i=0;i<200;i++){alert('again '+i);shown++;}"
                                "document.title=c+':'+p+':done';},0);</script></body></html>"_s);
        // Copied out while each dialog is open, so the checks after the run need no dialog.
        struct Seen
        {
            QString title, text;
            QStringList buttons;
            bool offersStop;
            bool iconIsTheProgramsOwn;
        };
        QList<Seen> seen;
        // The entry is added before the size is looked at, so a size of 2 means that this is the
        // second dialog, the confirm.
        const auto actor = onEachPageDialog([&seen, icon](PageDialog *box) {
            const auto *stop = box->findChild<QCheckBox *>();
            seen.append({box->windowTitle(), box->findChild<QLabel *>(u"text"_s)->text(),
                         buttonTexts(box), stop != nullptr,
                         box->windowIcon().cacheKey() == icon.cacheKey()});
            // The text alone would read the same in a label that renders markup; only the format
            // shows that <b> appears as typed.
            QCOMPARE(box->findChild<QLabel *>(u"text"_s)->textFormat(), Qt::PlainText);
            if (seen.size() == 2) {
                clickButton(box, u"取消"_s);
                return;
            }
            // The prompt opens with "x". Another text shows that the page gets what was typed and
            // not its own default.
            if (seen.size() == 3)
                box->findChild<QLineEdit *>()->setText(u"y"_s);
            if (seen.size() == 4)
                box->findChild<QCheckBox *>()->setChecked(true);
            clickButton(box, u"确定"_s);
        });
        QVERIFY(load(u"dialogs.asp"_s));
        QTRY_VERIFY_WITH_TIMEOUT(title().endsWith(u":done"_s), 20000);
        QCOMPARE(title(), u"false:y:done"_s);
        // after the stop, the rest of the loop was answered unseen
        QCOMPARE(seen.size(), 4);
        for (const Seen &s : seen) {
            QCOMPARE(s.title, u"ZEP管理系统"_s);
            QVERIFY(s.iconIsTheProgramsOwn);
        }
        QCOMPARE(seen.at(0).text, u"<b>Password</b> expired"_s);
        QCOMPARE(seen.at(0).buttons, QStringList{u"确定"_s});
        QCOMPARE(seen.at(1).buttons, (QStringList{u"确定"_s, u"取消"_s}));
        QCOMPARE(seen.at(2).buttons, (QStringList{u"确定"_s, u"取消"_s}));
        QCOMPARE(seen.at(0).offersStop, false);
        QCOMPARE(seen.at(1).offersStop, false);
        QCOMPARE(seen.at(2).offersStop, true);
        QCOMPARE(seen.at(3).offersStop, true);
        QCOMPARE(seen.at(3).text, u"again 0"_s);

        // a new load shows the page's dialogs again
        seen.clear();
        // With seen emptied, the actor counts from one again and answers as before. The last wait
        // lets the page run to its end, so no dialog is left open for the next case.
        QVERIFY(load(u"dialogs.asp"_s));
        QTRY_VERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().text, u"<b>Password</b> expired"_s);
        QTRY_VERIFY_WITH_TIMEOUT(title().endsWith(u":done"_s), 20000);
    }

    // The first click is answered with 取消 and the page stays; the second with 确定 and next.asp
    // comes.
    void aPageThatIsLeftByTheUserAsksInChinese()
    {
        serve(u"stay.asp"_s,
              u"<html><body style='margin:0'><script>addEventListener('beforeunload',"
              "function(e){e.preventDefault();e.returnValue='stay';});</script>"
              "<a href='next.asp' onclick='document.title=\"clicked\"' style='display:block;"
              "width:100vw;height:100vh'>away</a></body></html>"_s);
        serve(u"next.asp"_s, u"<html><head><title>next</title></head><body>next</body></html>"_s);
        QStringList asked;
        int answers = 0;
        const auto actor = onEachPageDialog([&](PageDialog *box) {
            asked << box->findChild<QLabel *>(u"text"_s)->text();
            // the first time the user stays, the second time leaves
            clickButton(box, ++answers == 1 ? u"取消"_s : u"确定"_s);
        });
        QVERIFY(load(u"stay.asp"_s));
        // The engine asks before leaving only when the user has touched the page, so this has to
        // be a real click and not a script's navigation.
        QVERIFY(
            inputUntil([&] { QTest::mouseClick(input(), Qt::LeftButton, {}, QPoint(400, 300)); },
                       [&] { return !asked.isEmpty(); }));
        QCOMPARE(asked, QStringList{u"要离开此页吗？您所做的更改可能不会保存。"_s});
        // Time for a navigation that must not come: the title would turn to "next".
        QTest::qWait(300);
        QCOMPARE(title(), u"clicked"_s);
        QTest::mouseClick(input(), Qt::LeftButton, {}, QPoint(400, 300));
        QTRY_COMPARE(title(), u"next"_s);
        QCOMPARE(asked.size(), 2);
    }

    void consoleFloodStaysBounded()
    {
        consoleLines.clear();
        serve(u"flood.asp"_s,
              u"<html><body><script>for(var i=0;i<20000;i++)console.error('flood '+i+"
              "'\\u001b[2J'+'x'.repeat(5000));document.title='flooded';</script>"
              "</body></html>"_s);
        QVERIFY(load(u"flood.asp"_s));
        QTRY_COMPARE(title(), u"flooded"_s);
        QTest::qWait(1000); // the messages come after the page's script
        // Without this the upper bound would also hold if nothing were printed at all. The switch
        // is KESTRO_PAGE_CONSOLE, set in main().
        QVERIFY2(consoleLines.size() > 0, "the switch prints the page's console");
        QVERIFY2(consoleLines.size() <= PageConsole::linesPerMinute,
                 qPrintable(QString::number(consoleLines.size())));
        for (const QString &line : std::as_const(consoleLines)) {
            // The 200 leaves room for what is printed around the message's own text.
            QVERIFY(line.size() < PageConsole::lineLength + 200);
            QVERIFY(!line.contains(QChar(0x1b)));
        }
    }

    void theConsoleBound_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("printed"); // lines printed for each message
        // 102 messages at 10 ms: the first hundred are printed, two are not. At 60010, a full
        // minute after the burst, the next message gives two lines, the notice about those two and
        // itself; the one at 60011 gives one line again.
        QList<qint64> burst(102, 10);
        QList<int> first(100, 1);
        QTest::newRow("off") << false << QList<qint64>{0, 1, 2} << QList<int>{0, 0, 0};
        QTest::newRow("a hundred a minute") << true << burst << (first + QList<int>{0, 0});
        // the next minute prints again and first says how many were left out
        QTest::newRow("the next minute")
            << true << (burst + QList<qint64>{60010, 60011}) << (first + QList<int>{0, 0, 2, 1});
    }
    void theConsoleBound()
    {
        QFETCH(bool, enabled);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, printed);
        qint64 now = 0;
        // The clock is the variable now, read anew at each call, so a minute passes without any
        // waiting.
        PageConsole console(enabled, [&now] { return now; });
        for (int i = 0; i < times.size(); ++i) {
            now = times.at(i);
            const QStringList lines = console.take(u"page.js"_s, i, u"m"_s);
            QCOMPARE(lines.size(), printed.at(i));
            // The 2 is the burst of 102 less the hundred printed; a change to either has to be
            // made here too.
            if (lines.size() == 2)
                QCOMPARE(lines.first(), u"page console: 2 messages left out"_s);
        }
    }

    void aRendererThatDiesLeavesAPageToReload()
    {
        serve(u"shop.asp"_s, u"<html><body><p id='p'>the shop's page</p></body></html>"_s);
        // The endless loop starts from a timer, after the text is parsed. Each turn keeps another
        // million numbers, about 8 MB, which cannot be collected while the array holds them, so
        // the heap runs into its ceiling.
        serve(u"greedy.asp"_s,
              u"<html><body><p>greedy</p><script>var a=[];setTimeout(function(){"
              "for(;;)a.push(new Array(1e6).fill(1.5));},0);</script></body></html>"_s);
        QVERIFY(load(u"shop.asp"_s));
        // Watching starts before the navigation, so that a quick end is not missed.
        QSignalSpy ended(m_view->engineView()->page(), &QWebEnginePage::renderProcessTerminated);
        m_view->navigate(address(u"greedy.asp"_s));
        QVERIFY(ended.wait(60000));
        // a dead renderer answers no script: the view's own page loads first
        // (the dead page's own end may be reported first, as Qt 6.8 does)
        QTRY_VERIFY_WITH_TIMEOUT(evaluated(u"return document.body.innerText;"_s, 500)
                                     .toString()
                                     .contains(u"此页已停止运行"_s),
                                 15000);
        // The link leads to the page that died, not to shop.asp, which was shown before it.
        QCOMPARE(evaluated(u"return element('reload').href;"_s).toString(),
                 address(u"greedy.asp"_s));
        // the way back is a plain link of the page
        serve(u"greedy.asp"_s, u"<html><body><p id='p'>calmer now</p></body></html>"_s);
        const QVariantList at = evaluated(u"var r=element('reload').getBoundingClientRect();"
                                          "return [r.x+r.width/2,r.y+r.height/2];"_s)
                                    .toList();
        // A script that got no answer yields an empty list here, and the reads of at(0) and at(1)
        // below need both numbers.
        QCOMPARE(at.size(), 2);
        QVERIFY(inputUntil(
            [&] {
                QTest::mouseClick(input(), Qt::LeftButton, {},
                                  QPoint(at.at(0).toInt(), at.at(1).toInt()));
            },
            [&] { return title() == u"127.0.0.1:%1/shop/greedy.asp"_s.arg(m_shop->port()); }));
        // The title can be there before the body is parsed; until then the script returns an empty
        // text and is asked again.
        QVERIFY(eventually([&] {
            return evaluated(u"var p=element('p');return p?p.textContent:'';"_s) == u"calmer now"_s;
        }));
    }

    void theEngineTakesTheFlags()
    {
        // set by main() as a user would: kept, with the ceiling added
        serve(u"flags.asp"_s, u"<html><body>flags</body></html>"_s);
        QVERIFY(load(u"flags.asp"_s));
        // A page has gc only when --expose-gc has reached V8, so the user's flag survived the
        // joining. The heap limit below shows the same for the program's own.
        QCOMPARE(evaluated(u"return typeof gc;"_s).toString(), u"function"_s);
        const double limit = evaluated(u"return performance.memory.jsHeapSizeLimit;"_s).toDouble();
        // The limit V8 reports may lie somewhat above the ceiling asked for, hence the 64 MiB of
        // room. An answer that is no number becomes 0 and fails the first half.
        QVERIFY2(limit > 0 && limit <= (EngineFlags::heapCeilingMiB + 64) * 1048576.0,
                 qPrintable(QString::number(limit)));
    }

    void heapCeilingJoinsTheUsersFlags_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("result");
        const QString c = u"--max-old-space-size=%1"_s.arg(EngineFlags::heapCeilingMiB);
        QTest::newRow("none") << QString() << u"--js-flags="_s + c;
        QTest::newRow("other flags")
            << u"--disable-gpu --foo=1"_s << u"--disable-gpu --foo=1 --js-flags="_s + c;
        // The user's switch stays where it is and a second one is added that repeats its flags,
        // because the engine takes the last switch of a name. The quotes hold the two flags
        // together, as a space would end the value.
        QTest::newRow("V8 flags of their own")
            << u"--js-flags=--expose-gc --disable-gpu"_s
            << u"--js-flags=--expose-gc --disable-gpu --js-flags=\"--expose-gc "_s + c + u'"';
        QTest::newRow("quoted V8 flags")
            << u"--js-flags=\"--expose-gc --no-lazy\""_s
            << u"--js-flags=\"--expose-gc --no-lazy\" --js-flags=\"--expose-gc --no-lazy "_s + c
                   + u'"';
        // A ceiling set by the user wins: the text comes back unchanged.
        QTest::newRow("a ceiling of their own")
            << u"--js-flags=--max-old-space-size=64"_s << u"--js-flags=--max-old-space-size=64"_s;
    }
    void heapCeilingJoinsTheUsersFlags()
    {
        QFETCH(QString, user);
        QFETCH(QString, result);
        QCOMPARE(EngineFlags::withHeapCeiling(user), result);
    }

    // "before" is the answer on the page as served, "after" the one once the change has run; a row
    // without a change expects the same twice.
    void bodySearchDecidesAsAReadOfTheBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("change"); // a script run after the first search
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        const QString ok = u"OK！将进入下一步！"_s;
        QTest::newRow("in the text") << ok << QString() << true << true;
        // The searched text has full-width exclamation marks, so ASCII ones must not match.
        QTest::newRow("ASCII marks") << u"OK!将进入下一步!"_s << QString() << false << false;
        QTest::newRow("in an attribute")
            << u"<input value='"_s + ok + u"'>"_s << QString() << true << true;
        // Setting the value property leaves the attribute as it was, so the text never appears in
        // innerHTML.
        QTest::newRow("only as a typed value")
            << u"<input id='i'>"_s << u"element('i').value="_s + HtmlView::scriptString(ok) << false
            << false;
        QTest::newRow("written in later")
            << u"<p id='p'>wait</p>"_s
            << u"element('p').firstChild.data="_s + HtmlView::scriptString(ok) << false << true;
        QTest::newRow("taken away later")
            << u"<p id='p'>"_s + ok + u"</p>"_s << u"element('p').remove()"_s << true << false;
        QTest::newRow("as an attribute later")
            << u"<p id='p'>x</p>"_s
            << u"element('p').setAttribute('title',"_s + HtmlView::scriptString(ok) + u")"_s
            << false << true;
        // A template's content is a fragment of its own, outside the body's tree, yet innerHTML
        // writes it out. Watching the body alone would not notice this change.
        QTest::newRow("in a template's content later")
            << u"<template id='t'><p>x</p></template>"_s
            << u"element('t').content.firstChild.textContent="_s + HtmlView::scriptString(ok)
            << false << true;
        // The body element itself is exchanged, so anything tied to the old one no longer speaks
        // for the page.
        QTest::newRow("a new body")
            << u"<p>x</p>"_s
            << u"var b=document.createElement('body');b.textContent="_s + HtmlView::scriptString(ok)
                   + u";document.documentElement.replaceChild(b,"
                     "document.body)"_s
            << false << true;
    }
    void bodySearchDecidesAsAReadOfTheBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, change);
        QFETCH(bool, before);
        QFETCH(bool, after);
        const QString name = u"search%1.asp"_s.arg(++m_pages);
        serve(name, u"<html><body>"_s + body + u"</body></html>"_s);
        QVERIFY(load(name));
        const QString search = BodySearch::script(u"OK！将进入下一步！"_s);
        // Compared as variants and not with toBool(), which would turn the text "no answer" into
        // true.
        QCOMPARE(evaluated(search), QVariant(before));
        // Asked again with nothing changed: a repeated search must give the same answer as the
        // first.
        QCOMPARE(evaluated(search), QVariant(before));
        if (!change.isEmpty())
            evaluated(change + u";return 0;"_s);
        QCOMPARE(evaluated(search), QVariant(after));
        // the plain read agrees
        QCOMPARE(evaluated(u"return document.body.innerHTML.indexOf('OK！将进入下一步！')>=0;"_s),
                 QVariant(after));
    }
};

// The environment is set first, then prepareProcess() runs, then the application is made: the
// engine's flags have to be complete before the engine starts.
int main(int argc, char *argv[])
{
    // as a user would set them: the V8 flag must survive the program's own
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc");
    // Turns on the printing of the page's console, which consoleFloodStaysBounded needs to see any
    // line.
    qputenv("KESTRO_PAGE_CONSOLE", "1");
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSitePage tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_site_page.moc"
