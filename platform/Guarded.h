#pragma once
// The guard's rule, for core and windows alike: a failure that reaches the entry
// of a handler with no tolerance of its own is shown with its own description,
// then the program ends at once. Windows use platform/ui/Guard.h, which shows it in
// a message box; core code passes the way its owner shows things.

#include <QString>
#include <functional>

namespace Platform {

using ShowFailure = std::function<void(const QString &description)>;

// Returns true when the handler ran to its end.
bool runGuarded(const std::function<void()> &handler, const ShowFailure &show);

} // namespace Platform
