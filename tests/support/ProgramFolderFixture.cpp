/*
 * Points the program at a temporary folder and counts its requests to end, through hooks of
 * Platform that the constructor sets and the destructor clears. Statements reach the store file by
 * one of two routes: the program's open connection when it is on this same file, else a
 * short-lived SQLite connection under a unique name.
 */
#include "ProgramFolderFixture.h"

#include "platform/EndProgram.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <QVariant>

ProgramFolderFixture::ProgramFolderFixture(bool withStore)
{
    if (withStore) {
        const QString dist = QStringLiteral(KESTRO_DIST_DIR);
        QFile::copy(dist + QStringLiteral("/ZEP_Data.mdb"), storePath());
        // A copy takes over the permissions of its source, and a read-only store could not be
        // updated.
        QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/file.jpg"), file(QStringLiteral("file.jpg")));
    Platform::setProgramFolderForTesting(m_dir.path());
    Platform::setEndProgramHandler([this] {
        m_ended = true;
        ++m_endCount;
    });
}

ProgramFolderFixture::~ProgramFolderFixture()
{
    // The handler holds this, so it must be gone before the object is.
    Platform::setEndProgramHandler({});
    Platform::setProgramFolderForTesting({});
}

void ProgramFolderFixture::setSettings(const QString &domain, const QString &doUrl,
                                       const QString &path)
{
    exec(QStringLiteral("update web set domain=?, do_url=?, path=? where id='web'"),
         {domain, doUrl, path});
}

void ProgramFolderFixture::exec(const QString &statement, const QVariantList &values)
{
    // While the program has the store open, the change goes through its own
    // connection: during a run the program holds the store's lock.
    const QString programConnection = QStringLiteral("kestro-store");
    // The false keeps database() from opening a closed connection as a side effect.
    const QSqlDatabase program = QSqlDatabase::contains(programConnection)
                                     ? QSqlDatabase::database(programConnection, false)
                                     : QSqlDatabase();
    // The connection names its file as a URL, so both sides are turned into plain paths first; a
    // program on another store falls through.
    if (program.isOpen()
        && QUrl(program.databaseName()).toLocalFile()
               == QFileInfo(storePath()).absoluteFilePath()) {
        QSqlQuery query(program);
        QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
        for (const QVariant &v : values)
            query.addBindValue(v);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        return;
    }
    const QString name = QUuid::createUuid().toString();
    {
        // This block ends before removeDatabase, because a connection should be removed only once
        // db and query, which use it, are destroyed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storePath());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
        for (const QVariant &v : values)
            query.addBindValue(v);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}
