/*
 * Makes repeatable JPEG test photos loaded with metadata, and lists the segments of a JPEG. A
 * picture is painted from a seed and encoded by Qt in memory; the metadata segments are then built
 * separately and spliced in right after the two start bytes, ahead of everything the encoder
 * wrote. The orientation is only recorded as an EXIF tag and the pixels stay as painted, so
 * turning them is left to the reader.
 */
#include "CameraPhoto.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libexif/exif-data.h>

namespace {

// The bytes are copied into a malloc block because libexif frees an entry's data together with the
// entry. The size comes from format and count, so the count must match the data; for text it
// includes the closing zero, so the 9 letters of "KestroCam" count as 10. The content takes its
// own reference, so ours is dropped at the end.
void addEntry(ExifData *exif, ExifIfd ifd, ExifTag tag, ExifFormat format, const void *data,
              unsigned components)
{
    ExifEntry *entry = exif_entry_new();
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->size = unsigned(exif_format_get_size(format)) * components;
    entry->data = static_cast<unsigned char *>(std::malloc(entry->size));
    std::memcpy(entry->data, data, entry->size);
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_unref(entry);
}

void addRationals(ExifData *exif, ExifTag tag, std::initializer_list<ExifRational> values)
{
    // A rational is two 32-bit numbers, 8 bytes, so the three values of a position fill 24 bytes
    // at offsets 0, 8 and 16.
    QByteArray bytes(int(values.size() * 8), '\0');
    int at = 0;
    for (const ExifRational &r : values) {
        exif_set_rational(reinterpret_cast<unsigned char *>(bytes.data()) + at,
                          EXIF_BYTE_ORDER_INTEL, r);
        at += 8;
    }
    addEntry(exif, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, bytes.constData(),
             unsigned(values.size()));
}

QByteArray exifBlock(int orientation, const QImage &scene)
{
    ExifData *exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    unsigned char shortValue[2];
    exif_set_short(shortValue, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    addEntry(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, shortValue, 1);
    addEntry(exif, EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, "KestroCam", 10);
    addEntry(exif, EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_ASCII, "Shop 1", 7);
    addEntry(exif, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), EXIF_FORMAT_ASCII, "N", 2);
    // Degrees, minutes and seconds as fractions: 4712/100 is 47.12 seconds, or 0.785 minutes,
    // which the XMP packet rounds into its 13.79 minutes.
    addRationals(exif, ExifTag(EXIF_TAG_GPS_LATITUDE), {{31, 1}, {13, 1}, {4712, 100}});
    addEntry(exif, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), EXIF_FORMAT_ASCII, "E", 2);
    addRationals(exif, ExifTag(EXIF_TAG_GPS_LONGITUDE), {{121, 1}, {28, 1}, {1833, 100}});
    const QByteArray note(2000, 'm'); // maker notes stand for the camera's own bytes
    addEntry(exif, EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, note.constData(),
             unsigned(note.size()));

    QByteArray thumb;
    QBuffer buffer(&thumb);
    buffer.open(QIODevice::WriteOnly);
    scene.scaled(160, 120).save(&buffer, "JPEG", 80);
    exif->data = static_cast<unsigned char *>(std::malloc(size_t(thumb.size())));
    std::memcpy(exif->data, thumb.constData(), size_t(thumb.size()));
    exif->size = unsigned(thumb.size());

    unsigned char *block = nullptr;
    unsigned int size = 0;
    // The saved block already starts with the Exif header that an APP1 payload needs. libexif
    // allocates it for the caller, so it is copied and then freed here.
    exif_data_save_data(exif, &block, &size);
    exif_data_unref(exif);
    QByteArray out(reinterpret_cast<const char *>(block), int(size));
    std::free(block);
    return out;
}

QByteArray segment(int marker, const QByteArray &payload)
{
    // The length field counts its own two bytes but not the marker: 13 bytes of payload give 15,
    // written high byte first as 00 0F. It has 16 bits, so a payload may hold at most 65533 bytes.
    const int length = int(payload.size()) + 2;
    QByteArray out;
    out += char(0xFF);
    out += char(marker);
    out += char((length >> 8) & 0xFF);
    out += char(length & 0xFF);
    return out + payload;
}

} // namespace

QImage cameraScene(QSize size, int seed, int grain)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed) * 7919u + 1u);
    const double fx = 1.0 + random.bounded(3.0), fy = 1.0 + random.bounded(2.0);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            const int r = int(40 + 150 * u + 40 * std::sin(6.28 * fx * v));
            const int g = int(60 + 120 * v + 40 * std::cos(6.28 * fy * u));
            const int b = int(90 + 80 * (1 - u) * v + 30 * std::sin(6.28 * (u + v)));
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        const int w = size.width() / 12 + int(random.bounded(size.width() / 5));
        const int h = size.height() / 12 + int(random.bounded(size.height() / 5));
        const QRect r(int(random.bounded(size.width())), int(random.bounded(size.height())), w, h);
        QRadialGradient gradient(r.center(), w / 2.0);
        gradient.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 180, 230));
        gradient.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 200, 120));
        painter.setBrush(gradient);
        painter.drawEllipse(r);
    }
    // a mark in one corner, so that a picture turned the wrong way shows it
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(0, 0, size.width() / 8, size.height() / 10));
    painter.end();

    if (grain > 0) {
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // The upper limit of bounded is exclusive, so a grain of 6 draws 0 to 12 and gives
                // -6 to 6. One value moves all three channels, and the clamp is needed because
                // qRgb keeps only the low 8 bits: 258 would become 2.
                const int n = int(random.bounded(2 * grain + 1)) - grain;
                const QRgb p = line[x];
                line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255),
                               qBound(0, qBlue(p) + n, 255));
            }
        }
    }
    return image;
}

bool writeCameraPhoto(const QString &path, const QImage &scene, int orientation, int quality)
{
    QImage tagged = scene;
    tagged.setColorSpace(QColorSpace::SRgb); // the writer adds the ICC profile (APP2)
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    if (!tagged.save(&buffer, "JPEG", quality))
        return false;

    const QByteArray exif = exifBlock(orientation, scene);
    // The explicit 29 takes in the zero byte after the 28 characters, which ends the identifier;
    // the Photoshop name below counts 14 for the same reason.
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29)
                           + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
                             "exif:GPSLatitude='31,13.79N' exif:GPSLongitude='121,28.31E'/>"
                             "</rdf:RDF></x:xmpmeta>";
    const QByteArray photoshop = QByteArray("Photoshop 3.0", 14) + "8BIM" + QByteArray(2, '\x04')
                                 + QByteArray(6, '\0') + "caption: our shop";
    QByteArray out = body.left(2); // SOI
    out += segment(0xE1, exif);
    out += segment(0xE1, xmp);
    out += segment(0xED, photoshop);
    out += segment(0xFE, "taken at home");
    out += body.mid(2);

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

QList<int> jpegMarkers(const QByteArray &jpeg)
{
    QList<int> markers;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const int marker = quint8(jpeg[at + 1]);
        markers << marker;
        // The scan's own marker is listed too and ends the walk, since the coded picture data
        // after it is not divided into segments with lengths.
        if (marker == 0xDA)
            break;
        // The stored length includes its own two bytes, so only the marker's two are added: a
        // length of 15 moves on by 17.
        at += 2 + ((quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]));
    }
    return markers;
}
