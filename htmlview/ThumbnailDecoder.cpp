#include "htmlview/ThumbnailDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <climits>
#include <cmath>
#include <libexif/exif-data.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct ExifFacts
{
    int orientation = 1;
    QByteArray thumbnail;
    // when the file was last written and when the photo was taken
    QByteArray changed;
    QByteArray taken;
    // the size of the photo the camera wrote
    QSize pixels;
};

QByteArray textOf(ExifData *data, ExifTag tag)
{
    ExifEntry *entry = exif_data_get_entry(data, tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(entry->data), int(entry->size))
        .split('\0')
        .first()
        .trimmed();
}

int numberOf(ExifData *data, ExifTag tag)
{
    ExifEntry *entry = exif_data_get_entry(data, tag);
    if (!entry || entry->components < 1 || !entry->data)
        return 0;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        return exif_get_short(entry->data, order);
    if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)
        return int(qMin<ExifLong>(exif_get_long(entry->data, order), INT_MAX));
    return 0;
}

ExifFacts readExif(const QString &path)
{
    ExifFacts facts;
    const QByteArray local = QFile::encodeName(path);
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(
        exif_data_new_from_file(local.constData()), &exif_data_unref);
    if (!data)
        return facts;
    if (const int orientation = numberOf(data.get(), EXIF_TAG_ORIENTATION); orientation > 0)
        facts.orientation = orientation;
    if (data->data && data->size > 0)
        facts.thumbnail = QByteArray(reinterpret_cast<const char *>(data->data), int(data->size));
    facts.changed = textOf(data.get(), EXIF_TAG_DATE_TIME);
    facts.taken = textOf(data.get(), EXIF_TAG_DATE_TIME_ORIGINAL);
    facts.pixels = QSize(numberOf(data.get(), EXIF_TAG_PIXEL_X_DIMENSION),
                         numberOf(data.get(), EXIF_TAG_PIXEL_Y_DIMENSION));
    return facts;
}

bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QSize upright(QSize size, int orientation)
{
    return swapsSides(orientation) ? size.transposed() : size;
}

// The size a picture shown upright as `shown` is served at: `width` wide,
// its height rounded to the pixel; a narrower one as it is.
QSize servedSize(QSize shown, int width)
{
    if (shown.width() <= width)
        return shown;
    return QSize(width, qMax(1, int(std::lround(double(shown.height()) * width / shown.width()))));
}

// An editor that keeps the camera's thumbnail shows the photo as it was
// taken, not as it is now. The thumbnail is trusted only where the file is as
// the camera wrote it: written when it was taken, the photo of the size the
// camera noted, and the thumbnail of its shape to the pixel at the size shown
// (cameras pad thumbnails of other shapes with bars). Anything else is read
// from the photo itself.
bool asTheCameraWroteIt(const ExifFacts &exif, QSize stored)
{
    return !exif.thumbnail.isEmpty() && !exif.taken.isEmpty() && exif.changed == exif.taken
           && exif.pixels == stored;
}

bool ofTheShownShape(const QImage &thumb, int orientation, QSize served)
{
    if (thumb.isNull())
        return false;
    const QSize shown = upright(thumb.size(), orientation);
    return shown.width() >= served.width()
           && servedSize(shown, served.width()).height() == served.height();
}

ThumbnailData encoded(const QImage &image)
{
    ThumbnailData out;
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.hasAlphaChannel()) {
        out.mimeType = "image/png";
        image.save(&buffer, "PNG");
    } else {
        out.mimeType = "image/jpeg";
        image.save(&buffer, "JPEG", 90);
    }
    return out;
}

ThumbnailData original(const QString &path, const QByteArray &format)
{
    ThumbnailData out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    out.bytes = file.readAll();
    out.mimeType = "image/" + (format == "jpg" ? QByteArray("jpeg") : format);
    return out;
}

} // namespace

QImage applyExifOrientation(const QImage &image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

ThumbnailData decodeThumbnail(const QString &path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return {};
    const QByteArray format = reader.format();
    const QSize stored = reader.size();
    // small pictures cost nothing to show as they are, and GIFs may move
    if (format == "gif" || !stored.isValid()
        || qint64(stored.width()) * stored.height() <= qint64(4) * width * width)
        return original(path, format);

    int orientation = 1;
    ExifFacts exif;
    if (format == "jpeg" || format == "jpg") {
        exif = readExif(path);
        orientation = exif.orientation;
    }
    const QSize served = servedSize(upright(stored, orientation), width);
    if (asTheCameraWroteIt(exif, stored)) {
        const QImage thumb = QImage::fromData(exif.thumbnail);
        if (ofTheShownShape(thumb, orientation, served))
            return encoded(applyExifOrientation(thumb, orientation)
                               .scaled(served, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    // libjpeg decodes at a fraction of the size, and scales the rest
    reader.setScaledSize(swapsSides(orientation) ? served.transposed() : served);
    const QImage image = reader.read();
    if (image.isNull())
        return original(path, format);
    return encoded(applyExifOrientation(image, orientation));
}
