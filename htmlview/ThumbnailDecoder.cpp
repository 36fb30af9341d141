#include "htmlview/ThumbnailDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <cmath>
#include <libexif/exif-data.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct ExifFacts
{
    int orientation = 1;
    QByteArray thumbnail;
};

ExifFacts readExif(const QString &path)
{
    ExifFacts facts;
    const QByteArray local = QFile::encodeName(path);
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(
        exif_data_new_from_file(local.constData()), &exif_data_unref);
    if (!data)
        return facts;
    if (ExifEntry *entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1)
        facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    if (data->data && data->size > 0)
        facts.thumbnail = QByteArray(reinterpret_cast<const char *>(data->data), int(data->size));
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

// Cameras pad thumbnails of other aspect ratios with bars; such a one would
// show the bars, so it must have the photo's own shape.
bool sameShape(QSize a, QSize b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const double ra = double(a.width()) / a.height();
    const double rb = double(b.width()) / b.height();
    return std::abs(ra - rb) <= 0.02 * ra;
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
    if (format == "jpeg" || format == "jpg") {
        const ExifFacts exif = readExif(path);
        orientation = exif.orientation;
        if (!exif.thumbnail.isEmpty()) {
            QImage thumb = QImage::fromData(exif.thumbnail);
            if (!thumb.isNull() && sameShape(thumb.size(), stored)
                && upright(thumb.size(), orientation).width() >= width)
                return encoded(applyExifOrientation(thumb, orientation));
        }
    }

    const QSize shown = upright(stored, orientation);
    if (shown.width() > width) {
        const double factor = double(width) / shown.width();
        reader.setScaledSize(QSize(qMax(1, int(std::lround(stored.width() * factor))),
                                   qMax(1, int(std::lround(stored.height() * factor)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return original(path, format);
    return encoded(applyExifOrientation(image, orientation));
}
