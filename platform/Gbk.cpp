#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <optional>

namespace Platform {

QByteArray toGbk(QStringView text)
{
    // The codec drops some characters outright instead of marking them (zero
    // width and direction marks, the byte order mark, the soft hyphen), so
    // each character is encoded on its own and one that gives no byte is
    // written as '?' like every other character GBK cannot hold. A name with
    // a right-to-left mark then cannot pass for the name without it.
    // opened only for text beyond ASCII: opening the codec costs more than
    // encoding a whole path, and the request's texts are mostly ASCII
    std::optional<QStringEncoder> encoder;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) { // GBK's single bytes are ASCII
            bytes += char(c.unicode());
            ++i;
            continue;
        }
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        else if (c.isSurrogate()) { // half a character: nothing to encode
            bytes += '?';
            ++i;
            continue;
        }
        if (!encoder) {
            encoder.emplace("GBK");
            Q_ASSERT(encoder->isValid());
        }
        const QByteArray piece = encoder->encode(text.mid(i, length));
        bytes += piece.isEmpty() ? QByteArray("?") : piece;
        i += length;
    }
    return bytes;
}

QString fromGbk(QByteArrayView bytes)
{
    // GBK's single bytes are ASCII. Opening the codec costs more than decoding
    // a shop's whole answer, and an answer is mostly ASCII ("OK!"): read twice a
    // picture, it was most of the ICU work of a run of small pictures.
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("GBK");
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

} // namespace Platform
