// upload_bench: queues files in a program folder's store and uploads them
// through the real upload engine, without a window. One line per file with its
// outcome, then a summary. Exits 0 when it ran, whatever the outcomes.

#include "BenchReport.h"

#include "platform/ProgramFolder.h"
#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"
#include "upload/UploadEngine.h"
#include "upload/UploadQueue.h"
#include "upload/UploadRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Gives the highest resident memory the process has reached so far, as the kernel records it, so
// it belongs after the run. The text is empty when the status file cannot be opened or has no such
// line, and the report then shows only its label.
QString peakMemory()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return {};
    // A line such as "VmHWM:   51234 kB" loses its six-character label and its padding and comes
    // back as "51234 kB", unit included.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).simplified());
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Uploads files through the upload engine, without a window."_s);
    parser.addHelpOption();
    const QCommandLineOption hostOption(u"host"_s, u"The shop's host."_s, u"HOST"_s,
                                        u"127.0.0.1"_s);
    const QCommandLineOption portOption(u"port"_s, u"The shop's port."_s, u"PORT"_s, u"80"_s);
    const QCommandLineOption pathOption(u"path"_s, u"The site path."_s, u"PATH"_s, u"/"_s);
    const QCommandLineOption categoryOption(u"category"_s, u"The category sent as web_sort."_s,
                                            u"TEXT"_s);
    const QCommandLineOption folderOption(
        u"folder"_s, u"Use this program folder and its store instead of a temporary copy."_s,
        u"DIR"_s);
    const QCommandLineOption connectOption(u"connect-timeout"_s, u"Connect wait in ms."_s, u"MS"_s,
                                           u"10000"_s);
    const QCommandLineOption watchdogOption(u"watchdog"_s, u"Answer watchdog in ms."_s, u"MS"_s,
                                            u"60000"_s);
    const QCommandLineOption timesOption(u"times"_s,
                                         u"End each file's line with the ms since the start."_s);
    const QCommandLineOption dumpOption(
        u"dump-request"_s,
        u"Write the request's bytes before and after the picture to DIR/prefix.bin and DIR/suffix.bin, send nothing."_s,
        u"DIR"_s);
    parser.addOptions({hostOption, portOption, pathOption, categoryOption, folderOption,
                       connectOption, watchdogOption, timesOption, dumpOption});
    parser.addPositionalArgument(u"FILE"_s,
                                 u"Files to queue; none sends the folder's queue as it is."_s);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    // This branch returns before any store is opened or engine built, so a dump leaves the program
    // folder alone.
    if (parser.isSet(dumpOption)) {
        // the pieces around the picture, exactly as the engine writes them
        const QStringList files = parser.positionalArguments();
        if (files.size() != 1) {
            err << "--dump-request takes one file\n";
            return 2;
        }
        // The page name is appended directly, so the path has to end with a slash: "/shop/" gives
        // "/shop/zep_vb_upload.asp".
        const QString action = parser.value(pathOption) + u"zep_vb_upload.asp"_s;
        const QByteArray opening =
            UploadRequest::openingText(parser.value(categoryOption), files[0]);
        const QByteArray closing = UploadRequest::closingText();
        // The length goes into the head, so both text pieces must exist before the head is made.
        // It counts the body alone: an opening of 200 bytes, a picture of 5000 and a closing of 40
        // give 5240.
        const qint64 length = opening.size() + QFileInfo(files[0]).size() + closing.size();
        const QDir dir(parser.value(dumpOption));
        QFile prefix(dir.filePath(u"prefix.bin"_s));
        QFile suffix(dir.filePath(u"suffix.bin"_s));
        if (!prefix.open(QIODevice::WriteOnly) || !suffix.open(QIODevice::WriteOnly)
            || prefix.write(UploadRequest::head(parser.value(hostOption), action, length) + opening)
                   < 0
            || suffix.write(closing) < 0) {
            err << "cannot write the request's pieces\n";
            return 1;
        }
        return 0;
    }

    // Declared at this level so that the folder lasts until main returns; its destructor then
    // removes the copied store.
    QTemporaryDir temporary;
    QString folder = parser.value(folderOption);
    if (folder.isEmpty()) {
        folder = temporary.path();
        if (!QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/ZEP_Data.mdb"),
                         temporary.filePath(u"ZEP_Data.mdb"_s))) {
            err << "cannot copy the delivered store\n";
            return 1;
        }
        // The copy takes over the source's permissions, and a read-only delivered store would
        // refuse the settings and queue written below.
        QFile::setPermissions(temporary.filePath(u"ZEP_Data.mdb"_s),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    // OpenStore is given no path, so the folder has to be set before it is called.
    Platform::setProgramFolderForTesting(folder);

    // Checked ahead of the store, so a host that cannot be encoded ends the run with nothing
    // written.
    const auto code = encodeSiteCode(parser.value(hostOption));
    if (!code) {
        err << "the host cannot be written as a site code\n";
        return 2;
    }
    UploadSettings settings;
    settings.port = quint16(parser.value(portOption).toUInt());
    settings.connectTimeoutMs = parser.value(connectOption).toInt();
    settings.watchdogMs = parser.value(watchdogOption).toInt();

    try {
        OpenStore();
        // With --folder these settings go into that folder's own store and stay there after the
        // run.
        saveSiteSettings({*code, QString(), parser.value(pathOption)});
        QList<QueuedPicture> pictures;
        // Every file gets the same category. Without files the list stays empty and adds nothing
        // to what the folder has queued.
        for (const QString &file : parser.positionalArguments())
            pictures.append({file, parser.value(categoryOption)});
        addQueueFiles(pictures);
    } catch (const StoreError &e) {
        err << "store: " << e.description() << '\n';
        return 1;
    }

    // The quit is posted, not called: a quit before app.exec() has no effect, so a report made
    // while Send_Pic is still running would otherwise leave the loop waiting forever.
    BenchReport report([&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });
    UploadEngine engine(report, settings);
    int uploaded = 0;
    qint64 bytes = 0;
    // the sizes are taken before the clock starts: a look at each file as it
    // is decided would count in the engine's time
    QHash<QString, qint64> sizes;
    for (const QString &file : parser.positionalArguments())
        sizes.insert(file, QFileInfo(file).size());
    const bool times = parser.isSet(timesOption);
    QElapsedTimer clock;
    // Connected before Send_Pic so that no early outcome is missed. The lambda holds references to
    // locals of main, which outlive the event loop.
    QObject::connect(&engine, &UploadEngine::attemptDecided, &app,
                     [&](const QString &file, const QString &outcome) {
                         // kept in the stream's buffer: a write of its own a file
                         // would count in the engine's time
                         out << file << ' ' << outcome;
                         // Nanoseconds to milliseconds with three decimals: 1234567 ns prints as
                         // 1.235.
                         if (times)
                             out << ' ' << QString::number(clock.nsecsElapsed() / 1e6, 'f', 3);
                         out << '\n';
                         if (outcome == u"OK!"_s) {
                             ++uploaded;
                             // Files that were in the folder's queue beforehand are not in the
                             // table, so their size is looked up here.
                             bytes +=
                                 sizes.contains(file) ? sizes.value(file) : QFileInfo(file).size();
                         }
                     });

    clock.start();
    engine.Send_Pic();
    // With a total of 0 the loop gets its own posted quit, so an empty queue still reaches the
    // summary.
    if (engine.totalCount() == 0)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    // Taken before the loop runs, so the summary's total is the list as Send_Pic left it.
    const int files = int(engine.fileList().size());
    app.exec();

    // Qt::endl also flushes the lines buffered for each file. The time is read before that write.
    out << "uploaded " << uploaded << " of " << files << " files, " << bytes << " bytes in "
        << QString::number(clock.elapsed() / 1000.0, 'f', 3) << " s" << Qt::endl;
    err << "peak memory: " << peakMemory() << Qt::endl;
    return 0;
}
