#pragma once
// Ending the program at once: the process ends immediately, no window's closing
// runs and nothing more is saved. Every lasting change is already in the store.

#include <functional>

namespace Platform {

// Ends the process. Returns only when a test has put a handler in its place;
// callers therefore return right after calling it.
void endProgramNow();

// Tests record the end instead of dying; an empty handler restores the real one.
void setEndProgramHandler(std::function<void()> handler);

} // namespace Platform
