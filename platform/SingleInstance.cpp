#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {
bool g_anotherInstance = false;
std::unique_ptr<InstanceLock> g_lock;
} // namespace

QString instanceLockFolder()
{
    // XDG_RUNTIME_DIR is the user's alone; the temporary folder is shared
    // between users and may be full or read-only.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isAbsolute())
        return runtime;
    return QDir::tempPath();
}

InstanceLock::InstanceLock(const QString &lockFolder, const QString &programFolder)
{
    // One lock per user and per program folder. Even in a shared temporary
    // folder, another user's running copy, or the lock its crash left there,
    // has another name.
    const QByteArray owner =
        QDir::cleanPath(programFolder).toUtf8() + '\n' + QByteArray::number(qulonglong(::getuid()));
    const QByteArray id =
        QCryptographicHash::hash(owner, QCryptographicHash::Sha1).toHex().left(16);
    m_lock = std::make_unique<QLockFile>(lockFolder + u"/Kestro-"_s + QString::fromLatin1(id)
                                         + u".lock"_s);
    m_lock->setStaleLockTime(0); // a lock of a crashed process is recognised by its pid
    if (m_lock->tryLock(0))
        return;
    // Any failure other than a lock that exists (no folder, no room, no right
    // to write) says nothing about another instance.
    if (m_lock->error() != QLockFile::LockFailedError)
        return;
    const QFileInfo file(m_lock->fileName());
    if (file.ownerId() != ::getuid())
        return; // not the user's own: no instance of theirs holds it
    qint64 pid = 0;
    QString host;
    QString app;
    if (!m_lock->getLockInfo(&pid, &host, &app)) {
        // An unreadable lock (cut short by a full disk, say) names no process.
        m_lock->removeStaleLockFile();
        m_lock->tryLock(0);
        return;
    }
    m_another = true;
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::held() const
{
    return m_lock->isLocked();
}

QString InstanceLock::fileName() const
{
    return m_lock->fileName();
}

void takeInstanceLock(const QString &programFolder)
{
    g_lock = std::make_unique<InstanceLock>(instanceLockFolder(), programFolder);
    g_anotherInstance = g_lock->anotherInstance();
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
