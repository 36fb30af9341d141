/*
 * Turns a std::exception from a handler into a shown description and the program's end; other
 * thrown types pass through.
 */
#include "platform/Guarded.h"

#include "platform/EndProgram.h"
#include "platform/Failure.h"

namespace Platform {

bool runGuarded(const std::function<void()> &handler, const ShowFailure &show)
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        show(describe(e));
        endProgramNow();
        return false;
    }
}

} // namespace Platform
