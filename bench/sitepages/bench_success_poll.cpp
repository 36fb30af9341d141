// What one tick of step 1's success poll costs on a large answer page: the
// search of the body once per change (what the window does) against reading
// the whole body at every tick (its peer, what the window did). Figures per
// tick: wall time until the answer is in, and CPU time of the window thread.
// Usage: bench_success_poll [megabytes of answer page, default 32] [ticks, default 20]

#include "EventWaits.h"
#include "SitePageBench.h"
#include "htmlview/BodySearch.h"
#include "htmlview/EngineFlags.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "tools/demo-shop/DemoShop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

using namespace SitePageBench;

namespace {

struct Tick
{
    double wallMs;
    double cpuMs;
};

// one tick of a poll: starts the look and runs the loop until it is answered
Tick tick(HtmlView &view, bool whole, const QString &text)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = threadCpuMicroseconds();
    bool found = false;
    answered([&](auto done) {
        if (whole) {
            view.bodyHtml([&found, done, text](std::optional<QString> html) {
                found = html && html->contains(text);
                done();
            });
        } else {
            view.evaluate(BodySearch::script(text), [&found, done](const QVariant &v) {
                found = v.toBool();
                done();
            });
        }
    });
    Q_UNUSED(found);
    return {wall.nsecsElapsed() / 1e6, (threadCpuMicroseconds() - cpu) / 1e3};
}

} // namespace

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 32;
    const int ticks = args.size() > 2 ? args.at(2).toInt() : 20;

    QTemporaryDir folder;
    Platform::setProgramFolderForTesting(folder.path());
    ShopOptions options;
    options.dir = folder.path();
    DemoShop shop(options);
    // an answer page of that size without the success text
    const QByteArray body = productText(megabytes);
    shop.addPage(u"answer.asp"_s, [body](const HttpRequest &, ShopContext &) {
        HttpResponse r = HttpResponse::text(body);
        r.contentType = "text/html; charset=utf-8";
        return r;
    });
    if (!shop.listen(0)) {
        std::fprintf(stderr, "the shop cannot listen\n");
        return 1;
    }

    HtmlView view;
    view.resize(800, 600);
    view.show();
    const bool loaded = answered(
        [&](auto done) {
            QObject::connect(&view, &HtmlView::loadFinished, &view, [done] { done(); });
            view.navigate(u"http://127.0.0.1:%1/shop/answer.asp"_s.arg(shop.port()));
        },
        120000);
    if (!loaded) {
        std::fprintf(stderr, "the answer page did not load\n");
        return 1;
    }

    const QString text = u"OK！将进入下一步！"_s;
    QList<double> wallWhole, cpuWhole, wallOnce, cpuOnce;
    tick(view, false, text); // the first search of the document, not a tick of the steady state
    for (int i = 0; i < ticks; ++i) {
        const Tick w = tick(view, true, text);
        const Tick o = tick(view, false, text);
        wallWhole << w.wallMs;
        cpuWhole << w.cpuMs;
        wallOnce << o.wallMs;
        cpuOnce << o.cpuMs;
    }
    QVariant heap;
    answered([&](auto done) {
        view.evaluate(u"return performance.memory.usedJSHeapSize;"_s, [&heap, done](QVariant v) {
            heap = v;
            done();
        });
    });
    std::printf("answer page: %d MB, %d ticks each, alternating\n", megabytes, ticks);
    std::printf("read whole each tick : %9.2f ms wall, %9.2f ms window-thread CPU (median)\n",
                median(wallWhole), median(cpuWhole));
    std::printf("search once a change : %9.2f ms wall, %9.2f ms window-thread CPU (median)\n",
                median(wallOnce), median(cpuOnce));
    std::printf("ratio whole/once     : %9.1fx wall, %9.1fx CPU\n",
                median(wallWhole) / qMax(median(wallOnce), 0.001),
                median(cpuWhole) / qMax(median(cpuOnce), 0.001));
    std::printf("renderer JS heap in use after the reads: %.0f MiB (ceiling %d MiB)\n",
                heap.toDouble() / 1048576.0, EngineFlags::heapCeilingMiB);
    return 0;
}
