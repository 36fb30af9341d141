#include "platform/SingleInstance.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {
bool g_anotherInstance = false;
std::unique_ptr<StoreClaim> g_claim;

QByteArray pathOf(const QString &name)
{
    return QFile::encodeName(QDir::fromNativeSeparators(name));
}

// the user's own folder, with none of the rights `othersMayNot`
bool isPrivateFolder(int fd, mode_t othersMayNot)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && !(st.st_mode & othersMayNot);
}

// `name` in the folder `dir`, made 0700 when missing, never through a link,
// and only when it is the user's alone
int openPrivateFolder(int dir, const QByteArray &name)
{
    const mode_t othersMayNot = S_IRWXG | S_IRWXO;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.constData(), flags);
    if (fd < 0 && errno == ENOENT && ::mkdirat(dir, name.constData(), 0700) == 0)
        fd = ::openat(dir, name.constData(), flags);
    if (fd >= 0 && !isPrivateFolder(fd, othersMayNot)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString homeOfAccount()
{
    // the account's entry, not $HOME: su and sudo may keep another user's
    const struct passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

QString inUseText(const QString &folder)
{
    return u"数据库正被其他用户使用，程序不能运行："_s + QDir::toNativeSeparators(folder);
}

// Whether another user's running copy holds the lock of a folder that is not
// this user's. Looked at without making or changing anything there.
bool heldByOtherUser(const QString &lockFile)
{
    const int fd =
        ::open(pathOf(lockFile).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::getuid()
                      && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
} // namespace

QString storeLockFile(const QString &programFolder)
{
    return storePathIn(programFolder) + u".lock"_s;
}

QString privateLockFolder()
{
    const QString home = homeOfAccount();
    return home.isEmpty() ? QString() : home + u"/.cache/kestro"_s;
}

StoreClaim::StoreClaim(const QString &programFolder, const QString &privateFolder)
{
    claim(programFolder, privateFolder);
}

StoreClaim::~StoreClaim()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

StoreClaim::Lock StoreClaim::lockAt(int folder, const QByteArray &name, const QString &shown)
{
    const int slot = m_fds[0] < 0 ? 0 : 1;
    const int fd = ::openat(folder, name.constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return Lock::Unusable;
    // A file of another user's, a second name of some other file (another
    // store's lock, say) or anything but a file is no lock of this store.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()
        || st.st_nlink != 1) {
        ::close(fd);
        return Lock::Unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (st.st_mode & (S_IRWXG | S_IRWXO))
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        m_fds[slot] = fd;
        if (m_lockFile.isEmpty())
            m_lockFile = shown;
        return Lock::Held;
    }
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Lock::Busy : Lock::Unusable;
}

StoreClaim::Lock StoreClaim::lockInPrivateFolder(const QString &programFolder,
                                                 const QString &privateFolder)
{
    struct stat folder;
    if (privateFolder.isEmpty() || ::stat(pathOf(programFolder).constData(), &folder) != 0)
        return Lock::Unusable;
    // one lock per program folder, however the folder is reached
    const QString name = u"store-%1-%2.lock"_s.arg(qulonglong(folder.st_dev), 0, 16)
                             .arg(qulonglong(folder.st_ino), 0, 16);
    const QString parent = QFileInfo(privateFolder).path();
    QDir().mkpath(parent);
    // no one else may put another folder in the private folder's place
    const int outer = ::open(pathOf(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outer < 0)
        return Lock::Unusable;
    Lock lock = Lock::Unusable;
    const int own = isPrivateFolder(outer, S_IWGRP | S_IWOTH)
                        ? openPrivateFolder(outer, pathOf(QFileInfo(privateFolder).fileName()))
                        : -1;
    if (own >= 0) {
        lock = lockAt(own, name.toLatin1(), privateFolder + u'/' + name);
        ::close(own);
    }
    ::close(outer);
    return lock;
}

void StoreClaim::claim(const QString &programFolder, const QString &privateFolder)
{
    const FolderProblem problem = folderProblem(programFolder);
    if (problem != FolderProblem::None) {
        m_verdict = StartVerdict::Refused;
        m_message = heldByOtherUser(storeLockFile(programFolder))
                        ? inUseText(programFolder)
                        : folderProblemText(problem, programFolder);
        return;
    }

    // The lock beside the store is the one every user's copy finds. The
    // user's private one stands in where that cannot be held, and also when
    // something put in its place since (a second name, a link) keeps a later
    // start from seeing the running copy's. A lock that cannot be made
    // anywhere says nothing of another copy.
    const QString beside = storeLockFile(programFolder);
    const Lock shared = lockAt(AT_FDCWD, pathOf(beside), beside);
    const Lock own = lockInPrivateFolder(programFolder, privateFolder);
    if (shared == Lock::Busy || own == Lock::Busy)
        m_verdict = StartVerdict::AnotherInstance;
}

StartVerdict claimProgramFolder(const QString &programFolder)
{
    g_claim = std::make_unique<StoreClaim>(programFolder, privateLockFolder());
    g_anotherInstance = g_claim->verdict() == StartVerdict::AnotherInstance;
    return g_claim->verdict();
}

QString startRefusal()
{
    return g_claim ? g_claim->message() : QString();
}

bool anotherInstanceWasRunning()
{
    return g_anotherInstance;
}

void setAnotherInstanceForTesting(bool running)
{
    g_anotherInstance = running;
}

} // namespace Platform
