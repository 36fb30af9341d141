/*
 * Feeds a shop's HTTP answer to ShopAnswer in pieces and checks after each one whether it can be
 * judged yet, then maps its text to an outcome. An answer becomes judgeable when its own framing
 * says it is complete (a length or a final chunk) or when a deciding text such as OK! has turned
 * up. The text then goes through answerOutcome, whose order of precedence and agreement with the
 * OutcomeRules table are tested separately. The last tests cover the limit on kept text and
 * decoding from GBK before any text is compared.
 */
#include "upload/ShopAnswer.h"

#include <QTest>
#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

class TestShopAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judgedWhenCompleteOrDecided_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        // Counted from 0: in a row of two pieces, 1 means not ready after the first and ready
        // after the second.
        QTest::addColumn<int>("readyAfter"); // piece that makes it judgeable, -1: only the close
        QTest::addColumn<QString>("outcome");

        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n";
        QTest::newRow("head and body at once") << QList<QByteArray>{head + "OK!"} << 0 << u"OK!"_s;
        QTest::newRow("head, then body") << QList<QByteArray>{head, "OK!"} << 1 << u"OK!"_s;
        QTest::newRow("body split in the text")
            << QList<QByteArray>{head + "O", "K!"} << 1 << u"OK!"_s;
        // The replacement touches only the length field, the one place where a 3 stands before a
        // line end, so the head now promises the 8 bytes of "No path!".
        QTest::newRow("no path") << QList<QByteArray>{QByteArray(head).replace("3\r\n", "8\r\n"),
                                                      "No path!"}
                                 << 1 << u"no path"_s;
        // The cut falls inside the header block, so the length is not known until the second piece
        // brings both the rest of the head and the body.
        QTest::newRow("no file") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n",
                                                      "Content-Length: 8\r\n\r\nNo file!"}
                                 << 1 << u"nothing"_s;
        QTest::newRow("lower case is no success")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok!"} << 0
            << u"false"_s;
        QTest::newRow("complete error page")
            << QList<QByteArray>{"HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n\r\n",
                                 "Bad Request"}
            << 1 << u"false"_s;
        QTest::newRow("chunked") << QList<QByteArray>{
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n",
            "0\r\n\r\n"} << 2 << u"false"_s;
        // With a length of 0 the blank line already ends the answer; waiting for a body byte would
        // leave it unjudged until the close.
        QTest::newRow("an empty body by its length")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"} << 0 << u"false"_s;
        // the end of a chunked answer seen across pieces, however it is cut
        QTest::newRow("chunked, its end a byte at a time")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                 "5\r\nhello",
                                 "\r",
                                 "\n",
                                 "0",
                                 "\r",
                                 "\n",
                                 "\r",
                                 "\n"}
            << 8 << u"false"_s;
        // With no data chunk before it, the closing chunk starts right after the head, so its end
        // must be found without a preceding line end from chunk data.
        QTest::newRow("chunked and empty, its end a byte at a time")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                 "0",
                                 "\r",
                                 "\n",
                                 "\r",
                                 "\n"}
            << 5 << u"false"_s;
        QTest::newRow("no length: until the close")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\n\r\n", "fine"} << -1 << u"false"_s;
        QTest::newRow("garbage: until the close")
            << QList<QByteArray>{"\x89\x01 garbage"} << -1 << u"false"_s;
        QTest::newRow("OK! in garbage decides")
            << QList<QByteArray>{"xx", "OK!yy"} << 1 << u"OK!"_s;
    }

    // Checks readiness after every append, so judging too early fails as surely as judging too
    // late. For readyAfter -1 it must stay false throughout, and the text is still judged at the
    // end, as it would be after a close.
    void judgedWhenCompleteOrDecided()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, readyAfter);
        QFETCH(QString, outcome);

        ShopAnswer answer;
        QVERIFY(!answer.readyToJudge());
        for (int i = 0; i < pieces.size(); ++i) {
            answer.append(pieces[i]);
            QCOMPARE(answer.readyToJudge(), readyAfter >= 0 && i >= readyAfter);
        }
        QCOMPARE(outcomeText(answerOutcome(answer.text())), outcome);
    }

    void outcomesTestedInOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty") << QString() << u"false"_s;
        // Precedence follows the order of the tests and not the position in the text: OK! stands
        // last here and still wins.
        QTest::newRow("OK wins over No file") << u"No file! OK!"_s << u"OK!"_s;
        QTest::newRow("No file wins over No path") << u"No path! No file!"_s << u"nothing"_s;
        QTest::newRow("bad request") << u"<h1>Bad Request</h1>"_s << u"false"_s;
    }

    void outcomesTestedInOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QCOMPARE(outcomeText(answerOutcome(text)), outcome);
    }

    void everyOutcomeHasOneRuleDecidedByItsOwnText()
    {
        // A missing or doubled row, or a row out of step with its text, would
        // apply another outcome's effects (a deleted row, a box) to an answer.
        const UploadOutcome outcomes[] = {UploadOutcome::Accepted, UploadOutcome::NoFile,
                                          UploadOutcome::NoPath, UploadOutcome::Refused};
        // Equal sizes together with one row per outcome below leave no room for an extra row.
        QCOMPARE(std::size(OutcomeRules), std::size(outcomes));
        for (const UploadOutcome outcome : outcomes) {
            const auto rows =
                std::count_if(std::begin(OutcomeRules), std::end(OutcomeRules),
                              [&](const OutcomeRule &rule) { return rule.outcome == outcome; });
            QCOMPARE(rows, 1);
            const OutcomeRule &rule = outcomeRule(outcome);
            QCOMPARE(rule.outcome, outcome);
            QCOMPARE(answerOutcome(rule.decidingText.toString()), outcome);
            // Refused is the fallback when no other text matches, so its deciding text is empty,
            // and an empty text must lead back to it.
            QCOMPARE(rule.decidingText.isEmpty(), outcome == UploadOutcome::Refused);
        }
    }

    void aHugeAnswerIsHeldInBoundedMemory()
    {
        ShopAnswer answer;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n";
        answer.append(head);
        const QByteArray piece(100'000, 'x');
        // 100 pieces of 100,000 bytes make up the promised 10,000,000. Readiness is checked before
        // each append, so with 9,900,000 bytes in, the answer must still be waiting.
        for (int i = 0; i < 100; ++i) {
            QVERIFY(!answer.readyToJudge());
            answer.append(piece);
        }
        QVERIFY(answer.readyToJudge());
        QCOMPARE(answer.receivedBytes(), head.size() + 10'000'000);
        // The byte count goes on past the limit while the text stops at KeptBytes; completeness
        // therefore cannot be worked out from the kept text.
        QCOMPARE(answer.text().size(), ShopAnswer::KeptBytes);
    }

    void gbkTextIsDecodedBeforeTesting()
    {
        // the second byte of a GBK character may look like ASCII; decoded, the
        // answer holds no "OK!" at all
        ShopAnswer answer;
        // As raw bytes, 81 4F 4B 21 ends in the three bytes of "OK!" and would pass for a success;
        // decoded, 4F belongs to the character before it and only "K!" remains.
        answer.append("\x81O"
                      "K!"); // 0x81 0x4F is one GBK character
        QCOMPARE(outcomeText(answerOutcome(answer.text())), u"false"_s);
    }
};

QTEST_GUILESS_MAIN(TestShopAnswer)
#include "test_upload_answer.moc"
