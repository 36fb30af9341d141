/*
 * Asks the view's page for its count, ticks and paths in one script, then checks the loosely typed
 * answer in a callback and passes it to done as a SelectionSnapshot.
 */
#include "browser/ui/ReadSelection.h"

#include "browser/PageContract.h"
#include "htmlview/HtmlView.h"
#include "htmlview/PageScript.h"

#include <QJsonObject>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

bool isNothing(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QJsonObject pageNames()
{
    return {{u"count"_s, PageContract::countName},
            {u"tick"_s, PageContract::tickPrefix},
            {u"path"_s, PageContract::pathPrefix}};
}

} // namespace

void readSelection(HtmlView &view, std::function<void(SelectionSnapshot)> done)
{
    static const QString script =
        pageScriptCall(u":/scripts/read-selection.js"_s, "readSelection"_L1, pageNames());
    view.evaluate(script, [done = std::move(done)](const QVariant &v) {
        if (!done)
            return;
        SelectionSnapshot snapshot;
        const QVariantMap map = v.toMap();
        const QVariantList ticked = map.value(u"ticked"_s).toList();
        const QVariantList urls = map.value(u"urls"_s).toList();
        const int count = map.value(u"count"_s).toInt();
        // Both lists must be as long as the count, so that one index means the same picture in
        // each: a count of 3 with 2 urls leaves the snapshot empty.
        if (count > 0 && ticked.size() == count && urls.size() == count) {
            snapshot.count = count;
            snapshot.ticked.reserve(count);
            snapshot.urls.reserve(count);
            // A null entry becomes nullopt, distinct from false, and keeps its place so that later
            // entries do not shift.
            for (const QVariant &t : ticked)
                snapshot.ticked.append(isNothing(t) ? std::nullopt
                                                    : std::optional<bool>(t.toBool()));
            for (const QVariant &u : urls)
                snapshot.urls.append(isNothing(u) ? std::nullopt
                                                  : std::optional<QString>(u.toString()));
        }
        done(snapshot);
    });
}
