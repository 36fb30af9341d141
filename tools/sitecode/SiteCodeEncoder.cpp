#include "tools/sitecode/SiteCodeEncoder.h"

#include "store/SiteCode.h"

std::optional<QString> encodeSiteCode(const QString &host)
{
    QString code;
    for (QChar c : host) {
        // Only ASCII capitals are lowered: a full case mapping would take the
        // Kelvin sign for "k" and give a code whose host is not the one asked for.
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
        int value = -1;
        if (c >= u'0' && c <= u'9') {
            // digits travel as groups below the table, decoded as decimal text
            value = c.unicode() - u'0';
        } else {
            for (int i = 0; i < SiteCodeTableSize; ++i) {
                if (SiteCodeTable[i] == c.unicode())
                    value = SiteCodeFirst + i;
            }
        }
        if (value < 0)
            return std::nullopt;
        code += QString::number(value + SiteCodeOffset).rightJustified(2, u'0');
    }
    return code;
}
