#include "upload/UploadRequest.h"

#include "ExpectedRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <limits>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Records every write as the connection would see it.
class RecordingSink : public RequestSink
{
public:
    bool writeBytes(const char *data, qint64 size) override
    {
        writes.append(QByteArray(data, size));
        if (onWrite)
            return onWrite(int(writes.size()));
        return true;
    }
    qint64 pendingBytes() const override { return 0; }

    QList<qsizetype> sizes() const
    {
        QList<qsizetype> result;
        for (const QByteArray &w : writes)
            result << w.size();
        return result;
    }
    QByteArray all() const { return writes.join(); }

    QList<QByteArray> writes;
    std::function<bool(int)> onWrite; // false fails the write
};

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

RequestStreamer::Request requestFor(const QString &file, const QString &category = {})
{
    return {u"shop.example.cn"_s, u"/shop/zep_vb_upload.asp"_s, file, category};
}

} // namespace

class TestUploadRequest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_oldCurrent;

    // A file named like a Windows path, in the temporary folder made current:
    // the name itself then travels in the request just as on the user's machine.
    QString makeFile(const QString &name, const QByteArray &content)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the fixture");
        return name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCurrent); }

    void writesTheExactBytesInBlocks_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<qsizetype>>("blockWrites");

        const QString none;
        QTest::newRow("empty file") << qint64(0) << none << QList<qsizetype>{};
        QTest::newRow("one short of a block") << qint64(8191) << none << QList<qsizetype>{8191};
        QTest::newRow("one block") << qint64(8192) << none << QList<qsizetype>{8192};
        QTest::newRow("one byte over") << qint64(8193) << none << QList<qsizetype>{8192, 1};
        QTest::newRow("two blocks, no remainder")
            << qint64(16384) << none << QList<qsizetype>{8192, 8192};
        QTest::newRow("worked example")
            << qint64(20000) << none << QList<qsizetype>{8192, 8192, 3616};
        QTest::newRow("chinese category")
            << qint64(20000) << u"鞋子"_s << QList<qsizetype>{8192, 8192, 3616};
    }

    void writesTheExactBytesInBlocks()
    {
        QFETCH(qint64, size);
        QFETCH(QString, category);
        QFETCH(QList<qsizetype>, blockWrites);

        const QByteArray content = pattern(size);
        const QString file = makeFile(u"D:\\图片\\a.jpg"_s, content);
        const QByteArray gbkFile = "D:\\\xcd\xbc\xc6\xac\\a.jpg"; // 13 bytes
        const QByteArray gbkCategory =
            category.isEmpty() ? QByteArray() : QByteArray("\xd0\xac\xd7\xd3");

        RecordingSink sink;
        RequestStreamer streamer(sink, requestFor(file, category));
        QCOMPARE(streamer.start(), RequestStreamer::State::Streaming);
        QCOMPARE(streamer.pump(), RequestStreamer::State::Done);

        const QByteArray expected =
            expectedRequest("shop.example.cn", gbkFile, gbkCategory, content);
        QCOMPARE(sink.all(), expected);
        QCOMPARE(streamer.contentLength(), size + gbkFile.size() + gbkCategory.size() + 382);
        QVERIFY(expected.contains(QByteArray(
            "\r\nContent-Length: " + QByteArray::number(streamer.contentLength()) + "\r\n\r\n")));

        // head and opening text as one write, a write a block, the closing text last
        QList<qsizetype> sizes = sink.sizes();
        QCOMPARE(sizes.takeLast(), qsizetype(145));
        const qsizetype headSize = expected.indexOf("\r\n\r\n") + 4;
        QCOMPARE(sizes.takeFirst(), headSize + 237 + gbkFile.size() + gbkCategory.size());
        QCOMPARE(sizes, blockWrites);
        QFile::remove(file);
    }

    // A connection takes a picture of at most one block with its texts in one
    // write; a larger one keeps its blocks, and no more than one is ever read.
    void oneBlockPictureIsOneWriteWhereTheSinkJoins_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qsizetype>>("blockWrites"); // empty: all in one write
        QTest::newRow("empty file") << qint64(0) << QList<qsizetype>{};
        QTest::newRow("one block") << qint64(8192) << QList<qsizetype>{};
        QTest::newRow("one byte over") << qint64(8193) << QList<qsizetype>{8192, 1};
    }

    void oneBlockPictureIsOneWriteWhereTheSinkJoins()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qsizetype>, blockWrites);
        struct JoiningSink : RecordingSink
        {
            bool joinsOneBlockRequest() const override { return true; }
        } sink;
        const QByteArray content = pattern(size);
        const QString file = makeFile(u"b.jpg"_s, content);
        RequestStreamer streamer(sink, requestFor(file));
        if (streamer.start() == RequestStreamer::State::Streaming)
            streamer.pump();
        QCOMPARE(streamer.state(), RequestStreamer::State::Done);
        QCOMPARE(sink.all(), expectedRequest("shop.example.cn", "b.jpg", QByteArray(), content));
        QList<qsizetype> sizes = sink.sizes();
        if (blockWrites.isEmpty()) {
            QCOMPARE(sizes.size(), 1);
        } else {
            QCOMPARE(sizes.takeLast(), qsizetype(145));
            sizes.takeFirst();
            QCOMPARE(sizes, blockWrites);
        }
        QFile::remove(file);
    }

    void fileNameCannotEndItsField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written"); // in the filename parameter

        const QByteArray b = "---------------------------7d32b5e2406c6";
        const QByteArray field =
            "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"web_sort\"\r\n\r\nhacked\r\n"
            + b + "\r\nContent-Disposition: form-data; name=\"file1\" filename=\"y.jpg";
        QByteArray escapedField = field;
        escapedField.replace("\r", "%0D").replace("\n", "%0A").replace("\"", "%22");
        escapedField.replace(b, QByteArray("%2D" + b.mid(1)));
        QTest::newRow("quotation mark") << u"a\"b.jpg"_s << QByteArray("a%22b.jpg");
        QTest::newRow("bare LF") << u"a\nb.jpg"_s << QByteArray("a%0Ab.jpg");
        QTest::newRow("bare CR") << u"a\rb.jpg"_s << QByteArray("a%0Db.jpg");
        QTest::newRow("a whole field after the name")
            << QString::fromLatin1("x.jpg\"" + field) << QByteArray("x.jpg%22" + escapedField);
        QTest::newRow("the boundary text")
            << QString::fromLatin1("a" + b + "b.jpg") << QByteArray("a%2D" + b.mid(1) + "b.jpg");
        QTest::newRow("the boundary text behind one more hyphen")
            << QString::fromLatin1("-" + b + ".jpg") << QByteArray("-%2D" + b.mid(1) + ".jpg");
        QTest::newRow("hyphens alone stay") << u"a--b.jpg"_s << QByteArray("a--b.jpg");
        QTest::newRow("percent sign, apostrophe and GBK stay")
            << u"100%'图.jpg"_s << QByteArray("100%'\xcd\xbc.jpg");
    }

    void fileNameCannotEndItsField()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        const QByteArray content = pattern(9000);
        const QString file = makeFile(name, content);

        RecordingSink sink;
        RequestStreamer streamer(sink, requestFor(file));
        QCOMPARE(streamer.start(), RequestStreamer::State::Streaming);
        QCOMPARE(streamer.pump(), RequestStreamer::State::Done);
        // the whole request, Content-Length counting the bytes as written
        QCOMPARE(sink.all(), expectedRequest("shop.example.cn", written, {}, content));
        QCOMPARE(streamer.contentLength(), content.size() + written.size() + 382);
        // a shop that splits the body on the boundary text finds it only where
        // the request puts it: the head's Content-Type and the four delimiters
        QCOMPARE(sink.all().count("---------------------------7d32b5e2406c6"), 5);
        QFile::remove(file);
    }

    void headsOfOneRunDifferOnlyInLength()
    {
        const QByteArray a = UploadRequest::head(u"h"_s, u"/p/zep_vb_upload.asp"_s, 382);
        const QByteArray b = UploadRequest::head(u"h"_s, u"/p/zep_vb_upload.asp"_s, 5368709120);
        QVERIFY(a.endsWith("Cache-Control: no-cache\r\nContent-Length: 382\r\n\r\n"));
        QCOMPARE(QByteArray(b).replace("5368709120", "382"), a);
    }

    void fileOverFourGigabytesGetsItsTrueLength()
    {
        QFile big(u"big.bin"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        const qint64 size = (qint64(1) << 32) + 5;
        QVERIFY(big.resize(size)); // sparse: costs no disk
        big.close();

        RecordingSink sink;
        RequestStreamer streamer(sink, requestFor(u"big.bin"_s));
        QCOMPARE(streamer.start(), RequestStreamer::State::Streaming);
        QCOMPARE(sink.writes.size(), 1);
        QVERIFY(sink.writes[0].contains(
            QByteArray("\r\nContent-Length: " + QByteArray::number(size + 7 + 382) + "\r\n")));
        streamer.cancel();
        QCOMPARE(streamer.pump(), RequestStreamer::State::Cancelled);
        QCOMPARE(sink.writes.size(), 1);
        QFile::remove(u"big.bin"_s);
    }

    void failureRules()
    {
        // a file that is gone: nothing at all is written
        {
            RecordingSink sink;
            RequestStreamer streamer(sink, requestFor(u"gone.jpg"_s));
            QCOMPARE(streamer.start(), RequestStreamer::State::NoFile);
            QCOMPARE(streamer.pump(), RequestStreamer::State::NoFile);
            QVERIFY(sink.writes.isEmpty());
        }
        // sized but unreadable (a folder): the head goes out, nothing after it
        {
            QDir().mkdir(u"folder.jpg"_s);
            RecordingSink sink;
            RequestStreamer streamer(sink, requestFor(u"folder.jpg"_s));
            QCOMPARE(streamer.start(), RequestStreamer::State::ReadFailed);
            QCOMPARE(streamer.pump(), RequestStreamer::State::ReadFailed);
            QCOMPARE(sink.writes.size(), 1);
            QVERIFY(sink.writes[0].endsWith("application/octet-stream\r\n\r\n"));
        }
        // a file that shrinks while it is sent stops at the missing block
        {
            const QString file = makeFile(u"shrinks.jpg"_s, pattern(3 * 8192));
            RecordingSink sink;
            sink.onWrite = [&](int n) {
                if (n == 2)
                    QFile::resize(file, 8192 + 100);
                return true;
            };
            RequestStreamer streamer(sink, requestFor(file));
            streamer.start();
            QCOMPARE(streamer.pump(), RequestStreamer::State::ReadFailed);
            QCOMPARE(sink.writes.size(), 2);
        }
    }

    void anEndedAttemptWritesNothingMore_data()
    {
        QTest::addColumn<bool>("cancel"); // else the write fails
        QTest::newRow("cancelled in the middle of the file") << true;
        QTest::newRow("a write fails") << false;
    }

    void anEndedAttemptWritesNothingMore()
    {
        QFETCH(bool, cancel);
        const QString file = makeFile(u"five.jpg"_s, pattern(5 * 8192));
        RecordingSink sink;
        RequestStreamer *current = nullptr;
        sink.onWrite = [&](int n) {
            if (n != 3)
                return true;
            if (cancel)
                current->cancel();
            return !cancel ? false : true;
        };
        RequestStreamer streamer(sink, requestFor(file));
        current = &streamer;
        streamer.start();
        const auto expected =
            cancel ? RequestStreamer::State::Cancelled : RequestStreamer::State::WriteFailed;
        QCOMPARE(streamer.pump(), expected);
        QCOMPARE(streamer.pump(), expected);
        QCOMPARE(sink.writes.size(), 3); // head and two blocks, no closing text
        QVERIFY(!sink.all().contains("name=\"Submit\""));
        // the file was let go: it can be removed and its name reused at once
        QVERIFY(QFile::remove(file));
    }

    void stopsAheadOfASlowSink()
    {
        const QString file = makeFile(u"ahead.jpg"_s, pattern(10 * 8192));
        struct SlowSink : RecordingSink
        {
            qint64 pending = 0;
            bool writeBytes(const char *data, qint64 size) override
            {
                pending += size;
                return RecordingSink::writeBytes(data, size);
            }
            qint64 pendingBytes() const override { return pending; }
        } sink;
        RequestStreamer streamer(sink, requestFor(file), 3 * 8192);
        streamer.start();
        sink.pending = 0;
        QCOMPARE(streamer.pump(), RequestStreamer::State::Streaming);
        QCOMPARE(sink.writes.size(), 1 + 3);
        sink.pending = 0;
        streamer.pump();
        QCOMPARE(sink.writes.size(), 1 + 6);
        while (streamer.state() == RequestStreamer::State::Streaming) {
            sink.pending = 0;
            streamer.pump();
        }
        QCOMPARE(streamer.state(), RequestStreamer::State::Done);
        QCOMPARE(sink.writes.size(), 1 + 10 + 1);
    }

    // Blocks the kernel sends from the file: each call hands over a run of
    // whole blocks (64 KiB at least while that much is left) and ends on a
    // multiple of 8192 bytes of the file or at its end; a connection that takes
    // a call only in part, or none of it, must never make a call end between
    // two cuts, lose or repeat a byte, or run past a pump's share.
    void fileBlocksKeepTheirCuts_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("perPump");
        QTest::addColumn<qint64>("takesAtMost"); // of one send: the room the connection has
        QTest::addColumn<int>("fullEvery");      // every n-th send finds no room at all

        const qint64 b = 8192;
        const qint64 all = std::numeric_limits<qint64>::max();
        QTest::newRow("whole blocks, several pumps") << 40 * b + 123 << 8 * b << all << 0;
        QTest::newRow("a share that is no whole block") << 200 * b + 5 << 30 * b + 100 << all << 0;
        QTest::newRow("a share below the least call") << 20 * b << 3 * b << all << 0;
        QTest::newRow("calls taken in part") << 12 * b + 1 << 64 * b << qint64(5000) << 0;
        QTest::newRow("a block and a bit at a time") << 40 * b << 16 * b << b + 100 << 0;
        QTest::newRow("small takes and a full connection")
            << 9 * b + 4000 << 4 * b << qint64(3000) << 3;
        QTest::newRow("full at every other send") << 30 * b << 10 * b << 7 * b << 2;
        QTest::newRow("one short of a block") << b - 1 << 2 * b << qint64(1000) << 0;
    }

    void fileBlocksKeepTheirCuts()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, perPump);
        QFETCH(qint64, takesAtMost);
        QFETCH(int, fullEvery);

        struct FileBlockSink : RecordingSink
        {
            qint64 takesAtMost = 0;
            int fullEvery = 0;
            qint64 fileSize = 0;
            int sends = 0;
            qint64 taken = 0; // in the current pump
            QStringList faults;
            FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size) override
            {
                ++sends;
                const qint64 end = offset + size;
                if (size <= 0 || end > fileSize
                    || (end % UploadRequest::BlockSize != 0 && end != fileSize)
                    || size < qMin(UploadRequest::MinFileCall, fileSize - offset))
                    faults << u"send of %1 bytes at %2"_s.arg(size).arg(offset);
                if (fullEvery > 0 && sends % fullEvery == 0)
                    return {FileBlock::Status::Full, 0};
                const qint64 take = qMin(size, takesAtMost);
                QByteArray bytes(take, Qt::Uninitialized);
                if (::pread(fileHandle, bytes.data(), size_t(take), off_t(offset)) != take)
                    return {FileBlock::Status::ReadFailed, 0};
                if (offset != all().size() - writes.first().size())
                    faults << u"send at %1 after %2 bytes"_s.arg(offset).arg(all().size());
                writes.append(bytes);
                taken += take;
                return {FileBlock::Status::Taken, take};
            }
        } sink;
        sink.takesAtMost = takesAtMost;
        sink.fullEvery = fullEvery;
        sink.fileSize = size;

        const QByteArray content = pattern(size);
        const QString file = makeFile(u"blocks.jpg"_s, content);
        // a share far above what may wait unsent: the two bounds are apart
        RequestStreamer streamer(sink, requestFor(file), UploadRequest::BlockSize, perPump);
        QCOMPARE(streamer.start(), RequestStreamer::State::Streaming);
        int pumps = 0;
        while (streamer.state() == RequestStreamer::State::Streaming && pumps < 100000) {
            sink.taken = 0;
            streamer.pump();
            ++pumps;
            // a share's last call may still run on to its least size and the next cut
            QVERIFY2(sink.taken < perPump + UploadRequest::MinFileCall + UploadRequest::BlockSize,
                     qPrintable(u"%1 bytes in one pump"_s.arg(sink.taken)));
            // a pump that was not stopped by the connection hands over its share
            if (streamer.state() == RequestStreamer::State::Streaming && !streamer.sinkFull())
                QVERIFY2(sink.taken >= perPump,
                         qPrintable(u"%1 bytes in one pump"_s.arg(sink.taken)));
        }
        QCOMPARE(streamer.state(), RequestStreamer::State::Done);
        QCOMPARE(sink.faults, QStringList());
        QCOMPARE(sink.all(), expectedRequest("shop.example.cn", "blocks.jpg", {}, content));
        QFile::remove(file);
    }

    // A connection whose kernel stops sending from the file (sendfile refused
    // after it had taken some of it): the rest is read and written from where
    // the kernel stopped, in blocks that keep the cuts, not from the file's start.
    void refusedFileBlocksGoOnWhereTheKernelStopped_data()
    {
        QTest::addColumn<int>("sendsBeforeRefusal");
        QTest::addColumn<qint64>("takesAtMost");
        const qint64 all = std::numeric_limits<qint64>::max();
        QTest::newRow("refused at once") << 0 << all;
        QTest::newRow("refused after two calls") << 2 << all;
        QTest::newRow("refused after a call taken in part") << 1 << qint64(8192 * 3 + 100);
    }

    void refusedFileBlocksGoOnWhereTheKernelStopped()
    {
        QFETCH(int, sendsBeforeRefusal);
        QFETCH(qint64, takesAtMost);

        struct RefusingSink : RecordingSink
        {
            int sendsBeforeRefusal = 0;
            qint64 takesAtMost = 0;
            int sends = 0;
            FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size) override
            {
                if (sends++ >= sendsBeforeRefusal)
                    return {FileBlock::Status::Unsupported, 0};
                const qint64 take = qMin(size, takesAtMost);
                QByteArray bytes(take, Qt::Uninitialized);
                if (::pread(fileHandle, bytes.data(), size_t(take), off_t(offset)) != take)
                    return {FileBlock::Status::ReadFailed, 0};
                writes.append(bytes);
                return {FileBlock::Status::Taken, take};
            }
        } sink;
        sink.sendsBeforeRefusal = sendsBeforeRefusal;
        sink.takesAtMost = takesAtMost;

        const qint64 size = 30 * UploadRequest::BlockSize + 777;
        const QByteArray content = pattern(size);
        const QString file = makeFile(u"refused.jpg"_s, content);
        RequestStreamer streamer(sink, requestFor(file), UploadRequest::BlockSize,
                                 8 * UploadRequest::BlockSize);
        QCOMPARE(streamer.start(), RequestStreamer::State::Streaming);
        for (int pumps = 0; streamer.state() == RequestStreamer::State::Streaming && pumps < 1000;
             ++pumps)
            streamer.pump();
        QCOMPARE(streamer.state(), RequestStreamer::State::Done);
        QCOMPARE(sink.all(), expectedRequest("shop.example.cn", "refused.jpg", {}, content));
        // every piece of the file, before the refusal and after, ends on a cut
        // (a call the kernel took in part aside), and a written one is one block
        const QList<qsizetype> sizes = sink.sizes();
        qint64 fileAt = 0;
        for (qsizetype i = 1; i + 1 < sizes.size(); ++i) {
            fileAt += sizes[i];
            if (i > sendsBeforeRefusal) {
                QVERIFY(sizes[i] <= UploadRequest::BlockSize);
                QVERIFY(fileAt % UploadRequest::BlockSize == 0 || fileAt == size);
            }
        }
        QFile::remove(file);
    }

    void nonGbkCharactersAreCountedAsWritten()
    {
        // an emoji has no GBK form: it is written as one '?', and the length
        // counts that one byte
        const QString file = makeFile(u"a😀.jpg"_s, pattern(10));
        RecordingSink sink;
        RequestStreamer streamer(sink, requestFor(file, u"x😀"_s));
        streamer.start();
        streamer.pump();
        const QByteArray all = sink.all();
        QVERIFY(all.contains("filename=\"a?.jpg\""));
        QVERIFY(all.contains("\r\n\r\nx?\r\n"));
        const qsizetype bodyStart = all.indexOf("\r\n\r\n") + 4;
        QCOMPARE(all.size() - bodyStart, streamer.contentLength());
    }
};

QTEST_GUILESS_MAIN(TestUploadRequest)
#include "test_upload_request.moc"
