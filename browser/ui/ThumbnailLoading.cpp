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
// share of the page and never more than the bound. The first burst is about
// a screenful of the window's rows and a half more: the first screen shows
// once the whole burst is in, and with twice as many on their way the first
// of them came in later.
constexpr int pictureShare = 5;
constexpr int picturesAtLeast = 32;
constexpr int picturesAtMost = 128;

// While a picture waits for its turn, its source stands in this attribute.
const QString heldSource = u"data-kestro-src"_s;

} // namespace

QString pageScript()
{
    const QJsonObject turn{
        {u"share"_s, pictureShare},
        {u"firstBurst"_s, picturesAtLeast},
        {u"bound"_s, picturesAtMost},
        {u"pictureTag"_s, ThumbnailPage::pictureTagStart()},
        {u"heldTag"_s, ThumbnailPage::pictureTagStart().replace(u"src="_s, heldSource + u'=')},
        {u"heldSource"_s, heldSource},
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
