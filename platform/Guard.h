#pragma once
// The guard at the entry of a handler that has no tolerance of its own: a
// failure that reaches it is shown with its own description, then the program
// ends at once.

#include <functional>

namespace Platform {

// Returns true when the handler ran to its end.
bool runGuarded(const std::function<void()> &handler);

} // namespace Platform
