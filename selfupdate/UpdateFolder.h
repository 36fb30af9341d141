#pragma once
// The update folder, "update" in the program folder: the launcher lies there,
// and the version file, the installer and its signature are downloaded into it.

#include <QString>

QString updateFolder();
QString updateFolderFile(const QString &name);
// the launcher's file name on this system
QString launcherFileName();

// Creates the update folder when it is missing; only that last folder is made,
// the program folder exists. False when it is missing and cannot be made.
bool ensureUpdateFolder();
