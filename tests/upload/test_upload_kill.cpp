// A run's process killed at random moments: the store must still hold every
// picture that the shop did not take, none lost.

#include "DemoShop.h"
#include "ProgramFolderFixture.h"
#include "store/Store.h"
#include "upload/UploadQueue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestUploadKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedRunsLoseNoRow()
    {
        ProgramFolderFixture folder;
        OpenStore();
        QTemporaryDir pictures;
        QTemporaryDir shopDir;

        ShopOptions options;
        options.dir = shopDir.path();
        options.delayMs = 30; // slow enough for kills to land mid-run
        DemoShop shop(options);
        addStandardPages(shop);
        QVERIFY(shop.listen(0));

        QStringList files;
        QList<QueuedPicture> rows;
        for (int i = 0; i < 60; ++i) {
            const QString file = pictures.filePath(u"picture-%1.jpg"_s.arg(i));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4000 + i, char('a' + i)));
            files << file;
            rows.append({file, QString()});
        }
        QCOMPARE(addQueueFiles(rows), 60);

        const QStringList arguments = {u"--folder"_s,  folder.path(), u"--host"_s,
                                       u"127.0.0.1"_s, u"--port"_s,   QString::number(shop.port()),
                                       u"--path"_s,    u"/shop/"_s};
        QRandomGenerator random(20261218);
        int kills = 0;
        for (int round = 0; round < 40; ++round) {
            if (loadQueue().isEmpty())
                break;
            QProcess run;
            run.setProgram(QStringLiteral(KESTRO_BINARY_DIR "/bench/upload_bench"));
            run.setArguments(arguments);
            QSignalSpy finished(&run, &QProcess::finished);
            run.start();
            QVERIFY(run.waitForStarted());
            // the last rounds run to their end
            const bool kill = round < 30;
            if (kill)
                QTimer::singleShot(int(random.bounded(20, 400)), &run, [&run] { run.kill(); });
            QVERIFY(finished.wait(20'000));
            if (run.exitStatus() == QProcess::CrashExit)
                ++kills;

            QSet<QString> received;
            for (const ReceivedPicture &picture : shop.received())
                received.insert(picture.originalName);
            QSet<QString> queued;
            for (const QueuedPicture &row : loadQueue())
                queued.insert(row.file);

            // every picture the shop never took is still queued
            for (const QString &file : files) {
                if (!received.contains(file))
                    QVERIFY2(queued.contains(file), qPrintable(u"lost: "_s + file));
            }
            // a taken picture may still be queued only when the kill fell
            // between the shop's answer and the deletion: the last one taken
            const QSet<QString> extra = queued & received;
            QVERIFY(extra.size() <= 1);
            if (!extra.isEmpty())
                QCOMPARE(*extra.begin(), shop.received().last().originalName);
        }
        QVERIFY2(kills >= 3, "too few runs were cut off to show anything");
        QVERIFY(loadQueue().isEmpty());
        QSet<QString> received;
        for (const ReceivedPicture &picture : shop.received())
            received.insert(picture.originalName);
        QCOMPARE(received.size(), files.size());
    }
};

QTEST_GUILESS_MAIN(TestUploadKill)
#include "test_upload_kill.moc"
