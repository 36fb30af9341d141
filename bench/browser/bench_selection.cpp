// Reading the ticks of a thumbnail page, as "上传" does, and inverting them, as
// "反选" does, for pages of 1,000, 4,000 and 10,000 pictures, against a plain
// script that walks the same page once and hands over the same values, run in
// the same view. Medians of alternating runs; the ratio must stay within 1.5.

#include "BenchSupport.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/InvertSelection.h"
#include "browser/ui/ReadSelection.h"
#include "browser/ui/ThumbnailLoading.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 15;
constexpr double allowedRatio = 1.5;

// One walk over the page's elements, handing over what the upload's read does.
const auto plainRead = u"var es=document.getElementsByTagName('*');var n=0,t=[],u=[];"
                       "for(var i=0;i<es.length;i++){var e=es[i];if(e.tagName!=='INPUT')continue;"
                       "if(e.type==='checkbox')t.push(e.checked);"
                       "else if(e.name==='all_i')n=parseInt(e.value,10);else u.push(e.value);}"
                       "return {count:n,ticked:t,urls:u};"_s;

// One walk over the page's elements, flipping every box and counting.
const auto plainInvert =
    u"var es=document.getElementsByTagName('*');var c=0;"
    "for(var i=0;i<es.length;i++){var e=es[i];"
    "if(e.tagName==='INPUT'&&e.type==='checkbox'){e.checked=!e.checked;if(e.checked)c++;}}"
    "return c;"_s;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype m = values.size() / 2;
    return values.size() % 2 ? values.at(m) : (values.at(m - 1) + values.at(m)) / 2;
}

// milliseconds from the call until its answer is in
double timed(const std::function<void(std::function<void()>)> &operation)
{
    QElapsedTimer clock;
    double ms = -1;
    clock.start();
    answered([&](auto done) {
        operation([&ms, &clock, done] {
            ms = clock.nsecsElapsed() / 1e6;
            done();
        });
    });
    return ms;
}

struct Figures
{
    double ours;
    double plain;
    double ratio() const { return ours / plain; }
};

// alternating runs of ours and of the plain script, their medians
Figures compare(const std::function<double()> &ours, const std::function<double()> &plain)
{
    QList<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            b << plain();
            a << ours();
        } else {
            a << ours();
            b << plain();
        }
    }
    return {median(a), median(b)};
}

} // namespace

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Platform::setProgramFolderForTesting(dir.path());
    const QString folder = dir.filePath(u"camera"_s);
    QDir().mkpath(folder);
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    small.save(dir.filePath(u"file.jpg"_s), "JPEG");
    const QList<int> sizes{1000, 4000, 10000};
    QStringList names;
    for (int i = 0; i < sizes.last(); ++i) {
        names << u"IMG_"_s + QString::number(i).rightJustified(5, u'0') + u".JPG"_s;
        small.save(folder + u'/' + names.last(), "JPEG");
    }

    HtmlView view;
    view.resize(900, 700);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    view.navigate(u"about:blank"_s);
    runUntil([&] { return loaded; }, 30000);

    bool withinBound = true;
    std::printf("reading the ticks of a thumbnail page, medians of %d alternating runs (ms)\n",
                rounds);
    std::printf("%9s  %-7s %9s %9s %7s\n", "pictures", "what", "view", "plain", "ratio");
    for (const int size : sizes) {
        ThumbnailPage page;
        view.openDocument({}, ThumbnailLoading::pageScript());
        view.write(page.begin());
        for (int i = 0; i < size; ++i)
            view.write(page.offer(folder, names.at(i)));
        view.write(page.end());
        answered([&](auto done) { view.whenWritten(done); }, 300000);
        // measured once the thumbnails are in, every third picture ticked
        runUntil(
            [&] {
                return ask(view,
                           u"for(const i of document.images)if(!i.complete)return false;return true;"_s)
                    .toBool();
            },
            300000);
        ask(view, u"var b=document.querySelectorAll('input[type=checkbox]');"
                  "for(var i=0;i<b.length;i+=3)b[i].checked=true;return 0;"_s);

        const Figures read = compare(
            [&] {
                int count = 0;
                const double ms = timed([&](auto done) {
                    readSelection(view, [&count, done](SelectionSnapshot s) {
                        count = s.count;
                        done();
                    });
                });
                return count == size ? ms : 1e9;
            },
            [&] {
                return timed(
                    [&](auto done) { view.evaluate(plainRead, [done](QVariant) { done(); }); });
            });
        const Figures invert = compare(
            [&] {
                return timed([&](auto done) {
                    // the answer comes as the label's text, or not at all
                    invertSelection(view, [done](const QString &) { done(); });
                });
            },
            [&] {
                return timed(
                    [&](auto done) { view.evaluate(plainInvert, [done](QVariant) { done(); }); });
            });

        for (const auto &[what, figures] : {std::pair{"read", read}, std::pair{"invert", invert}}) {
            std::printf("%9d  %-7s %9.2f %9.2f %7.2f%s\n", size, what, figures.ours, figures.plain,
                        figures.ratio(), figures.ratio() <= allowedRatio ? "" : "  over the bound");
            withinBound = withinBound && figures.ratio() <= allowedRatio;
        }
    }
    std::printf("bound: ratio view / plain <= %.1f at every size: %s\n", allowedRatio,
                withinBound ? "met" : "NOT met");
    return withinBound ? 0 : 1;
}
