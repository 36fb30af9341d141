#pragma once

namespace Platform {

// Chromium refuses to start its sandbox as root; only then is it switched off.
// Call before the application object is made.
void allowWebEngineAsRoot();

} // namespace Platform
