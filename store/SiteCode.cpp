#include "store/SiteCode.h"

using namespace Qt::StringLiterals;

static_assert(sizeof(SiteCodeTable) / sizeof(SiteCodeTable[0]) == SiteCodeTableSize + 1);

namespace {
bool isNumeric(const QString &code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code) {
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
        if (v >= SiteCodeFirst && v <= SiteCodeFirst + SiteCodeTableSize - 1)
            result += QChar(SiteCodeTable[v - SiteCodeFirst]);
        else
            result += QString::number(v);
    }
    return result;
}

bool IsHostSiteCode(const QString &code)
{
    if (!isNumeric(code))
        return false;
    // every character the decoding gives may stand in a host name; what is
    // left to check is that there is a name at all, and no empty label
    const QString host = DecodeSiteCode(code);
    return !host.isEmpty() && !host.startsWith(u'.') && !host.endsWith(u'.')
           && !host.contains(u".."_s);
}

bool IsSiteCodeSet(const QString &code)
{
    return code.size() >= 8;
}
