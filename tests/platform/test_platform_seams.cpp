/*
 * Exercises the twips conversion, the guard that turns an exception into a shown failure and the
 * end of the program, and the tolerant step that only skips what failed. Ending is replaced by a
 * handler that counts in m_ends, so a test can see that the program would have ended and still go
 * on. ScriptedMessages lets the tests read the text and title of each box shown.
 */
#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Twips.h"

#include "ScriptedMessages.h"
#include "TestMain.h"

#include <QWidget>

using namespace Qt::StringLiterals;

class TestPlatformSeams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test runs init before each data row too, so the count covers one row; otherwise the
        // guard's second row would see 2 ends.
        m_ends = 0;
        Platform::setEndProgramHandler([this] { ++m_ends; });
    }
    // Takes out the lambda, which holds this, so that it is not left installed after the test.
    void cleanup() { Platform::setEndProgramHandler({}); }

    // The tests run at 96 DPI: 15 twips a pixel, rounded to the nearest.
    void twipsRoundToTheNearestPixel_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("nothing") << 0 << 0;
        QTest::newRow("just under half a pixel") << 7 << 0;
        QTest::newRow("just over half a pixel") << 8 << 1;
        QTest::newRow("one pixel") << 15 << 1;
        QTest::newRow("1.47 pixels") << 22 << 1;
        QTest::newRow("1.53 pixels") << 23 << 2;
        QTest::newRow("step 2's width") << 12735 << 849;
        // Rounds by distance, not towards zero: -23 / 15 is -1.53, so -2, while adding 7 and
        // cutting off would give -1.
        QTest::newRow("negative") << -23 << -2;
    }
    void twipsRoundToTheNearestPixel()
    {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(Platform::twipsToPixels(twips), pixels);
    }

    void aControlIsPlacedWhereItsTwipsSay()
    {
        QWidget parent;
        auto *control = new QWidget(&parent);
        // Left, top, width and height, each divided by 15: 3840 gives 256 and 495 gives 33.
        Platform::placeInTwips(control, 3840, 7800, 855, 495);
        QCOMPARE(control->geometry(), QRect(256, 520, 57, 33));
    }

    void theGuardShowsTheFailureAndEndsTheProgram_data()
    {
        QTest::addColumn<bool>("ourOwn");
        QTest::newRow("a failure of the program") << true;
        QTest::newRow("any other exception") << false;
    }
    void theGuardShowsTheFailureAndEndsTheProgram()
    {
        QFETCH(bool, ourOwn);
        ScriptedMessages messages;
        bool after = false;
        const bool ran = Platform::runGuarded([&] {
            if (ourOwn)
                throw Platform::Failure(u"磁盘已满"_s);
            // A foreign exception has only its what() text to show.
            throw std::runtime_error("disk full");
            after = true;
        });
        QVERIFY(!ran);
        QVERIFY(!after);
        QCOMPARE(m_ends, 1);
        QCOMPARE(messages.texts(), QStringList{ourOwn ? u"磁盘已满"_s : u"disk full"_s});
        QCOMPARE(messages.shown().first().title, Platform::programTitle());
    }

    void aHandlerThatEndsWellShowsNothing()
    {
        ScriptedMessages messages;
        int steps = 0;
        QVERIFY(Platform::runGuarded([&] { ++steps; }));
        QCOMPARE(steps, 1);
        QCOMPARE(m_ends, 0);
        QVERIFY(messages.shown().isEmpty());
    }

    void coreCodeShowsTheFailureItsOwnWay()
    {
        QStringList shown;
        // The second argument takes the description in place of the message box; the program is
        // still ended once.
        const bool ran =
            Platform::runGuarded([] { throw Platform::Failure(u"unable to open database file"_s); },
                                 [&shown](const QString &description) { shown << description; });
        QVERIFY(!ran);
        QCOMPARE(shown, QStringList{u"unable to open database file"_s});
        QCOMPARE(m_ends, 1);
    }

    void aTolerantStepIsSkippedAndTheNextRuns()
    {
        QStringList ran;
        // Unlike runGuarded, a failure here only makes the call return false: m_ends stays 0.
        QVERIFY(!Platform::tolerant([&] {
            throw Platform::Failure(u"gone"_s);
            ran << u"first"_s;
        }));
        QVERIFY(Platform::tolerant([&] { ran << u"second"_s; }));
        QCOMPARE(ran, QStringList{u"second"_s});
        QCOMPARE(m_ends, 0);
    }

private:
    int m_ends = 0;
};

KESTRO_TEST_MAIN(TestPlatformSeams)
#include "test_platform_seams.moc"
