// Camera photos sent smaller: through the real engine to the demo shop on
// loopback, with the shrinker as the engine's stream source. What the shop
// saves is checked byte by byte and pixel by pixel against a reference made
// here (a Lanczos downscale of the turned original).

#include "CameraPhoto.h"
#include "ExpectedRequest.h"
#include "UploadRig.h"
#include "platform/Gbk.h"
#include "platform/ProgramFolder.h"
#include "upload/UploadOptions.h"
#include "upload/ui/PhotoShrinker.h"
#include "upload/ui/ShrinkPhoto.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double lanczos3(double t)
{
    t = std::abs(t);
    if (t < 1e-9)
        return 1.0;
    if (t >= 3.0)
        return 0.0;
    const double pt = M_PI * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// Weights of a Lanczos-3 resampling from `from` samples to `to`.
struct Taps
{
    int first;
    std::vector<double> weights;
};
std::vector<Taps> lanczosTaps(int from, int to)
{
    const double scale = double(from) / to;
    const double support = 3.0 * qMax(1.0, scale);
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int first = qMax(0, int(std::floor(centre - support)) + 1);
        const int last = qMin(from - 1, int(std::ceil(centre + support)) - 1);
        Taps &t = taps[size_t(o)];
        t.first = first;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double w = lanczos3((i - centre) / qMax(1.0, scale));
            t.weights.push_back(w);
            sum += w;
        }
        for (double &w : t.weights)
            w /= sum;
    }
    return taps;
}

// The reference: the original decoded whole, turned by the reader's own
// EXIF handling, and scaled by a separable Lanczos-3 filter.
std::vector<float> lanczosReference(const QString &path, QSize to)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage in = reader.read().convertToFormat(QImage::Format_RGB32);
    const int w = in.width(), h = in.height();
    const std::vector<Taps> across = lanczosTaps(w, to.width());
    const std::vector<Taps> down = lanczosTaps(h, to.height());
    std::vector<float> rows(size_t(h) * to.width() * 3);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(in.constScanLine(y));
        for (int x = 0; x < to.width(); ++x) {
            const Taps &t = across[size_t(x)];
            double r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const QRgb p = line[t.first + int(k)];
                r += t.weights[k] * qRed(p);
                g += t.weights[k] * qGreen(p);
                b += t.weights[k] * qBlue(p);
            }
            float *out = &rows[(size_t(y) * to.width() + x) * 3];
            out[0] = float(r), out[1] = float(g), out[2] = float(b);
        }
    }
    std::vector<float> result(size_t(to.width()) * to.height() * 3);
    for (int y = 0; y < to.height(); ++y) {
        const Taps &t = down[size_t(y)];
        for (int x = 0; x < to.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (size_t k = 0; k < t.weights.size(); ++k)
                    v += t.weights[k] * rows[((size_t(t.first) + k) * to.width() + x) * 3 + c];
                result[(size_t(y) * to.width() + x) * 3 + c] = float(qBound(0.0, v, 255.0));
            }
        }
    }
    return result;
}

double psnr(const QImage &image, const std::vector<float> &reference)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const float *r = &reference[(size_t(y) * rgb.width() + x) * 3];
            const double d[3] = {qRed(line[x]) - r[0], qGreen(line[x]) - r[1],
                                 qBlue(line[x]) - r[2]};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (double(rgb.width()) * rgb.height() * 3);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The sampling factors of the frame's components, "22 11 11" for 4:2:0.
QString sampling(const QByteArray &jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        const int marker = quint8(jpeg[at + 1]);
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int components = quint8(jpeg[at + 9]);
            QStringList factors;
            for (int i = 0; i < components; ++i)
                factors << QString::number(quint8(jpeg[at + 11 + 3 * i]), 16);
            return factors.join(u' ');
        }
        at += 2 + length;
    }
    return {};
}

QList<int> metadataMarkers(const QByteArray &jpeg)
{
    QList<int> found;
    for (int marker : jpegMarkers(jpeg)) {
        if ((marker > 0xE0 && marker <= 0xEF) || marker == 0xFE)
            found << marker;
    }
    return found;
}

int folderMode(const QString &folder)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestPhotoShrink : public QObject
{
    Q_OBJECT

    QTemporaryDir m_photos;
    QTemporaryDir m_copies;
    QString m_camera; // 4000 x 3000, GPS, orientation 6

    QString copiesFolder() const { return m_copies.filePath(u"upload"_s); }

    // The rig with a watchdog long enough for a decode on a loaded machine.
    static std::unique_ptr<UploadRig> makeRig(const std::function<void(ShopOptions &)> &shop = {})
    {
        return std::make_unique<UploadRig>(UploadSettings{0, 5000, 30000}, shop);
    }

    static bool runToTheEnd(UploadRig &rig, const QStringList &files)
    {
        rig.queue(files);
        rig.engine->Send_Pic();
        return QTest::qWaitFor([&] { return rig.report.leaves == 1; }, 120000);
    }

    static QByteArray received(const UploadRig &rig, int i)
    {
        return contentOf(QDir(rig.shopDir.filePath(u"pictures"_s))
                             .filePath(rig.shop->received().value(i).savedName));
    }

    static QByteArray recordedRequest(const UploadRig &rig, int n)
    {
        return contentOf(QDir(rig.shopDir.filePath(u"requests"_s))
                             .filePath(u"request-%1.bin"_s.arg(n, 4, 10, QChar(u'0'))));
    }

    QString photo(const QString &name, QSize size, int orientation, int seed = 1)
    {
        const QString path = m_photos.filePath(name);
        if (!writeCameraPhoto(path, cameraScene(size, seed), orientation))
            qFatal("cannot write a photo");
        return path;
    }

    QString gifFile() const
    {
        const QString gif = m_photos.filePath(u"moving.gif"_s);
        QFile f(gif);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write a GIF");
        f.write(QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c"
                                    "00000000010001000002024401003b"));
        return gif;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_camera = photo(u"相机/IMG_0001.jpg"_s.replace(u'/', u'_'), {4000, 3000}, 6);
        const QList<int> markers = jpegMarkers(contentOf(m_camera));
        QVERIFY(markers.contains(0xE1) && markers.contains(0xED) && markers.contains(0xE2));
    }

    void cameraPhotoArrivesUprightSmallAndWithoutMetadata()
    {
        auto rig = makeRig();
        PhotoShrinker shrinker(copiesFolder());
        rig->engine->setStreamSource(&shrinker);
        QVERIFY(runToTheEnd(*rig, {m_camera}));

        QCOMPARE(rig->shop->received().size(), 1);
        QCOMPARE(rig->shop->received()[0].originalName, m_camera);
        const QByteArray got = received(*rig, 0);
        QCOMPARE(metadataMarkers(got), QList<int>());
        QCOMPARE(sampling(got), u"22 11 11"_s);
        const QImage image = QImage::fromData(got);
        QCOMPARE(image.size(), QSize(1200, 1600));
        const double quality = psnr(image, lanczosReference(m_camera, image.size()));
        qInfo("PSNR against the Lanczos reference: %.1f dB, %lld bytes instead of %lld", quality,
              qlonglong(got.size()), qlonglong(QFileInfo(m_camera).size()));
        QVERIFY2(quality >= 35.0, qPrintable(u"PSNR %1 dB"_s.arg(quality)));

        // the request of every picture, for the bytes that went
        const QByteArray request = recordedRequest(*rig, 1);
        QCOMPARE(request, expectedRequest("127.0.0.1", Platform::toGbk(m_camera), "", got));
        QCOMPARE(QDir(copiesFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(folderMode(copiesFolder()), 0700);
    }

    void switchedOffTheFileGoesByteForByte()
    {
        auto rig = makeRig();
        QVERIFY(runToTheEnd(*rig, {m_camera}));
        const QByteArray original = contentOf(m_camera);
        QCOMPARE(received(*rig, 0), original);
        QCOMPARE(recordedRequest(*rig, 1),
                 expectedRequest("127.0.0.1", Platform::toGbk(m_camera), "", original));
    }

    // In one run: what is no photo of the shop's, or no JPEG that decodes,
    // goes as it is; a small photo keeps its size and loses its metadata.
    void eachPictureOfARunGoesAsItShould()
    {
        auto rig = makeRig();
        PhotoShrinker shrinker(copiesFolder());
        rig->engine->setStreamSource(&shrinker);

        const QString gif = gifFile();
        const QString placeholder = Platform::programFile(u"file.jpg"_s);
        const QString broken = m_photos.filePath(u"broken.jpg"_s);
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\xFF\xD8\xFF\xE0 this is no picture", 24));
        }
        const QString small = photo(u"small.jpg"_s, {800, 600}, 3, 2);
        const QStringList files{gif, placeholder, broken, small};
        QVERIFY(runToTheEnd(*rig, files));
        QCOMPARE(rig->shop->received().size(), files.size());

        for (int i = 0; i < 3; ++i)
            QVERIFY2(received(*rig, i) == contentOf(files[i]), qPrintable(files[i]));
        const QByteArray shrunk = received(*rig, 3);
        QCOMPARE(metadataMarkers(shrunk), QList<int>());
        const QImage image = QImage::fromData(shrunk);
        QCOMPARE(image.size(), QSize(800, 600));
        // orientation 3: the white mark of the scene's top left is now bottom right
        QVERIFY(qGray(image.pixel(790, 595)) > 240);
        QVERIFY(qGray(image.pixel(5, 5)) < 240);
        QCOMPARE(QDir(copiesFolder()).entryList(QDir::Files), QStringList());
    }

    // Every EXIF orientation turns as the reader's own EXIF handling turns it.
    void orientations_data()
    {
        QTest::addColumn<int>("orientation");
        for (int o = 1; o <= 8; ++o)
            QTest::addRow("orientation %d", o) << o;
    }
    void orientations()
    {
        QFETCH(int, orientation);
        const QString path = photo(u"turned%1.jpg"_s.arg(orientation), {320, 200}, orientation, 3);
        const QString out = m_photos.filePath(u"turned%1-small.jpg"_s.arg(orientation));
        QCOMPARE(PhotoShrink::shrinkPhoto(path, out), PhotoShrink::Result::Made);
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        const QImage got(out);
        QCOMPARE(got.size(), expected.size());
        std::vector<float> reference;
        const QImage rgb = expected.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                reference.insert(reference.end(),
                                 {float(qRed(rgb.pixel(x, y))), float(qGreen(rgb.pixel(x, y))),
                                  float(qBlue(rgb.pixel(x, y)))});
        QVERIFY(psnr(got, reference) >= 35.0);
    }

    // A stop or leaving for step 3 drops what is being made; the queue still
    // holds the pictures' own paths. The next picture was made meanwhile.
    void aStopDropsWhatIsBeingMade_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("stop") << false;
        QTest::newRow("写入数据") << true;
    }
    void aStopDropsWhatIsBeingMade()
    {
        QFETCH(bool, leave);
        auto rig = makeRig([](ShopOptions &options) { options.delayMs = 3000; });
        PhotoShrinker shrinker(copiesFolder());
        QSignalSpy made(&shrinker, &PhotoShrinker::made);
        rig->engine->setStreamSource(&shrinker);
        QStringList files;
        for (int i = 1; i <= 4; ++i) {
            const QString copy = m_photos.filePath(u"stop%1.jpg"_s.arg(i));
            QFile::remove(copy);
            QVERIFY(QFile::copy(m_camera, copy));
            files << copy;
        }
        rig->queue(files);
        rig->engine->Send_Pic();
        // the first is on its way to a shop that takes its time to answer: the
        // second is made meanwhile, the third waits for the first to be decided
        QSignalSpy decided(rig->engine.get(), &UploadEngine::attemptDecided);
        QTRY_VERIFY_WITH_TIMEOUT(rig->report.labels.contains(u"(1/4)正在传送文件..."_s), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(made.size(), 2, 30000);
        QStringList madeFor{made[0][0].toString(), made[1][0].toString()};
        madeFor.sort();
        QCOMPARE(madeFor, files.mid(0, 2));
        QVERIFY(made[0][1].toString().startsWith(copiesFolder()));
        QVERIFY(made[1][1].toString().startsWith(copiesFolder()));
        QCOMPARE(decided.size(), 0);

        if (leave)
            rig->engine->XieRuShuJu();
        else
            rig->engine->stopClicked();
        QCOMPARE(QDir(copiesFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(rig->queuedFiles(), files);
        QTest::qWait(1500); // a decode still running leaves nothing behind
        QCOMPARE(QDir(copiesFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(made.size(), 2);
        QCOMPARE(decided.size(), 0);
    }

    // The folder is the user's alone, emptied at start.
    void theFolderIsPrivate()
    {
        QDir().mkpath(copiesFolder());
        QFile::setPermissions(copiesFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther);
        QFile stale(copiesFolder() + u"/7-0.jpg"_s);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        {
            PhotoShrinker shrinker(copiesFolder());
            QCOMPARE(folderMode(copiesFolder()), 0700);
            QCOMPARE(QDir(copiesFolder()).entryList(QDir::Files), QStringList());
        }
    }

    // Where no copy can be made (the folder is a link, or cannot be made at
    // all), a photo does not go as its original, which carries the GPS
    // position: it stays queued as refused. A GIF still goes as it is.
    void withoutItsFolderAPhotoDoesNotGo_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << true;
        QTest::newRow("no folder can be made") << false;
    }
    void withoutItsFolderAPhotoDoesNotGo()
    {
        QFETCH(bool, link);
        QString folder = m_copies.filePath(u"link"_s);
        if (link) {
            QFile::remove(folder);
            QVERIFY(QFile::link(m_photos.path(), folder));
        } else {
            // below a file, where not even root makes a folder
            QFile blocker(m_copies.filePath(u"a-file"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = blocker.fileName() + u"/upload"_s;
        }
        const QString gif = gifFile();
        const QStringList before = QDir(m_photos.path()).entryList(QDir::Files);

        auto rig = makeRig();
        PhotoShrinker shrinker(folder);
        rig->engine->setStreamSource(&shrinker);
        QVERIFY(runToTheEnd(*rig, {gif, m_camera}));

        QCOMPARE(rig->shop->received().size(), 1);
        QCOMPARE(received(*rig, 0), contentOf(gif));
        QCOMPARE(rig->queuedFiles(), QStringList{m_camera});
        QCOMPARE(rig->reasonOf(m_camera), u"false"_s);
        QCOMPARE(QDir(m_photos.path()).entryList(QDir::Files), before);
    }

    // The switch is off at first and kept in the program folder, where a
    // restart finds it and an upgrade's refresh of the folder leaves it.
    void theSwitchIsKept()
    {
        ProgramFolderFixture folder;
        QCOMPARE(UploadOptions::shrinkPhotos(), false);
        UploadOptions::setShrinkPhotos(true);
        QVERIFY(QFile::exists(UploadOptions::optionsFile()));
        QCOMPARE(UploadOptions::shrinkPhotos(), true);

        QTemporaryDir installed; // the new version's program folder
        QFile::copy(folder.storePath(), installed.filePath(u"ZEP_Data.mdb"_s));
        QFile::copy(folder.file(u"file.jpg"_s), installed.filePath(u"file.jpg"_s));
        QVERIFY(Platform::makeUserProgramFolder(installed.path(), folder.path()));
        QCOMPARE(UploadOptions::shrinkPhotos(), true);
        UploadOptions::setShrinkPhotos(false);
        QCOMPARE(UploadOptions::shrinkPhotos(), false);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestPhotoShrink test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_photo_shrink.moc"
