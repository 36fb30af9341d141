#pragma once
// The program folder: the folder that holds the program file, where the store,
// the placeholder picture and the update folder live.

#include <QString>

namespace Platform {

QString programFolder();
// path of a file in the program folder, joined with the native separator
QString programFile(const QString &name);
// the separator that joins folder keys and paths, '\' on Windows, '/' here
QChar pathSeparator();

// Tests run the program against a temporary folder of their own.
void setProgramFolderForTesting(const QString &folder);

} // namespace Platform
