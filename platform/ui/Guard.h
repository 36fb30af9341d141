#pragma once
// The guard at the entry of a window's handler that has no tolerance of its own:
// a failure that reaches it is shown in a message box with its own description,
// then the program ends at once.

#include "platform/Guarded.h"

namespace Platform {

// Returns true when the handler ran to its end.
bool runGuarded(const std::function<void()> &handler);

} // namespace Platform
