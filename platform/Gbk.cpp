#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Platform {

QByteArray toGbk(QStringView text)
{
    // A fresh encoder per call: the encoder keeps state across calls.
    QStringEncoder encoder("GBK");
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

QString fromGbk(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK");
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

} // namespace Platform
