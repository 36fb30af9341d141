#include "store/SettingsText.h"

using namespace Qt::StringLiterals;

QString cleanSettingText(const QString &text)
{
    // only blanks, as the settings window has always trimmed; tabs stay
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    QString cleaned = text.mid(begin, end - begin).toLower();
    // QString::replace scans once, left to right, and never rescans what it joined
    return cleaned.replace(u"http://"_s, QString());
}
