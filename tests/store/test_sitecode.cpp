/*
 * Checks the code that hides a host name in digits, from both sides: the program's decoder with
 * its tests for a usable code, and the encoder with the command-line tool built around it. A code
 * is read two digits at a time. Groups 27 to 55 each stand for one character, and other groups
 * give their value less 17 as a decimal number. The tool runs as a separate process through run(),
 * and its exit status and output are compared with what the program's own functions say of the
 * same name.
 */
#include "store/SiteCode.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSiteCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("host");
        QTest::newRow("null") << QString() << u""_s;
        QTest::newRow("empty") << u""_s << u""_s;
        // One character that is no digit makes the whole code decode to nothing, even with digits
        // beside it.
        QTest::newRow("host name typed as the code") << u"shop88.example.cn"_s << u""_s;
        QTest::newRow("digits with a sign") << u"-3427"_s << u""_s;
        QTest::newRow("digits with blanks") << u" 3427"_s << u""_s;
        QTest::newRow("one character") << u"3"_s << u""_s;
        QTest::newRow("two characters") << u"34"_s << u"a"_s;
        QTest::newRow("first and last of the table") << u"2755"_s << u"k_"_s;
        // Groups are 34, 27 and a lone 3, which is dropped, so the result equals that of the next
        // row.
        QTest::newRow("odd length") << u"34273"_s << u"ak"_s;
        QTest::newRow("same without its last digit") << u"3427"_s << u"ak"_s;
        // 17 less 17 is 0 and 26 less 17 is 9.
        QTest::newRow("digit groups") << u"1726"_s << u"09"_s;
        // 56 is the first value past the table, so it gives 56 - 17 = 39, two characters from one
        // group.
        QTest::newRow("above the table") << u"56"_s << u"39"_s;
        QTest::newRow("far above the table") << u"99"_s << u"82"_s;
        // The sign is part of the output: 5 - 17 = -12.
        QTest::newRow("below zero") << u"05"_s << u"-12"_s;
        // The groups are decoded one by one and joined: 26 gives "9" and 00 gives "-17".
        QTest::newRow("just below the table") << u"2600"_s << u"9-17"_s;
    }
    void decode()
    {
        QFETCH(QString, code);
        QFETCH(QString, host);
        QCOMPARE(DecodeSiteCode(code), host);
    }

    // 2 digits a character: "a" 34, "k" 27, "." 53, "-" 54
    void hostCodesNameAHostAResolverCouldLookUp_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("host");
        const auto repeat = [](const char *code, int times) {
            return QString::fromLatin1(code).repeated(times);
        };
        // 63 is the longest label DNS allows. Three of them with dots take 192 characters, so 61
        // more letters reach the limit of 253 and 62 go past it.
        const QString label63 = repeat("34", 63);
        QTest::newRow("127.0.0.1") << u"181924531753175318"_s << true;
        QTest::newRow("one letter") << u"34"_s << true;
        QTest::newRow("hyphen inside") << u"345434"_s << true;
        // Decodes to "a39ak". Being a host is judged by the decoded name, not by whether the
        // encoder would write the code this way.
        QTest::newRow("groups outside the table") << u"34563427"_s << true;
        QTest::newRow("label of 63") << label63 << true;
        QTest::newRow("253 in all")
            << QString(label63 + u"53"_s).repeated(3) + repeat("34", 61) << true;
        QTest::newRow("not numeric") << u"shop.cn"_s << false;
        QTest::newRow("one digit") << u"3"_s << false;
        QTest::newRow("dots only") << u"5353"_s << false;
        QTest::newRow("starts with a dot") << u"5334"_s << false;
        QTest::newRow("empty label") << u"34535334"_s << false;
        QTest::newRow("ends with a dot") << u"342753"_s << false;
        QTest::newRow("negative groups: -17-17-17-17") << u"00000000"_s << false;
        QTest::newRow("starts with a hyphen") << u"543427"_s << false;
        QTest::newRow("label ends with a hyphen") << u"3454533427"_s << false;
        QTest::newRow("label starts with a hyphen") << u"34535434"_s << false;
        QTest::newRow("label of 64") << repeat("34", 64) << false;
        QTest::newRow("254 in all")
            << QString(label63 + u"53"_s).repeated(3) + repeat("34", 62) << false;
    }
    void hostCodesNameAHostAResolverCouldLookUp()
    {
        QFETCH(QString, code);
        QFETCH(bool, host);
        QCOMPARE(isHostSiteCode(code), host);
        // the maker's tool makes no code the program would refuse
        const QString name = DecodeSiteCode(code);
        // The tool is asked just about codes it could have written. 34563427 is left out: its name
        // "a39ak" encodes to 3420263427, with 3 as 20 and 9 as 26.
        if (!name.isEmpty() && encodeSiteCode(name) == code) {
            const Result tool = run({name});
            // encodeSiteCode() takes names such as "..", as it looks at single characters. The
            // tool also looks at the form of the name and answers 2.
            QCOMPARE(tool.status, host ? 0 : 2);
            QCOMPARE(tool.out.isEmpty(), !host);
        }
    }

    // Length alone decides here: letters count as set, and whether the code decodes is for the
    // other functions to say.
    void codeSetFromEightCharacters_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("set");
        QTest::newRow("null") << QString() << false;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("7") << u"1234567"_s << false;
        QTest::newRow("8") << u"12345678"_s << true;
        QTest::newRow("8, not numeric") << u"abcdefgh"_s << true;
    }
    void codeSetFromEightCharacters()
    {
        QFETCH(QString, code);
        QFETCH(bool, set);
        QCOMPARE(isSiteCodeSet(code), set);
    }

    void encoderRoundTrips_data()
    {
        QTest::addColumn<QString>("host");
        // The last name holds the full set of characters a code can carry. The tool runs on these
        // rows too, so each must also be a name it accepts.
        for (const char *host : {"127.0.0.1", "shop-01.example.cn", "a_b.test",
                                 "abcdefghijklmnopqrstuvwxyz-0123456789._9"})
            QTest::newRow(host) << QString::fromLatin1(host);
    }
    void encoderRoundTrips()
    {
        QFETCH(QString, host);
        const auto code = encodeSiteCode(host);
        QVERIFY(code);
        // The encoder writes digits as two-digit groups too, so the length is exactly double.
        QCOMPARE(code->size(), 2 * host.size());
        QCOMPARE(DecodeSiteCode(*code), host);
    }

    void encoderRefusesWhatNoCodeCarries_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("punctuation") << u"shop!.cn"_s;
        QTest::newRow("Chinese") << u"商店.cn"_s;
        // letters whose Unicode lower case is a letter a code does carry
        QTest::newRow("Kelvin sign") << u"\u212aestro.cn"_s;
        QTest::newRow("capital I with dot") << u"\u0130nfo.cn"_s;
        // Its small letter is the fullwidth one, which is not the ASCII s either.
        QTest::newRow("fullwidth capital") << u"\uff33hop.cn"_s;
        QTest::newRow("space") << u"shop .cn"_s;
    }
    // The answer must be an empty optional, not a code with the odd character left out.
    void encoderRefusesWhatNoCodeCarries()
    {
        QFETCH(QString, host);
        QVERIFY(!encodeSiteCode(host));
    }

    void encoderTakesCapitalsAsSmallLetters()
    {
        QCOMPARE(encodeSiteCode(u"Shop-AZ.CN"_s), encodeSiteCode(u"shop-az.cn"_s));
    }

    // Shares the rows, so the tool and the functions behind it are held to the same names.
    void toolRoundTrips_data() { encoderRoundTrips_data(); }
    void toolRoundTrips()
    {
        QFETCH(QString, host);
        const auto [status, out, err] = run({host});
        QCOMPARE(status, 0);
        QVERIFY(out.endsWith(u'\n'));
        // One line and nothing else, so the output can be taken as the code once the line end is
        // trimmed.
        QCOMPARE(out.count(u'\n'), 1);
        const auto [decodeStatus, decoded, decodeErr] = run({u"--decode"_s, out.trimmed()});
        QCOMPARE(decodeStatus, 0);
        QCOMPARE(decoded, host + u'\n');
    }

    void toolRefusesAHostNoCodeCarries_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("punctuation") << u"shop#1.cn"_s;
        QTest::newRow("Kelvin sign") << u"\u212aestro.cn"_s;
    }
    void toolRefusesAHostNoCodeCarries()
    {
        QFETCH(QString, host);
        const auto [status, out, err] = run({host});
        QCOMPARE(status, 2);
        QVERIFY(out.isEmpty());
        // The message has to tell the user which characters are allowed.
        QVERIFY2(err.contains(u"a-z, 0-9"_s), qPrintable(err));
    }

private:
    // Can be used by the slots above although it is declared here, because member bodies are
    // compiled with the whole class known.
    struct Result
    {
        int status;
        QString out;
        QString err;
    };
    static Result run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(KESTRO_TOOLS_DIR "/sitecode"), args);
        // Covers both a tool that did not start and one still running after 10 seconds. The status
        // -1 matches neither 0 nor 2, so the caller's comparison fails.
        if (!p.waitForFinished(10000))
            return {-1, {}, {}};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
};

QTEST_GUILESS_MAIN(TestSiteCode)
#include "test_sitecode.moc"
