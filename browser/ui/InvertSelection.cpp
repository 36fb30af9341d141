/*
 * Runs a script in the view's page, handing it the names from PageContract, and turns the number
 * it answers into the label's text.
 */
#include "browser/ui/InvertSelection.h"

#include "browser/PageContract.h"
#include "htmlview/HtmlView.h"
#include "htmlview/PageScript.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QJsonObject pageNames()
{
    return {{u"count"_s, PageContract::countName}, {u"tick"_s, PageContract::tickPrefix}};
}

} // namespace

void invertSelection(HtmlView &view, std::function<void(const QString &)> setLabel)
{
    static const QString script =
        pageScriptCall(u":/scripts/invert-selection.js"_s, "invertSelection"_L1, pageNames());
    view.evaluate(script, [setLabel = std::move(setLabel)](const QVariant &result) {
        bool isNumber = false;
        const int count = result.toInt(&isNumber);
        // Any answer that is not a number, null included, leaves the label as it was; an answer of
        // 3 gives "共选择3个文件".
        if (!result.isValid() || result.isNull() || !isNumber || !setLabel)
            return;
        setLabel(u"共选择"_s + QString::number(count) + u"个文件"_s);
    });
}
