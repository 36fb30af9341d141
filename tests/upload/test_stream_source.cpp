// The engine's stream source: the file whose bytes go for a queued picture.
// A source the test steers (when it answers, with which file) against the real
// engine and the demo shop: the request names the queued path and counts the
// bytes that go; an answer that comes after its attempt is over starts nothing.

#include "UploadRig.h"
// after the rig, for the string building it brings
#include "ExpectedRequest.h"
#include "platform/Gbk.h"
#include "upload/StreamSource.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SteeredSource : public StreamSource
{
public:
    void beginRun(const QStringList &files) override { runs << files; }
    void fileToStream(const QString &file, QObject *context, Answer answer) override
    {
        asked << file;
        pending.append({file, context, std::move(answer)});
        if (atOnce)
            answerFirst();
    }
    void sent(const QString &file) override { sentFiles << file; }
    void endRun() override { ++ends; }

    // answers the oldest question not yet answered
    void answerFirst()
    {
        const Question q = pending.takeFirst();
        if (q.context)
            q.answer(instead.value(q.file, q.file));
    }

    struct Question
    {
        QString file;
        QPointer<QObject> context;
        Answer answer;
    };
    bool atOnce = true;
    QHash<QString, QString> instead;
    QList<Question> pending;
    QList<QStringList> runs;
    QStringList asked;
    QStringList sentFiles;
    int ends = 0;
};

} // namespace

class TestStreamSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherFileGoesUnderTheQueuedName()
    {
        UploadRig rig;
        SteeredSource source;
        rig.engine->setStreamSource(&source);
        const QStringList files = rig.pictures(2, 5000);
        const QString copy = rig.picture(u"copies/smaller.jpg"_s, 1234);
        source.instead[files[0]] = copy;
        rig.queue(files);
        rig.engine->Send_Pic();
        QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 10000);

        QCOMPARE(source.runs, QList<QStringList>{files});
        QCOMPARE(source.asked, files);
        QCOMPARE(source.sentFiles, files);
        QCOMPARE(source.ends, 1);
        QCOMPARE(rig.queuedFiles(), QStringList());
        const QByteArray request =
            contentOf(QDir(rig.shopDir.filePath(u"requests"_s)).filePath(u"request-0001.bin"_s));
        QCOMPARE(request,
                 expectedRequest("127.0.0.1", Platform::toGbk(files[0]), "", contentOf(copy)));
        QCOMPARE(rig.shop->received()[0].originalName, files[0]);
        QCOMPARE(rig.shop->received()[1].size, QFileInfo(files[1]).size());
    }

    // The source is slow: the watchdog decides the attempt, a stop or 写入数据
    // ends the run. The answer that comes then is not used.
    void aLateAnswerStartsNothing_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("watchdog") << u"watchdog"_s;
        QTest::newRow("stop") << u"stop"_s;
        QTest::newRow("写入数据") << u"leave"_s;
    }
    void aLateAnswerStartsNothing()
    {
        QFETCH(QString, end);
        UploadRig rig;
        SteeredSource source;
        source.atOnce = false;
        rig.engine->setStreamSource(&source);
        const QStringList files = rig.pictures(2);
        rig.queue(files);
        rig.engine->Send_Pic();
        QTRY_COMPARE(source.asked, QStringList{files[0]});

        if (end == u"watchdog") {
            QTRY_COMPARE_WITH_TIMEOUT(source.asked, files, 5000);
            QCOMPARE(rig.reasonOf(files[0]), u"false"_s);
            QCOMPARE(source.sentFiles, QStringList{files[0]});
        } else if (end == u"stop") {
            rig.engine->stopClicked();
        } else {
            rig.engine->XieRuShuJu();
        }
        if (end != u"watchdog")
            QCOMPARE(source.ends, 1);
        source.answerFirst(); // the first picture's file, too late
        QTest::qWait(500);
        QCOMPARE(rig.requests, 0);
        if (end == u"watchdog") {
            source.answerFirst();
            QTRY_COMPARE_WITH_TIMEOUT(rig.report.leaves, 1, 5000);
            QCOMPARE(rig.requests, 1);
            QCOMPARE(rig.queuedFiles(), QStringList{files[0]});
        } else {
            QCOMPARE(rig.queuedFiles(), files);
        }
    }
};

QTEST_GUILESS_MAIN(TestStreamSource)

#include "test_stream_source.moc"
