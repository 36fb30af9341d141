#pragma once
// A label whose text separates its lines by a single carriage return, as the
// update window's notice does. A QLabel breaks lines only at a line feed, so
// the label shows each CR as a line break while text() gives back the text
// exactly as it was set.

#include <QLabel>

class CrLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    void setText(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};
