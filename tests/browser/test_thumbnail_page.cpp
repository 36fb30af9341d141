/*
 * Checks the HTML text that ThumbnailPage builds, as strings and without a view. The calls have an
 * order: begin() gives the head and restarts the count, offer() takes one file and returns its
 * cell or an empty text, and end() closes the table and writes the count into all_i. Some tests
 * run the whole sequence through pageOf(), others call the steps themselves to look at a single
 * cell. The program folder is set anew before each test, because a shortcut's cell carries a path
 * inside it.
 */
#include "browser/ThumbnailPage.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Names need no filtering beforehand, since offer() adds nothing for a file that is not a picture.
// The page object is local, so no count carries over from one call to the next.
QString pageOf(const QString &key, const QStringList &names)
{
    ThumbnailPage page;
    QString text = page.begin();
    for (const QString &name : names)
        text += page.offer(key, name);
    return text + page.end();
}

// count() gives a qsizetype; the cast lets QCOMPARE see the same type as the int literals and
// columns it is compared with.
int occurrences(const QString &text, const QString &part)
{
    return int(text.count(part));
}
} // namespace

class TestThumbnailPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. The folder is only ever compared as
    // text, in the /prog/file.jpg expected for shortcuts.
    void init() { Platform::setProgramFolderForTesting(u"/prog"_s); }

    // Numbers only for pictures, the shortcut's placeholder, two rows, all_i,
    // and a name that needs character references: byte for byte as kept.
    void mixedFolderGivesTheKeptPage()
    {
        QFile expected(
            QStringLiteral(KESTRO_SOURCE_DIR "/tests/browser/fixtures/mixed-folder.html"));
        // Opened without the Text flag, so the fixture's CR LF line ends reach the comparison
        // unchanged.
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // Six of the nine names get a cell: a.txt, c.doc and c.jpeg do not. Five cells fill the
        // first row and Tom's & Co.jpg opens the second.
        const QString page =
            pageOf(u"/pics"_s, {u"a.txt"_s, u"b.jpg"_s, u"c.doc"_s, u"d.gif"_s, u"A.JPG"_s,
                                u"f.gif.txt"_s, u"g.jpg.lnk"_s, u"c.jpeg"_s, u"Tom's & Co.jpg"_s});
        QCOMPARE(page, QString::fromUtf8(expected.readAll()));
    }

    // The one file offered is no picture, so this is the page with no cells at all. all_i then
    // holds an empty value, not 0.
    void emptyFolderGivesHeadCountAndEnd()
    {
        const QString page = pageOf(u"/empty"_s, {u"notes.txt"_s});
        QVERIFY(page.contains(u"body,td,th {font-size: 12px;}\u3000.xxx {"_s));
        QVERIFY(page.endsWith(u"</table><input name='all_i' type='hidden'  value=''>\r\n"
                              "</form></body></html>"_s));
        QCOMPARE(occurrences(page, u"\r\n"_s), 5);
        // A row is opened by its first picture, not by begin(), so a page without pictures has
        // none.
        QVERIFY(!page.contains(u"<tr>"_s));
    }

    // A row opens with pictures 1, 6 and so on, and closes after its fifth. Seven pictures thus
    // open two rows and close one; the short last row gets no closing tag, and its last cell
    // stands directly before the table's end. With ten, both rows are closed.
    void rowsOfFive_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("rowsOpened");
        QTest::addColumn<int>("rowsClosed");
        QTest::addColumn<bool>("lastCellBeforeTable");
        QTest::newRow("one") << 1 << 1 << 0 << true;
        QTest::newRow("five") << 5 << 1 << 1 << false;
        QTest::newRow("seven") << 7 << 2 << 1 << true;
        QTest::newRow("ten") << 10 << 2 << 2 << false;
    }
    void rowsOfFive()
    {
        QFETCH(int, pictures);
        QFETCH(int, rowsOpened);
        QFETCH(int, rowsClosed);
        QFETCH(bool, lastCellBeforeTable);
        QStringList names;
        for (int i = 0; i < pictures; ++i)
            names << QString::number(i) + u".jpg"_s;
        const QString page = pageOf(u"/p"_s, names);
        QCOMPARE(occurrences(page, u"<tr>\r\n"_s), rowsOpened);
        QCOMPARE(occurrences(page, u"</tr>\r\n"_s), rowsClosed);
        QCOMPARE(page.contains(u"</div></td>\r\n</table>"_s), lastCellBeforeTable);
        // all_i is the last field of the form and carries the number of pictures, not of rows.
        QVERIFY(page.contains(u"value='"_s + QString::number(pictures) + u"'>\r\n</form>"_s));
    }

    // The match disregards case and is not tied to the end of the name: .gif inside f.gif.txt
    // counts, and so does a .jpg or .gif in the folder's key, whatever the file is called. The
    // spelling .jpeg does not contain .jpg and is refused.
    void whatCountsAsAPicture_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("upper JPG") << u"/p"_s << u"A.JPG"_s << true;
        QTest::newRow("mixed Gif") << u"/p"_s << u"b.Gif"_s << true;
        QTest::newRow("jpeg") << u"/p"_s << u"c.jpeg"_s << false;
        QTest::newRow("png") << u"/p"_s << u"d.png"_s << false;
        QTest::newRow("bmp") << u"/p"_s << u"e.bmp"_s << false;
        QTest::newRow("inner .gif") << u"/p"_s << u"f.gif.txt"_s << true;
        QTest::newRow("folder named .jpg") << u"/x.JPG"_s << u"notes.txt"_s << true;
        QTest::newRow("folder named .gif") << u"/a.gif/"_s << u"README"_s << true;
    }
    void whatCountsAsAPicture()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, picture);
        ThumbnailPage page;
        page.begin();
        // A refused file must leave no trace: an empty text and an unchanged count, or the
        // numbering of later pictures would shift.
        QCOMPARE(!page.offer(key, name).isEmpty(), picture);
        QCOMPARE(page.count(), picture ? 1 : 0);
    }

    // Only a file whose own name ends in ".lnk" is a shortcut: a folder or an
    // inner part of the name that holds ".lnk" keeps the picture's own path.
    void shortcutsAreTheNamesEndingInLnk_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("shortcut") << u"/p"_s << u"g.jpg.lnk"_s << true;
        QTest::newRow("upper-case shortcut") << u"/p"_s << u"G.GIF.LNK"_s << true;
        QTest::newRow("folder holding .lnk") << u"/photos.lnk.d"_s << u"b.jpg"_s << false;
        QTest::newRow("folder ending in .lnk") << u"/old.lnk/"_s << u"b.jpg"_s << false;
        QTest::newRow(".lnk inside the name") << u"/p"_s << u"a.lnk.jpg"_s << false;
    }
    void shortcutsAreTheNamesEndingInLnk()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, shortcut);
        ThumbnailPage page;
        page.begin();
        const QString cell = page.offer(key, name);
        QCOMPARE(page.count(), 1);
        // A shortcut shows the placeholder from the program folder set in init(), even when its
        // name says GIF. For the others key and name are joined with one separator: /old.lnk/ and
        // b.jpg give /old.lnk/b.jpg.
        const QString path =
            shortcut ? u"/prog/file.jpg"_s : (key.endsWith(u'/') ? key : key + u'/') + name;
        // the thumbnail and url<n> carry the path; the caption is the name
        QCOMPARE(occurrences(cell, u"'"_s + path + u"'"_s), 2);
        // The caption keeps the full name, .lnk included, even where the path is the
        // placeholder's.
        QVERIFY(cell.contains(u"'>"_s + name + u"</div>"_s));
    }

    // The separator rule: a key that ends in one gets no second one.
    void pathsCarryOneSeparator_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << u"/pics"_s;
        QTest::newRow("ending in separator") << u"/pics/"_s;
    }
    void pathsCarryOneSeparator()
    {
        QFETCH(QString, key);
        ThumbnailPage page;
        page.begin();
        const QString cell = page.offer(key, u"b.jpg"_s);
        // The quotes are part of the text searched for, so /pics//b.jpg would not match. Both keys
        // must lead to the same path.
        QCOMPARE(occurrences(cell, u"'/pics/b.jpg'"_s), 2);
    }

    // Whatever a file is called, the cell stays one img, two inputs and a text.
    void hostileNamesStayText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup") << u"<img src=x onerror=alert(1)>.jpg"_s;
        QTest::newRow("quotes") << u"a'b\"c.jpg"_s;
        QTest::newRow("closing attribute") << u"x' onload='alert(1).jpg"_s;
        // This row has none of the four marks counted below; it tests that an ampersand is escaped
        // even where it already begins a reference, so &amp; becomes &amp;amp;.
        QTest::newRow("entity") << u"&amp;&lt;.jpg"_s;
    }
    void hostileNamesStayText()
    {
        QFETCH(QString, name);
        // Two pages are needed: the first cell of a page also opens a row, so a second cell from
        // the same page would have fewer marks than the first.
        ThumbnailPage plainPage;
        plainPage.begin();
        const QString plain = plainPage.offer(u"/p"_s, u"plain.jpg"_s);
        ThumbnailPage page;
        page.begin();
        const QString cell = page.offer(u"/p"_s, name);
        for (const QString &mark : {u"<"_s, u">"_s, u"'"_s, u"\""_s})
            QCOMPARE(occurrences(cell, mark), occurrences(plain, mark));
        QVERIFY(cell.contains(u"'>"_s + ThumbnailPage::htmlText(name) + u"</div>"_s));
        // The check above takes its expected text from htmlText() itself, so the escapes are
        // pinned here by a literal.
        QCOMPARE(ThumbnailPage::htmlText(u"&<>'\""_s), u"&amp;&lt;&gt;&#39;&quot;"_s);
    }

    // Without the restart, 3.jpg would be the third cell of an open row: no row tag in front of
    // it, and 3 instead of 1 in all_i.
    void beginStartsAFreshCount()
    {
        ThumbnailPage page;
        page.begin();
        page.offer(u"/p"_s, u"1.jpg"_s);
        page.offer(u"/p"_s, u"2.jpg"_s);
        page.begin();
        QVERIFY(page.offer(u"/p"_s, u"3.jpg"_s).startsWith(u"<tr>\r\n"_s));
        QVERIFY(page.end().contains(u"value='1'"_s));
    }
};

QTEST_GUILESS_MAIN(TestThumbnailPage)
#include "test_thumbnail_page.moc"
