// Thumbnail pages of folders of many small pictures, written through the tree
// as a click does. For each size, in rounds that alternate the sizes, it
// measures from the click: the first screenful of thumbnails painted, all_i
// readable, every image complete with a natural width, and the time the tick
// read (readSelection) takes right after the page is written, every half
// second while the thumbnails load (median and worst), and once they are in.
// The peers: a plain file write of the same text in the same pieces; that
// text without the size rule's onload loaded by a plain view of the engine
// (its own cost of loading every picture; up to PLAIN_VIEW_MAX pictures,
// 5,000 by default); and the engine's parse of the text written into a fresh
// document in one go, and the same with all_i read apart, as the program
// reads it. Each peer has a view of its own, dropped with its
// renderer once it is done: a big document taken down in a view that stayed
// went on in the engine into the next click, and the page measured there
// paid for the peer.
//
//   bench_browser_page [rounds] [size,size,...]

#include "BenchSupport.h"
#include "browser/Listings.h"
#include "browser/PageContract.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/FolderTree.h"
#include "browser/ui/ReadSelection.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

double epochMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double fileWriteMs(const QString &folder, const QString &target)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(target);
    file.open(QIODevice::WriteOnly);
    ThumbnailPage page;
    file.write(page.begin().toUtf8());
    for (const QString &name : ListFiles(folder, u"*.*"_s))
        file.write(page.offer(folder, name).toUtf8());
    file.write(page.end().toUtf8());
    file.close();
    return clock.nsecsElapsed() / 1e6;
}

// The same text without the size rule's onload, for the plain view: the
// engine's own floor for loading this page's pictures.
void writeWithoutSizeRule(const QString &from, const QString &to)
{
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    text.replace(" onload='javascript:if(this.height>150)this.height=150'", "");
    QFile out(to);
    out.open(QIODevice::WriteOnly);
    out.write(text);
}

double readSelectionMs(HtmlView &view, int expected)
{
    QElapsedTimer clock;
    clock.start();
    int count = -1;
    answered(
        [&](auto done) {
            readSelection(view, [&count, done](SelectionSnapshot s) {
                count = s.count;
                done();
            });
        },
        600000);
    const double ms = clock.nsecsElapsed() / 1e6;
    return count == expected ? ms : -1;
}

struct Round
{
    double firstPaint = -1, readable = -1, loaded = -1, readWritten = -1, readLoading = -1,
           readLoadingMax = -1, readLoaded = -1, file = -1, plainLoaded = -1, parse = -1,
           parseRead = -1;
};

// The first screenful: the images from the first down to the last whose top
// lies inside the window, once an image below them is in the page too (or
// the page is written), every one complete with a natural width. Looked at in
// each frame, in a world of the benchmark's own, while the text may still be
// coming: the frame lays the page out anyway, and the look stops at the first
// image below the window, so rows left out of the frame stay out of it. It is
// painted in the frame after the one in which they are all complete.
const auto firstScreenProbe =
    "if(window.__painted)return window.__painted;"
    "if(!window.__watching){window.__watching=1;"
    "var look=function(){var im=document.images,k=0,full=false;"
    "for(;k<im.length;k++)if(im[k].getBoundingClientRect().top>=innerHeight){full=true;break;}"
    "if(!full&&document.getElementsByName('%1').length)full=true;"
    "var ok=full&&k>0;for(var i=0;ok&&i<k;i++)ok=im[i].complete&&im[i].naturalWidth>0;"
    "if(ok){requestAnimationFrame(function(){"
    "window.__painted=performance.timeOrigin+performance.now();});return;}"
    "requestAnimationFrame(look);};requestAnimationFrame(look);}"
    "return 0;"_L1;

const auto allLoadedProbe =
    "var im=document.images;if(im.length!==%1)return false;"
    "for(var i=0;i<im.length;i++)if(!(im[i].complete&&im[i].naturalWidth>0))return false;"
    "return true;"_L1;

// how often the tick read is tried while the thumbnails load
constexpr int readEveryMs = 500;

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

Round measure(FolderTree &tree, HtmlView &view, QTreeWidgetItem *item, int pictures)
{
    Round r;
    tree.setCurrentItem(item);
    const double start = epochMs();
    QElapsedTimer clock;
    // all_i is read as soon as the tree says the page is written, as a click
    // on 上传 would read it, apart from the look for the first screen (a look
    // under way would otherwise hold the read back by a round trip of its own)
    std::function<void()> readCount = [&] {
        view.readValue(PageContract::countName, [&](std::optional<QString> value) {
            if (value == QString::number(pictures))
                r.readable = clock.nsecsElapsed() / 1e6;
            else
                readCount();
        });
    };
    QMetaObject::Connection c =
        QObject::connect(&tree, &FolderTree::pageWritten, &tree, [&] { readCount(); });
    clock.start();
    tree.clickSelected();

    auto probePaint = [&] {
        if (r.firstPaint > 0)
            return;
        const double painted =
            ask(view, QString(firstScreenProbe).arg(PageContract::countName)).toDouble();
        if (painted > 0)
            r.firstPaint = painted - start;
    };
    runUntil(
        [&] {
            if (r.readable > 0)
                return true;
            probePaint();
            return r.readable > 0;
        },
        600000);
    QObject::disconnect(c);
    r.readWritten = readSelectionMs(view, pictures);

    // while the thumbnails load, a tick read every readEveryMs
    const QString loadedScript = QString(allLoadedProbe).arg(pictures);
    QList<double> whileLoading;
    QElapsedTimer sinceRead;
    sinceRead.start();
    if (runUntil(
            [&] {
                probePaint();
                if (ask(view, loadedScript).toBool())
                    return true;
                if (sinceRead.hasExpired(readEveryMs)) {
                    whileLoading << readSelectionMs(view, pictures);
                    sinceRead.start();
                }
                return false;
            },
            600000))
        r.loaded = clock.nsecsElapsed() / 1e6;
    runUntil(
        [&] {
            probePaint();
            return r.firstPaint > 0;
        },
        10000);
    whileLoading.removeIf([](double v) { return v < 0; });
    r.readLoading = median(whileLoading);
    r.readLoadingMax =
        whileLoading.isEmpty() ? -1 : *std::max_element(whileLoading.begin(), whileLoading.end());
    r.readLoaded = readSelectionMs(view, pictures);
    return r;
}

// a plain view of the engine beside the one measured, as large
std::unique_ptr<QWebEngineView> plainView()
{
    auto plain = std::make_unique<QWebEngineView>();
    plain->resize(900, 700);
    plain->show();
    return plain;
}

// The peer for loading: the same text as a file in a plain view of the
// engine, which loads every picture itself at its full size; from the load
// to every image complete.
double plainViewMs(const QString &file, int pictures)
{
    const auto view = plainView();
    QWebEngineView &plain = *view;
    QElapsedTimer clock;
    clock.start();
    plain.load(QUrl::fromLocalFile(file));
    const QString loadedScript =
        "(function(){"_L1 + QString(allLoadedProbe).arg(pictures) + "})()"_L1;
    const bool done = runUntil(
        [&] {
            QVariant v;
            answered([&](auto finish) {
                plain.page()->runJavaScript(loadedScript, QWebEngineScript::ApplicationWorld,
                                            [&v, finish](const QVariant &value) {
                                                v = value;
                                                finish();
                                            });
            });
            return v.toBool();
        },
        600000);
    return done ? clock.nsecsElapsed() / 1e6 : -1;
}

// The engine's own time to take the same text: into a fresh document, with
// pictures off, the whole text written in one go; from the write to its
// answer, which reads all_i. The empty document is in before the clock
// starts, as the view has the next one ready before the click.
// With readApart, the engine's own time to make all_i readable to a program:
// the page's layout sheet adopted as the view adopts it, the text written in
// one go, and all_i read by a script of its own sent right after the write,
// as the program reads it; to the answer of the read.
double parseFloorMs(const QString &file, const QUrl &base, int pictures, bool readApart = false)
{
    const auto view = plainView();
    QWebEngineView &plain = *view;
    QFile page(file);
    page.open(QIODevice::ReadOnly);
    const QString read = "var e=document.getElementsByName('"_L1 + PageContract::countName
                         + "')[0];e?e.value:null"_L1;
    const QString sheet = "var s=new CSSStyleSheet();s.replaceSync("_L1
                          + HtmlView::scriptString(ThumbnailPage::layoutStyle())
                          + ");document.adoptedStyleSheets=[s];"_L1;
    const QString script = "document.open();"_L1 + (readApart ? sheet : QString())
                           + "document.write("_L1
                           + HtmlView::scriptString(QString::fromUtf8(page.readAll())) + ");"_L1
                           + (readApart ? u"0"_s : read);
    plain.settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    bool ok = answered([&](auto done) {
        QObject::connect(
            &plain, &QWebEngineView::loadFinished, &plain, [done] { done(); },
            Qt::SingleShotConnection);
        plain.setHtml(QString(), base);
    });
    QElapsedTimer clock;
    clock.start();
    QString count;
    ok = ok && answered([&](auto done) {
             auto answer = [&count, done](const QVariant &v) {
                 count = v.toString();
                 done();
             };
             if (!readApart) {
                 plain.page()->runJavaScript(script, QWebEngineScript::MainWorld, answer);
                 return;
             }
             plain.page()->runJavaScript(script, QWebEngineScript::MainWorld);
             plain.page()->runJavaScript(read, QWebEngineScript::ApplicationWorld, answer);
         });
    const double ms = clock.nsecsElapsed() / 1e6;
    return ok && count == QString::number(pictures) ? ms : -1;
}

struct Spread
{
    double median = -1, min = -1, max = -1;
};

Spread spread(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    return {median, values.first(), values.last()};
}

void printRow(const char *label, const Spread &s)
{
    std::printf("    %-34s %10.1f  [%.1f – %.1f] ms\n", label, s.median, s.min, s.max);
}

} // namespace

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QList<int> sizes{1000, 4000, 5000, 16000, 20000};
    if (argc > 2) {
        sizes.clear();
        for (const QString &s : QString::fromLocal8Bit(argv[2]).split(u','))
            sizes << s.toInt();
    }

    QTemporaryDir dir;
    Platform::setProgramFolderForTesting(dir.path());
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    small.save(dir.filePath(u"file.jpg"_s), "JPEG");
    QFile sample(dir.filePath(u"file.jpg"_s));
    sample.open(QIODevice::ReadOnly);
    const QByteArray jpeg = sample.readAll();
    QList<TreeRoot> roots;
    for (int size : sizes) {
        const QString folder = dir.filePath(u"camera"_s + QString::number(size));
        QDir().mkpath(folder);
        for (int i = 0; i < size; ++i) {
            QFile f(folder + u"/IMG_"_s + QString::number(i).rightJustified(5, u'0') + u".JPG"_s);
            f.open(QIODevice::WriteOnly);
            f.write(jpeg);
        }
        roots << TreeRoot{folder, QString::number(size), u"desk"_s};
    }

    HtmlView view;
    view.resize(900, 700);
    view.show();
    // The plain view lays the page out again for every picture's onload: past
    // a few thousand pictures it takes minutes, so larger sizes go without it.
    const int plainMax = qEnvironmentVariableIsSet("PLAIN_VIEW_MAX")
                             ? qEnvironmentVariableIntValue("PLAIN_VIEW_MAX")
                             : 5000;
    FolderTree tree(view);
    tree.setRootSource([&] { return roots; });
    bool loaded = false;
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    tree.loadTree();
    runUntil([&] { return loaded; }, 30000);

    std::map<int, QList<Round>> results;
    for (int round = 0; round < rounds; ++round) {
        for (int s = 0; s < sizes.size(); ++s) {
            // alternate the order, so that no size always runs first
            const int index = round % 2 ? int(sizes.size()) - 1 - s : s;
            const int size = sizes.at(index);
            Round r = measure(tree, view, tree.topLevelItem(index), size);
            r.file = fileWriteMs(roots.at(index).key, dir.filePath(u"page.html"_s));
            writeWithoutSizeRule(dir.filePath(u"page.html"_s), dir.filePath(u"plain.html"_s));
            if (size <= plainMax)
                r.plainLoaded = plainViewMs(dir.filePath(u"plain.html"_s), size);
            const QUrl base = QUrl::fromLocalFile(dir.path() + u'/');
            r.parse = parseFloorMs(dir.filePath(u"page.html"_s), base, size);
            r.parseRead = parseFloorMs(dir.filePath(u"page.html"_s), base, size, true);
            std::printf("  round %d, %d pictures: first paint %.0f, all_i %.0f, all loaded %.0f "
                        "(plain view %.0f), tick read written %.0f, loading %.0f (max %.0f), "
                        "loaded %.0f, file write %.1f, engine parse %.0f, engine write and "
                        "read %.0f ms\n",
                        round + 1, size, r.firstPaint, r.readable, r.loaded, r.plainLoaded,
                        r.readWritten, r.readLoading, r.readLoadingMax, r.readLoaded, r.file,
                        r.parse, r.parseRead);
            std::fflush(stdout);
            results[size] << r;
        }
    }

    std::printf("\nthumbnail pages, medians of %d rounds [min – max], from the tree click\n",
                rounds);
    std::map<int, std::pair<double, double>> perPicture;
    for (int size : sizes) {
        const QList<Round> &rs = results[size];
        auto pick = [&](double Round::*field) {
            QList<double> v;
            for (const Round &r : rs)
                v << r.*field;
            return spread(v);
        };
        const Spread paint = pick(&Round::firstPaint), readable = pick(&Round::readable),
                     all = pick(&Round::loaded), plainAll = pick(&Round::plainLoaded),
                     written = pick(&Round::readWritten), whileLoading = pick(&Round::readLoading),
                     worst = pick(&Round::readLoadingMax), once = pick(&Round::readLoaded),
                     file = pick(&Round::file), parse = pick(&Round::parse),
                     parseRead = pick(&Round::parseRead);
        std::printf("  %d pictures\n", size);
        printRow("first screenful painted", paint);
        printRow("all_i readable", readable);
        printRow("all thumbnails loaded", all);
        printRow("plain view of the file: all loaded", plainAll);
        printRow("tick read right after writing", written);
        printRow("tick read while loading (median)", whileLoading);
        printRow("tick read while loading (worst)", worst);
        printRow("tick read once loaded", once);
        printRow("plain file write of the text", file);
        printRow("engine's parse of the text", parse);
        printRow("engine: written whole, read apart", parseRead);
        std::printf("    all_i / engine written whole and read apart %.2f\n",
                    readable.median / parseRead.median);
        std::printf("    all_i / engine parse %.2f; all_i / file write %.1f; all loaded / plain "
                    "view %.2f; tick read while "
                    "loading / once loaded: median %.1f, worst %.1f, right after writing %.1f; "
                    "per picture: all_i %.3f ms, all loaded %.3f ms\n",
                    readable.median / parse.median, readable.median / file.median,
                    all.median / plainAll.median, whileLoading.median / once.median,
                    worst.median / once.median, written.median / once.median,
                    readable.median / size, all.median / size);
        perPicture[size] = {readable.median / size, all.median / size};
    }
    if (sizes.size() > 1) {
        const int first = sizes.first(), last = sizes.last();
        std::printf("growth per picture, %d against %d: all_i %.2f, all loaded %.2f\n", last, first,
                    perPicture[last].first / perPicture[first].first,
                    perPicture[last].second / perPicture[first].second);
    }
    return 0;
}
