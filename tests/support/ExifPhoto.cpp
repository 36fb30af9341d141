#include "ExifPhoto.h"

#include <QBuffer>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <libexif/exif-data.h>

namespace {
QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}
} // namespace

bool writeExifPhoto(const QString &path, const QImage &photo, int orientation,
                    const QImage &thumbnail, int quality)
{
    ExifData *exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry *entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(entry);
    if (!thumbnail.isNull()) {
        const QByteArray small = jpegOf(thumbnail, 80);
        exif->data = static_cast<unsigned char *>(std::malloc(size_t(small.size())));
        std::memcpy(exif->data, small.constData(), size_t(small.size()));
        exif->size = unsigned(small.size());
    }
    unsigned char *block = nullptr;
    unsigned int blockSize = 0;
    exif_data_save_data(exif, &block, &blockSize);
    exif_data_unref(exif);
    if (!block || blockSize + 2 > 0xFFFF)
        return false;

    const QByteArray body = jpegOf(photo, quality);
    QByteArray out;
    out += body.left(2); // SOI
    out += char(0xFF);
    out += char(0xE1);
    out += char(((blockSize + 2) >> 8) & 0xFF);
    out += char((blockSize + 2) & 0xFF);
    out += QByteArray(reinterpret_cast<const char *>(block), int(blockSize));
    out += body.mid(2);
    std::free(block);

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
