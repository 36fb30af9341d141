#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {
QString &chosenFolder()
{
    static QString folder;
    return folder;
}

const auto storeName = u"ZEP_Data.mdb"_s;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `from` over `to` when they differ, through a save file so that a
// copy broken off never leaves half a file. `from` missing leaves `to` alone.
bool copyWhenChanged(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    if (QFileInfo::exists(to) && contentOf(to) == bytes)
        return true;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size())
        return false;
    if (!target.commit())
        return false;
    // the owner may write what is now the user's own copy; an executable stays executable
    QFile::setPermissions(to,
                          source.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
} // namespace

QString programFolder()
{
    if (!chosenFolder().isEmpty())
        return chosenFolder();
    return ownFolder();
}

QString programFile(const QString &name)
{
    return programFolder() + pathSeparator() + name;
}

QChar pathSeparator()
{
    return QDir::separator();
}

QString ownFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString userProgramFolder()
{
    // honours XDG_DATA_HOME, falling back to ~/.local/share
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/kestro"_s);
}

bool isWritableFolder(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + u"/.kestro-XXXXXX"_s);
    return probe.open();
}

bool makeUserProgramFolder(const QString &own, const QString &user)
{
    if (user.isEmpty() || !QDir().mkpath(user + u"/update"_s))
        return false;
    const QString ownStore = own + u'/' + storeName;
    const QString userStore = user + u'/' + storeName;
    // The store is copied once; from then on it holds the user's settings and
    // queue and is never replaced. Without a delivered store none is made, and
    // the program says so as it would beside the program file.
    if (!QFileInfo::exists(userStore) && QFileInfo::exists(ownStore))
        copyWhenChanged(ownStore, userStore);
    copyWhenChanged(own + u"/file.jpg"_s, user + u"/file.jpg"_s);
    copyWhenChanged(own + u"/update/setup"_s, user + u"/update/setup"_s);
    return true;
}

QString prepareProgramFolder(const QString &own, const QString &user)
{
    if (isWritableFolder(own))
        return own;
    return makeUserProgramFolder(own, user) ? user : own;
}

void chooseProgramFolder()
{
    chosenFolder() = QDir::toNativeSeparators(prepareProgramFolder(
        QDir::fromNativeSeparators(ownFolder()), QDir::fromNativeSeparators(userProgramFolder())));
}

void setProgramFolderForTesting(const QString &folder)
{
    chosenFolder() = QDir::toNativeSeparators(folder);
}

} // namespace Platform
