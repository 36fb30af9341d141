/*
 * Turns a code of digits into a host name by a table lookup on each digit pair, and judges codes
 * and names with checks that need neither store nor network.
 */
#include "store/SiteCode.h"

#include <QList>

using namespace Qt::StringLiterals;

// The literal's closing null is the one element more; a table edited without its size stops the
// build.
static_assert(sizeof(SiteCodeTable) / sizeof(SiteCodeTable[0]) == SiteCodeTableSize + 1);

namespace {
bool isNumeric(const QString &code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code) {
        // Only ASCII digits pass, which the subtraction of u'0' in DecodeSiteCode relies on.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}
} // namespace

QString DecodeSiteCode(const QString &code)
{
    if (!isNumeric(code))
        return {};
    QString result;
    for (qsizetype i = 0; i + 1 < code.size(); i += 2) {
        const int group = (code[i].unicode() - u'0') * 10 + (code[i + 1].unicode() - u'0');
        const qint16 v = qint16(group - SiteCodeOffset);
        // "27" gives 27 - 17 = 10, index 0, "k"; "55" gives 38, the last entry; "56" gives 39 and
        // comes out as "39".
        if (v >= SiteCodeFirst && v <= SiteCodeFirst + SiteCodeTableSize - 1)
            result += QChar(SiteCodeTable[v - SiteCodeFirst]);
        else
            result += QString::number(v);
    }
    return result;
}

bool isHostName(const QString &host)
{
    constexpr qsizetype longestName = 253;
    constexpr qsizetype longestLabel = 63;
    if (host.isEmpty() || host.size() > longestName)
        return false;
    // an empty label, at either end or between two dots, fails on its length
    for (const QStringView label : QStringView(host).split(u'.')) {
        // The empty test goes first, since front() needs a character.
        if (label.isEmpty() || label.size() > longestLabel || label.front() == u'-'
            || label.back() == u'-')
            return false;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                  || u == u'-' || u == u'_'))
                return false;
        }
    }
    return true;
}

bool isHostSiteCode(const QString &code)
{
    return isNumeric(code) && isHostName(DecodeSiteCode(code));
}

bool isSiteCodeSet(const QString &code)
{
    return code.size() >= 8;
}
