#include "browser/ui/ReadSelection.h"

#include "browser/PageContract.h"
#include "htmlview/HtmlView.h"

#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

bool isNothing(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The elements are found in one walk over the page: a search of the document
// per picture made a page of thousands of pictures take seconds to read.
QString selectionScript()
{
    return "var element=pageElements();"
           "var a=element("_L1
           + HtmlView::scriptString(PageContract::countName)
           + ");var n=a?parseInt(a.value,10):0;"
             "var r={count:n>0?n:0,ticked:[],urls:[]};"
             "for(var i=1;i<=r.count;i++){"
             "var p=element("_L1
           + HtmlView::scriptString(PageContract::tickPrefix)
           + "+i);r.ticked.push(p&&typeof p.checked==='boolean'?p.checked:null);"
             "var u=element("_L1
           + HtmlView::scriptString(PageContract::pathPrefix)
           + "+i);r.urls.push(u&&typeof u.value==='string'?u.value:null);}"
             "return r;"_L1;
}

} // namespace

void ReadSelection(HtmlView &view, std::function<void(SelectionSnapshot)> done)
{
    static const QString script = selectionScript();
    view.evaluate(script, [done = std::move(done)](const QVariant &v) {
        if (!done)
            return;
        SelectionSnapshot snapshot;
        const QVariantMap map = v.toMap();
        const QVariantList ticked = map.value(u"ticked"_s).toList();
        const QVariantList urls = map.value(u"urls"_s).toList();
        const int count = map.value(u"count"_s).toInt();
        if (count > 0 && ticked.size() == count && urls.size() == count) {
            snapshot.count = count;
            snapshot.ticked.reserve(count);
            snapshot.urls.reserve(count);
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
