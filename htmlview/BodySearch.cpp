#include "htmlview/BodySearch.h"

#include "htmlview/PageScript.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace BodySearch {

// the search keeps what it saw between asks (see body-search.js)
QString script(const QString &text)
{
    return pageScriptCall(u":/scripts/body-search.js"_s, "bodySearch"_L1, {{u"text"_s, text}});
}

} // namespace BodySearch
