#pragma once
// Opening an address in the user's web browser, without waiting for it.

#include <QString>
#include <functional>

namespace Platform {

bool openInBrowser(const QString &address);

// Tests record the address instead of starting a browser.
void setBrowserOpenerForTesting(std::function<bool(const QString &)> opener);

} // namespace Platform
