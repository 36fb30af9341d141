#include "browser/ThumbnailPage.h"
#include "browser/ui/InvertSelection.h"
#include "htmlview/HtmlView.h"

#include "ProgramFolderFixture.h"
#include "ViewFixture.h"
#include "WebTestMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>
#include <sys/resource.h>

class TestHtmlView : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_program;
    std::unique_ptr<HtmlView> m_view;
    QTemporaryDir m_pictures;

    QString picture(const QString &name) const { return m_pictures.filePath(name); }

    // the natural widths of the page's images once every one has loaded or failed
    QVariantList naturalWidths()
    {
        QVariant widths;
        eventually([&] {
            widths = evaluated(
                *m_view, u"var w=[];for(const i of document.images){if(!i.complete)return null;"
                         "w.push(i.naturalWidth);}return w;"_s);
            return widths.typeId() == QMetaType::QVariantList;
        });
        return widths.toList();
    }

    std::optional<bool> ticked(const QString &name)
    {
        return readOf<bool>([&](auto done) { m_view->readChecked(name, done); });
    }

    std::optional<QString> value(const QString &name)
    {
        return readOf<QString>([&](auto done) { m_view->readValue(name, done); });
    }

    bool succeeded(const std::function<void(std::function<void(bool)>)> &operation)
    {
        auto ok = std::make_shared<bool>(false);
        answered([&](auto done) {
            operation([ok, done](bool result) {
                *ok = result;
                done();
            });
        });
        return *ok;
    }

    // Inverts and waits until the view has answered; the label's texts so far.
    QStringList inverted(QStringList &labels)
    {
        invertSelection(*m_view, [&labels](const QString &text) { labels << text; });
        // scripts answer in order: once this one has, the invert has too
        evaluated(*m_view, u"return 0;"_s);
        return labels;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<ProgramFolderFixture>();
        m_view = std::make_unique<HtmlView>();
        m_view->resize(800, 600);
        m_view->show();
        QVERIFY(waitLoaded(*m_view, u"about:blank"_s));
        QVERIFY(makePicture(picture(u"b.jpg"_s)));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_program.reset();
    }

    void urlsReadBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("apostrophe and ampersand") << u"Tom's & Co.jpg"_s << true;
        QTest::newRow("angle brackets and quotes") << u"<a> \"b\".jpg"_s << true;
        QTest::newRow("markup") << u"<img src=x onerror=alert(1)>.jpg"_s << true;
        QTest::newRow("script in a handler")
            << u"<img src=x onerror=\"document.body.id='ran'\">.jpg"_s << true;
        QTest::newRow("references") << u"&amp;&lt;.jpg"_s << true;
        QTest::newRow("question mark") << u"why?.jpg"_s << true;
        QTest::newRow("wide text") << u"照片\u3000一.jpg"_s << true;
        // an address drops line breaks, so no thumbnail; the path still holds
        QTest::newRow("carriage return") << u"a\rb.jpg"_s << false;
        QTest::newRow("tab") << u"a\tb.jpg"_s << false;
        QTest::newRow("line separator") << u"a\u2028b.jpg"_s << true;
    }
    void urlsReadBackExactly()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QVERIFY(makePicture(picture(name)));
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s, name}));

        const SelectionSnapshot snapshot = selectionOf(*m_view);
        QCOMPARE(snapshot.count, 2);
        QCOMPARE(snapshot.urls.at(1), std::optional<QString>(picture(name)));
        QCOMPARE(snapshot.ticked.at(1), std::optional<bool>(false));
        // the name is a caption, not markup: two pictures, and nothing ran
        QCOMPARE(evaluated(*m_view, u"return document.images.length;"_s).toInt(), 2);
        QCOMPARE(
            evaluated(*m_view,
                      u"return document.images[1].parentNode.querySelector('div').textContent;"_s)
                .toString(),
            name);
        QCOMPARE(evaluated(*m_view, u"return document.body.id;"_s).toString(), QString());
        QCOMPARE(naturalWidths().value(1).toInt() > 0, shown);
    }

    void thumbnailClickTogglesItsBox()
    {
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s, u"b.jpg"_s, u"b.jpg"_s}));
        QCOMPARE(naturalWidths().size(), 3);
        const QVariantList box =
            evaluated(*m_view, u"var r=document.images[1].getBoundingClientRect();"
                               "return [r.left+r.width/2, r.top+r.height/2];"_s)
                .toList();
        QCOMPARE(box.size(), 2);
        const QPoint centre(box.at(0).toInt(), box.at(1).toInt());
        QWidget *input = m_view->engineView()->focusProxy();
        QVERIFY(input);

        QTest::mouseClick(input, Qt::LeftButton, {}, centre);
        QVERIFY(eventually([&] { return ticked(u"pic2"_s) == true; }));
        QCOMPARE(ticked(u"pic1"_s), std::optional<bool>(false));
        QTest::mouseClick(input, Qt::LeftButton, {}, centre);
        QVERIFY(eventually([&] { return ticked(u"pic2"_s) == false; }));
    }

    // The engine's own menu offered "Copy image address" (file://kestro-page-…)
    // and more that shows the view's inner addresses. On the thumbnail page
    // only the copy of selected text is left: none on a picture, and on a
    // selected name that copy alone.
    void theMenuShowsNoInnerAddress_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("copies");
        QTest::newRow("on the picture") << u"document.images[0]"_s << false;
        QTest::newRow("on a selected name") << u"document.querySelector('div').lastChild"_s << true;
    }
    void theMenuShowsNoInnerAddress()
    {
        QFETCH(QString, target);
        QFETCH(bool, copies);
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s}));
        QCOMPARE(naturalWidths().size(), 1);
        const QVariantList box =
            evaluated(*m_view, u"var t="_s + target
                                   + u",r=document.createRange();r.selectNode(t);"
                                     "getSelection().removeAllRanges();getSelection().addRange(r);"
                                     "var b=r.getBoundingClientRect();window.asked=0;"
                                     "addEventListener('contextmenu',function(){asked++;});"
                                     "return [b.left+b.width/2, b.top+b.height/2];"_s)
                .toList();
        QWidget *input = m_view->engineView()->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::RightButton, {},
                          QPoint(box.value(0).toInt(), box.value(1).toInt()));
        QVERIFY(eventually([&] { return evaluated(*m_view, u"return asked;"_s).toInt() == 1; }));
        auto shownMenu = [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                    return m;
            }
            return static_cast<QMenu *>(nullptr);
        };
        QStringList offered;
        if (eventually([&] { return shownMenu() != nullptr; }, copies ? 15000 : 1000)) {
            QMenu *menu = shownMenu();
            for (const QAction *action : menu->actions())
                offered << action->text();
            menu->close();
        }
        const QString copy = m_view->engineView()->pageAction(QWebEnginePage::Copy)->text();
        QCOMPARE(offered, copies ? QStringList{copy} : QStringList());
    }

    void invertFlipsAndCounts()
    {
        QStringList labels;
        QVERIFY(writePage(*m_view, m_pictures.path(),
                          {u"b.jpg"_s, u"a.txt"_s, u"b.jpg"_s, u"b.jpg"_s}));
        QCOMPARE(inverted(labels), QStringList{u"共选择3个文件"_s});
        QCOMPARE(selectionOf(*m_view).ticked, QList<std::optional<bool>>(3, true));
        QCOMPARE(inverted(labels).last(), u"共选择0个文件"_s);
        QCOMPARE(selectionOf(*m_view).ticked, QList<std::optional<bool>>(3, false));

        // a box ticked already is unticked and not counted; a number without a
        // box is skipped
        QVERIFY(succeeded([&](auto done) { m_view->setChecked(u"pic2"_s, true, done); }));
        QVERIFY(!evaluated(*m_view,
                           u"var p=element('pic3');p.parentNode.removeChild(p);return p.checked;"_s)
                     .toBool());
        QCOMPARE(inverted(labels).last(), u"共选择1个文件"_s);
        QCOMPARE(selectionOf(*m_view).ticked,
                 QList<std::optional<bool>>({true, false, std::nullopt}));
    }

    // No count yet, or none at all: nothing changes and the label is left alone.
    void invertWithoutACountChangesNothing_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("ended");
        QTest::newRow("page still being written") << QStringList{u"b.jpg"_s} << false;
        QTest::newRow("no pictures") << QStringList{u"a.txt"_s} << true;
    }
    void invertWithoutACountChangesNothing()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, ended);
        QVERIFY(writePage(*m_view, m_pictures.path(), names, ended));
        QStringList labels;
        QCOMPARE(inverted(labels), QStringList());
        QCOMPARE(selectionOf(*m_view).count, 0);
        if (!ended)
            QCOMPARE(ticked(u"pic1"_s), std::optional<bool>(false));
    }

    // Reading the ticks, for the upload or to invert them, looks through the
    // page once: a search of the document per picture made thousands of
    // pictures take seconds with the window frozen.
    void ticksAreReadInOnePassOverThePage_data()
    {
        QTest::addColumn<bool>("invert");
        QTest::newRow("upload's read") << false;
        QTest::newRow("invert") << true;
    }
    void ticksAreReadInOnePassOverThePage()
    {
        QFETCH(bool, invert);
        QVERIFY(writePage(*m_view, m_pictures.path(), QStringList(200, u"b.jpg"_s)));
        // counts every search of the document made from the program's scripts
        evaluated(
            *m_view,
            u"window.searches=0;"
            "for(const o of [Document.prototype,Element.prototype,DocumentFragment.prototype])"
            "for(const m of ['getElementById','getElementsByName','getElementsByTagName',"
            "'getElementsByClassName','querySelector','querySelectorAll']){"
            "const f=o[m];if(typeof f!=='function')continue;"
            "o[m]=function(){window.searches++;return f.apply(this,arguments);};}"
            "return 0;"_s);
        QStringList labels;
        if (invert) {
            QCOMPARE(inverted(labels), QStringList{u"共选择200个文件"_s});
        } else {
            const SelectionSnapshot snapshot = selectionOf(*m_view);
            QCOMPARE(snapshot.count, 200);
            QCOMPARE(snapshot.urls.last(), std::optional<QString>(picture(u"b.jpg"_s)));
        }
        QVERIFY(evaluated(*m_view, u"return window.searches;"_s).toInt() <= 2);
    }

    // The one pass finds what a search per element would: by id first, then
    // the first element of that name; an element found that is no box or
    // field reads as missing.
    void ticksAndPathsAreFoundByIdElseByName()
    {
        m_view->openDocument();
        m_view->write(
            u"<form name='form1'>"
            "<input name='all_i' value='9'>"
            "<input type='checkbox' name='pic1'><input type='checkbox' id='pic1' checked>"
            "<input type='checkbox' name='pic2' checked><input type='checkbox' name='pic2'>"
            "<div id='pic3'></div><input type='checkbox' name='pic3'>"
            "<input type='checkbox' name='x' id='pic4'>"
            "<input type='checkbox' id='pic6' name='pic7' checked>"
            "<input name='url1' value='by name'><input id='url1' value='by id'>"
            "<input name='url2' value='first'><input name='url2' value='second'>"
            "<span id='url3'></span><input name='url3' value='hidden by the span'>"
            "<input name='url5' value='five'>"
            "<input id='url6' name='url7' value='six or seven'>"
            "<input type='hidden' id='all_i' value='7'>"
            "</form>"_s);
        QVERIFY(waitWritten(*m_view));
        // what a search per element answers
        const QString perElement =
            u"var a=element('all_i');var n=a?parseInt(a.value,10):0;var t=[],u=[];"
            "for(var i=1;i<=n;i++){var p=element('pic'+i);"
            "t.push(p&&typeof p.checked==='boolean'?p.checked:null);"
            "var v=element('url'+i);u.push(v&&typeof v.value==='string'?v.value:null);}"
            "return [n,t,u];"_s;
        // null from the page in one form, whatever the engine hands over
        auto plain = [](const QVariant &list) {
            QVariantList out = list.toList();
            for (QVariant &v : out)
                if (!v.isValid() || v.isNull())
                    v = QVariant();
            return out;
        };
        const QVariantList answer = evaluated(*m_view, perElement).toList();
        const QVariantList before{answer.value(0).toInt(), plain(answer.value(1)),
                                  plain(answer.value(2))};
        QCOMPARE(before.value(0).toInt(), 7);

        auto asList = [](const SelectionSnapshot &s) {
            QVariantList ticked, urls;
            for (const auto &t : s.ticked)
                ticked << (t ? QVariant(*t) : QVariant());
            for (const auto &u : s.urls)
                urls << (u ? QVariant(*u) : QVariant());
            return QVariantList{s.count, ticked, urls};
        };
        QCOMPARE(asList(selectionOf(*m_view)), before);
        QCOMPARE(before.value(2).toList().value(0).toString(), u"by id"_s);
        QCOMPARE(before.value(2).toList().value(1).toString(), u"first"_s);
        QVERIFY(before.value(2).toList().value(2).isNull());

        // The invert flips the same boxes in the same order: pic1 by id, the
        // first pic2, pic4 by id; pic6 and pic7 are one box, flipped twice.
        QStringList labels;
        QCOMPARE(inverted(labels), QStringList{u"共选择2个文件"_s});
        const QVariantList after = evaluated(*m_view, perElement).toList();
        QCOMPARE(plain(after.value(1)),
                 QVariantList({false, false, QVariant(), true, QVariant(), true, true}));
        QCOMPARE(evaluated(*m_view, u"return document.getElementsByName('pic1')[0].checked"
                                    "+','+document.getElementsByName('pic2')[1].checked;"_s)
                     .toString(),
                 u"false,false"_s);
    }

    // A click on another folder opens a new document, which takes a while: up
    // to then the old page, ticks and all, must not be what 上传 or 反选 read.
    void readsWhileANewPageOpensSeeNoPage()
    {
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s, u"b.jpg"_s}));
        for (const QString &box : {u"pic1"_s, u"pic2"_s})
            QVERIFY(succeeded([&](auto done) { m_view->setChecked(box, true, done); }));

        ThumbnailPage page;
        m_view->openDocument();
        m_view->write(page.begin());
        for (int i = 0; i < 3; ++i)
            m_view->write(page.offer(m_pictures.path(), u"b.jpg"_s));
        m_view->write(page.end());
        QStringList labels;
        invertSelection(*m_view, [&labels](const QString &text) { labels << text; });
        QCOMPARE(value(u"all_i"_s), std::nullopt);
        // back to back until the new page reads
        SelectionSnapshot snapshot;
        for (int i = 0; i < 5000 && snapshot.count != 3; ++i) {
            snapshot = selectionOf(*m_view);
            QVERIFY2(snapshot.count == 0 || snapshot.count == 3,
                     qPrintable(QString::number(snapshot.count)));
        }
        QCOMPARE(snapshot.ticked, QList<std::optional<bool>>(3, false));
        QCOMPARE(labels, QStringList());
    }

    // f.submit is the control when one is named so; the form is sent all the same.
    void formsAreSubmittedWhateverTheirControlsAreNamed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("button named submit") << u"<input type='submit' name='submit' value='go'>"_s;
        QTest::newRow("field with id submit") << u"<input id='submit' name='field'>"_s;
    }
    void formsAreSubmittedWhateverTheirControlsAreNamed()
    {
        QFETCH(QString, control);
        QTemporaryDir site;
        QFile answer(site.filePath(u"answer.html"_s));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write("<html><body><p>taken</p></body></html>");
        answer.close();
        m_view->openDocument();
        m_view->write(u"<form name='myform' method='get' action='"_s
                      + QUrl::fromLocalFile(answer.fileName()).toString() + u"'>"_s + control
                      + u"<input name='productcontent'></form>"_s);
        QVERIFY(waitWritten(*m_view));
        QSignalSpy loaded(m_view.get(), &HtmlView::loadFinished);
        QVERIFY(succeeded([&](auto done) { m_view->submitForm(u"myform"_s, done); }));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(readOf<QString>([&](auto done) { m_view->bodyHtml(done); }),
                 std::optional<QString>(u"<p>taken</p>"_s));
    }

    // Large photographs reach the page downscaled to the thumbnail's width,
    // small ones and the shortcut's placeholder as they are.
    void localPicturesLoad_data()
    {
        QTest::addColumn<bool>("downscaling");
        QTest::addColumn<int>("largeWidth");
        QTest::newRow("downscaled") << true << 100;
        QTest::newRow("as they are") << false << 1200;
    }
    void localPicturesLoad()
    {
        QFETCH(bool, downscaling);
        QFETCH(int, largeWidth);
        QVERIFY(makePicture(picture(u"large.jpg"_s), 1200, 900));
        m_view->setPictureDownscaling(downscaling);
        QVERIFY(
            writePage(*m_view, m_pictures.path(), {u"b.jpg"_s, u"large.jpg"_s, u"g.jpg.lnk"_s}));
        const QVariantList widths = naturalWidths();
        m_view->setPictureDownscaling(true);
        QCOMPARE(widths, QVariantList({40, largeWidth, 200}));
        QCOMPARE(evaluated(*m_view, u"return document.images[2].getAttribute('src');"_s).toString(),
                 ThumbnailPage::placeholderPath());
        // shown 100 wide, and the height kept in proportion
        QCOMPARE(
            evaluated(*m_view, u"return [document.images[1].width, document.images[1].height];"_s),
            QVariant(QVariantList({100, 75})));
    }

    // Under the root volume "/" every child key starts with two separators,
    // and so do the paths of its files: the page reads them as addresses with
    // a host, yet they are the same local files.
    void picturesUnderTheRootVolumeLoad()
    {
        QVERIFY(m_pictures.path().startsWith(u'/'));
        const QString key = u'/' + m_pictures.path();
        QVERIFY(writePage(*m_view, key, {u"b.jpg"_s}));
        QCOMPARE(selectionOf(*m_view).urls.value(0), std::optional<QString>(key + u"/b.jpg"_s));
        QCOMPARE(naturalWidths(), QVariantList({40}));
    }

    void aMissingPictureShowsNone()
    {
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"missing.jpg"_s, u"b.jpg"_s}));
        QCOMPARE(naturalWidths(), QVariantList({0, 40}));
    }

    // A page far beyond what setHtml takes goes in whole. Its images fetch
    // nothing (the text stays the page's own, only src is renamed): what is
    // tested is the text, and thousands of thumbnails loading would only make
    // the reads wait.
    void longPageGoesInWhole()
    {
        const int pictures = 6000;
        ThumbnailPage page;
        QString text = page.begin();
        for (int i = 0; i < pictures; ++i)
            text += page.offer(m_pictures.path(), u"b.jpg"_s)
                        .replace(u"<img src="_s, u"<img data-src="_s);
        text += page.end();
        QVERIFY(text.size() > 2 * 1024 * 1024);
        m_view->openDocument();
        m_view->write(text);
        QVERIFY(waitWritten(*m_view));
        QCOMPARE(evaluated(*m_view, u"return document.images.length;"_s).toInt(), pictures);
        const SelectionSnapshot snapshot = selectionOf(*m_view);
        QCOMPARE(snapshot.count, pictures);
        QCOMPARE(snapshot.urls.last(), std::optional<QString>(picture(u"b.jpg"_s)));
    }

    // A page written after another once waited for the engine to take the
    // old document down, over half a second after a big folder: the next
    // page goes into a page kept ready. Reads begun on the page just left
    // are still answered, and the renderer started for the page kept ready
    // runs its page at the window's priority (one started for a page not yet
    // shown kept its threads at a lower one once shown, and its frames waited
    // behind other programs on a busy machine).
    void aPageAfterAPageGoesIntoAPageKeptReady()
    {
        const QStringList names{u"b.jpg"_s, u"b.jpg"_s};
        QVERIFY(writePage(*m_view, m_pictures.path(), names));
        QWebEnginePage *left = m_view->engineView()->page();
        bool answered = false;
        std::optional<QString> count;
        QVERIFY(eventually([&] {
            m_view->readValue(u"all_i"_s, [&](std::optional<QString> v) {
                answered = true;
                count = v;
            });
            if (!writePage(*m_view, m_pictures.path(), names))
                return false;
            return m_view->engineView()->page() != left;
        }));
        QVERIFY(eventually([&] { return answered; }));
        QCOMPARE(count, std::optional<QString>(u"2"_s));
        QCOMPARE(selectionOf(*m_view).count, 2);
        QCOMPARE(naturalWidths(), QVariantList({40, 40}));

        const qint64 pid = m_view->engineView()->page()->renderProcessPid();
        QVERIFY(pid > 0);
        const int ours = getpriority(PRIO_PROCESS, 0);
        const QDir tasks(u"/proc/%1/task"_s.arg(pid));
        int seen = 0;
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + u"/comm"_s));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            // the page's own thread, its frames' and its messages'
            if (tid != QString::number(pid) && name != "Compositor" && name != "Chrome_ChildIOT")
                continue;
            ++seen;
            QCOMPARE(getpriority(PRIO_PROCESS, tid.toInt()), ours);
        }
        QCOMPARE(seen, 3);
    }

    void openingDiscardsThePageAndItsTicks()
    {
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s}));
        QVERIFY(succeeded([&](auto done) { m_view->setChecked(u"pic1"_s, true, done); }));
        QVERIFY(writePage(*m_view, m_pictures.path(), {u"b.jpg"_s}));
        QCOMPARE(selectionOf(*m_view).ticked, QList<std::optional<bool>>{false});
    }

    void textWithoutAnOpenDocumentIsDropped()
    {
        QVERIFY(waitLoaded(*m_view, u"about:blank"_s));
        QCOMPARE(selectionOf(*m_view).count, 0);
        m_view->write(u"<input name='all_i' value='4'>"_s);
        QVERIFY(waitWritten(*m_view));
        QCOMPARE(selectionOf(*m_view).count, 0);
    }

    void elementsByIdThenName()
    {
        m_view->openDocument();
        m_view->write(u"<input id='x' name='y' value='by id'><input name='x' value='by name'>"
                      "<input type='checkbox' name='box' checked>"_s);
        QVERIFY(waitWritten(*m_view));

        QCOMPARE(value(u"x"_s), std::optional<QString>(u"by id"_s));
        QCOMPARE(value(u"y"_s), std::optional<QString>(u"by id"_s));
        QCOMPARE(value(u"none"_s), std::nullopt);
        QCOMPARE(ticked(u"box"_s), std::optional<bool>(true));
        QCOMPARE(ticked(u"none"_s), std::nullopt);

        const QString text = u"it's \"new\" \\ </script>"_s;
        QVERIFY(!succeeded([&](auto done) { m_view->setValue(u"none"_s, u"v"_s, done); }));
        QVERIFY(succeeded([&](auto done) { m_view->setValue(u"y"_s, text, done); }));
        QVERIFY(!succeeded([&](auto done) { m_view->setChecked(u"nobox"_s, false, done); }));
        QCOMPARE(value(u"x"_s), std::optional<QString>(text));
    }

    void framesBodiesAndForms()
    {
        QTemporaryDir site;
        QFile answer(site.filePath(u"answer.html"_s));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write("<html><body><p>OK</p></body></html>");
        answer.close();
        m_view->openDocument();
        m_view->write(u"<iframe name='message' srcdoc='<b>frame text</b>'></iframe>"
                      "<form name='myform' method='get' action='"_s
                      + QUrl::fromLocalFile(answer.fileName()).toString()
                      + u"'><input name='productcontent'></form>"_s);
        QVERIFY(waitWritten(*m_view));

        auto frame = [this](const QString &name) {
            return readOf<QString>([&](auto done) { m_view->frameBodyHtml(name, done); });
        };
        QVERIFY(eventually([&] { return frame(u"message"_s) == u"<b>frame text</b>"_s; }));
        QCOMPARE(frame(u"nothing"_s), std::nullopt);
        // copied in the page: without the frame or the field nothing changes
        const auto copy = [this](const QString &frameName, const QString &name) {
            return succeeded(
                [&](auto done) { m_view->copyFrameBodyToValue(frameName, name, done); });
        };
        QVERIFY(!copy(u"nothing"_s, u"productcontent"_s));
        QVERIFY(!copy(u"message"_s, u"nofield"_s));
        QCOMPARE(readOf<QString>([&](auto done) { m_view->readValue(u"productcontent"_s, done); }),
                 std::optional<QString>(QString()));
        QVERIFY(copy(u"message"_s, u"productcontent"_s));
        QCOMPARE(readOf<QString>([&](auto done) { m_view->readValue(u"productcontent"_s, done); }),
                 std::optional<QString>(u"<b>frame text</b>"_s));
        QVERIFY(!succeeded([&](auto done) { m_view->submitForm(u"noform"_s, done); }));

        QSignalSpy loaded(m_view.get(), &HtmlView::loadFinished);
        QVERIFY(succeeded([&](auto done) { m_view->submitForm(u"myform"_s, done); }));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(readOf<QString>([&](auto done) { m_view->bodyHtml(done); }),
                 std::optional<QString>(u"<p>OK</p>"_s));
    }

    void noCallbackOutlivesTheView()
    {
        auto view = std::make_unique<HtmlView>();
        QVERIFY(waitLoaded(*view, u"about:blank"_s));
        bool called = false;
        view->bodyHtml([&](std::optional<QString>) { called = true; });
        view->whenWritten([&] { called = true; });
        view.reset();
        QVERIFY(!eventually([&] { return called; }, 300));
    }
};

KESTRO_WEB_TEST_MAIN(TestHtmlView)
#include "test_html_view.moc"
