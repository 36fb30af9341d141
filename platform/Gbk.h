#pragma once
// GBK (code page 936): the encoding of the upload request and of the shop's
// answers. A character that GBK cannot represent is written as '?', one byte.

#include <QByteArray>
#include <QString>

namespace Platform {

QByteArray toGbk(QStringView text);
QString fromGbk(QByteArrayView bytes);

} // namespace Platform
