/*
 * Ends the process, or runs the stored handler in its place and then returns to the caller.
 */
#include "platform/EndProgram.h"

#include <cstdlib>

namespace Platform {

namespace {
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void endProgramNow()
{
    if (handler()) {
        handler()();
        return;
    }
    std::_Exit(0);
}

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

} // namespace Platform
