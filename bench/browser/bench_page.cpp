// Writes the thumbnail page of a folder of 5,000 pictures through the tree, as
// a click does, and compares the time until all_i reads back with the time a
// plain file write of the same text in the same pieces takes.

#include "BenchSupport.h"
#include "browser/Listings.h"
#include "browser/PageContract.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/FolderTree.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "platform/Root.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr int pictures = 5000;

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
} // namespace

int main(int argc, char *argv[])
{
    Platform::allowWebEngineAsRoot();
    HtmlView::registerSchemes();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Platform::setProgramFolderForTesting(dir.path());
    const QString folder = dir.filePath(u"camera"_s);
    QDir().mkpath(folder);
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    small.save(dir.filePath(u"file.jpg"_s), "JPEG");
    for (int i = 0; i < pictures; ++i)
        small.save(folder + u"/IMG_"_s + QString::number(i).rightJustified(4, u'0') + u".JPG"_s, "JPEG");

    HtmlView view;
    view.resize(900, 700);
    view.show();
    FolderTree tree(view);
    tree.setRootSource([&] { return QList<TreeRoot>{{folder, u"桌面"_s, u"desk"_s}}; });
    bool loaded = false;
    QObject::connect(&view, &HtmlView::loadFinished, &view, [&] { loaded = true; });
    tree.loadTree();
    runUntil([&] { return loaded; }, 30000);

    const int rounds = 3;
    double best = 1e18, bestWritten = 1e18, bestFile = 1e18;
    for (int round = 0; round < rounds; ++round) {
        tree.setCurrentItem(tree.topLevelItem(0));
        QElapsedTimer clock;
        double written = 0, readable = 0;
        // all_i is read the moment the page reports itself written
        QMetaObject::Connection c = QObject::connect(&tree, &FolderTree::pageWritten, &tree, [&] {
            written = clock.nsecsElapsed() / 1e6;
            view.readValue(PageContract::countName, [&](std::optional<QString> v) {
                if (v == QString::number(pictures))
                    readable = clock.nsecsElapsed() / 1e6;
            });
        });
        clock.start();
        tree.clickSelected();
        runUntil([&] { return readable > 0; }, 120000);
        QObject::disconnect(c);
        std::printf("  round %d: page written %.1f ms, all_i readable %.1f ms\n", round + 1,
                    written, readable);
        best = qMin(best, readable);
        bestWritten = qMin(bestWritten, written);
        bestFile = qMin(bestFile, fileWriteMs(folder, dir.filePath(u"page.html"_s)));
        // the next round starts once this page's pictures are in
        runUntil([&] {
            return ask(view, u"for(const i of document.images)if(!i.complete)return false;return true;"_s)
                .toBool();
        }, 120000);
    }
    std::printf("thumbnail page of %d pictures (best of %d)\n", pictures, rounds);
    std::printf("  view: page written %.1f ms, all_i readable %.1f ms\n", bestWritten, best);
    std::printf("  plain file write of the same text: %.1f ms\n", bestFile);
    std::printf("  ratio view / file: %.1f\n", best / bestFile);
    return 0;
}
