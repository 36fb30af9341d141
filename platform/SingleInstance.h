#pragma once
// One store, one running copy. A start takes an exclusive lock (flock) on a
// lock file beside the store, "ZEP_Data.mdb.lock" in the program folder; the
// kernel drops it when the process ends, however it ends, so no lock outlives
// its program. The answer does not depend on the environment: starts from a
// desktop, from su, cron or sudo find the same lock.
//
// A lock file is only ever opened without following a link, and only a
// regular file of the user's own, with no second name, counts as one. A second
// lock, in a private folder of the user's (0700, under the home folder of the
// user's account entry, never reached through a link) and named after the
// program folder, stands in where the program folder cannot hold the first.
//
// The start is also refused, with a box, when others could change the program
// folder (see folderProblem) and when another user's copy has the store.

#include <QString>

namespace Platform {

enum class StartVerdict {
    Run,             // the lock is held; the program may work on the store
    AnotherInstance, // the user's own copy has the store: end at once, silently
    Refused,         // the box of message() is shown and the program ends
};

// The lock file beside the store of `programFolder`.
QString storeLockFile(const QString &programFolder);
// The private folder of the fallback locks: ~/.cache/kestro, with ~ the home
// folder of the user's account entry. Its parent must be writable by no one
// but the user.
QString privateLockFolder();

// The claim of one start on one program folder: its verdict, and the lock for
// as long as the object lives.
class StoreClaim
{
public:
    StoreClaim(const QString &programFolder, const QString &privateFolder);
    ~StoreClaim();
    StoreClaim(const StoreClaim &) = delete;
    StoreClaim &operator=(const StoreClaim &) = delete;

    StartVerdict verdict() const { return m_verdict; }
    QString message() const { return m_message; }
    // the lock file this claim holds, the one beside the store when it could
    // be taken; empty when none
    QString lockFile() const { return m_lockFile; }

private:
    enum class Lock { Held, Busy, Unusable };
    // the lock file `name` in the folder `folder` (a descriptor, or AT_FDCWD
    // for a full path), made when missing; `shown` is its path
    Lock lockAt(int folder, const QByteArray &name, const QString &shown);
    Lock lockInPrivateFolder(const QString &programFolder, const QString &privateFolder);
    void claim(const QString &programFolder, const QString &privateFolder);

    int m_fds[2] = {-1, -1}; // the lock beside the store, the private one
    StartVerdict m_verdict = StartVerdict::Run;
    QString m_message;
    QString m_lockFile;
};

// Claims the program folder for this process; call once at process start. The
// lock is held until the process ends.
StartVerdict claimProgramFolder(const QString &programFolder);
// the box's text when the claim was refused
QString startRefusal();

// Whether the user's own copy had the store when this process started.
bool anotherInstanceWasRunning();

void setAnotherInstanceForTesting(bool running);

} // namespace Platform
