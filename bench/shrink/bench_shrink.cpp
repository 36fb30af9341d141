// Camera photos sent as they are against sent shrunk, over a line held to
// 10 Mbit/s: a network namespace of the benchmark's own (root only), whose
// loopback is shaped by tc's tbf, with the demo shop in a process of its own.
// 50 photos of 4000 x 3000 (3-5 MB, with EXIF) go through the real engine with
// and without the shrinker. Figures: the time of the batch, the program's peak
// memory above idle, and the tick read of a thumbnail page of the same photos
// (as "上传" reads it) while the batch is shrunk and sent, against idle.
//
//   build/bench/bench_shrink            PHOTOS=50 ROUNDS=1 change the amounts

#include "BenchSupport.h"
#include "CameraPhoto.h"
#include "OwnNamespace.h"
#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/ReadSelection.h"
#include "browser/ui/ThumbnailLoading.h"
#include "htmlview/HtmlView.h"
#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"
#include "upload/UploadEngine.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"
#include "upload/ui/PhotoShrinker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr char NamespaceMark[] = "KESTRO_SHRINK_BENCH_NAMESPACE";
// Shared by the shop process and the engine. A fixed port is free here because the namespace has a
// loopback of its own.
constexpr quint16 ShopPort = 8080;

// True only when the program ended normally with code 0 within ten seconds. The sbin folders are
// tried second, since tc and ip may lie there while PATH leaves them out.
bool run(const QString &program, const QStringList &arguments)
{
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(program, {u"/usr/sbin"_s, u"/sbin"_s});
    QProcess p;
    p.start(path, arguments);
    return p.waitForFinished(10'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Takes the place of the upload window for the engine. Progress and status are dropped, messages
// are printed and answered with Ok, and leaving for step 3 sets the flag on which main's sending
// loop ends.
class BenchReport : public UploadReport
{
public:
    void setStatusText(const QString &) override {}
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void setUploadEnabled(bool) override {}
    void setStopButton(const QString &, bool) override {}
    void openMessage(const Platform::MessageRequest &request, QObject *engine,
                     Platform::Reply answered) override
    {
        std::printf("  message: %s\n", qPrintable(request.text));
        // The answer is posted to the event loop, so it reaches the engine after openMessage has
        // returned. With the engine as context, it is dropped if the engine is destroyed first.
        QTimer::singleShot(0, engine, [answered] { answered(Platform::Answer::Ok); });
    }
    void leaveForStep3() override { finished = true; }
    bool finished = false;
};

// Gives bytes, where the file has KiB: "VmRSS: 2048 kB" becomes 2097152. The key includes its
// colon. Returns -1 if the file cannot be read or the key is not found.
qint64 statusValue(const char *key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong()
                   * 1024;
    }
    return -1;
}

// Brings VmHWM down to the present resident size, so the peak read after a run belongs to that run
// and not to making the photos or an earlier batch.
void resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Sorts its own copy and takes index p * n, held to the last element. Of 40 values, 0.95 takes
// index 38 and 1.0 takes index 39, the largest; the 0.5 of two values is the larger one. An empty
// series gives -1.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[size_t(std::min(values.size() - 1, size_t(p * double(values.size()))))];
}

// Times one reading of the page's ticked boxes, from the request to the answer in this process. A
// count other than expected is recorded as 1e9 ms, so a wrong reading spoils the figures instead
// of passing for a fast one. The value stays -1 if no answer came.
double readTicks(HtmlView &view, int expected)
{
    QElapsedTimer clock;
    clock.start();
    double ms = -1;
    answered([&](auto done) {
        readSelection(view, [&, done](SelectionSnapshot s) {
            ms = s.count == expected ? clock.nsecsElapsed() / 1e6 : 1e9;
            done();
        });
    });
    return ms;
}

// Draws five scenes and writes them in turn under different names, because drawing a new
// 12-megapixel scene for each photo would be needless work. Photos 0 and 5 share a scene, for
// example.
QStringList makePhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    // grain until a photo weighs what a camera's does
    int grain = 10;
    QList<QImage> scenes;
    for (int s = 0; s < 5; ++s)
        scenes << QImage();
    const QString probe = folder + u"/probe.jpg"_s;
    // Each try writes a probe and measures it. From 10, a photo that is too small raises grain to
    // 14; if that is too large, the next try uses 11. The unequal steps keep it from jumping
    // between the same two values. After six tries the last grain is taken as it is.
    for (int tries = 0; tries < 6; ++tries) {
        scenes[0] = cameraScene({4000, 3000}, 1, grain);
        writeCameraPhoto(probe, scenes[0], 1);
        const qint64 size = QFileInfo(probe).size();
        if (size < 3'200'000)
            grain += 4;
        else if (size > 4'800'000)
            grain -= 3;
        else
            break;
    }
    QFile::remove(probe);
    // The other four scenes spread around the grain found: with 10 they get 8, 10, 12 and 14, so
    // the batch has files of differing size.
    for (int s = 1; s < scenes.size(); ++s)
        scenes[s] = cameraScene({4000, 3000}, s + 1, grain - 4 + 2 * s); // 3 to 5 MB
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + u"/IMG_%1.JPG"_s.arg(i + 1, 4, 10, QChar(u'0'));
        // Every third photo is written with 6 and the others with 1. As 3 and 5 share no factor,
        // fifteen photos bring each scene together with both values.
        writeCameraPhoto(path, scenes[i % scenes.size()], i % 3 == 0 ? 6 : 1);
        files << path;
    }
    return files;
}

// What one run of the batch yields. Main keeps a list of these for each switch position and takes
// medians over the rounds.
struct RunFigures
{
    double seconds = 0;
    // In bytes, against the resident size just before sending began.
    qint64 peakAboveIdle = 0;
    int received = 0;
    std::vector<double> ticks;
};

// The shop's list is counted by line ends, so a line still being written does not count yet. A
// list that does not exist gives 0.
int receivedPictures(const QString &shopDir)
{
    QFile list(shopDir + u"/received.tsv"_s);
    if (!list.open(QIODevice::ReadOnly))
        return 0;
    return int(list.readAll().count('\n'));
}

} // namespace

int main(int argc, char *argv[])
{
    // 1 without root: a benchmark that cannot run has not passed
    if (const int code =
            enterOwnNamespaces(argc, argv, NamespaceMark, {"--net"}, "bench_shrink", 1);
        code >= 0)
        return code;
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    // A new network namespace starts with its loopback down. The MTU is lowered before shaping
    // because loopback's usual 65536 bytes exceed tbf's bucket of 32 kB, and a packet larger than
    // the bucket cannot pass.
    if (!run(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s})
        || !run(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"mtu"_s, u"1500"_s})
        || !run(u"tc"_s, {u"qdisc"_s, u"add"_s, u"dev"_s, u"lo"_s, u"root"_s, u"tbf"_s, u"rate"_s,
                          u"10mbit"_s, u"burst"_s, u"32kb"_s, u"latency"_s, u"200ms"_s})) {
        std::puts("cannot shape the namespace's loopback with tc");
        return 1;
    }
    // An unset, unreadable or non-positive PHOTOS gives 50; ROUNDS falls back to 1 in the same
    // way.
    const int photos =
        qEnvironmentVariableIntValue("PHOTOS") > 0 ? qEnvironmentVariableIntValue("PHOTOS") : 50;
    const int rounds = qMax(1, qEnvironmentVariableIntValue("ROUNDS"));

    ProgramFolderFixture folder;
    folder.setSettings(*encodeSiteCode(u"127.0.0.1"_s), QString(), u"/shop/"_s);
    OpenStore();
    ScriptedMessages messages;
    QTemporaryDir work;
    std::printf("making %d camera photos...\n", photos);
    std::fflush(stdout);
    const QStringList files = makePhotos(work.filePath(u"photos"_s), photos);
    qint64 bytes = 0, least = LLONG_MAX, most = 0;
    for (const QString &f : files) {
        const qint64 size = QFileInfo(f).size();
        bytes += size;
        least = qMin(least, size);
        most = qMax(most, size);
    }
    std::printf("%d photos of 4000 x 3000 with EXIF, %.1f to %.1f MB, %.0f MB in all\n", photos,
                least / 1e6, most / 1e6, bytes / 1e6);

    // the shop, in a process of its own so that it never takes the program's
    // time; a fresh one with an empty folder for every run
    auto startShop = [](const QString &dir) {
        auto shop = std::make_unique<QProcess>();
        shop->start(
            QStringLiteral(KESTRO_TOOLS_DIR "/demo-shop"),
            {u"--port"_s, QString::number(ShopPort), u"--path"_s, u"/shop/"_s, u"--dir"_s, dir});
        // The shop's first output is taken as the sign that it is up; a run must not start sending
        // before that.
        if (!shop->waitForReadyRead(10'000))
            qFatal("the demo shop did not start");
        return shop;
    };

    // the thumbnail page of the same photos, every one ticked, as before "上传"
    HtmlView view;
    view.resize(900, 700);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    // A blank page is loaded first, and the thumbnail document is opened only after that load has
    // finished.
    view.navigate(u"about:blank"_s);
    runUntil([&] { return loaded; }, 30000);
    ThumbnailPage page;
    view.openDocument({}, ThumbnailLoading::pageScript());
    view.write(page.begin());
    for (const QString &f : files)
        view.write(page.offer(QFileInfo(f).path(), QFileInfo(f).fileName()));
    view.write(page.end());
    answered([&](auto done) { view.whenWritten(done); }, 300000);
    // Waits until every image is complete, so the loading of thumbnails does not slow the idle
    // readings that follow.
    runUntil(
        [&] {
            return ask(view,
                       u"for(const i of document.images)if(!i.complete)return false;return true;"_s)
                .toBool();
        },
        300000);
    // All boxes are ticked because readTicks expects a count equal to the number of photos.
    ask(view, u"for(const b of document.querySelectorAll('input[type=checkbox]'))b.checked=true;"
              "return 0;"_s);

    std::vector<double> idle;
    // The baseline: 40 readings with nothing being sent. The condition that stays false makes
    // runUntil a pause of 50 ms that still serves events.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(readTicks(view, photos));
        runUntil([] { return false; }, 50);
    }

    std::vector<RunFigures> on, off;
    for (int round = 0; round < rounds; ++round) {
        for (const bool shrink : {true, false}) {
            const QString shopDir =
                work.filePath(u"shop-%1-%2"_s.arg(round).arg(shrink ? u"on"_s : u"off"_s));
            QDir().mkpath(shopDir);
            const std::unique_ptr<QProcess> shop = startShop(shopDir);
            // Anything left queued by the run before would otherwise be sent again and add to this
            // one's time.
            ClearQueue();
            QList<QueuedPicture> rows;
            for (const QString &f : files)
                rows.append({f, QString()});
            addQueueFiles(rows);

            BenchReport report;
            UploadEngine engine(report, UploadSettings{ShopPort, 10'000, 60'000});
            // Made in both runs but attached only with the switch on, so the runs differ in the
            // engine's stream source alone.
            PhotoShrinker shrinker(work.filePath(u"copies"_s));
            if (shrink)
                engine.setStreamSource(&shrinker);
            RunFigures figures;
            // A short pause lets the start of the run settle before the idle size is read; the
            // peak is reset after that reading.
            runUntil([] { return false; }, 200);
            const qint64 idleResident = statusValue("VmRSS:");
            resetPeak();
            QElapsedTimer clock;
            clock.start();
            engine.Send_Pic();
            // The engine works while the readings and pauses serve the event loop. A reading is
            // taken about every 200 ms, and the pause is cut short as soon as the batch ends.
            while (!report.finished) {
                figures.ticks.push_back(readTicks(view, photos));
                runUntil([&] { return report.finished; }, 200);
            }
            figures.seconds = clock.nsecsElapsed() / 1e9;
            // Held at 0, since resident memory can also shrink after the idle reading.
            figures.peakAboveIdle = qMax<qint64>(0, statusValue("VmHWM:") - idleResident);
            // The shop is another process and may record the last picture a little after the
            // engine has finished. The clock has been read already, so this wait is not counted.
            runUntil([&] { return receivedPictures(shopDir) >= photos; }, 5000);
            figures.received = receivedPictures(shopDir);
            std::printf("round %d, switch %s: %.1f s, peak %.0f MB above idle, %d of %d "
                        "received, %d left queued\n",
                        round + 1, shrink ? "on " : "off", figures.seconds,
                        figures.peakAboveIdle / 1e6, figures.received, photos,
                        int(loadQueue().size()));
            std::fflush(stdout);
            (shrink ? on : off).push_back(figures);
            // The shop must be gone before the next run, which starts another one on the same
            // port.
            shop->kill();
            shop->waitForFinished();
        }
    }

    auto medianOf = [](const std::vector<RunFigures> &runs, auto field) {
        std::vector<double> values;
        for (const RunFigures &r : runs)
            values.push_back(double(field(r)));
        return percentile(values, 0.5);
    };
    const double offSeconds = medianOf(off, [](const RunFigures &r) { return r.seconds; });
    const double onSeconds = medianOf(on, [](const RunFigures &r) { return r.seconds; });
    const double onPeak = medianOf(on, [](const RunFigures &r) { return r.peakAboveIdle; });
    const double offPeak = medianOf(off, [](const RunFigures &r) { return r.peakAboveIdle; });
    // Readings of all rounds are pooled, so the percentiles are over single readings and not over
    // medians of rounds.
    std::vector<double> onTicks, offTicks;
    for (const RunFigures &r : on)
        onTicks.insert(onTicks.end(), r.ticks.begin(), r.ticks.end());
    for (const RunFigures &r : off)
        offTicks.insert(offTicks.end(), r.ticks.begin(), r.ticks.end());

    std::printf("\nline: loopback held to 10 Mbit/s by tc tbf; medians of %d round(s)\n", rounds);
    std::printf("%-26s %12s %12s %8s\n", "", "switch off", "switch on", "ratio");
    std::printf("%-26s %12.1f %12.1f %8.2f\n", "batch time (s)", offSeconds, onSeconds,
                offSeconds / onSeconds);
    std::printf("%-26s %12.0f %12.0f\n", "peak memory above idle (MB)", offPeak / 1e6,
                onPeak / 1e6);
    const double idleMedian = percentile(idle, 0.5);
    std::printf("tick read (ms): idle median %.2f p95 %.2f; during the batch, off median %.2f "
                "p95 %.2f, on median %.2f p95 %.2f max %.2f (%zu reads)\n",
                idleMedian, percentile(idle, 0.95), percentile(offTicks, 0.5),
                percentile(offTicks, 0.95), percentile(onTicks, 0.5), percentile(onTicks, 0.95),
                percentile(onTicks, 1.0), onTicks.size());
    // At 10 Mbit/s, or 1.25 MB/s, 200 MB take about 160 s as they are; the shrunk batch would then
    // have to end within 32 s.
    const bool faster = offSeconds / onSeconds >= 5.0;
    const bool bounded = onPeak <= 200e6;
    // Judged against this machine's own idle median: 4 ms idle allows 8 ms during the batch.
    const bool quick = percentile(onTicks, 0.5) <= 2 * idleMedian;
    std::printf("goals: >= 5x faster %s; peak <= 200 MB above idle %s; tick read median <= 2x "
                "idle %s\n",
                faster ? "met" : "NOT met", bounded ? "met" : "NOT met", quick ? "met" : "NOT met");
    // The exit code is 0 only when all three goals are met, so a script can rely on it.
    return faster && bounded && quick ? 0 : 1;
}
