#pragma once
// Helpers for tests that drive the real view: pictures made on the spot, and
// waits that run a real event loop until the view answers (polling with short
// sleeps starves the engine's own message loop and makes every step slow).

#include "EventWaits.h"
#include "browser/ThumbnailPage.h"
#include "browser/ui/ReadSelection.h"
#include "browser/ui/ThumbnailLoading.h"
#include "htmlview/HtmlView.h"

#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

inline bool makePicture(const QString &path, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 30));
    return image.save(path, "JPEG");
}

// runs a script of evaluate() and waits for its answer
inline QVariant evaluated(HtmlView &view, const QString &script)
{
    auto result = std::make_shared<QVariant>(u"no answer"_s);
    answered([&](auto done) {
        view.evaluate(script, [result, done](const QVariant &v) {
            *result = v;
            done();
        });
    });
    return *result;
}

inline bool waitWritten(HtmlView &view)
{
    return answered([&](auto done) { view.whenWritten(done); });
}

inline bool waitLoaded(HtmlView &view, const QString &address)
{
    QSignalSpy loaded(&view, &HtmlView::loadFinished);
    view.navigate(address);
    return loaded.wait(15000) && loaded.first().first().toBool();
}

// the thumbnail page of these names in folder key, written and waited for
// a thumbnail page as the folder tree writes it, laid out and loaded as the
// tree has it
inline bool writePage(HtmlView &view, const QString &key, const QStringList &names, bool end = true,
                      const QString &styleSheet = ThumbnailPage::layoutStyle())
{
    ThumbnailPage page;
    view.openDocument(styleSheet, ThumbnailLoading::pageScript());
    view.write(page.begin());
    for (const QString &name : names)
        view.write(page.offer(key, name));
    if (end)
        view.write(page.end());
    return waitWritten(view);
}

inline SelectionSnapshot selectionOf(HtmlView &view)
{
    auto snapshot = std::make_shared<SelectionSnapshot>();
    snapshot->count = -1;
    answered([&](auto done) {
        readSelection(view, [snapshot, done](SelectionSnapshot s) {
            *snapshot = std::move(s);
            done();
        });
    });
    return *snapshot;
}

template<typename T, typename Read>
std::optional<T> readOf(Read read)
{
    auto result = std::make_shared<std::optional<T>>();
    answered([&](auto done) {
        read([result, done](std::optional<T> v) {
            *result = std::move(v);
            done();
        });
    });
    return *result;
}
