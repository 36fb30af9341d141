/*
 * Checks that decodeThumbnail() turns picture files into small upright images and gives no bytes
 * for anything else. Photos with known colours are written by writeExifPhoto() into a temporary
 * folder, decoded at a wanted width and loaded back, so that size and colour show which path the
 * decoder took. applyExifOrientation() is also tested directly, on an image that never passes
 * through a file.
 */
#include "htmlview/ThumbnailDecoder.h"

#include "ExifPhoto.h"
#include "TestMain.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Needed for ExifNotes to travel through addColumn() and QFETCH; it has to stand at global scope,
// before the first use.
Q_DECLARE_METATYPE(ExifNotes)

namespace {
// left half red, right half blue: shows which way a picture was turned
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The temporary painter ends with this statement, so it has let go of the image before the
    // return. Taking the remainder as the width covers odd sizes: at 5 wide, blue starts at 2 and
    // is 3 wide.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QImage filled(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Compares each channel with a tolerance below 40, because JPEG does not give colours back
// exactly.
bool near(QRgb pixel, Qt::GlobalColor colour)
{
    const QColor c(colour);
    return qAbs(qRed(pixel) - c.red()) < 40 && qAbs(qGreen(pixel) - c.green()) < 40
           && qAbs(qBlue(pixel) - c.blue()) < 40;
}
} // namespace

class TestThumbnailDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Loads the decoder's bytes back into an image. Empty or unreadable bytes give a null image,
    // so callers compare the size before they look at pixels.
    QImage decoded(const QString &path, int width, QByteArray *mime = nullptr)
    {
        const ThumbnailData data = decodeThumbnail(path, width);
        if (mime)
            *mime = data.mimeType;
        return QImage::fromData(data.bytes);
    }

private Q_SLOTS:
    // where the original's top-left pixel ends up, and whether the sides swap
    void orientations_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPoint>("topLeftGoesTo");
        // Points are in the turned image. For 6, the stored 3 x 2 image becomes 2 x 3 and its
        // top-left pixel moves to the top right, which is (1, 0).
        QTest::newRow("1 as stored") << 1 << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << QPoint(2, 0);
        QTest::newRow("3 turned half") << 3 << QPoint(2, 1);
        QTest::newRow("4 flipped") << 4 << QPoint(0, 1);
        QTest::newRow("5 transposed") << 5 << QPoint(0, 0);
        QTest::newRow("6 turned right") << 6 << QPoint(1, 0);
        QTest::newRow("7 transversed") << 7 << QPoint(1, 2);
        QTest::newRow("8 turned left") << 8 << QPoint(0, 2);
    }
    void orientations()
    {
        QFETCH(int, orientation);
        QFETCH(QPoint, topLeftGoesTo);
        // Unequal sides make a missing swap visible, and the single white pixel tells all eight
        // cases apart together with the size.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.setPixel(0, 0, qRgb(255, 255, 255));
        const QImage turned = applyExifOrientation(image, orientation);
        QCOMPARE(turned.size(), orientation >= 5 ? QSize(2, 3) : QSize(3, 2));
        QCOMPARE(turned.pixel(topLeftGoesTo), qRgb(255, 255, 255));
    }

    void photoIsReadScaledAndUpright()
    {
        const QString path = m_dir.filePath(u"turned.jpg"_s);
        QVERIFY(writeExifPhoto(path, halves(800, 600), 6));
        QByteArray mime;
        const QImage image = decoded(path, 100, &mime);
        QCOMPARE(mime, QByteArray("image/jpeg"));
        // stored 800 x 600 and turned right: shown 600 x 800, so 100 x 133
        QCOMPARE(image.size(), QSize(100, 133));
        // Turning right brings the stored left edge to the top, so red must be above blue. The
        // points lie near the edges, away from the blended border in the middle.
        QVERIFY(near(image.pixel(50, 5), Qt::red));
        QVERIFY(near(image.pixel(50, 127), Qt::blue));
    }

    // The embedded thumbnail stands in for the photo only where the file is as
    // the camera wrote it, the thumbnail as wide as needed and of the photo's
    // shape to the pixel; an editor that kept the camera's thumbnail (a red
    // photo, a green thumbnail) must show the photo as it is now. Either way
    // the picture has the photo's shape at the size shown.
    void embeddedThumbnail_data()
    {
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<ExifNotes>("notes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fromThumbnail");
        const QSize photo(1600, 1200);
        const ExifNotes camera = ExifNotes::camera(photo);
        ExifNotes edited = camera;
        edited.changed = "2025:02:03 08:00:00";
        ExifNotes cropped = camera;
        // Keeps the 4:3 shape of the photo, so only the noted size can give the mismatch away.
        cropped.pixels = QSize(2000, 1500);
        QTest::newRow("as the camera wrote it")
            << QSize(160, 120) << 1 << camera << QSize(100, 75) << true;
        // Turned, the 160 x 120 thumbnail is 120 wide, still enough for 100; 1200 x 1600 scaled to
        // 100 wide gives 133 high.
        QTest::newRow("as the camera wrote it, turned")
            << QSize(160, 120) << 8 << camera << QSize(100, 133) << true;
        QTest::newRow("no notes of a camera")
            << QSize(160, 120) << 1 << ExifNotes() << QSize(100, 75) << false;
        QTest::newRow("written after it was taken")
            << QSize(160, 120) << 1 << edited << QSize(100, 75) << false;
        QTest::newRow("of another size than noted")
            << QSize(160, 120) << 1 << cropped << QSize(100, 75) << false;
        QTest::newRow("too narrow") << QSize(80, 60) << 1 << camera << QSize(100, 75) << false;
        // Wide enough as stored, but upright it is 90 x 120, and 90 falls short of the 100 asked
        // for.
        QTest::newRow("too narrow once turned")
            << QSize(120, 90) << 6 << camera << QSize(100, 133) << false;
        // Scaled to 100 wide, 118 becomes 73.75, about one pixel less than the photo's 75.
        QTest::newRow("a pixel short of the photo's shape")
            << QSize(160, 118) << 1 << camera << QSize(100, 75) << false;
        QTest::newRow("other shape") << QSize(160, 160) << 1 << camera << QSize(100, 75) << false;
    }
    void embeddedThumbnail()
    {
        QFETCH(QSize, thumbnail);
        QFETCH(int, orientation);
        QFETCH(ExifNotes, notes);
        QFETCH(QSize, size);
        QFETCH(bool, fromThumbnail);
        const QString path = m_dir.filePath(u"exif.jpg"_s);
        QVERIFY(writeExifPhoto(path, filled(1600, 1200, Qt::red), orientation,
                               filled(thumbnail.width(), thumbnail.height(), Qt::green), 90,
                               notes));
        const QImage image = decoded(path, 100);
        QCOMPARE(image.size(), size);
        const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
        QVERIFY(near(middle, fromThumbnail ? Qt::green : Qt::red));
    }

    // Upright, this photo is 120 wide, a little more than the 100 asked for, and still the file
    // must come back byte for byte, not encoded again.
    void smallPicturesPassAsTheyAre()
    {
        const QString path = m_dir.filePath(u"small.jpg"_s);
        QVERIFY(writeExifPhoto(path, halves(180, 120), 6));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ThumbnailData data = decodeThumbnail(path, 100);
        QCOMPARE(data.bytes, file.readAll());
        QCOMPARE(data.mimeType, QByteArray("image/jpeg"));
    }

    void notAPictureGivesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << u"notes.jpg"_s << QByteArray("just text");
        QTest::newRow("missing") << u"gone.jpg"_s << QByteArray();
    }
    void notAPictureGivesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // Empty content stands for a file that is never created. Otherwise the inner scope closes
        // the file, so its text is written out before the decoder reads it.
        if (!content.isEmpty()) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QVERIFY(decodeThumbnail(m_dir.filePath(name), 100).bytes.isEmpty());
    }
};

KESTRO_TEST_MAIN(TestThumbnailDecoder)
#include "test_thumbnail_decoder.moc"
