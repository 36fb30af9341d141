// The queue's rows in the store and the store's connection under them: what a
// row holds, what a failure to queue reports, the store's own words, and how
// long the store waits for a lock another connection holds.

#include "ProgramFolderFixture.h"
#include "store/Store.h"
#include "upload/UploadQueue.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <future>
#include <thread>

using namespace Qt::StringLiterals;

class TestUploadQueue : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_folder;

    // how the store holds the category of each row: its SQL type
    QStringList categoryTypes()
    {
        QStringList types;
        QSqlQuery query = runStatement(u"select typeof([path]) from [upload_files]"_s);
        while (query.next())
            types << query.value(0).toString();
        return types;
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<ProgramFolderFixture>();
        OpenStore();
    }
    void cleanup() { m_folder.reset(); }

    // A picture queued without a category keeps an empty text, which the
    // request sends as an empty web_sort line; the row never holds NULL.
    void missingCategoryIsStoredAsEmptyText_data()
    {
        QTest::addColumn<bool>("inOneTransaction");
        QTest::newRow("one row") << false;
        QTest::newRow("the rows of a click") << true;
    }
    void missingCategoryIsStoredAsEmptyText()
    {
        QFETCH(bool, inOneTransaction);
        if (inOneTransaction)
            QCOMPARE(addQueueFiles({{u"/p/a.jpg"_s, QString()}, {u"/p/b.jpg"_s, QString()}}), 2);
        else
            AddQueueFile(u"/p/a.jpg"_s, QString());
        const QStringList types = categoryTypes();
        QVERIFY(!types.isEmpty());
        for (const QString &type : types)
            QCOMPARE(type, u"text"_s);
        QCOMPARE(loadQueue().first().category, QString(u""_s));
    }

    // One row of a click that the store refuses: the others are queued, and
    // the caller learns of the refusal in the store's words.
    void partialFailureToQueueIsReported()
    {
        m_folder->exec(u"create trigger refuse before insert on upload_files "
                       "when new.file like '%refused%' "
                       "begin select raise(abort, 'row refused by the store'); end"_s);
        QString failure;
        const int added = addQueueFiles({{u"/p/a.jpg"_s, QString()},
                                         {u"/p/refused.jpg"_s, QString()},
                                         {u"/p/c.jpg"_s, QString()}},
                                        &failure);
        QCOMPARE(added, 2);
        QVERIFY2(failure.contains(u"row refused by the store"_s), qPrintable(failure));
        QStringList files;
        for (const QueuedPicture &row : loadQueue())
            files << row.file;
        QCOMPARE(files, (QStringList{u"/p/a.jpg"_s, u"/p/c.jpg"_s}));

        // a click the store takes whole reports nothing
        failure.clear();
        QCOMPARE(addQueueFiles({{u"/p/d.jpg"_s, QString()}}, &failure), 1);
        QCOMPARE(failure, QString());
    }

    // The settings row's absence is told in the store's own words, which the
    // box shows as they stand.
    void missingSettingsRowIsToldInTheStoresWords()
    {
        m_folder->exec(u"delete from web"_s);
        try {
            GetSitePath();
            QFAIL("a missing settings row was read");
        } catch (const StoreError &e) {
            QCOMPARE(e.description(), u"The settings row 'web' is missing from table web."_s);
        }
    }

    // The site path is read anew before every picture, from a select kept
    // prepared: a change of the row, or of the table itself, shows at the
    // next read.
    void sitePathReadAfterAChangeIsTheNewOne()
    {
        m_folder->exec(u"update web set path='/old/'"_s);
        QCOMPARE(GetSitePath(), u"/old/"_s);
        m_folder->exec(u"update web set path='/new/'"_s);
        QCOMPARE(GetSitePath(), u"/new/"_s);
        m_folder->exec(u"alter table web drop column path"_s);
        try {
            GetSitePath();
            QFAIL("a dropped column was read");
        } catch (const StoreError &e) {
            QVERIFY2(e.description().contains(u"Path"_s), qPrintable(e.description()));
        }
    }

    // Another connection that holds the store's lock for a second and a half
    // (an anti-virus scan, a backup) is waited for: the row is queued once it
    // lets go, not refused.
    void aLockHeldForAMomentIsWaitedFor()
    {
        std::promise<void> locked;
        std::thread holder([path = m_folder->storePath(), &locked] {
            const QString name = u"holder"_s;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
                db.setDatabaseName(path);
                QSqlQuery query(db);
                if (db.open() && query.exec(u"begin exclusive"_s)) {
                    locked.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    query.exec(u"commit"_s);
                } else {
                    locked.set_value();
                }
            }
            QSqlDatabase::removeDatabase(name);
        });
        locked.get_future().wait();
        QElapsedTimer clock;
        clock.start();
        bool queued = true;
        QString why;
        try {
            AddQueueFile(u"/p/waited.jpg"_s, QString());
        } catch (const StoreError &e) {
            queued = false;
            why = e.description();
        }
        const qint64 waited = clock.elapsed();
        holder.join();
        QVERIFY2(queued, qPrintable(why));
        QVERIFY2(waited >= 1000, qPrintable(u"waited only %1 ms"_s.arg(waited)));
        QCOMPARE(loadQueue().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUploadQueue)
#include "test_upload_queue.moc"
