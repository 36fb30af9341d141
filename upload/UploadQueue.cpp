#include "upload/UploadQueue.h"

#include "store/Store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {
const QString InsertRow = u"insert into [upload_files] ([file], [path]) values (?, ?)"_s;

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
    runStatement(u"delete from [upload_files] where [file]=?"_s, {file});
}

void SetQueueReason(const QString &file, const QString &reason)
{
    runStatement(u"update [upload_files] set [reason]=? where [file]=?"_s, {reason, file});
}

int AddQueueFiles(const QList<QueuedPicture> &pictures, QString *failure)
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

void BeginQueueRun()
{
    QSqlDatabase db;
    try {
        db = storeConnection();
    } catch (const std::exception &) {
        return;
    }
    const QVariant mode = pragmaValue(db, u"journal_mode = WAL"_s);
    if (mode.toString().compare(u"wal"_s, Qt::CaseInsensitive) == 0)
        setPragma(db, u"synchronous"_s, u"NORMAL"_s);
}

void EndQueueRun()
{
    QSqlDatabase db;
    try {
        db = storeConnection();
    } catch (const std::exception &) {
        return;
    }
    setPragma(db, u"synchronous"_s, u"FULL"_s);
    if (pragmaValue(db, u"journal_mode"_s).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0)
        return;
    // Leaving the log needs the store to itself. Another connection that has
    // it open keeps it in the log, which is just as safe: do not wait for it.
    const QVariant wait = pragmaValue(db, u"busy_timeout"_s);
    setPragma(db, u"busy_timeout"_s, u"0"_s);
    pragmaValue(db, u"journal_mode = DELETE"_s);
    if (wait.isValid())
        setPragma(db, u"busy_timeout"_s, wait.toString());
}

QList<QueuedPicture> LoadQueue()
{
    QSqlQuery query = runStatement(u"select [file], [path] from [upload_files]"_s);
    QList<QueuedPicture> rows;
    while (query.next())
        rows.append({textOf(query.value(0)), textOf(query.value(1))});
    return rows;
}
