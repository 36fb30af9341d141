// The published version against the program's own, at versions other than the
// one this build carries: P × 10 against the digits of major and minor.

#include "selfupdate/Version.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// what comparePublishedVersion gives, as one column: "newer", "same", "older" or
// "no number"
QString said(std::optional<std::strong_ordering> order)
{
    if (!order)
        return u"no number"_s;
    return *order == std::strong_ordering::greater ? u"newer"_s
           : *order == std::strong_ordering::equal ? u"same"_s
                                                   : u"older"_s;
}

} // namespace

class TestVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparison_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("order");
        QTest::newRow("1.1 is the installed 1.1") << u"1.1"_s << 1 << 1 << u"same"_s;
        QTest::newRow("1.2 after 1.1") << u"1.2"_s << 1 << 1 << u"newer"_s;
        QTest::newRow("1.0 before 1.1") << u"1.0"_s << 1 << 1 << u"older"_s;
        QTest::newRow("a trailing zero adds nothing") << u"1.10"_s << 1 << 1 << u"same"_s;
        QTest::newRow("further decimals count by value") << u"1.12"_s << 1 << 1 << u"newer"_s;
        QTest::newRow("whole number against two digits") << u"2"_s << 1 << 9 << u"newer"_s;
        QTest::newRow("leading zeros") << u"09.9"_s << 9 << 9 << u"same"_s;
        QTest::newRow("two-digit minor gives three digits") << u"1.1"_s << 1 << 12 << u"older"_s;
        QTest::newRow("blanks around") << u" 1.2\t"_s << 1 << 1 << u"newer"_s;
        QTest::newRow("negative") << u"-1.1"_s << 1 << 0 << u"older"_s;
        QTest::newRow("negative zero is zero") << u"-0"_s << 0 << 0 << u"same"_s;
        QTest::newRow("zero against 0.0") << u"0.0"_s << 0 << 0 << u"same"_s;
        QTest::newRow("no whole digits") << u".5"_s << 0 << 0 << u"newer"_s;
        QTest::newRow("point alone") << u"."_s << 0 << 0 << u"no number"_s;
        QTest::newRow("two points") << u"1.1.1"_s << 1 << 0 << u"no number"_s;
        QTest::newRow("comma") << u"1,1"_s << 1 << 0 << u"no number"_s;
        QTest::newRow("empty") << QString() << 1 << 0 << u"no number"_s;
    }
    void comparison()
    {
        QFETCH(QString, published);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, order);
        QCOMPARE(said(comparePublishedVersion(published, major, minor)), order);
        // the update is offered for a newer version only, and a signed installer
        // is taken for the same version too
        QCOMPARE(isNewerVersion(published, major, minor), order == u"newer"_s);
        QCOMPARE(isNotOlderVersion(published, major, minor),
                 order == u"newer"_s || order == u"same"_s);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"
