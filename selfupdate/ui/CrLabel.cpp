/*
 * Stores the caller's text unchanged and gives QLabel a converted copy.
 */
#include "selfupdate/ui/CrLabel.h"

void CrLabel::setText(const QString &text)
{
    m_text = text;
    QString shown = text;
    QLabel::setText(shown.replace(u'\r', u'\n'));
}
