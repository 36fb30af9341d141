/*
 * Checks the settings store: opening it, reading and saving its one row, and building shop
 * addresses from that row. Most tests make a program folder, change its data, call OpenStore() and
 * then read through the store's functions. That order matters, because the connection is shared
 * and stays on the folder that was current when OpenStore() ran. Failures travel as StoreError,
 * which failureOf() turns into text. The file delivered with the program is looked at separately,
 * over a connection of its own.
 */
#include "store/SiteCode.h"
#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include "ProgramFolderFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The host must consist of characters a code can carry, or the dereference has nothing to take.
QString codeOf(const char *host)
{
    return *encodeSiteCode(QString::fromLatin1(host));
}

// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the test.
template<typename F>
QString failureOf(F &&f)
{
    try {
        f();
    } catch (const StoreError &e) {
        return e.description();
    }
    return {};
}
} // namespace

class TestStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliveredStoreHoldsTablesIndexAndSettingsRow()
    {
        // The connection has its own name, so it does not take the place of the default one.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"delivered"_s);
        db.setDatabaseName(QStringLiteral(KESTRO_DIST_DIR "/ZEP_Data.mdb"));
        // Read-only keeps the delivered file unchanged, and a missing one makes open() fail where
        // SQLite would otherwise create it.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"select type, name, tbl_name from sqlite_master order by name"_s));
        QStringList objects;
        while (q.next())
            objects << q.value(0).toString() + u' ' + q.value(1).toString();
        QVERIFY(objects.contains(u"table web"_s));
        QVERIFY(objects.contains(u"table upload_files"_s));
        QVERIFY(q.exec(u"select name from pragma_index_info('upload_files_file')"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"file"_s);
        QVERIFY(q.exec(u"select id, domain from web"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"web"_s);
        // The delivered code must count as not yet set, which means fewer than eight characters.
        QVERIFY(!isSiteCodeSet(q.value(1).toString()));
        QVERIFY(!q.next());
        // The query and the handle must let go of the connection first, as Qt warns that it is
        // still in use if it is removed while they hold it.
        q = QSqlQuery();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"delivered"_s);
    }

    void missingStoreFailsAndCreatesNoFile()
    {
        ProgramFolderFixture folder(false);
        const QString description = failureOf([] { OpenStore(); });
        QVERIFY2(description.contains(u"unable to open database file"_s), qPrintable(description));
        // SQLite by default creates a missing file when it opens one, so its absence shows that
        // the open does not.
        QVERIFY(!QFile::exists(folder.storePath()));
        // Reading after the failed open must throw as well, not give an empty path.
        QVERIFY(!failureOf([] { GetSitePath(); }).isEmpty());
    }

    void storeThatIsNoDatabaseFailsToOpen()
    {
        ProgramFolderFixture folder(false);
        QFile file(folder.storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        // SQLite looks at the header when it first reads, so an error at this point shows that
        // OpenStore() reads from the file and does not just open it.
        const QString description = failureOf([] { OpenStore(); });
        QVERIFY2(description.contains(u"file is not a database"_s), qPrintable(description));
        QCOMPARE(file.size(), 4096);
    }

    void readsTheSettingsRow()
    {
        ProgramFolderFixture folder;
        folder.setSettings(codeOf("shop.example.cn"), u"x"_s, u"/shop/"_s);
        OpenStore();
        QCOMPARE(GetSiteHost(), u"shop.example.cn"_s);
        QCOMPARE(GetSitePath(), u"/shop/"_s);
        QCOMPARE(SiteUrl(u"Goods_All_A.asp"_s), u"http://shop.example.cn/shop/Goods_All_A.asp"_s);
    }

    void composesAddresses_data()
    {
        QTest::addColumn<QVariant>("domain");
        QTest::addColumn<QVariant>("path");
        QTest::addColumn<QString>("url");
        const QString code = codeOf("127.0.0.1");
        QTest::newRow("root path")
            << QVariant(code) << QVariant(u"/"_s) << u"http://127.0.0.1/Goods_All_B.asp"_s;
        QTest::newRow("empty path")
            << QVariant(code) << QVariant(u""_s) << u"http://127.0.0.1Goods_All_B.asp"_s;
        QTest::newRow("null path")
            << QVariant(code) << QVariant() << u"http://127.0.0.1Goods_All_B.asp"_s;
        QTest::newRow("host typed as code")
            << QVariant(u"shop.cn"_s) << QVariant(u"/s/"_s) << u"http:///s/Goods_All_B.asp"_s;
        QTest::newRow("null code")
            << QVariant() << QVariant(u"/s/"_s) << u"http:///s/Goods_All_B.asp"_s;
    }
    void composesAddresses()
    {
        QFETCH(QVariant, domain);
        QFETCH(QVariant, path);
        QFETCH(QString, url);
        ProgramFolderFixture folder;
        // Bound as variants, so that a row can put a real NULL into the column.
        folder.exec(u"update web set domain=?, path=?"_s, {domain, path});
        OpenStore();
        QCOMPARE(SiteUrl(u"Goods_All_B.asp"_s), url);
    }

    void columnNamesMatchWithoutCase()
    {
        ProgramFolderFixture folder;
        folder.exec(u"drop table web"_s);
        // SQL names ignore case, but a lookup by column name in a result might not, hence the
        // capitals throughout.
        folder.exec(u"create table WEB (ID text, DOMAIN text, DO_URL text, PATH text)"_s);
        folder.exec(u"insert into WEB values ('web', ?, '', '/Up/')"_s, {codeOf("a.cn")});
        OpenStore();
        QCOMPARE(GetSitePath(), u"/Up/"_s);
        QCOMPARE(GetSiteHost(), u"a.cn"_s);
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no settings row") << u"delete from web"_s;
        QTest::newRow("no table") << u"drop table web"_s;
        QTest::newRow("no path column") << u"alter table web drop column path"_s;
    }
    void failuresReachTheCaller()
    {
        QFETCH(QString, damage);
        ProgramFolderFixture folder;
        folder.exec(damage);
        // Opening still succeeds with each kind of damage. The error comes with the first read.
        OpenStore();
        QVERIFY(!failureOf([] { GetSitePath(); }).isEmpty());
        QVERIFY(!failureOf([] { SiteUrl(u"Goods_All_A.asp"_s); }).isEmpty());
    }

    void twoSettingsRows()
    {
        ProgramFolderFixture folder;
        folder.exec(u"insert into web values ('web', ?, '', '/second/')"_s, {codeOf("b.cn")});
        OpenStore();
        // The row of the fixture was there first and is the one read.
        QCOMPARE(GetSitePath(), u"/"_s);
        // Saving goes by the id, which both rows share, so both are changed.
        saveSiteSettings({codeOf("c.cn"), u"p"_s, u"/both/"_s});
        QSqlQuery q = runStatement(u"select count(*) from web where path='/both/' and domain=?"_s,
                                   {codeOf("c.cn")});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }

    void savedChangeIsSeenByTheNextRead()
    {
        ProgramFolderFixture folder;
        OpenStore();
        QCOMPARE(GetSitePath(), u"/"_s);
        saveSiteSettings({codeOf("new.cn"), {}, u"/new/"_s});
        // No value is remembered between calls: the read after a save already gives the new path.
        QCOMPARE(GetSitePath(), u"/new/"_s);
        QCOMPARE(GetSiteHost(), u"new.cn"_s);
        // a change made by another connection is seen as well
        folder.setSettings(codeOf("other.cn"), {}, u"/other/"_s);
        QCOMPARE(SiteUrl(u"p"_s), u"http://other.cn/other/p"_s);
    }

    void valuesAreBoundNotPasted()
    {
        ProgramFolderFixture folder;
        OpenStore();
        // Pasted into a statement, the quote would end the text early and the rest would run as
        // SQL. Coming back unchanged shows that it was passed as a value.
        const QString path = u"/it's/'; drop table web; --"_s;
        // The code is not checked at this level, so text that is not numeric is stored as given.
        saveSiteSettings({u"1234'5678"_s, u"o'neil"_s, path});
        QCOMPARE(GetSitePath(), path);
        QSqlQuery q = runStatement(u"select domain, do_url from web"_s);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"1234'5678"_s);
        QCOMPARE(q.value(1).toString(), u"o'neil"_s);
    }

    void openStoreReplacesTheConnection()
    {
        ProgramFolderFixture first;
        first.setSettings({}, {}, u"/first/"_s);
        OpenStore();
        ProgramFolderFixture second;
        second.setSettings({}, {}, u"/second/"_s);
        // The second folder is current by now, yet the connection still reads the first. It takes
        // another OpenStore() to move it.
        QCOMPARE(GetSitePath(), u"/first/"_s);
        OpenStore();
        QCOMPARE(GetSitePath(), u"/second/"_s);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
