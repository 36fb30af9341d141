#pragma once
// Whether another instance of the program was running when this process
// started. The answer is fixed at start: the lock is taken once, in main().

#include <QString>

namespace Platform {

// Takes the instance lock for the program in `programFolder`; call once at
// process start. The lock is held until the process ends.
void takeInstanceLock(const QString &programFolder);

bool anotherInstanceWasRunning();

void setAnotherInstanceForTesting(bool running);

} // namespace Platform
