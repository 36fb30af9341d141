#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {
bool g_anotherInstance = false;
std::unique_ptr<QLockFile> g_lock;
} // namespace

void takeInstanceLock(const QString &programFolder)
{
    // One lock per user and per installed copy of the program. The temporary
    // folder is shared between users: without the user in the name, one user's
    // running copy, or the lock its crash left there, would end everyone else's.
    const QByteArray owner = QDir::cleanPath(programFolder).toUtf8() + '\n'
                             + QByteArray::number(qulonglong(::getuid()));
    const QByteArray id =
        QCryptographicHash::hash(owner, QCryptographicHash::Sha1).toHex().left(16);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    g_lock = std::make_unique<QLockFile>(dir + u"/Kestro-"_s + QString::fromLatin1(id) + u".lock"_s);
    g_lock->setStaleLockTime(0); // a lock of a crashed process is recognised by its pid
    g_anotherInstance = !g_lock->tryLock(0);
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
