#pragma once
// Whether another instance of the program was running when this process
// started. The answer is fixed at start: the lock is taken once, in main().
//
// Only a lock held by a live process of the same user for the same program
// folder counts. A lock that cannot be made at all (a full or read-only
// temporary folder), one whose process has ended, or one that is not the
// user's own, lets the program start.

#include <QString>

#include <memory>

class QLockFile;

namespace Platform {

// The folder of the lock: the user's runtime folder (XDG_RUNTIME_DIR), else
// the temporary folder.
QString instanceLockFolder();

class InstanceLock
{
public:
    InstanceLock(const QString &lockFolder, const QString &programFolder);
    ~InstanceLock();

    bool anotherInstance() const { return m_another; }
    bool held() const;
    QString fileName() const;

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_another = false;
};

// Takes the instance lock for the program in `programFolder`; call once at
// process start. The lock is held until the process ends.
void takeInstanceLock(const QString &programFolder);

bool anotherInstanceWasRunning();

void setAnotherInstanceForTesting(bool running);

} // namespace Platform
