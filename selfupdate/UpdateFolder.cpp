/*
 * Derives the update folder's paths from the program folder and makes the folder on demand.
 */
#include "selfupdate/UpdateFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString updateFolder()
{
    return Platform::programFile(u"update"_s);
}

QString updateFolderFile(const QString &name)
{
    return updateFolder() + Platform::pathSeparator() + name;
}

QString launcherFileName()
{
#ifdef Q_OS_WIN
    return u"setup.exe"_s;
#else
    return u"setup"_s;
#endif
}

bool ensureUpdateFolder()
{
    // A link to a folder passes too; a plain file of this name does not, and mkdir then fails.
    if (QFileInfo(updateFolder()).isDir())
        return true;
    return QDir(Platform::programFolder()).mkdir(u"update"_s);
}
