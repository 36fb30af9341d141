// queue_bench: the rows of one click queued in one transaction, against the
// same rows added one statement (one disk sync) at a time; and how the queue
// scales: rows queued, the queue loaded and the left-over check at 1,000,
// 10,000 and 100,000 rows, each as time per row with the ratio of the largest
// size to the smallest (linear: about 1).

#include "BenchReport.h"
#include "platform/ProgramFolder.h"
#include "store/Store.h"
#include "upload/UploadEngine.h"
#include "upload/UploadQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString store = dir.filePath(u"ZEP_Data.mdb"_s);
    QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/ZEP_Data.mdb"), store);
    QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
    Platform::setProgramFolderForTesting(dir.path());
    OpenStore();

    constexpr int BatchRows = 32767;
    constexpr int SingleRows = 300;
    QList<QueuedPicture> pictures;
    for (int i = 0; i < BatchRows; ++i)
        pictures.append({u"/home/shop/pictures/photo-%1.jpg"_s.arg(i), QString()});

    QElapsedTimer clock;
    clock.start();
    const int added = addQueueFiles(pictures);
    const double batchMs = clock.nsecsElapsed() / 1e6;

    ClearQueue();
    clock.restart();
    for (int i = 0; i < SingleRows; ++i)
        AddQueueFile(pictures[i].file, QString());
    const double singleMs = clock.nsecsElapsed() / 1e6;

    // The whole click: the snapshot's ticks counted, the labels, the rows
    // queued. The engine goes before the event loop would start sending.
    ClearQueue();
    SelectionSnapshot snapshot;
    snapshot.count = BatchRows;
    for (const QueuedPicture &picture : pictures) {
        snapshot.ticked.append(true);
        snapshot.urls.append(picture.file);
    }
    double clickMs = 0;
    {
        BenchReport report([] {});
        UploadEngine engine(report);
        clock.restart();
        engine.uploadClicked([&](std::function<void(SelectionSnapshot)> done) { done(snapshot); });
        clickMs = clock.nsecsElapsed() / 1e6;
    }
    const int clickRows = int(loadQueue().size());

    // Scaling: each stage's time per row at each size, medians of 5.
    struct Stage
    {
        const char *name;
        QList<double> perRowUs;
    };
    Stage queued{"rows queued", {}}, loaded{"queue loaded", {}}, leftOver{"left-over check", {}};
    const QList<int> sizes = {1'000, 10'000, 100'000};
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int size : sizes) {
        QList<QueuedPicture> rows;
        for (int i = 0; i < size; ++i)
            rows.append({u"/home/shop/pictures/photo-%1.jpg"_s.arg(i), QString()});
        QList<double> q, l, e;
        for (int round = 0; round < 5; ++round) {
            ClearQueue();
            clock.restart();
            addQueueFiles(rows);
            q << clock.nsecsElapsed() / 1e3 / size;
            clock.restart();
            const qsizetype got = loadQueue().size();
            l << clock.nsecsElapsed() / 1e3 / size;
            clock.restart();
            const bool empty = QueueIsEmpty();
            e << clock.nsecsElapsed() / 1e3 / size;
            if (got != size || empty)
                qFatal("the queue did not hold its rows");
        }
        queued.perRowUs << median(q);
        loaded.perRowUs << median(l);
        leftOver.perRowUs << median(e);
    }
    ClearQueue();

    const double batchPerRow = batchMs / added;
    const double singlePerRow = singleMs / SingleRows;
    QTextStream out(stdout);
    out << "one transaction: " << added << " rows in " << QString::number(batchMs, 'f', 1)
        << " ms (" << QString::number(batchPerRow * 1000, 'f', 2) << " us a row)\n"
        << "row by row:      " << SingleRows << " rows in " << QString::number(singleMs, 'f', 1)
        << " ms (" << QString::number(singlePerRow * 1000, 'f', 2) << " us a row)\n"
        << "upload click:    " << clickRows << " ticked pictures queued in "
        << QString::number(clickMs, 'f', 1) << " ms\n"
        << "ratio (row by row / transaction, per row): "
        << QString::number(singlePerRow / batchPerRow, 'f', 1) << Qt::endl;
    out << "queue scaling, us a row (median of 5) at 1,000 / 10,000 / 100,000 rows; ratio "
           "largest/smallest:\n";
    for (const Stage *stage : {&queued, &loaded, &leftOver}) {
        out << "  " << QString::fromLatin1(stage->name).leftJustified(16);
        for (double us : stage->perRowUs)
            out << QString::number(us, 'f', 3).rightJustified(10);
        out << "   ratio "
            << QString::number(stage->perRowUs.last() / stage->perRowUs.first(), 'f', 2) << '\n';
    }
    out.flush();
    return 0;
}
