#include "browser/ui/InvertSelection.h"

#include "browser/PageContract.h"
#include "htmlview/HtmlView.h"

using namespace Qt::StringLiterals;

namespace {

// one script, so the page cannot change between reading a box and flipping it;
// the boxes found in one walk over the page: thousands of pictures flip at once
QString invertScript()
{
    return "var element=pageElements();var a=element("_L1
           + HtmlView::scriptString(PageContract::countName)
           + ");"
             "if(!a||typeof a.value!=='string'||a.value==='')return null;"
             "var n=parseInt(a.value,10);if(!(n>0))return null;"
             "var c=0;for(var i=1;i<=n;i++){var p=element("_L1
           + HtmlView::scriptString(PageContract::tickPrefix)
           + "+i);"
             "if(!p||typeof p.checked!=='boolean')continue;"
             "if(p.checked){p.checked=false;}else{p.checked=true;c++;}}"
             "return c;"_L1;
}

} // namespace

void InvertSelection(HtmlView &view, std::function<void(const QString &)> setLabel)
{
    static const QString script = invertScript();
    view.evaluate(script, [setLabel = std::move(setLabel)](const QVariant &result) {
        bool isNumber = false;
        const int count = result.toInt(&isNumber);
        if (!result.isValid() || result.isNull() || !isNumber || !setLabel)
            return;
        setLabel(u"共选择"_s + QString::number(count) + u"个文件"_s);
    });
}
