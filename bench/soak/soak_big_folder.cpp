// soak_big_folder: a folder of 10,000 entries with every awkward kind of name,
// clicked in the tree, all ticked with 反选 and uploaded to the demo shop, as the
// step-2 window does it. Reports each stage's time from the click, and checks
// that every picture arrived once and whole and that the queue is empty.
// Exits 1 when a check fails.

#include "BenchSupport.h"
#include "DemoShop.h"
#include "browser/PageContract.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/FolderTree.h"
#include "browser/ui/InvertSelection.h"
#include "browser/ui/ReadSelection.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"
#include "upload/UploadEngine.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Counts what lies directly in the folder: pictureNames() makes 9,991 names and main() adds nine,
// namely four sub-folders, notes.txt and four links. Another entry there means changing the 9 in
// pictureNames() too.
constexpr int Entries = 10'000;

// The stages of the soak, in ms from the click.
struct Stages
{
    // Zero also means "not reached yet": main() waits for allReadable and allTicked to rise above
    // it.
    double pageWritten = 0, allReadable = 0, allTicked = 0, selectionRead = 0, rowsQueued = 0,
           uploaded = 0;
};

// Stands in for the step-2 window: the engine reports here, nobody has to press a button, and two
// callbacks tell main() how far the upload has come.
class SoakReport : public UploadReport
{
public:
    std::function<void()> onQueued, onLeave;
    QStringList messages;

    // The status text is the only sign that the rows are queued. The callback is taken out of the
    // member before it runs, so the same text shown again cannot move the recorded time.
    void setStatusText(const QString &text) override
    {
        // the run reads the queue it has just written
        if (text == u"读取……"_s && onQueued)
            std::exchange(onQueued, nullptr)();
    }
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void setUploadEnabled(bool) override {}
    void setStopButton(const QString &, bool) override {}
    void openMessage(const Platform::MessageRequest &request, QObject *engine,
                     Platform::Reply answered) override
    {
        messages << request.text;
        // The answer comes from the event loop, after openMessage() has returned. With the engine
        // as context it is dropped if the engine is gone by then.
        QTimer::singleShot(0, engine, [answered] { answered(Platform::Answer::Ok); });
    }
    void leaveForStep3() override
    {
        if (onLeave)
            onLeave();
    }
};

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be read gives no bytes. Every picture written has some, so the digest
    // differs and the picture is reported as changed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names of the folder: mostly plain pictures, and among them every kind
// of character a name can hold that the page and the request must carry.
QStringList pictureNames()
{
    // Backslashes stand in the markup names because a Linux file name cannot hold a slash. The
    // long names stay within 255 bytes, the usual limit for one name; the last has 200 + 50 + 4 =
    // 254.
    const QStringList awkward = {
        u"line\rfeed.jpg"_s,
        u"line\nfeed.jpg"_s,
        u"cr\r\nlf.jpg"_s,
        u"tab\there.jpg"_s,
        u"double\"quote.jpg"_s,
        u"single'quote.jpg"_s,
        u"<b>markup<\\b>&amp;.jpg"_s,
        u"<script>alert(1)<\\script>.jpg"_s,
        u"hash#tag.jpg"_s,
        u"per%cent%20%0D.jpg"_s,
        u"商品图片.jpg"_s,
        u"图 片 (1).JPG"_s,
        u"anim.gif"_s,
        u"mixed\"'<>&#%\t.jpg"_s,
        u"a.jpg.txt.jpg"_s,
        QString(251, u'n') + u".jpg"_s, // 255 bytes
        QString(83, u'图') + u".jpg"_s, // 253 bytes of UTF-8
        u"x"_s.repeated(200) + u"\"'<>#%.jpg"_s.repeated(5).left(50) + u".jpg"_s,
    };
    QStringList names = awkward;
    for (int i = 0; names.size() < Entries - 9; ++i) {
        const QString number = QString::number(i).rightJustified(5, u'0');
        // one in a hundred carries an awkward character as well
        QString name = u"IMG_"_s + number;
        // Picks the character by the hundreds of i: 7 gets CR, 107 gets LF, 807 gets the percent
        // sign, and 1107 starts over with CR because 11 % 11 is 0.
        if (i % 100 == 7)
            name += QStringList{u"\r"_s, u"\n"_s, u"\t"_s, u"\""_s, u"'"_s, u"<"_s,
                                u">"_s,  u"#"_s,  u"%"_s,  u"&"_s,  u"图"_s}[(i / 100) % 11];
        // Every third name ends in capitals, starting with IMG_00000.JPG, so the extension has to
        // be matched without regard to case.
        names << name + (i % 3 ? u".jpg"_s : u".JPG"_s);
    }
    return names;
}

} // namespace

// Runs the stages strictly one after another, each wait ending on a flag or time that a callback
// sets. A wait that runs out does not stop the soak; the checks at the end show what is missing.
int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Platform::setProgramFolderForTesting(dir.path());
    if (!QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/ZEP_Data.mdb"),
                     dir.filePath(u"ZEP_Data.mdb"_s))
        || !QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/file.jpg"), dir.filePath(u"file.jpg"_s))) {
        std::fprintf(stderr, "cannot copy the delivered program folder\n");
        return 1;
    }
    // QFile::copy takes the permissions along, so a read-only original would give a copy that the
    // run could not write to.
    QFile::setPermissions(dir.filePath(u"ZEP_Data.mdb"_s), QFile::ReadOwner | QFile::WriteOwner);

    // the folder: pictures of a few KiB, each its own bytes
    const QString folder = dir.filePath(u"big"_s);
    QDir().mkpath(folder);
    QImage image(48, 36, QImage::Format_RGB32);
    // The fixed seed gives the same noise and the same file sizes on each run, which keeps the
    // times comparable.
    QRandomGenerator random(20261218);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    const QStringList names = pictureNames();
    QHash<QString, QByteArray> digests; // path -> digest of what was written
    for (int i = 0; i < names.size(); ++i) {
        // The number and 0 to 4,095 filler bytes follow the end of the JPEG data, where decoders
        // normally stop. One encoded image thus serves for all files while their bytes and sizes
        // vary.
        QByteArray bytes =
            jpeg + QByteArray::number(i) + QByteArray(int(random.bounded(4096)), char(i));
        const QString path = folder + u'/' + names[i];
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The key is the full path, because that is the form in which the shop's originalName is
        // looked up later.
        digests.insert(path, digest(bytes));
    }
    // what is no picture: sub-folders, a text file, symlink loops, an unreadable folder
    for (const QString &sub : {u"sub one"_s, u"子文件夹"_s, u"unreadable"_s, u"more"_s})
        QDir().mkpath(folder + u'/' + sub);
    QFile(folder + u"/notes.txt"_s).open(QIODevice::WriteOnly);
    ::symlink(".", qPrintable(folder + u"/loop"_s));
    ::symlink("loop-b", qPrintable(folder + u"/loop-a"_s));
    ::symlink("loop-a", qPrintable(folder + u"/loop-b"_s));
    ::symlink("self.jpg", QFile::encodeName(folder + u"/self.jpg"_s).constData());
    ::symlink("../big", QFile::encodeName(folder + u"/more/up"_s).constData());
    ::chmod(QFile::encodeName(folder + u"/unreadable"_s).constData(), 0);
    // QDir::System is needed to list links that lead nowhere, such as loop-a and self.jpg. The
    // links inside "more" are not counted. This number is printed, not checked.
    const int entries =
        int(QDir(folder)
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());

    // the shop, and the store pointing at it
    QTemporaryDir shopDir;
    ShopOptions options;
    options.sitePath = u"/shop/"_s;
    options.dir = shopDir.filePath(u"pictures"_s);
    DemoShop shop(options);
    addStandardPages(shop);
    if (!shop.listen(0)) {
        std::fprintf(stderr, "the demo shop cannot listen\n");
        return 1;
    }
    OpenStore();
    // Must name the shop started above: the path repeats options.sitePath, so the two change
    // together. The port goes to the engine in its UploadSettings.
    saveSiteSettings({*encodeSiteCode(u"127.0.0.1"_s), QString(), u"/shop/"_s});

    HtmlView view;
    view.resize(900, 700);
    view.show();
    FolderTree tree(view);
    tree.setRootSource([&] { return QList<TreeRoot>{{folder, u"大文件夹"_s, u"desk"_s}}; });
    bool loaded = false;
    // Connected before loadTree(), so that the signal cannot be missed.
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    tree.loadTree();
    runUntil([&] { return loaded; }, 30'000);

    SoakReport report;
    UploadEngine engine(report, UploadSettings{shop.port(), 10'000, 60'000});
    // Tallied for the printout only; the checks rely on what the shop received.
    QHash<QString, int> outcomes;
    QObject::connect(&engine, &UploadEngine::attemptDecided, &engine,
                     [&](const QString &, const QString &outcome) { ++outcomes[outcome]; });

    Stages at;
    QElapsedTimer clock;
    const auto now = [&] { return clock.nsecsElapsed() / 1e6; };
    int pageCount = 0;
    // The page being written and its count being readable are two moments: the count is asked for
    // at the first, and its answer marks the second. No value counts as 0 and fails the check
    // below.
    QObject::connect(&tree, &FolderTree::pageWritten, &tree, [&] {
        at.pageWritten = now();
        view.readValue(PageContract::countName, [&](std::optional<QString> v) {
            pageCount = v.value_or(QString()).toInt();
            at.allReadable = now();
        });
    });
    clock.start();
    tree.setCurrentItem(tree.topLevelItem(0));
    tree.clickSelected();
    runUntil([&] { return at.allReadable > 0; }, 300'000);

    QString label;
    invertSelection(view, [&](const QString &text) {
        label = text;
        at.allTicked = now();
    });
    runUntil([&] { return at.allTicked > 0; }, 300'000);

    bool done = false;
    // Both callbacks must be in place before uploadClicked(), which may already report while it
    // runs.
    report.onQueued = [&] { at.rowsQueued = now(); };
    report.onLeave = [&] {
        at.uploaded = now();
        done = true;
    };
    int selected = 0;
    engine.uploadClicked([&](std::function<void(SelectionSnapshot)> deliver) {
        readSelection(view, [&, deliver](SelectionSnapshot snapshot) {
            at.selectionRead = now();
            // The count is taken before the snapshot is moved on to the engine.
            selected = snapshot.count;
            deliver(std::move(snapshot));
        });
    });
    runUntil([&] { return done; }, 1'800'000);

    // the checks
    QStringList failures;
    if (!done)
        failures << u"the upload did not end"_s;
    // a shortcut stands for no picture of its own; every other picture name is offered
    int pictures = 0;
    for (const QString &name : names) {
        const QString lower = name.toLower();
        if ((lower.contains(u".jpg"_s) || lower.contains(u".gif"_s)) && !lower.endsWith(u".lnk"_s))
            ++pictures;
    }
    // Equality also shows that self.jpg, a link to itself with a picture's extension, was not
    // offered: all 9,991 names count as pictures, and the link would make 9,992.
    if (pageCount != pictures)
        failures << u"all_i is %1, the folder has %2 pictures"_s.arg(pageCount).arg(pictures);
    if (label != u"共选择%1个文件"_s.arg(pictures))
        failures << u"反选 said \"%1\""_s.arg(label);
    QHash<QString, int> arrived;
    for (const ReceivedPicture &picture : shop.received()) {
        // the shop is told CR, LF and quotation marks as %0D, %0A and %22
        QString name = picture.originalName;
        // The name is tried as it came first. "per%cent%20%0D.jpg" really holds the text %0D, and
        // replacing that at once would turn it into a name never written.
        if (!digests.contains(name))
            name.replace(u"%0D"_s, u"\r"_s).replace(u"%0A"_s, u"\n"_s).replace(u"%22"_s, u"\""_s);
        // Only the first arrival has its bytes compared; a repeat raises the count and is reported
        // by the loop below.
        const int times = ++arrived[name];
        if (!digests.contains(name))
            failures << u"unknown picture arrived: %1"_s.arg(name.toHtmlEscaped());
        else if (times == 1
                 && digest(fileBytes(QDir(options.dir).filePath(picture.savedName)))
                        != digests[name])
            failures << u"arrived changed: %1"_s.arg(name.toHtmlEscaped());
    }
    int missing = 0, twice = 0;
    // Goes through what was written, not what arrived, so a picture that never came is found too.
    // Past 40 failures the list stops growing here, but missing and twice still count on.
    for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
        const int times = arrived.value(it.key());
        missing += times == 0;
        twice += times > 1;
        if (times != 1 && failures.size() < 40)
            failures << u"arrived %1 times: %2"_s.arg(times).arg(
                QString(it.key()).replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s));
    }
    const int queued = int(loadQueue().size());
    if (queued != 0)
        failures << u"%1 rows still queued"_s.arg(queued);

    std::printf("soak of a folder of %d entries (%d pictures, %d ticked)\n", entries, pictures,
                selected);
    std::printf("  page written      %10.1f ms\n", at.pageWritten);
    std::printf("  all_i readable    %10.1f ms\n", at.allReadable);
    std::printf("  all ticked (反选) %10.1f ms\n", at.allTicked);
    std::printf("  selection read    %10.1f ms\n", at.selectionRead);
    std::printf("  rows queued       %10.1f ms\n", at.rowsQueued);
    // The rate covers sending alone, from the queued rows to the end: 9,991 pictures in 100 s
    // would print 99.9.
    std::printf("  all uploaded      %10.1f ms  (%.1f pictures/s)\n", at.uploaded,
                pictures / ((at.uploaded - at.rowsQueued) / 1000.0));
    QStringList outcomeText;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        outcomeText << it.key() + u' ' + QString::number(it.value());
    std::printf("  outcomes: %s; arrived %d, missing %d, more than once %d, queue %d\n",
                qPrintable(outcomeText.join(u", "_s)), int(shop.received().size()), missing, twice,
                queued);
    for (const QString &m : report.messages.mid(0, 5))
        std::printf("  message: %s\n", qPrintable(m));
    for (const QString &f : failures)
        std::printf("  FAILED: %s\n", qPrintable(f));
    std::printf("%s\n", failures.isEmpty() ? "all checks passed" : "checks failed");
    ::chmod(QFile::encodeName(folder + u"/unreadable"_s).constData(), 0700);
    // The temporary folders are removed as main() returns, which is why "unreadable" had to get
    // its permissions back first.
    return failures.isEmpty() ? 0 : 1;
}
