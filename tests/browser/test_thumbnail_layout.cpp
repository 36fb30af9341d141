// How the view lays out and feeds the program's thumbnail pages: the sheet of
// its own that lays each row out alone must leave every box where the page's
// table puts it, must touch no page from elsewhere, and the pictures of a page
// the view has left are not decoded.
#include "browser/ThumbnailPage.h"
#include "shell/htmlview/HtmlView.h"
#include "shell/htmlview/PictureScheme.h"

#include "ProgramFolderFixture.h"
#include "ViewFixture.h"
#include "WebTestMain.h"

#include <QBuffer>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

class TestThumbnailLayout : public QObject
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

    // The boxes of the cells, pictures, ticks and names of the rows on screen,
    // and of all_i after them: tag, left, top, width, height.
    QVariantList boxes()
    {
        return evaluated(*m_view,
                         u"var out=[],tds=document.querySelectorAll('td');"
                         "function box(e){var r=e.getBoundingClientRect();"
                         "return [e.tagName,r.left,r.top,r.width,r.height];}"
                         "for(const td of tds){if(td.getBoundingClientRect().top>=innerHeight)break;"
                         "out.push(box(td));for(const e of td.querySelectorAll('img,input,div'))"
                         "out.push(box(e));}"
                         "var a=document.getElementsByName('all_i')[0];if(a)out.push(box(a));"
                         "return out;"_s)
            .toList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<ProgramFolderFixture>();
        m_view = std::make_unique<HtmlView>();
        m_view->resize(800, 600);
        m_view->show();
        QVERIFY(waitLoaded(*m_view, u"about:blank"_s));
        QVERIFY(makePicture(m_pictures.filePath(u"wide.jpg"_s)));
        // taller than the page's size rule lets it show
        QVERIFY(makePicture(m_pictures.filePath(u"tall.jpg"_s), 40, 80));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_program.reset();
    }

    // With the sheet and without it (taken off the document), every box on
    // screen is in the same place at the same size. One row shares the
    // table's width among its cells; more rows keep five columns, the last
    // row short; a long name wraps anywhere.
    void rowsSitWhereTheTableHasThem_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::newRow("one") << 1;
        QTest::newRow("a short row") << 3;
        QTest::newRow("12") << 12;
        QTest::newRow("60, beyond the screen") << 60;
    }
    void rowsSitWhereTheTableHasThem()
    {
        QFETCH(int, pictures);
        QStringList names;
        for (int i = 0; i < pictures; ++i)
            names << (i % 7 == 3 ? u"tall.jpg"_s : u"wide.jpg"_s);
        QVERIFY(writePage(*m_view, m_pictures.path(), names));
        // the file name itself is too long for a cell
        m_view->evaluate(u"var d=document.querySelector('td div');if(d)d.lastChild.data="
                         "'a_very_long_file_name_without_any_break_at_all.jpg';"_s, {});
        QVERIFY(allLoaded());
        QCOMPARE(evaluated(*m_view, u"return getComputedStyle(document.querySelector('tr')).display;"_s)
                     .toString(),
                 u"grid"_s);
        const QVariantList sheet = boxes();
        QVERIFY(sheet.size() >= 4 * qMin(pictures, 10));
        evaluated(*m_view, u"document.adoptedStyleSheets=[];return 0;"_s);
        QCOMPARE(evaluated(*m_view, u"return getComputedStyle(document.querySelector('tr')).display;"_s)
                     .toString(),
                 u"table-row"_s);
        // the same within a pixel: a fraction may round the other way
        const QVariantList table = boxes();
        QCOMPARE(table.size(), sheet.size());
        for (qsizetype i = 0; i < sheet.size(); ++i) {
            const QVariantList a = sheet.at(i).toList(), b = table.at(i).toList();
            QCOMPARE(a.value(0), b.value(0));
            for (int k = 1; k < 5; ++k)
                QVERIFY2(qAbs(a.value(k).toDouble() - b.value(k).toDouble()) < 1.0,
                         qPrintable(QString(u"box %1 of %2: %3 against %4"_s)
                                        .arg(i).arg(a.value(0).toString())
                                        .arg(a.value(k).toDouble()).arg(b.value(k).toDouble())));
        }
    }

    // Pages that are not the program's own keep their tables.
    void otherPagesKeepTheirLayout()
    {
        ThumbnailPage page;
        QString text = page.begin();
        for (int i = 0; i < 6; ++i)
            text += page.offer(m_pictures.path(), u"wide.jpg"_s);
        text += page.end();
        QVERIFY(waitLoaded(*m_view, u"data:text/html;charset=utf-8,"_s
                                        + QString::fromLatin1(QUrl::toPercentEncoding(text))));
        QCOMPARE(evaluated(*m_view, u"return getComputedStyle(document.querySelector('tr')).display"
                                    "+' '+document.adoptedStyleSheets.length;"_s)
                     .toString(),
                 u"table-row 0"_s);
    }

    // A click on another folder while the pictures of the first are decoding:
    // what is being decoded ends, and nothing more of the old page is.
    void aLeftPageIsNotDecoded()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");

        const int threads = qMax(2, QThread::idealThreadCount());
        QSemaphore gate;
        QMutex mutex;
        QStringList decoded;
        std::atomic<int> waiting = 0;
        PictureScheme::setDecoderForTesting([&](const QString &path, int) {
            {
                QMutexLocker lock(&mutex);
                decoded << path;
            }
            if (path.contains(u"/old/"_s)) {
                ++waiting;
                gate.acquire();
            }
            return ThumbnailData{jpeg, "image/jpeg"};
        });
        const QString old = m_pictures.filePath(u"old"_s);
        QStringList names;
        for (int i = 0; i < 3 * threads + 5; ++i)
            names << QString::number(i) + u".jpg"_s;
        QVERIFY(writePage(*m_view, old, names));
        // every thread of the pool is busy with the old page
        QVERIFY(eventually([&] { return waiting == threads; }));
        eventually([] { return false; }, 200);

        QVERIFY(writePage(*m_view, m_pictures.filePath(u"new"_s), {u"a.jpg"_s}));
        gate.release(threads);
        QVERIFY(allLoaded());
        PictureScheme::setDecoderForTesting({});
        QMutexLocker lock(&mutex);
        QCOMPARE(decoded.filter(u"/old/"_s).size(), threads);
        QCOMPARE(decoded.filter(u"/new/"_s), QStringList{m_pictures.filePath(u"new/a.jpg"_s)});
    }
};

KESTRO_WEB_TEST_MAIN(TestThumbnailLayout)
#include "test_thumbnail_layout.moc"
