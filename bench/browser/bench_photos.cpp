// Camera photos in the thumbnail page: makes 300 photos of 4000 x 3000, with
// and without an embedded EXIF thumbnail, and for each set measures, in a fresh
// process, the time until every image of the page is complete with a natural
// width and the peak resident memory of the view's processes, with the
// pictures served downscaled and as the plain view would load them. Medians
// of alternating rounds, with their least and greatest. The memory is sampled
// on a thread of its own: the window thread answers the picture requests.

#include "BenchSupport.h"
#include "ExifPhoto.h"
#include "browser/Listings.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/ThumbnailLoading.h"
#include "htmlview/HtmlView.h"
#include "htmlview/ThumbnailDecoder.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int photoCount = 300;

QImage photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 200, 90));
    p.fillRect(image.rect(), sky);
    // detail, so that the photo compresses like a real one
    QRandomGenerator random{quint32(seed)};
    for (int i = 0; i < 600; ++i) {
        p.setPen(QColor::fromRgb(random.generate()));
        p.drawLine(random.bounded(4000), random.bounded(3000), random.bounded(4000),
                   random.bounded(3000));
    }
    return image;
}

void makePhotos(const QString &plain, const QString &withThumbnail)
{
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    for (int i = 0; i < photoCount; ++i) {
        pool.start([=] {
            const QImage image = photo(i);
            const QString name = u"/DSC"_s + QString::number(i).rightJustified(5, u'0') + u".JPG"_s;
            writeExifPhoto(plain + name, image, 1, {}, 88);
            writeExifPhoto(withThumbnail + name, image, 1,
                           image.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                           88, ExifNotes::camera(image.size()));
        });
    }
    pool.waitForDone();
}

// One measurement in this process: prints "ms peak-bytes".
int measure(const QString &folder, bool downscaling)
{
    HtmlView view;
    view.resize(900, 700);
    view.show();
    view.setPictureDownscaling(downscaling);
    bool loaded = false;
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    view.navigate(u"about:blank"_s);
    runUntil([&] { return loaded; }, 30000);

    std::atomic<qint64> peak = 0;
    std::atomic_bool sampling = true;
    const qint64 self = ::getpid();
    std::thread sampler([&] {
        while (sampling) {
            const qint64 now = residentOfProcessTree(self);
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    QElapsedTimer clock;
    clock.start();
    ThumbnailPage page;
    view.openDocument({}, ThumbnailLoading::pageScript());
    view.write(page.begin());
    for (const QString &name : ListFiles(folder, u"*.*"_s))
        view.write(page.offer(folder, name));
    view.write(page.end());
    const bool done = runUntil(
        [&] {
            return ask(view, u"if(document.images.length!==%1)return false;"
                             "for(const i of "
                             "document.images)if(!(i.complete&&i.naturalWidth>0))return false;"
                             "return true;"_s.arg(photoCount))
                .toBool();
        },
        300000);
    const double ms = clock.nsecsElapsed() / 1e6;
    sampling = false;
    sampler.join();
    peak = qMax(peak.load(), residentOfProcessTree(self));
    std::printf("%.0f %lld\n", done ? ms : -1.0, static_cast<long long>(peak.load()));
    return done ? 0 : 1;
}

struct Figures
{
    double ms = -1;
    double mb = -1;
};

Figures run(const QString &program, const QString &folder, bool downscaling)
{
    QProcess child;
    child.start(program, {u"--measure"_s, folder, downscaling ? u"1"_s : u"0"_s});
    child.waitForFinished(600000);
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> figures = lines.last().split(' ');
    if (figures.size() != 2)
        return {};
    return {figures.at(0).toDouble(), figures.at(1).toDouble() / (1024.0 * 1024.0)};
}
} // namespace

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--measure") == 0)
        return measure(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "1") == 0);

    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain"_s);
    const QString thumbs = dir.filePath(u"exif"_s);
    QDir().mkpath(plain);
    QDir().mkpath(thumbs);
    std::printf("making %d photos of 4000 x 3000, twice ...\n", photoCount);
    std::fflush(stdout);
    makePhotos(plain, thumbs);

    const QString self = QCoreApplication::applicationFilePath();
    const int rounds = 5;
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v.at(v.size() / 2)
                            : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
    };
    auto add = [](QList<double> &ms, QList<double> &mb, const Figures &f) {
        ms << f.ms;
        mb << f.mb;
    };
    std::printf("medians of %d alternating rounds [min - max]\n", rounds);
    std::printf("%-34s %24s %24s\n", "", "time ms", "peak MB");
    const struct
    {
        const char *label;
        const QString &folder;
    } sets[] = {{"without EXIF thumbnails", plain}, {"with EXIF thumbnails", thumbs}};
    for (const auto &set : sets) {
        QList<double> naiveMs, naiveMb, scaledMs, scaledMb;
        for (int round = 0; round < rounds; ++round) {
            // alternating, so that neither way always runs first
            const bool scaledFirst = round % 2;
            if (scaledFirst)
                add(scaledMs, scaledMb, run(self, set.folder, true));
            add(naiveMs, naiveMb, run(self, set.folder, false));
            if (!scaledFirst)
                add(scaledMs, scaledMb, run(self, set.folder, true));
        }
        auto row = [&](const char *label, const QList<double> &ms, const QList<double> &mb) {
            std::printf("  %-32s %10.0f [%5.0f - %5.0f] %10.0f [%4.0f - %4.0f]\n", label,
                        median(ms), *std::min_element(ms.begin(), ms.end()),
                        *std::max_element(ms.begin(), ms.end()), median(mb),
                        *std::min_element(mb.begin(), mb.end()),
                        *std::max_element(mb.begin(), mb.end()));
        };
        std::printf("%s\n", set.label);
        row("plain view", naiveMs, naiveMb);
        row("downscaled", scaledMs, scaledMb);
        std::printf("  %-32s %10.2f %24.2f\n", "ratio plain / downscaled",
                    median(naiveMs) / median(scaledMs), median(naiveMb) / median(scaledMb));
        std::fflush(stdout);
    }
    // What one thread spends on a photo, each way, over all the photos, in
    // alternating rounds: decoded from the photo at thumbnail size (as every
    // photo whose thumbnail is not trusted is) and from its EXIF thumbnail,
    // which the files of the second set are trusted to have as the camera
    // wrote them.
    QList<double> decodedMs, embeddedMs;
    const QStringList names = ListFiles(plain, u"*.*"_s);
    auto perPhoto = [&](const QString &folder) {
        QElapsedTimer clock;
        clock.start();
        for (const QString &name : names)
            decodeThumbnail(folder + u'/' + name, 100);
        return clock.nsecsElapsed() / 1e6 / qMax(1, int(names.size()));
    };
    for (int round = 0; round < 3; ++round) {
        if (round % 2)
            embeddedMs << perPhoto(thumbs);
        decodedMs << perPhoto(plain);
        if (!(round % 2))
            embeddedMs << perPhoto(thumbs);
    }
    std::printf("one thread, per photo of %d: decoded at thumbnail size %.2f ms, from the EXIF "
                "thumbnail %.2f ms (%.1f times less); %d cores\n",
                int(names.size()), median(decodedMs), median(embeddedMs),
                median(decodedMs) / median(embeddedMs), QThread::idealThreadCount());
    return 0;
}
