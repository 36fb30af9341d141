/*
 * Decodes a JPEG at reduced size, turns it upright, brings its colours to sRGB, encodes it again
 * in memory and filters the segments before anything reaches the disk. shrinkPhoto runs these
 * steps in order, with shrunkSize ahead of the decode and withoutMetadata after the encode. Input
 * that cannot be read as a JPEG ends as AsItIs; once the picture is decoded, a failure ends as
 * Failed instead.
 */
#include "upload/ui/ShrinkPhoto.h"

#include "htmlview/ThumbnailDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>

namespace PhotoShrink {

namespace {

// The reader reports the EXIF orientation as a transformation; the turning
// itself is the thumbnails', so that the view and the shop see one picture.
int exifOrientation(QImageIOHandler::Transformations t)
{
    switch (t) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// Takes the size as stored, before turning: a quarter turn swaps the edges but not the longest
// length. 4000 x 3000 gives factor 0.4 and so 1600 x 1200; 8000 x 2 would round to height 0, hence
// the minimum of 1.
QSize shrunkSize(QSize stored)
{
    const int longest = qMax(stored.width(), stored.height());
    if (longest <= LongEdge)
        return stored;
    const double factor = double(LongEdge) / longest;
    return {qMax(1, int(std::lround(stored.width() * factor))),
            qMax(1, int(std::lround(stored.height() * factor)))};
}

quint16 be16(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

} // namespace

QByteArray withoutMetadata(const QByteArray &jpeg)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return {};
    QByteArray out = jpeg.left(2);
    qsizetype at = 2;
    // A pass needs four bytes, two of marker and two of length; running out before a start of scan
    // gives an empty result.
    while (at + 4 <= jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            return {};
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) { // start of scan: the rest is picture
            out += jpeg.mid(at);
            return out;
        }
        // The length counts its own two bytes but not the marker's: bytes 00 10 give 16, and the
        // next marker lies 18 bytes on.
        const qsizetype length = be16(jpeg, at + 2);
        if (length < 2 || at + 2 + length > jpeg.size())
            return {};
        const bool app = marker >= 0xE0 && marker <= 0xEF;
        const bool bareJfif = marker == 0xE0 && length >= 7
                              && jpeg.mid(at + 4, 5) == QByteArrayView("JFIF\0", 5)
                              && length == 16; // no thumbnail in it
        if ((!app || bareJfif) && marker != 0xFE)
            out += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return {};
}

Result shrinkPhoto(const QString &path, const QString &out)
{
    QImageReader reader(path);
    // The turning is done after the decode; if the reader did it too, the picture would be turned
    // twice.
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "jpeg")
        return Result::AsItIs;
    const QSize stored = reader.size();
    if (!stored.isValid())
        return Result::AsItIs;
    const int orientation = exifOrientation(reader.transformation());
    const QSize size = shrunkSize(stored);
    if (size != stored)
        reader.setScaledSize(size); // decoded at a fraction, then smoothed to size
    QImage image = reader.read();
    if (image.isNull())
        return Result::AsItIs;
    image = applyExifOrientation(image, orientation);
    // Colours as the profile meant them, then no profile: the copy is plain sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);
    image.setColorSpace(QColorSpace());

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(Quality);
    if (!writer.write(image))
        return Result::Failed;
    const QByteArray clean = withoutMetadata(encoded);
    if (clean.isEmpty())
        return Result::Failed;

    // QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves no
    // partial copy at `out`.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(clean) != clean.size() || !file.commit())
        return Result::Failed;
    return Result::Made;
}

} // namespace PhotoShrink
