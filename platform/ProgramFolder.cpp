#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // the owner may write what is now the user's own copy, no one else; an
    // executable stays executable
    QFile::setPermissions(to,
                          (source.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                              & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther));
    return true;
}

QByteArray pathOf(const QString &name)
{
    return QFile::encodeName(QDir::fromNativeSeparators(name));
}

// A folder of the user's alone: made 0700, or made so when it is already the
// user's. A link is left as it is, for the start to judge.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = pathOf(folder);
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == ::getuid() && (st.st_mode & 07777) != 0700)
        ::chmod(path.constData(), 0700);
    return true;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(pathOf(path).constData(), &st) == 0;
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
    if (user.isEmpty() || !QDir().mkpath(QFileInfo(user).path()) || !makePrivateFolder(user)
        || !makePrivateFolder(user + u"/update"_s))
        return false;
    const QString ownStore = own + u'/' + storeName;
    const QString userStore = user + u'/' + storeName;
    // The store is copied once; from then on it holds the user's settings and
    // queue and is never replaced. Without a delivered store none is made, and
    // the program says so as it would beside the program file.
    if (!exists(userStore) && QFileInfo::exists(ownStore))
        copyWhenChanged(ownStore, userStore);
    // the user's settings and queue are theirs alone, also in a store an
    // earlier version left readable by all
    protectStore(user);
    copyWhenChanged(own + u"/file.jpg"_s, user + u"/file.jpg"_s);
    copyWhenChanged(own + u"/update/setup"_s, user + u"/update/setup"_s);
    return true;
}

QString prepareProgramFolder(const QString &own, const QString &user)
{
    if (isWritableFolder(own))
        return own;
    // nothing is written into, or read from, a folder that others could change
    if (!user.isEmpty() && folderProblem(user) != FolderProblem::None)
        return user;
    return makeUserProgramFolder(own, user) ? user : own;
}

FolderProblem folderProblem(const QString &folder)
{
    const QByteArray path = pathOf(folder);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return FolderProblem::None; // missing: the store is then missing, and says so
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.constData(), &st) != 0)
        return FolderProblem::None;
    if (!S_ISDIR(st.st_mode))
        return FolderProblem::None;
    if (st.st_uid != ::getuid())
        return link ? FolderProblem::LinkToOtherUser : FolderProblem::NotOwnedByUser;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return FolderProblem::WritableByOthers;
    return FolderProblem::None;
}

QString folderProblemWords(FolderProblem problem, const QString &kind)
{
    switch (problem) {
    case FolderProblem::None:
        break;
    case FolderProblem::LinkToOtherUser:
        return kind + u"是指向其他用户文件夹的链接"_s;
    case FolderProblem::NotOwnedByUser:
        return kind + u"不属于当前用户"_s;
    case FolderProblem::WritableByOthers:
        return kind + u"可被其他用户修改"_s;
    }
    return {};
}

QString folderProblemText(FolderProblem problem, const QString &folder)
{
    if (problem == FolderProblem::None)
        return {};
    return folderProblemWords(problem, u"程序文件夹"_s) + u"，程序不能运行："_s
           + QDir::toNativeSeparators(folder);
}

namespace {
bool onlyUsersFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}
} // namespace

bool isUsersOwnFile(const QString &path)
{
    struct stat st;
    return ::lstat(pathOf(path).constData(), &st) == 0 && onlyUsersFile(st);
}

QString FileIdentity::toArgument() const
{
    return u"%1:%2:%3"_s.arg(device).arg(inode).arg(size);
}

FileIdentity FileIdentity::fromArgument(const QString &argument)
{
    const QStringList parts = argument.split(u':');
    FileIdentity identity;
    bool ok[3] = {};
    if (parts.size() != 3)
        return identity;
    const quint64 device = parts[0].toULongLong(&ok[0]);
    const quint64 inode = parts[1].toULongLong(&ok[1]);
    const qint64 size = parts[2].toLongLong(&ok[2]);
    if (ok[0] && ok[1] && ok[2] && size >= 0)
        identity = {device, inode, size};
    return identity;
}

FileIdentity identityOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size)};
}

bool isStillUsersFile(const QString &path, const FileIdentity &identity)
{
    struct stat st;
    return identity.isValid() && ::lstat(pathOf(path).constData(), &st) == 0 && onlyUsersFile(st)
           && FileIdentity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size)} == identity;
}

QString storePathIn(const QString &folder)
{
    return QDir::fromNativeSeparators(folder) + u'/' + storeName;
}

void protectStore(const QString &folder)
{
    // by a descriptor of the file itself: a link in the store's place is not followed
    const int fd = ::open(pathOf(storePathIn(folder)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & (S_IRWXG | S_IRWXO)))
        ::fchmod(fd, st.st_mode & S_IRWXU);
    ::close(fd);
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
