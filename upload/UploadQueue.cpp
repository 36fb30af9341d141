#include "upload/UploadQueue.h"

#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {
const QString InsertRow = u"insert into [upload_files] ([file], [path]) values (?, ?)"_s;
const QString DeleteRow = u"delete from [upload_files] where [file]=?"_s;
const QString SetReason = u"update [upload_files] set [reason]=? where [file]=?"_s;

// While a run sends, a change waits at most this long in the log before the
// log is synced: a power cut brings back at most the deletes of the last
// second, and a picture costs no disk sync of its own.
constexpr qint64 RunSyncMs = 500;
// SQLite's own checkpoint of the log, in pages: its default outside a run,
// and a high mark during one (40 MB), which the run's checkpoint never lets
// the log reach.
constexpr int DefaultLogPages = 1000;
constexpr int RunLogPages = 10'000;

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A null QString binds as SQL NULL; the store's rule for a missing value is
// empty text.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(u""_s) : QVariant(text);
}
QVariant pragmaValue(QSqlDatabase &db, const QString &pragma)
{
    QSqlQuery query(db);
    if (!query.exec(u"pragma "_s + pragma) || !query.next())
        return {};
    return query.value(0);
}

bool setPragma(QSqlDatabase &db, const QString &pragma, const QString &value)
{
    QSqlQuery query(db);
    return query.exec(u"pragma "_s + pragma + u" = "_s + value);
}

// New rows and a cleared queue reach the disk before the call returns, also
// in the middle of a run, when the store otherwise syncs less.
class FullSync
{
public:
    FullSync()
    {
        try {
            m_db = storeConnection();
        } catch (const std::exception &) {
            return;
        }
        const QVariant level = pragmaValue(m_db, u"synchronous"_s);
        if (level.isValid() && level.toInt() < 2) {
            m_restore = level.toString();
            setPragma(m_db, u"synchronous"_s, u"FULL"_s);
        }
    }
    ~FullSync()
    {
        if (!m_restore.isEmpty())
            setPragma(m_db, u"synchronous"_s, m_restore);
    }
    FullSync(const FullSync &) = delete;
    FullSync &operator=(const FullSync &) = delete;

private:
    QSqlDatabase m_db;
    QString m_restore;
};

// The run's log and how long its oldest change has waited for the disk.
struct RunLog
{
    bool inRun = false;
    bool unsynced = false;
    QElapsedTimer oldestUnsynced;
    QPointer<QTimer> timer; // syncs a change that no later one brings to the disk
};

RunLog &runLog()
{
    static RunLog log;
    return log;
}

// A checkpoint syncs the log before it copies it into the store file, and
// syncs the file after: what the log held is then on the disk.
void syncRunLog()
{
    RunLog &log = runLog();
    log.unsynced = false;
    if (log.timer)
        log.timer->stop();
    Platform::tolerant([] {
        QSqlDatabase db = storeConnection();
        pragmaValue(db, u"wal_checkpoint(PASSIVE)"_s);
    });
}

void noteRunChange()
{
    RunLog &log = runLog();
    if (!log.inRun)
        return;
    if (!log.unsynced) {
        log.unsynced = true;
        log.oldestUnsynced.start();
    }
    const qint64 waited = log.oldestUnsynced.elapsed();
    if (waited >= RunSyncMs || !QCoreApplication::instance()) {
        syncRunLog();
        return;
    }
    if (!log.timer) {
        log.timer = new QTimer(QCoreApplication::instance());
        log.timer->setSingleShot(true);
        log.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(log.timer, &QTimer::timeout, log.timer, [] {
            if (runLog().unsynced)
                syncRunLog();
        });
    }
    if (!log.timer->isActive())
        log.timer->start(int(RunSyncMs - waited));
}

} // namespace

bool QueueIsEmpty()
{
    QSqlQuery query = runStatement(u"select * from [upload_files]"_s);
    return !query.next();
}

void ClearQueue()
{
    const FullSync sync;
    runStatement(u"delete from [upload_files]"_s);
}

void AddQueueFile(const QString &file, const QString &category)
{
    const FullSync sync;
    runStatement(InsertRow, {textValue(file), textValue(category)});
}

void DeleteQueueFile(const QString &file)
{
    runKeptStatement(DeleteRow, {file});
    noteRunChange();
}

void SetQueueReason(const QString &file, const QString &reason)
{
    runKeptStatement(SetReason, {reason, file});
    noteRunChange();
}

int addQueueFiles(const QList<QueuedPicture> &pictures, QString *failure)
{
    if (pictures.isEmpty())
        return 0;
    const FullSync sync;
    QString firstFailure;
    const auto addOne = [&firstFailure](const QueuedPicture &picture) {
        try {
            AddQueueFile(picture.file, picture.category);
            return true;
        } catch (const std::exception &e) {
            if (firstFailure.isEmpty())
                firstFailure = Platform::describe(e);
            return false;
        }
    };
    QSqlDatabase db = storeConnection();
    const bool inTransaction = db.transaction();

    int added = 0;
    QSqlQuery query(db);
    const bool prepared = query.prepare(InsertRow);
    for (const QueuedPicture &picture : pictures) {
        // a failed insert undoes only itself; the transaction goes on
        if (prepared) {
            query.bindValue(0, textValue(picture.file));
            query.bindValue(1, textValue(picture.category));
            if (query.exec())
                ++added;
            else if (firstFailure.isEmpty())
                firstFailure = query.lastError().text();
        } else if (addOne(picture)) {
            ++added;
        }
    }
    query = QSqlQuery();
    if (inTransaction && !db.commit()) {
        const QString commitFailure = db.lastError().text();
        db.rollback();
        // the batch is lost as a whole: fall back to one row at a time
        added = 0;
        firstFailure.clear();
        for (const QueuedPicture &picture : pictures) {
            if (addOne(picture))
                ++added;
        }
        if (added < pictures.size() && firstFailure.isEmpty())
            firstFailure = commitFailure;
    }
    if (failure && added < pictures.size())
        *failure = firstFailure;
    return added;
}

namespace {
bool isWal(const QVariant &mode)
{
    return mode.toString().compare(u"wal"_s, Qt::CaseInsensitive) == 0;
}

// One program keeps a store (the single-instance lock), so while it sends it
// may hold the store's lock throughout instead of taking and leaving it at
// every statement, and its log then needs no shared-memory index beside it.
// Another connection that has the store open (a tool, a test) keeps the lock
// from it: the run then shares the store as before. Never waits for the lock.
bool takeStoreLock(QSqlDatabase &db)
{
    const QVariant wait = pragmaValue(db, u"busy_timeout"_s);
    setPragma(db, u"busy_timeout"_s, u"0"_s);
    setPragma(db, u"locking_mode"_s, u"EXCLUSIVE"_s);
    QSqlQuery query(db);
    bool held = isWal(pragmaValue(db, u"journal_mode = WAL"_s)) && query.exec(u"begin exclusive"_s);
    if (held)
        held = query.exec(u"commit"_s);
    if (!held) {
        query.exec(u"rollback"_s);
        setPragma(db, u"locking_mode"_s, u"NORMAL"_s);
        QSqlQuery(u"select count(*) from sqlite_master"_s, db);
    }
    if (wait.isValid())
        setPragma(db, u"busy_timeout"_s, wait.toString());
    return held;
}
} // namespace

void beginQueueRun(int pictures)
{
    // One picture is one change: the way into the log and back out costs
    // about eleven disk syncs (the journal's header changed twice through
    // the rollback journal, the log's first commit, the checkpoint), its
    // delete with the rollback journal four. The store stays as it is, and
    // that delete is on the disk at once.
    if (pictures < 2)
        return;
    QSqlDatabase db;
    try {
        db = storeConnection();
    } catch (const std::exception &) {
        return;
    }
    if (takeStoreLock(db) || isWal(pragmaValue(db, u"journal_mode = WAL"_s))) {
        setPragma(db, u"synchronous"_s, u"NORMAL"_s);
        // The run's own checkpoint (at most half a second after a change)
        // bounds the log; SQLite's, every 1,000 pages (500 pictures), would
        // add two disk syncs inside a picture's delete. The high mark only
        // stops a log that the run's checkpoint could not empty.
        setPragma(db, u"wal_autocheckpoint"_s, QString::number(RunLogPages));
        RunLog &log = runLog();
        log.inRun = true;
        log.unsynced = false;
    }
}

void endQueueRun()
{
    RunLog &log = runLog();
    log.inRun = false;
    log.unsynced = false;
    if (log.timer)
        log.timer->stop();
    QSqlDatabase db;
    try {
        db = storeConnection();
    } catch (const std::exception &) {
        return;
    }
    setPragma(db, u"synchronous"_s, u"FULL"_s);
    setPragma(db, u"wal_autocheckpoint"_s, QString::number(DefaultLogPages));
    if (isWal(pragmaValue(db, u"journal_mode"_s))) {
        // Leaving the log needs the store to itself. Another connection that
        // has it open keeps it in the log, which is just as safe: do not wait.
        const QVariant wait = pragmaValue(db, u"busy_timeout"_s);
        setPragma(db, u"busy_timeout"_s, u"0"_s);
        pragmaValue(db, u"journal_mode = DELETE"_s);
        if (wait.isValid())
            setPragma(db, u"busy_timeout"_s, wait.toString());
    }
    // The lock goes at the next read once the mode is normal again.
    if (pragmaValue(db, u"locking_mode"_s).toString().compare(u"normal"_s, Qt::CaseInsensitive)
        != 0) {
        setPragma(db, u"locking_mode"_s, u"NORMAL"_s);
        QSqlQuery(u"select count(*) from sqlite_master"_s, db);
    }
}

QList<QueuedPicture> loadQueue()
{
    QSqlQuery query = runStatement(u"select [file], [path] from [upload_files]"_s);
    QList<QueuedPicture> rows;
    while (query.next())
        rows.append({textOf(query.value(0)), textOf(query.value(1))});
    return rows;
}
