// How the view feeds the program's thumbnail pages: only a few pictures are on
// their way at once, those on the screen first, and the page ends as it was
// written; the pictures of a page the view has left are not decoded; and the
// page's size rule sees each picture's laid-out height without a layout of the
// page for every picture; and the rows, laid out so that the engine can leave
// those off the screen aside, sit where the page's table puts them.
#include "browser/ThumbnailPage.h"
#include "browser/ui/ThumbnailLoading.h"
#include "htmlview/HtmlView.h"
#include "htmlview/PictureScheme.h"
#include "platform/StartProgram.h"

#include "ExifPhoto.h"
#include "ProgramFolderFixture.h"
#include "ViewFixture.h"
#include "WebTestMain.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <atomic>
#include <functional>
#include <memory>

class TestPictureRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_program;
    std::unique_ptr<HtmlView> m_view;
    QTemporaryDir m_pictures;

    bool allLoaded()
    {
        return eventually([&] {
            return evaluated(*m_view, u"for(const i of document.images)"
                                      "if(!i.complete||!i.naturalWidth)return false;"
                                      "return document.images.length>0;"_s)
                .toBool();
        });
    }

    // Decodes every picture as the same small JPEG; those the test gates (all
    // unless told) each once the test lets it. The paths in the order they
    // were asked for.
    struct GatedDecoder
    {
        QSemaphore gate;
        QMutex mutex;
        QStringList asked;
        QByteArray jpeg;
        std::atomic<int> waiting = 0;

        explicit GatedDecoder(std::function<bool(const QString &)> gated = {})
        {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
            PictureScheme::setDecoderForTesting([this, gated](const QString &path, int) {
                {
                    QMutexLocker lock(&mutex);
                    asked << path;
                }
                if (!gated || gated(path)) {
                    ++waiting;
                    gate.acquire();
                }
                return ThumbnailData{jpeg, "image/jpeg"};
            });
        }
        ~GatedDecoder()
        {
            gate.release(1 << 20);
            PictureScheme::setDecoderForTesting({});
        }
        QStringList paths()
        {
            QMutexLocker lock(&mutex);
            return asked;
        }
    };

    // "1.jpg" … "<n>.jpg"
    static QStringList numberedNames(int n)
    {
        QStringList names;
        for (int i = 1; i <= n; ++i)
            names << QString::number(i) + u".jpg"_s;
        return names;
    }

    // with the decoder held: the first burst comes to be on its way, and
    // after a while still nothing more is
    bool onlyTheFirstBurstGoes(int atOnce)
    {
        if (!eventually([&] { return sourcesAndLoading().second == atOnce; }))
            return false;
        eventually([] { return false; }, 300);
        return sourcesAndLoading() == qMakePair(atOnce, atOnce);
    }

    // counts the page's requests for pictures whose paths hold a part
    class RequestCounter : public QWebEngineUrlRequestInterceptor
    {
    public:
        explicit RequestCounter(QString part) : m_part(std::move(part)) {}
        void interceptRequest(QWebEngineUrlRequestInfo &info) override
        {
            // the page's own, not the redirected ones
            if (info.requestUrl().isLocalFile() && info.requestUrl().path().contains(m_part))
                ++m_count;
        }
        int count() const { return m_count; }

    private:
        QString m_part;
        std::atomic<int> m_count = 0;
    };

    // the frame after the one that was due
    void nextFrame()
    {
        QVERIFY(answered([&](auto done) {
            m_view->evaluate(u"requestAnimationFrame(function(){});return 0;"_s,
                             [done](const QVariant &) { done(); });
        }));
        eventually([] { return false; }, 50);
    }

    // pictures whose source the page has now, and those of them still loading
    QPair<int, int> sourcesAndLoading()
    {
        const QVariantList v =
            evaluated(*m_view, u"var s=0,l=0;for(const i of document.images)"
                               "if(i.hasAttribute('src')){s++;if(!i.complete)l++;}return [s,l];"_s)
                .toList();
        return {v.value(0).toInt(), v.value(1).toInt()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<ProgramFolderFixture>();
        m_view = std::make_unique<HtmlView>();
        m_view->resize(800, 600);
        m_view->show();
        QVERIFY(waitLoaded(*m_view, u"about:blank"_s));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_program.reset();
    }

    // A folder of thousands had every picture asked for at once, and every
    // script of the window waited behind their answers. Only a few are on their
    // way at any moment; when all are in, the page is the text that was written,
    // attribute for attribute.
    void picturesComeInTurnAndThePageEndsAsWritten()
    {
        GatedDecoder decoder;
        const int pictures = 300;
        const int atOnce = ThumbnailLoading::picturesAtOnce(pictures);
        QVERIFY(atOnce < pictures);
        const QString folder = m_pictures.filePath(u"turns"_s);
        ThumbnailPage page;
        QString text = page.begin();
        for (int i = 1; i <= pictures; ++i)
            text += page.offer(folder, QString::number(i) + u".jpg"_s);
        text += page.end();
        m_view->openDocument({}, ThumbnailLoading::pageScript());
        m_view->write(text);
        QVERIFY(waitWritten(*m_view));

        QVERIFY(onlyTheFirstBurstGoes(atOnce));
        QCOMPARE(decoder.paths().size(), qMin(atOnce, qMax(2, QThread::idealThreadCount())));
        // a read of the page answers meanwhile, whole
        QCOMPARE(selectionOf(*m_view).count, pictures);

        decoder.gate.release(1 << 20);
        QVERIFY(allLoaded());
        QCOMPARE(sourcesAndLoading(), qMakePair(pictures, 0));
        // each asked for once, the first rows first
        QStringList expected;
        for (int i = 1; i <= pictures; ++i)
            expected << folder + u'/' + QString::number(i) + u".jpg"_s;
        QStringList asked = decoder.paths();
        QStringList first = asked.mid(0, atOnce);
        first.sort();
        QStringList firstExpected = expected.mid(0, atOnce);
        firstExpected.sort();
        QCOMPARE(first, firstExpected);
        asked.sort();
        expected.sort();
        QCOMPARE(asked, expected);
        QCOMPARE(
            evaluated(*m_view,
                      u"var d=new DOMParser().parseFromString("_s + HtmlView::scriptString(text)
                          + u",'text/html');return d.body.innerHTML===document.body.innerHTML;"_s)
                .toBool(),
            true);
    }

    // A long page goes into the view in pieces, and the first rows' pictures
    // are asked for while the rest of its text is still going in: the first
    // screen waited for the whole page, seconds in a folder of thousands.
    // (A page of a few megabytes goes in after its first piece whole, in
    // about the time its first pictures take to come.)
    void theFirstRowsComeWhileTheRestOfTheTextGoesIn()
    {
        GatedDecoder decoder([](const QString &) { return false; });
        const int pictures = 6000;
        const QString folder = m_pictures.filePath(u"pieces"_s);
        ThumbnailPage page;
        QString text = page.begin();
        for (const QString &name : numberedNames(pictures))
            text += page.offer(folder, name);
        text += page.end();
        m_view->openDocument(ThumbnailPage::layoutStyle(), ThumbnailLoading::pageScript());
        m_view->write(text);
        QStringList askedBeforeWritten;
        QVERIFY(answered([&](auto done) {
            m_view->whenWritten([&, done] {
                askedBeforeWritten = decoder.paths();
                done();
            });
        }));
        QVERIFY(!askedBeforeWritten.isEmpty());
        // all of them from the first rows; which of those the decoders were
        // handed first is the engine's to say (on a slow machine, the first
        // picture's request came after others of the first burst)
        const int atOnce = ThumbnailLoading::picturesAtOnce(pictures);
        QVERIFY(askedBeforeWritten.size() <= atOnce);
        const QStringList firstRows = numberedNames(atOnce);
        for (const QString &path : std::as_const(askedBeforeWritten))
            QVERIFY2(firstRows.contains(QFileInfo(path).fileName()), qPrintable(path));
        QCOMPARE(evaluated(*m_view, u"return document.images.length;"_s).toInt(), pictures);
        // the rows after the first piece stay out of layout only while the
        // text is coming
        QVERIFY(eventually([&] {
            return evaluated(*m_view,
                             u"var r=document.querySelectorAll('%1');"
                             "return r.length>1&&r[r.length-1].getClientRects().length>0;"_s.arg(
                                 ThumbnailPage::rowSelector()))
                .toBool();
        }));
    }

    // An editor kept the camera's thumbnail of a photo it changed: the page
    // showed the thumbnail, blue, where the photo is red. It shows the photo,
    // of the photo's own shape.
    void aPhotoShowsAsItIsNow()
    {
        const QString folder = m_pictures.filePath(u"edited"_s);
        QVERIFY(QDir().mkpath(folder));
        QImage red(800, 600, QImage::Format_RGB32);
        red.fill(Qt::red);
        QImage blue(160, 120, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(writeExifPhoto(folder + u"/edited.jpg"_s, red, 1, blue));
        QVERIFY(writePage(*m_view, folder, {u"edited.jpg"_s}));
        QVERIFY(allLoaded());
        const QVariantList box =
            evaluated(*m_view, u"var i=document.images[0],r=i.getBoundingClientRect();"
                               "return [r.left+r.width/2,r.top+r.height/2,r.width,r.height];"_s)
                .toList();
        QCOMPARE(box.value(2).toDouble(), 100.0);
        QCOMPARE(box.value(3).toDouble(), 75.0);
        // the frame with the picture in it
        QVERIFY(answered([&](auto done) {
            m_view->evaluate(u"requestAnimationFrame(function(){});return 0;"_s,
                             [done](const QVariant &) { done(); });
        }));
        const QPoint middle(box.value(0).toInt(), box.value(1).toInt());
        QColor shown;
        QVERIFY(eventually([&] {
            shown = m_view->engineView()->grab().toImage().pixelColor(middle);
            return shown.red() > 200 && shown.blue() < 60;
        }));
    }

    // The engine keeps the pictures of the last page by their addresses, and
    // once began every one of them again as the parser met it: a folder
    // clicked again had all its pictures on their way at once.
    void aFolderLookedAtAgainComesInTurnToo()
    {
        const int pictures = 300;
        const int atOnce = ThumbnailLoading::picturesAtOnce(pictures);
        const QStringList names = numberedNames(pictures);
        const QString folder = m_pictures.filePath(u"again"_s);
        {
            GatedDecoder first([](const QString &) { return false; });
            QVERIFY(writePage(*m_view, folder, names));
            QVERIFY(allLoaded());
        }
        // the requests the engine makes, seen before the view's own redirect
        RequestCounter requests(u"/again/"_s);
        QWebEngineProfile *profile = m_view->engineView()->page()->profile();
        profile->setUrlRequestInterceptor(&requests);
        const auto uninstall = qScopeGuard([&] { profile->setUrlRequestInterceptor(nullptr); });
        GatedDecoder decoder;
        QVERIFY(writePage(*m_view, folder, names));
        QVERIFY(onlyTheFirstBurstGoes(atOnce));
        QCOMPARE(requests.count(), atOnce);
        decoder.gate.release(1 << 20);
        QVERIFY(allLoaded());
        QCOMPARE(requests.count(), pictures);
    }

    // The user scrolls down before the first pictures are in: the next ones
    // to come are those on the screen, then the rest from the top.
    void picturesOnTheScreenComeFirst()
    {
        GatedDecoder decoder;
        const int pictures = 400;
        const int atOnce = ThumbnailLoading::picturesAtOnce(pictures);
        const QString folder = m_pictures.filePath(u"screen"_s);
        QVERIFY(writePage(*m_view, folder, numberedNames(pictures)));
        QVERIFY(eventually([&] { return sourcesAndLoading().second == atOnce; }));
        QVERIFY(
            evaluated(*m_view, u"scrollTo(0,document.body.scrollHeight);return scrollY;"_s).toInt()
            > 0);
        // the scroll is seen in the frame after it
        QVERIFY(answered([&](auto done) {
            m_view->evaluate(u"requestAnimationFrame(function(){});return 0;"_s,
                             [done](const QVariant &) { done(); });
        }));
        eventually([] { return false; }, 200);

        decoder.gate.release(1 << 20);
        QVERIFY(allLoaded());
        const QStringList asked = decoder.paths();
        QCOMPARE(asked.size(), pictures);
        auto number = [&](int k) { return QFileInfo(asked.at(k)).baseName().toInt(); };
        // the first few after those already on their way are from the end
        for (int k = atOnce; k < atOnce + 10; ++k)
            QVERIFY2(number(k) > pictures / 2, qPrintable(asked.at(k)));
        QVERIFY(number(0) <= atOnce);
    }

    // A click on another folder while the pictures of the first are decoding:
    // what is being decoded ends, and nothing more of the old page is.
    void aLeftPageIsNotDecoded()
    {
        GatedDecoder decoder([](const QString &path) { return path.contains(u"/old/"_s); });
        const int threads = qMax(2, QThread::idealThreadCount());
        const QString old = m_pictures.filePath(u"old"_s);
        const QStringList names = numberedNames(3 * threads + 5);
        QVERIFY(writePage(*m_view, old, names));
        // every thread of the pool is busy with the old page
        const int busy = qMin(threads, ThumbnailLoading::picturesAtOnce(names.size()));
        QVERIFY(eventually([&] { return decoder.waiting == busy; }));
        eventually([] { return false; }, 200);

        QVERIFY(writePage(*m_view, m_pictures.filePath(u"new"_s), {u"a.jpg"_s}));
        decoder.gate.release(busy);
        QVERIFY(allLoaded());
        const QStringList asked = decoder.paths();
        QCOMPARE(asked.filter(u"/old/"_s).size(), busy);
        QCOMPARE(asked.filter(u"/new/"_s), QStringList{m_pictures.filePath(u"new/a.jpg"_s)});
    }

    // A folder of photographs once had the engine ask for every thumbnail at
    // once, and the requests waited while the pool decoded, each holding open
    // files in the engine's processes: under a session's usual soft limit of
    // 1,024 open files a folder of 10,000 photos decoding at 20 ms each
    // stopped loading for good. With the pictures in bursts a folder of
    // thousands keeps a few hundred open and loads under that limit (run so,
    // see the test list).
    void aFolderOfThousandsLoadsUnderTheSessionsFileLimit()
    {
        if (!qEnvironmentVariableIsSet("STARTED_OPEN_FILES"))
            QSKIP("meant for a lowered open-file limit (see the test list)");
        PictureScheme::setDecoderForTesting([](const QString &path, int width) {
            QThread::msleep(5);
            return decodeThumbnail(path, width);
        });
        const auto restore = qScopeGuard([] { PictureScheme::setDecoderForTesting({}); });
        const int pictures = 2000;
        const QString folder = m_pictures.filePath(u"thousands"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(makePicture(folder + u"/1.jpg"_s));
        QStringList names{u"1.jpg"_s};
        for (int i = 2; i <= pictures; ++i) {
            names << QString::number(i) + u".jpg"_s;
            QVERIFY(QFile::link(folder + u"/1.jpg"_s, folder + u'/' + names.last()));
        }
        QVERIFY(writePage(*m_view, folder, names));
        QVERIFY(eventually(
            [&] {
                return evaluated(*m_view, u"for(const i of document.images)"
                                          "if(!i.complete||!i.naturalWidth)return false;"
                                          "return true;"_s)
                    .toBool();
            },
            120000));
    }

    // The engine raises the soft open-file limit of its own process; the
    // programs the program starts (the updater's setup, the installer) got
    // that raised limit, or the hard one the program once raised it to. They
    // get the limit the program was started with. Run under a lowered limit,
    // which the test list names in STARTED_OPEN_FILES.
    void startedProgramsGetTheLimitTheProgramStartedWith()
    {
        if (!qEnvironmentVariableIsSet("STARTED_OPEN_FILES"))
            QSKIP("needs the limit this test was started with (see the test list)");
        const QString out = m_pictures.filePath(u"limit.txt"_s);
        QVERIFY(Platform::startProgram(u"/bin/sh"_s, {u"-c"_s, u"ulimit -Sn > "_s + out}));
        QFile file(out);
        QVERIFY(eventually([&] { return file.size() > 0; }));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), qgetenv("STARTED_OPEN_FILES"));
    }

    // The page's table is laid out row by row instead, which lets the engine
    // leave the rows off the screen out of each frame. Every cell, picture,
    // check box and name must stay where the table put it, whatever the
    // pictures' shapes, the names' lengths and a row that is not full (the
    // table takes its columns from the first row).
    void theRowsSitWhereTheTablePutsThem_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("a full row") << 5;
        QTest::newRow("a row and three") << 8;
    }

    void theRowsSitWhereTheTablePutsThem()
    {
        QFETCH(int, pictures);
        const QString folder = m_pictures.filePath(u"layout"_s) + QString::number(pictures);
        QVERIFY(QDir().mkpath(folder));
        const QList<QSize> sizes = QList<QSize>{{160, 120}, {120, 160}, {60, 200}, {300, 100},
                                                {3, 1},     {100, 150}, {40, 30},  {7, 11}}
                                       .mid(0, pictures);
        QStringList names;
        for (int i = 0; i < sizes.size(); ++i) {
            names << QString(i * 9, u'n') + QString::number(i) + u".jpg"_s;
            QVERIFY(makePicture(folder + u'/' + names.last(), sizes.at(i).width(),
                                sizes.at(i).height()));
        }
        const QString boxes =
            u"var r=[];document.querySelectorAll('table,td,img,input[type=checkbox],td>div')"
            ".forEach(function(e){var b=e.getBoundingClientRect();"
            "r.push([e.tagName,b.x,b.y,b.width,b.height].join(' '));});return r;"_s;
        QVERIFY(writePage(*m_view, folder, names, true, QString()));
        QVERIFY(allLoaded());
        const QStringList table = evaluated(*m_view, boxes).toStringList();
        QVERIFY(writePage(*m_view, folder, names));
        QVERIFY(allLoaded());
        const QStringList rows = evaluated(*m_view, boxes).toStringList();
        QCOMPARE(table.size(), 1 + 4 * sizes.size());
        QCOMPARE(rows.size(), table.size());
        // The table and the flex rows share out a width that does not divide
        // evenly in steps of 1/64 pixel, the engine's unit, each its own way.
        for (qsizetype i = 0; i < table.size(); ++i) {
            const QStringList want = table.at(i).split(u' '), got = rows.at(i).split(u' ');
            QCOMPARE(got.value(0), want.value(0));
            for (int k = 1; k < 5; ++k)
                QVERIFY2(qAbs(got.value(k).toDouble() - want.value(k).toDouble()) <= 1.0 / 32,
                         qPrintable(rows.at(i) + u" against "_s + table.at(i)));
        }
    }

    // Rows off the screen counted 160 pixels until they were seen: in a
    // folder of 1,000 the scroll bar's thumb dragged to the bottom stopped
    // halfway, End fell short of the last names, and the page's height
    // changed as the user scrolled. Once the pictures are in, the page is as
    // high as the plain table and stays so, and both reach the last row.
    void aLongPageScrollsToItsEnd()
    {
        const int pictures = 1000;
        const QString folder = m_pictures.filePath(u"long"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(makePicture(folder + u"/wide.jpg"_s, 40, 30));
        QVERIFY(makePicture(folder + u"/tall.jpg"_s, 30, 60));
        QStringList names;
        for (int i = 1; i <= pictures; ++i) {
            // rows of other heights than the guess: upright pictures, and
            // names of two lines
            names << (i % 9 == 0 ? QString(30, u'n') : QString()) + QString::number(i) + u".jpg"_s;
            QVERIFY(QFile::link(folder + (i % 7 == 0 ? u"/tall.jpg"_s : u"/wide.jpg"_s),
                                folder + u'/' + names.last()));
        }
        const QString height = u"return document.documentElement.scrollHeight;"_s;
        QVERIFY(writePage(*m_view, folder, names, true, QString()));
        QVERIFY(allLoaded());
        const int tableHeight = evaluated(*m_view, height).toInt();
        QVERIFY(tableHeight > 20 * m_view->height());

        QVERIFY(writePage(*m_view, folder, names));
        QVERIFY(allLoaded());
        QVERIFY(eventually([&] { return evaluated(*m_view, height).toInt() == tableHeight; }));
        // the height stays as the page is scrolled through
        for (int k = 0; k <= 10; ++k) {
            evaluated(*m_view, u"scrollTo(0,%1);return 0;"_s.arg(tableHeight / 10 * k));
            nextFrame();
            QCOMPARE(evaluated(*m_view, height).toInt(), tableHeight);
        }
        const QString lastRowShown =
            u"var im=document.images,b=im[im.length-1].parentNode.getBoundingClientRect();"
            "return b.bottom<=innerHeight+1&&scrollY+innerHeight>=document.documentElement."
            "scrollHeight-1;"_s;
        QWidget *input = m_view->engineView()->focusProxy();
        QVERIFY(input);

        // the scroll bar's thumb, from the top to below the end of its track
        const QVariantList bar =
            evaluated(*m_view, u"scrollTo(0,0);var c=document.documentElement.clientWidth;"
                               "return [c,innerWidth-c,innerHeight];"_s)
                .toList();
        nextFrame();
        const int x = bar.value(0).toInt() + bar.value(1).toInt() / 2;
        const int arrow = bar.value(1).toInt();
        QVERIFY(arrow > 0);
        QTest::mousePress(input, Qt::LeftButton, {}, QPoint(x, arrow + 3));
        for (int y = arrow + 13; y < m_view->height() + 40; y += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), input->mapToGlobal(QPointF(x, y)),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(input, &move);
            eventually([] { return false; }, 10);
        }
        QTest::mouseRelease(input, Qt::LeftButton, {}, QPoint(x, m_view->height() + 40), 5);
        QVERIFY(eventually([&] { return evaluated(*m_view, lastRowShown).toBool(); }));
        QCOMPARE(evaluated(*m_view, height).toInt(), tableHeight);

        // End, pressed once
        evaluated(*m_view, u"scrollTo(0,0);return 0;"_s);
        nextFrame();
        QTest::keyClick(input, Qt::Key_End);
        QVERIFY(eventually([&] { return evaluated(*m_view, lastRowShown).toBool(); }));
        QCOMPARE(evaluated(*m_view, height).toInt(), tableHeight);
    }

    // Each picture's onload clips it to 150 pixels high by reading its height.
    // The view answers that read from the width attribute and the natural
    // size: what the page reads, and so which pictures it clips, must be what
    // the engine lays out, roundings at the limit included.
    void theSizeRuleSeesTheLaidOutHeight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(40, 30);
        QTest::newRow("upright") << QSize(30, 40);
        QTest::newRow("twice as high") << QSize(20, 40);
        QTest::newRow("150 exactly") << QSize(100, 150);
        QTest::newRow("150.83 rounds up") << QSize(120, 181);
        QTest::newRow("150.4 rounds down") << QSize(125, 188);
        QTest::newRow("downscaled") << QSize(300, 451);
        QTest::newRow("a third") << QSize(3, 1);
        QTest::newRow("odd ratio") << QSize(7, 11);
    }

    void theSizeRuleSeesTheLaidOutHeight()
    {
        QFETCH(QSize, size);
        const QString folder = m_pictures.filePath(u"sizes"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString name =
            QString::number(size.width()) + u'x' + QString::number(size.height()) + u".jpg"_s;
        QVERIFY(makePicture(folder + u'/' + name, size.width(), size.height()));
        QVERIFY(writePage(*m_view, folder, {name}));
        QVERIFY(allLoaded());

        // the engine's own height, read in a world of our own where the
        // page's reads are not answered early
        const QVariantMap before =
            evaluated(*m_view, u"var i=document.images[0];"
                               "var clipped=i.getAttribute('height');"
                               "i.removeAttribute('height');"
                               "return {clipped:clipped,laidOut:i.height};"_s)
                .toMap();
        const int laidOut = before.value(u"laidOut"_s).toInt();
        QVERIFY(laidOut > 0);
        QCOMPARE(before.value(u"clipped"_s).toString(), laidOut > 150 ? u"150"_s : QString());

        QVariant seen;
        QVERIFY(answered([&](auto done) {
            m_view->engineView()->page()->runJavaScript(u"document.images[0].height"_s,
                                                        QWebEngineScript::MainWorld,
                                                        [&seen, done](const QVariant &v) {
                                                            seen = v;
                                                            done();
                                                        });
        }));
        QCOMPARE(seen.toInt(), laidOut);
    }
};

KESTRO_WEB_TEST_MAIN(TestPictureRequests)
#include "test_picture_requests.moc"
