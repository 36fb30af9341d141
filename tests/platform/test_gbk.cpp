/*
 * Checks the conversion between Unicode text and GBK bytes in both directions. One table pairs
 * texts with the exact bytes expected, and a character that GBK cannot hold must come out as a
 * visible '?'. The other sends texts through toGbk and back. Each _data slot fills the rows that
 * Qt Test feeds to the slot of the same name.
 */
#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestGbk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << u"photo 01.jpg"_s << QByteArray("photo 01.jpg");
        QTest::newRow("Chinese") << u"中文"_s << QByteArray("\xd6\xd0\xce\xc4");
        QTest::newRow("euro sign") << u"a€"_s << QByteArray("a\x80");
        // The literal is split because b is a hex digit: in one piece, the escape would read on as
        // \xa6b.
        QTest::newRow("accented letter GBK holds") << u"a\u00e9b"_s
                                                   << QByteArray("a\xa8\xa6"
                                                                 "b");
        QTest::newRow("beyond U+FFFF, one character") << u"a\U0001F600b"_s << QByteArray("a?b");
        // A high surrogate without its low half: it alone becomes '?', and the b after it must not
        // be swallowed as its partner.
        QTest::newRow("half a character")
            << QString(u'a') + QChar(0xD800) + u'b' << QByteArray("a?b");
        // characters the codec would drop without a trace
        QTest::newRow("zero width space") << u"a\u200bb"_s << QByteArray("a?b");
        QTest::newRow("right-to-left override") << u"gpj.\u202eexe"_s << QByteArray("gpj.?exe");
        QTest::newRow("byte order mark, inside") << u"a\ufeffb"_s << QByteArray("a?b");
        QTest::newRow("byte order mark, first") << u"\ufeffab"_s << QByteArray("?ab");
        QTest::newRow("soft hyphen") << u"a\u00adb"_s << QByteArray("a?b");
        QTest::newRow("several in a row") << u"\u200b\u200d\u2060中"_s << QByteArray("???\xd6\xd0");
    }
    void encoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Platform::toGbk(text), bytes);
    }

    void decodesWhatItEncodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("beyond ASCII") << u"图片/商品 01.jpg"_s;
        QTest::newRow("ASCII only, the codec not opened") << u"HTTP/1.1 200 OK\r\n\r\nOK!"_s;
        QTest::newRow("ASCII, then beyond") << u"OK! 上传成功"_s;
        QTest::newRow("empty") << QString();
    }

    void decodesWhatItEncodes()
    {
        QFETCH(QString, text);
        QCOMPARE(Platform::fromGbk(Platform::toGbk(text)), text);
        // the same as the codec's own reading
        QStringDecoder codec("GBK");
        // The round trip alone would also pass if both functions erred in step.
        QCOMPARE(Platform::fromGbk(Platform::toGbk(text)),
                 QString(codec.decode(Platform::toGbk(text))));
    }
};

QTEST_GUILESS_MAIN(TestGbk)
#include "test_gbk.moc"
