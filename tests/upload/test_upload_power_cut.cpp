// A power cut in the middle of a run: the store's file system, an ext4 image
// on a loop device mounted in a mount namespace of the test's own, is shut
// down without flushing its journal (EXT4_IOC_SHUTDOWN with
// EXT4_GOING_FLAGS_NOLOGFLUSH) while upload_bench sends thousands of small
// pictures, then mounted again, as the disk would be found after the cut.
// The store must still hold every picture the shop did not take, and of those
// it took, only the ones of the last second before the cut.

#include "DemoShop.h"
#include "OwnNamespace.h"
#include "platform/ProgramFolder.h"
#include "store/Store.h"
#include "upload/UploadQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// from the kernel's fs/ext4/ext4.h (also XFS_IOC_GOINGDOWN)
constexpr unsigned long Ext4IocShutdown = _IOR('X', 125, __u32);
constexpr __u32 Ext4GoingFlagsNoLogFlush = 0x2;

constexpr char NamespaceMark[] = "KESTRO_POWER_CUT_NAMESPACE";
constexpr int SkipCode = 77; // CTest's SKIP_RETURN_CODE
constexpr int Pictures = 6000;
// a picture the shop took this long before the cut must not come back
constexpr qint64 RepeatBoundMs = 1000;

bool run(const QString &program, const QStringList &arguments, QString *error = nullptr)
{
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(program, {u"/usr/sbin"_s, u"/sbin"_s});
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path.isEmpty() ? program : path, arguments);
    const bool done = p.waitForStarted(5000) && p.waitForFinished(30'000)
                      && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done && error)
        *error = program + u": "_s + QString::fromLocal8Bit(p.readAll()).trimmed();
    return done;
}

// The store's own connection goes, so the image can be unmounted.
void closeStore()
{
    const QString name = u"kestro-store"_s;
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestUploadPowerCut : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_image;
    QString m_mount;

    bool mountImage(QString *error)
    {
        return run(u"mount"_s, {u"-o"_s, u"loop"_s, m_image, m_mount}, error);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_image = m_work.filePath(u"store.img"_s);
        m_mount = m_work.filePath(u"mnt"_s);
        QVERIFY(QDir().mkpath(m_mount));
    }

    void cleanup()
    {
        closeStore();
        run(u"umount"_s, {u"-l"_s, m_mount});
    }

    void cutRepeatsAtMostTheLastSecondAndLosesNoRow_data()
    {
        QTest::addColumn<int>("cutAfterMs"); // after the shop took the first picture
        QTest::newRow("cut after 1.5 s") << 1500;
        QTest::newRow("cut after 3 s") << 3000;
    }

    void cutRepeatsAtMostTheLastSecondAndLosesNoRow()
    {
        QFETCH(int, cutAfterMs);

        QFile::remove(m_image);
        {
            QFile image(m_image);
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(128 << 20));
        }
        QString why;
        if (!run(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, m_image}, &why))
            QSKIP(qPrintable(u"no ext4 image can be made here ("_s + why + u')'));
        if (!mountImage(&why))
            QSKIP(qPrintable(u"no loop device can be mounted here ("_s + why + u')'));

        const QString folder = QDir(m_mount).filePath(u"kestro"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString store = QDir(folder).filePath(u"ZEP_Data.mdb"_s);
        QVERIFY(QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/ZEP_Data.mdb"), store));
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(run(u"sync"_s, {}));

        // the pictures lie outside the image: only the store meets the cut
        QTemporaryDir pictures;
        QStringList files;
        for (int i = 0; i < Pictures; ++i) {
            const QString file = pictures.filePath(u"p%1.jpg"_s.arg(i, 5, 10, QChar(u'0')));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1024, char('a' + i % 26)));
            files << file;
        }

        QTemporaryDir shopDir;
        ShopOptions options;
        options.dir = shopDir.path();
        DemoShop shop(options);
        addStandardPages(shop);
        QVERIFY(shop.listen(0));
        QElapsedTimer clock;
        clock.start();
        QHash<QString, qint64> takenAt;
        connect(&shop, &DemoShop::pictureReceived, this, [&](const ReceivedPicture &picture) {
            takenAt.insert(picture.originalName, clock.elapsed());
        });

        QProcess sender;
        sender.setProgram(QStringLiteral(KESTRO_BINARY_DIR "/bench/upload_bench"));
        sender.setArguments(QStringList{u"--folder"_s, folder, u"--host"_s, u"127.0.0.1"_s,
                                        u"--port"_s, QString::number(shop.port()), u"--path"_s,
                                        u"/shop/"_s}
                            + files);
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sender.setStandardOutputFile(QProcess::nullDevice());
        sender.start();
        QVERIFY(sender.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!takenAt.isEmpty(), 30'000);
        const qint64 firstTaken = clock.elapsed();
        while (clock.elapsed() < firstTaken + cutAfterMs)
            QTest::qWait(5);

        // the cut: the file system stops, its journal unflushed; the program
        // dies with the power
        const int mountFd = ::open(QFile::encodeName(m_mount).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(mountFd >= 0);
        __u32 flags = Ext4GoingFlagsNoLogFlush;
        const int shut = ::ioctl(mountFd, Ext4IocShutdown, &flags);
        const qint64 cutAt = clock.elapsed();
        sender.kill();
        ::close(mountFd);
        QVERIFY2(shut == 0, "EXT4_IOC_SHUTDOWN failed");
        QVERIFY(sender.waitForFinished(10'000));
        const QHash<QString, qint64> taken = takenAt;

        // the disk as the next start finds it
        QVERIFY(run(u"umount"_s, {m_mount}, &why) || run(u"umount"_s, {u"-l"_s, m_mount}));
        QVERIFY2(mountImage(&why), qPrintable(why));
        Platform::setProgramFolderForTesting(folder);
        OpenStore();
        QSet<QString> queued;
        for (const QueuedPicture &row : loadQueue())
            queued.insert(row.file);
        QSqlQuery check = runStatement(u"pragma integrity_check"_s);
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), u"ok"_s);
        check = QSqlQuery();

        QStringList lost, repeatedTooOld;
        int repeated = 0, takenInLastSecond = 0;
        for (const QString &file : files) {
            const bool wasTaken = taken.contains(file);
            if (wasTaken && cutAt - taken.value(file) <= RepeatBoundMs)
                ++takenInLastSecond;
            if (!wasTaken && !queued.contains(file))
                lost << file;
            if (wasTaken && queued.contains(file)) {
                ++repeated;
                if (cutAt - taken.value(file) > RepeatBoundMs)
                    repeatedTooOld << u"%1 taken %2 ms before the cut"_s.arg(file).arg(
                        cutAt - taken.value(file));
            }
        }
        qInfo().noquote() << taken.size() << "pictures taken before the cut," << takenInLastSecond
                          << "of them in its last second;" << repeated << "would be sent again;"
                          << queued.size() << "rows queued";
        // the cut fell inside the run, with more than a second's pictures behind it
        QVERIFY2(taken.size() > takenInLastSecond, "the cut came too early to show anything");
        QVERIFY2(!queued.isEmpty() && taken.size() < Pictures, "the run was over before the cut");
        QCOMPARE(lost, QStringList());
        QVERIFY2(repeatedTooOld.isEmpty(), qPrintable(repeatedTooOld.mid(0, 5).join(u"; "_s)));
    }
};

int main(int argc, char *argv[])
{
    if (const int code =
            enterOwnNamespaces(argc, argv, NamespaceMark, {"--mount", "--propagation", "private"},
                               "power-cut test", SkipCode);
        code >= 0)
        return code;

    QCoreApplication app(argc, argv);
    TestUploadPowerCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_upload_power_cut.moc"
