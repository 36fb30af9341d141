#pragma once

namespace Platform {

// The open-file limit the program was started with. The web engine raises
// the soft limit of its own process as it starts, and a program started from
// here would inherit the raised one: the updater's `setup` and the installer
// get the limit this program was started with instead. The program itself
// needs no more: a page lets only a bounded number of its pictures be on
// their way at once, so that a folder of 16,000 photos keeps a few hundred
// files open, well within a desktop session's usual 1,024.
//
// Remembers the soft limit; call once, before the application object and the
// engine are made.
void rememberOpenFileLimit();
// Sets the soft limit back to the one remembered, if any. Safe between fork
// and exec: it only makes a system call.
void restoreOpenFileLimit();

} // namespace Platform
