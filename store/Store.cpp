#include "store/Store.h"

#include "platform/ProgramFolder.h"
#include "store/SiteCode.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QString ConnectionName = u"kestro-store"_s;
const QString SettingsSelect = u"select * from [web] where [id]='web'"_s;

StoreError errorOf(const QSqlError &error)
{
    return StoreError(error.text());
}

// Statements kept prepared on the current connection, by their text.
QHash<QString, QSqlQuery> &keptStatements()
{
    static QHash<QString, QSqlQuery> kept;
    return kept;
}

QString column(const QSqlQuery &query, const QString &name)
{
    const QSqlRecord record = query.record();
    const int index = record.indexOf(name); // without regard to case
    if (index < 0)
        throw StoreError(u"Table web has no column \"%1\"."_s.arg(name));
    const QVariant value = query.value(index);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString storeFileName()
{
    return u"ZEP_Data.mdb"_s;
}

void OpenStore()
{
    keptStatements().clear(); // they belong to the connection that goes
    if (QSqlDatabase::contains(ConnectionName))
        QSqlDatabase::removeDatabase(ConnectionName);

    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, ConnectionName);
    // mode=rw opens the file only if it exists: a missing store is a failure,
    // not a new empty database.
    const QString file = QFileInfo(Platform::programFile(storeFileName())).absoluteFilePath();
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"_s);
    const auto fail = [&db](const QSqlError &sqlError) {
        const StoreError error = errorOf(sqlError);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(ConnectionName);
        throw error;
    };
    if (!db.open())
        fail(db.lastError());
    // SQLite opens any file lazily: a file that is no database, or one that
    // another program keeps locked, shows only on the first read.
    {
        QSqlQuery probe(db);
        if (!probe.exec(u"select count(*) from sqlite_master"_s)) {
            const QSqlError error = probe.lastError();
            probe = QSqlQuery();
            fail(error);
        }
    }
}

QSqlDatabase storeConnection()
{
    if (!QSqlDatabase::contains(ConnectionName))
        throw StoreError(u"The store is not open."_s);
    return QSqlDatabase::database(ConnectionName, false);
}

QSqlQuery runStatement(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(storeConnection());
    if (!query.prepare(statement))
        throw errorOf(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw errorOf(query.lastError());
    return query;
}

namespace {
// A kept statement, run with its values. Its results stay readable until the
// caller finishes it; one that fails is let go, to be prepared afresh.
QSqlQuery &runKept(const QString &statement, const QVariantList &values)
{
    QHash<QString, QSqlQuery> &kept = keptStatements();
    auto it = kept.find(statement);
    if (it == kept.end()) {
        QSqlQuery query(storeConnection());
        if (!query.prepare(statement))
            throw errorOf(query.lastError());
        it = kept.insert(statement, query);
    }
    QSqlQuery &query = *it;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec()) {
        const StoreError error = errorOf(query.lastError());
        kept.erase(it);
        throw error;
    }
    return query;
}
} // namespace

void runKeptStatement(const QString &statement, const QVariantList &values)
{
    runKept(statement, values).finish(); // keeps it prepared, holds no lock
}

namespace {
// Any column of the first row of the settings select, found without regard
// to case. The select is kept prepared: the site path is read anew before
// every picture of a run.
QString settingsColumn(const QString &name)
{
    QSqlQuery &query = runKept(SettingsSelect, {});
    const auto finished = qScopeGuard([&query] { query.finish(); });
    if (!query.next())
        throw StoreError(u"The settings row 'web' is missing from table web."_s);
    return column(query, name);
}

std::optional<QString> settingsColumnIfReadable(const QString &name)
{
    std::optional<QString> value;
    Platform::tolerant([&] { value = settingsColumn(name); });
    return value;
}
} // namespace

QString GetSitePath()
{
    return settingsColumn(u"Path"_s);
}

QString getSiteCode()
{
    return settingsColumn(u"domain"_s);
}

QString GetSiteHost()
{
    return DecodeSiteCode(getSiteCode());
}

LoadedSiteSettings loadSiteSettings()
{
    return {settingsColumnIfReadable(u"domain"_s), settingsColumnIfReadable(u"do_url"_s),
            settingsColumnIfReadable(u"path"_s)};
}

QString SiteUrl(const QString &page)
{
    const QString host = GetSiteHost();
    const QString path = GetSitePath();
    return u"http://"_s + host + path + page;
}

void saveSiteSettings(const SiteSettings &settings)
{
    runStatement(u"update [web] set [domain]=?, [do_url]=?, [path]=? where [id]='web'"_s,
                 {settings.domain, settings.doUrl, settings.path});
}
