#pragma once
// GBK (code page 936): the encoding of the upload request and of the shop's
// answers. Every character that GBK cannot represent is written as '?', one
// byte per character (a character beyond U+FFFF, or half of one, included), so
// the encoded text is never shorter than the number of characters it holds.

#include <QByteArray>
#include <QString>

namespace Platform {

QByteArray toGbk(QStringView text);
QString fromGbk(QByteArrayView bytes);

} // namespace Platform
