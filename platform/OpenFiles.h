#pragma once

namespace Platform {

// The web engine holds open files for every picture request a page has
// waiting, in this process and in its helper processes, which inherit the
// limit at their start. A desktop session usually starts programs with a soft
// limit of 1,024 open files; with a folder of thousands of photos still
// decoding, the engine ran out and the page stopped loading for good, with
// every read of it waiting. The soft limit is raised to the hard one, which
// the system allows without privilege. Call before the application object is
// made; false when the limit could not be read or raised.
bool raiseOpenFileLimit();

} // namespace Platform
