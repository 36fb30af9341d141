/*
 * Puts a JPEG together by hand: Qt encodes the pictures, libexif lays out the EXIF block, and the
 * block is spliced in as an APP1 segment right after the start marker. The helpers fill entries of
 * one ExifData, which owns them until it has been serialised and released.
 */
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

// The entry joins its directory before it is initialised, because libexif reads the byte order
// through the parent. The directory keeps its own reference, so the pointer returned after the
// unref is borrowed and lives as long as exif.
ExifEntry *newEntry(ExifData *exif, ExifIfd ifd, ExifTag tag)
{
    ExifEntry *entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);
    return entry;
}

void addText(ExifData *exif, ExifIfd ifd, ExifTag tag, const QByteArray &text)
{
    if (text.isEmpty())
        return;
    ExifEntry *entry = newEntry(exif, ifd, tag);
    // Initialising may already have filled the entry, so its buffer is replaced. ASCII counts
    // include the closing zero: "2024:05:01 10:20:30" has 19 characters and takes 20 bytes.
    std::free(entry->data);
    entry->format = EXIF_FORMAT_ASCII;
    entry->components = unsigned(text.size() + 1);
    entry->size = unsigned(text.size() + 1);
    entry->data = static_cast<unsigned char *>(std::malloc(entry->size));
    std::memcpy(entry->data, text.constData(), size_t(text.size()) + 1);
}

void addNumber(ExifData *exif, ExifTag tag, int value)
{
    ExifEntry *entry = newEntry(exif, EXIF_IFD_EXIF, tag);
    // Initialising picked the format for the tag; a long written into a two-byte buffer would
    // overrun it.
    if (entry->format == EXIF_FORMAT_LONG)
        exif_set_long(entry->data, EXIF_BYTE_ORDER_INTEL, ExifLong(value));
    else
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(value));
}

} // namespace

ExifNotes ExifNotes::camera(QSize size)
{
    return {"2024:05:01 10:20:30", "2024:05:01 10:20:30", size};
}

bool writeExifPhoto(const QString &path, const QImage &photo, int orientation,
                    const QImage &thumbnail, int quality, const ExifNotes &notes)
{
    ExifData *exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry *entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(entry);
    addText(exif, EXIF_IFD_0, EXIF_TAG_DATE_TIME, notes.changed);
    addText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, notes.taken);
    if (!notes.pixels.isEmpty()) {
        addNumber(exif, EXIF_TAG_PIXEL_X_DIMENSION, notes.pixels.width());
        addNumber(exif, EXIF_TAG_PIXEL_Y_DIMENSION, notes.pixels.height());
    }
    if (!thumbnail.isNull()) {
        const QByteArray small = jpegOf(thumbnail, 80);
        // The ExifData frees this buffer on unref, so it needs a copy from malloc, not the memory
        // of small.
        exif->data = static_cast<unsigned char *>(std::malloc(size_t(small.size())));
        std::memcpy(exif->data, small.constData(), size_t(small.size()));
        exif->size = unsigned(small.size());
    }
    unsigned char *block = nullptr;
    unsigned int blockSize = 0;
    exif_data_save_data(exif, &block, &blockSize);
    exif_data_unref(exif);
    // A segment's 16-bit length counts its own two bytes, so at most 65533 bytes of EXIF fit.
    if (!block || blockSize + 2 > 0xFFFF)
        return false;

    const QByteArray body = jpegOf(photo, quality);
    QByteArray out;
    out += body.left(2); // SOI
    out += char(0xFF);
    out += char(0xE1);
    // High byte first, whatever the EXIF byte order: a block of 300 bytes gives 302, written as
    // 0x01 0x2E.
    out += char(((blockSize + 2) >> 8) & 0xFF);
    out += char((blockSize + 2) & 0xFF);
    out += QByteArray(reinterpret_cast<const char *>(block), int(blockSize));
    out += body.mid(2);
    std::free(block);

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
