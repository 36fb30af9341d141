// What 提交 costs when the shop's description frame is large: the frame's HTML
// copied into the form's field inside the page (what step 1 does) against the
// HTML read into the program and written back as the field's value (its
// peer, what step 1 did). Each round loads the product page afresh, submits it
// and waits until the shop has the whole form; the figures are the median
// wall time of a round, the window thread's CPU and the growth of the
// window's and the renderers' memory (RSS, summed) during the round.
// Usage: bench_description_submit [megabytes of description, default 16] [rounds, default 3]

#include "EventWaits.h"
#include "SitePageBench.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "tools/demo-shop/DemoShop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace SitePageBench;

namespace {

// resident KiB of one process, from /proc
qint64 residentKiB(const QString &pid)
{
    // A process may end between the listing and this read. It then counts as 0, which leaves the
    // sum right, where a negative mark would lower it.
    QFile status(u"/proc/"_s + pid + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// this process and all that descend from it (the engine's renderers and helpers)
qint64 familyResidentMiB()
{
    // One pass notes the parent of each process, and the second climbs that table. Entries whose
    // stat cannot be opened are skipped, such as a process that has just ended.
    QHash<QString, QString> parentOf;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The name may itself hold spaces or parentheses, so the last ')' is looked for: "120 (a)
        // b) S 100" leaves "S 100", whose second word is the parent.
        const QByteArray text = stat.readAll();
        // after the name in parentheses: the state, then the parent
        parentOf.insert(
            pid, QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1)));
    }
    const QString self = QString::number(::getpid());
    qint64 kib = 0;
    // Climbs from each process towards this one. If this is 100, with child 120 and grandchild
    // 140, then 140 goes to 120, then 100, and is counted; this process matches at once. The climb
    // stops at an unknown parent or after eight steps.
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        QString up = it.key();
        for (int depth = 0; depth < 8 && !up.isEmpty() && up != self; ++depth)
            up = parentOf.value(up);
        if (up == self)
            kib += residentKiB(it.key());
    }
    // Divided after summing, so the fractions of single processes are not lost. Pages shared
    // between processes count once for each of them.
    return kib / 1024;
}

// Figures of one submit; main collects them by way and takes medians.
struct Round
{
    double wallMs = 0;
    double cpuMs = 0;
    // Growth over the memory held once the page was loaded, not the total.
    double peakMiB = 0;
    // Size of the request body the shop got. It shows whether both ways delivered the same amount.
    qint64 formBytes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 16;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;

    QTemporaryDir folder;
    Platform::setProgramFolderForTesting(folder.path());
    // Built once and used by reference from the shop's thread, so it has to outlive the shop,
    // which is reset before main returns.
    const QByteArray description = productText(megabytes);

    // The shop has a thread of its own: taking a form of tens of megabytes
    // must not be counted as the window's work.
    QThread shopThread;
    shopThread.start();
    // Functions invoked on this object run in the shop's thread, because the object was moved
    // there.
    QObject anchor;
    anchor.moveToThread(&shopThread);
    std::unique_ptr<DemoShop> shop;
    // Written by the shop's thread and polled by the window's, hence atomic. -1 means that no form
    // has arrived since the round began.
    std::atomic<qint64> formBytes{-1};
    quint16 port = 0;
    // The shop is created in its own thread so that its work is done there. The blocking call
    // makes the references to main's locals valid throughout, and shop and port are set once it
    // returns.
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            ShopOptions options;
            options.dir = folder.path();
            shop = std::make_unique<DemoShop>(options);
            const auto html = [](const QByteArray &text) {
                HttpResponse r = HttpResponse::text(text);
                r.contentType = "text/html; charset=utf-8";
                return r;
            };
            shop->addPage(u"goods.asp"_s, [html](const HttpRequest &, ShopContext &) {
                return html("<html><body><form name='myform' method='post' action='save.asp'>"
                            "<input type='hidden' name='productcontent'></form>"
                            "<iframe name='message' src='description.asp'></iframe></body></html>");
            });
            shop->addPage(u"description.asp"_s,
                          [html, &description](const HttpRequest &, ShopContext &) {
                              return html(description);
                          });
            shop->addPage(u"save.asp"_s,
                          [html, &formBytes](const HttpRequest &request, ShopContext &) {
                              // This store is what ends a round: the body is whole by the time the
                              // handler sees it.
                              formBytes = request.body().size();
                              return html("<html><body>OK</body></html>");
                          });
            // If listening fails the port stays 0, which is checked below.
            if (shop->listen(0))
                port = shop->port();
        },
        Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "the shop cannot listen\n");
        return 1;
    }
    const QString page = u"http://127.0.0.1:%1/shop/goods.asp"_s.arg(port);

    HtmlView view;
    view.resize(800, 600);
    view.show();

    // Runs one submit, in the page or by way of the program. Returns nothing if the page did not
    // load within two minutes or the form did not arrive within five.
    const auto round = [&](bool inPage) -> std::optional<Round> {
        // the page and its frame, whole
        const bool loaded = answered(
            [&](auto done) {
                // Shared, because the check has to outlive this call: it asks the page, and when
                // the answer is no it runs itself again 20 ms later.
                auto look = std::make_shared<std::function<void()>>();
                *look = [&view, done, look] {
                    // The frame can still be empty when the outer page reports its load, so the
                    // frame's document must be complete and have content in its body.
                    view.evaluate(u"const w = window.frames['message'];"
                                  "return !!(w && w.document.readyState === 'complete'"
                                  " && w.document.body && w.document.body.firstChild);"_s,
                                  [done, look](const QVariant &v) {
                                      if (v.toBool())
                                          done();
                                      else
                                          QTimer::singleShot(20, *look);
                                  });
                };
                // Connected before navigating, so the load cannot be missed. Single shot, because
                // the submit causes a load of its own that must not start this check again.
                QObject::connect(
                    &view, &HtmlView::loadFinished, &view, [look] { (*look)(); },
                    Qt::SingleShotConnection);
                view.navigate(page);
            },
            120000);
        if (!loaded)
            return std::nullopt;
        // Cleared before submitting; otherwise the size from the round before would end this one
        // at once.
        formBytes = -1;
        Round r;
        // Taken with the page and its frame in memory, so the cost of loading them is not part of
        // the growth.
        const double before = double(familyResidentMiB());
        double peak = before;
        // The peak lies somewhere inside the round, so the family's memory is sampled every 50 ms.
        // The sampling runs on the window's thread in both ways alike.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler,
                         [&peak] { peak = std::max(peak, double(familyResidentMiB())); });
        sampler.start(50);
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuMicroseconds();
        // The answers come later, so they check through this pointer that the view still exists.
        QPointer<HtmlView> v = &view;
        if (inPage) {
            // Submitting waits for the callback; submitted earlier, the form could leave with its
            // field still empty.
            view.copyFrameBodyToValue(u"message"_s, u"productcontent"_s, [v](bool) {
                if (v)
                    v->submitForm(u"myform"_s);
            });
        } else {
            // Here the text crosses into the program and back again. If the frame gave no text the
            // form is still submitted, and the smaller size shows in the comparison at the end.
            view.frameBodyHtml(u"message"_s, [v](std::optional<QString> text) {
                if (!v)
                    return;
                if (text)
                    v->setValue(u"productcontent"_s, *text);
                v->submitForm(u"myform"_s);
            });
        }
        // Events must go on being served: the view's answers and the sampler depend on this
        // thread.
        while (formBytes < 0 && wall.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (formBytes < 0)
            return std::nullopt;
        r.wallMs = wall.nsecsElapsed() / 1e6;
        r.cpuMs = (threadCpuMicroseconds() - cpu) / 1e3;
        sampler.stop();
        // One more sample after the last tick, in case memory rose since then. The clocks have
        // been read before it, so it costs neither figure.
        r.peakMiB = std::max(peak, double(familyResidentMiB())) - before;
        r.formBytes = formBytes;
        return r;
    };

    // Index 1 holds the copy inside the page, index 0 the way through the program.
    QList<double> wall[2], cpu[2], peak[2];
    qint64 bytes[2] = {0, 0};
    for (int i = 0; i < rounds; ++i) {
        // The two ways alternate within each round, so a slow drift of the machine touches both.
        for (int inPage = 1; inPage >= 0; --inPage) {
            const std::optional<Round> r = round(inPage == 1);
            if (!r) {
                std::fprintf(stderr, "a round did not end\n");
                return 1;
            }
            wall[inPage] << r->wallMs;
            cpu[inPage] << r->cpuMs;
            peak[inPage] << r->peakMiB;
            bytes[inPage] = r->formBytes;
        }
    }
    std::printf("description: %d MB, %d rounds each, alternating; form bytes %lld / %lld\n",
                megabytes, rounds, qlonglong(bytes[1]), qlonglong(bytes[0]));
    std::printf("copied in the page     : %9.1f ms wall, %9.1f ms window-thread CPU, %7.0f MiB "
                "more memory (median)\n",
                median(wall[1]), median(cpu[1]), median(peak[1]));
    std::printf("read and written back  : %9.1f ms wall, %9.1f ms window-thread CPU, %7.0f MiB "
                "more memory (median)\n",
                median(wall[0]), median(cpu[0]), median(peak[0]));
    // The floor of 0.001 keeps a median of 0 from being divided by. With 900 ms against 300 ms the
    // ratio printed is 3.0x.
    std::printf("ratio back/in the page : %9.1fx wall, %9.1fx CPU\n",
                median(wall[0]) / qMax(median(wall[1]), 0.001),
                median(cpu[0]) / qMax(median(cpu[1]), 0.001));
    // The shop is destroyed in the thread it lives in. This comes before quit, because the
    // blocking call needs that thread's event loop still running.
    QMetaObject::invokeMethod(
        &anchor, [&] { shop.reset(); }, Qt::BlockingQueuedConnection);
    shopThread.quit();
    shopThread.wait();
    // Times are comparable only if both ways sent forms of the same size; a difference gives 2,
    // apart from the 1 of a failed run.
    return bytes[0] == bytes[1] ? 0 : 2;
}
