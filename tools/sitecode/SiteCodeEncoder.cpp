#include "tools/sitecode/SiteCodeEncoder.h"

#include "store/SiteCode.h"

std::optional<QString> EncodeSiteCode(const QString &host)
{
    QString code;
    for (QChar c : host.toLower()) {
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
