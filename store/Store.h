#pragma once
// The store: "ZEP_Data.mdb" in the program folder, an SQLite database that holds
// the settings row (table web) and the upload queue (table upload_files).
// One connection serves the whole program; every OpenStore replaces it.
// Every failure is a StoreError carrying the store's own description.

#include "platform/Failure.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

class StoreError : public Platform::Failure
{
public:
    using Platform::Failure::Failure;
};

// The store file's name in the program folder.
QString storeFileName();

// Opens the existing store file of the program folder in place of the current
// connection. A missing file fails; it is never created.
void OpenStore();

// The current connection. Fails when no store was opened.
QSqlDatabase storeConnection();

// Read from the first row of "select * from [web] where [id]='web'" on every
// call; null reads as empty text. No row, a missing table or column fail.
QString GetSitePath();
QString GetSiteHost();
QString getSiteCode(); // the code as stored, not decoded
QString SiteUrl(const QString &page);

// The settings row as the settings window shows it.
struct SiteSettings
{
    QString domain;
    QString doUrl;
    QString path;
};

// The settings row read column by column, each with a fresh select: a value that
// cannot be read is absent, and the others are still read. Never throws.
struct LoadedSiteSettings
{
    std::optional<QString> domain;
    std::optional<QString> doUrl;
    std::optional<QString> path;
};
LoadedSiteSettings loadSiteSettings();

// Sets domain, do_url and path of every row whose id is "web".
void saveSiteSettings(const SiteSettings &settings);

// Runs a statement with bound values; fails with the store's description.
QSqlQuery runStatement(const QString &statement, const QVariantList &values = {});

// Runs a statement that reads nothing, prepared once on the current connection
// and kept for the next call (a run deletes one row a picture); the next
// OpenStore lets the kept statements go with their connection.
void runKeptStatement(const QString &statement, const QVariantList &values);
