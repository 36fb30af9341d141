/*
 * Pins down how a folder is listed and how tree keys are built from the names, using real
 * directories on disk for the listings. initTestCase fills one temporary folder that later slots
 * only read; the name-order test builds its own. ListSubFolders and ListFiles are checked beside
 * ListFolder, which gives both lists in one call, so the separate and the joint read must agree.
 * childKey, folderOfKey and childrenToAdd are checked on plain strings, with no directory behind
 * them.
 */
#include "browser/ChildGrowth.h"
#include "browser/Listings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Leaves an empty file behind. A failing QVERIFY returns from this helper alone: the test is
// marked failed, but the caller's loop runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// For comparisons where order is not the point. The sort goes by code unit, so expected lists must
// put capitals first: README before b.jpg.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}
} // namespace

class TestListings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir root(m_dir.path());
        // Photos/inner stays empty and serves later as the empty folder; since it is Photos' sole
        // entry, Photos holds no files.
        for (const char *folder : {"Photos", "2008.05", ".hidden", "Photos/inner"})
            QVERIFY(root.mkpath(QString::fromLatin1(folder)));
        for (const char *file : {"README", "b.jpg", "c.doc", ".secret", "Makefile"})
            touch(root.filePath(QString::fromLatin1(file)));
        // The target is never created, so the link dangles; it belongs in neither the folders nor
        // the files expected below.
        QFile::link(root.filePath(u"nowhere"_s), root.filePath(u"broken"_s));
    }

    void subFoldersAreEntriesWithoutADot_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain key") << QString();
        QTest::newRow("key ending in separator") << u"/"_s;
    }
    void subFoldersAreEntriesWithoutADot()
    {
        QFETCH(QString, suffix);
        // 2008.05, the dot-files and the broken link stay out; README is listed
        // like a folder
        const QStringList expected{u"Makefile"_s, u"Photos"_s, u"README"_s};
        QCOMPARE(sorted(ListSubFolders(m_dir.path() + suffix)), expected);
        // and so does the one read of a click
        QCOMPARE(sorted(ListFolder(m_dir.path() + suffix).subFolders), expected);
    }

    void filesArePlainAndVisible()
    {
        // Starts out false, so the check after the call passes only if ListFiles sets it.
        bool listed = false;
        const QStringList expected{u"Makefile"_s, u"README"_s, u"b.jpg"_s, u"c.doc"_s};
        // The pattern *.* also takes names without a dot, such as Makefile, while the folder
        // 2008.05 stays out although it has one.
        QCOMPARE(sorted(ListFiles(m_dir.path(), u"*.*"_s, &listed)), expected);
        QVERIFY(listed);
        QCOMPARE(sorted(ListFolder(m_dir.path()).files), expected);
        // The pattern disregards case, and the flag may be left out.
        QCOMPARE(ListFiles(m_dir.path(), u"*.JPG"_s), QStringList{u"b.jpg"_s});
    }

    // Made in an order of their own, which is neither the directory's nor the
    // name order: the listing sorts whatever the file system yields.
    void listingsAreInNameOrderWithoutRegardToCase()
    {
        // Ab.jpg and ab.jpg must be two files, so this needs a file system that tells case apart.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList made = {u"p9.jpg"_s,     u"中.jpg"_s,   u"ab.jpg"_s,
                                  u"Z.jpg"_s,      u"照片.jpg"_s, u"p10.jpg"_s,
                                  u"\uFF5A.jpg"_s, u"a_b.jpg"_s,  u"P2.jpg"_s,
                                  u"图片.jpg"_s,   u"Ab.jpg"_s,   u"\U0001F600.jpg"_s};
        QDir folders(dir.filePath(u"sub"_s));
        for (const QString &name : made) {
            touch(dir.filePath(name));
            // Dropping .jpg matters: a folder with a dot in its name would not be listed. The
            // first mkpath also creates sub itself.
            QVERIFY(folders.mkpath(QFileInfo(name).completeBaseName()));
        }
        // upper-cased, '_' comes after the letters; digits compare one by one;
        // a name differing in case alone goes by its exact spelling; code units,
        // not code points, so a surrogate pair comes before U+FF5A
        const QStringList order = {u"Ab.jpg"_s,   u"ab.jpg"_s,         u"a_b.jpg"_s,
                                   u"p10.jpg"_s,  u"P2.jpg"_s,         u"p9.jpg"_s,
                                   u"Z.jpg"_s,    u"中.jpg"_s,         u"图片.jpg"_s,
                                   u"照片.jpg"_s, u"\U0001F600.jpg"_s, u"\uFF5A.jpg"_s};
        // No sorted() here, as the order is what is tested. P10 precedes P2 because '1' is below
        // '2'; the emoji's first unit, 0xD83D, is below 0xFF5A.
        QCOMPARE(ListFiles(dir.path(), u"*.*"_s), order);
        QCOMPARE(ListFolder(dir.path()).files, order);
        QStringList folderOrder;
        for (const QString &name : order)
            folderOrder << QFileInfo(name).completeBaseName();
        QCOMPARE(ListSubFolders(dir.filePath(u"sub"_s)), folderOrder);
        QCOMPARE(ListFolder(dir.filePath(u"sub"_s)).subFolders, folderOrder);
    }

    void unreadableFoldersListNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("missing") << m_dir.filePath(u"gone"_s);
        QTest::newRow("a file") << m_dir.filePath(u"README"_s);
        QTest::newRow("empty folder") << m_dir.filePath(u"Photos/inner"_s);
    }
    void unreadableFoldersListNothing()
    {
        QFETCH(QString, key);
        // Starts out true, so ListFiles has to clear it. It does so for the existing but empty
        // folder too, hence the flag cannot tell empty from missing.
        bool listed = true;
        QVERIFY(ListFiles(key, u"*.*"_s, &listed).isEmpty());
        QVERIFY(!listed);
        QVERIFY(ListSubFolders(key).isEmpty());
        const FolderListing listing = ListFolder(key);
        QVERIFY(listing.subFolders.isEmpty() && listing.files.isEmpty());
    }

    void childKeysAlwaysInsertTheSeparator_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"/home/u"_s << u"/home/u/Photos"_s << u"/home/u/"_s;
        // The two functions differ for a parent ending in a separator: childKey still adds one,
        // giving //Photos, while folderOfKey leaves / as it is.
        QTest::newRow("ends in separator") << u"/"_s << u"//Photos"_s << u"/"_s;
    }
    void childKeysAlwaysInsertTheSeparator()
    {
        QFETCH(QString, parent);
        QFETCH(QString, child);
        QFETCH(QString, folder);
        QCOMPARE(childKey(parent, u"Photos"_s), child);
        QCOMPARE(folderOfKey(parent), folder);
    }

    void growthAddsOnlyWhatIsNotInTheTree()
    {
        const QStringList inTree = {u"/k/a"_s, u"/k/c"_s};
        // The second b must be dropped by childrenToAdd itself: the callback looks in inTree,
        // which does not change, and so answers false for b both times.
        const auto added = childrenToAdd(u"/k"_s, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"b"_s},
                                         [&](const QString &key) { return inTree.contains(key); });
        QStringList keys;
        for (const NewChild &child : added)
            keys << child.key + u'=' + child.name;
        QCOMPARE(keys, QStringList({u"/k/b=b"_s, u"/k/d=d"_s}));
    }
};

QTEST_GUILESS_MAIN(TestListings)
#include "test_listings.moc"
