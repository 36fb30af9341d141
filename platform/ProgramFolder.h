#pragma once
// The program folder: where the store, the placeholder picture and the update
// folder live. That is the folder that holds the program file when the user may
// write there (the build's dist/, a copy unpacked by hand). An installed copy
// lies in a folder that only root may change; its users each get a program
// folder of their own, made from the installed one on their first start.

#include <QString>

namespace Platform {

QString programFolder();
// path of a file in the program folder, joined with the native separator
QString programFile(const QString &name);
// the separator that joins folder keys and paths, '\' on Windows, '/' here
QChar pathSeparator();

// The folder that holds the program file itself.
QString ownFolder();
// The user's own program folder: $XDG_DATA_HOME/kestro, by default
// ~/.local/share/kestro.
QString userProgramFolder();

// Whether files can be made in `folder`, found by making one: the file
// system, not the permission bits alone, has the last word (root may pass
// those, and a read-only mount refuses everyone).
bool isWritableFolder(const QString &folder);

// Makes `user` a program folder from the installed one in `own`, as
// prepareProgramFolder below tells; false when the folder cannot be made.
bool makeUserProgramFolder(const QString &own, const QString &user);

// Chooses the program folder at start: `own` when it is writable, else
// `user`, which is made when missing with the delivered store copied from
// `own` (once: a store already there, with its queue and settings, is kept)
// and the placeholder picture and update launcher beside it (refreshed when
// the installed ones change, so that an upgrade brings them). When the user's
// folder cannot be made, the result is `own`. Returns the chosen folder.
QString prepareProgramFolder(const QString &own, const QString &user);

// Calls prepareProgramFolder for this program and makes the result the
// program folder; called once, at the start of main().
void chooseProgramFolder();

// Tests run the program against a temporary folder of their own.
void setProgramFolderForTesting(const QString &folder);

} // namespace Platform
