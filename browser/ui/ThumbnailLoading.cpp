#include "browser/ui/ThumbnailLoading.h"

#include "browser/ThumbnailPage.h"
#include "htmlview/PageScript.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace ThumbnailLoading {

namespace {

// Once every picture is in, the page is laid out whole, a few hundred
// children of each element a step (see settle in pictures-in-turn.js).
const QString settledRule = u"{content-visibility:visible!important}"_s;
constexpr int settledAtOnce = 256;

// A page's pictures on their way at once: the first burst, then up to this
// share of the page and never more than the bound.
constexpr int pictureShare = 5;
constexpr int picturesAtLeast = 64;
constexpr int picturesAtMost = 128;

} // namespace

QString pageScript()
{
    const QJsonObject turn{{u"share"_s, pictureShare},
                           {u"firstBurst"_s, picturesAtLeast},
                           {u"bound"_s, picturesAtMost},
                           {u"settledSheet"_s, QString(u'*' + settledRule)},
                           {u"settledAtOnce"_s, settledAtOnce},
                           {u"settledRule"_s, settledRule},
                           {u"rows"_s, ThumbnailPage::rowSelector()}};
    return pageScriptExpression(u":/scripts/height-without-layout.js"_s, "heightWithoutLayout"_L1,
                                {})
           + pageScriptExpression(u":/scripts/pictures-in-turn.js"_s, "picturesInTurn"_L1, turn);
}

int picturesAtOnce(int pictures)
{
    return qMin(pictures, picturesAtLeast);
}

} // namespace ThumbnailLoading
