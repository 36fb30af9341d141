#include "selfupdate/UpdateFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString UpdateFolder()
{
    return Platform::programFile(u"update"_s);
}

QString UpdateFile(const QString &name)
{
    return UpdateFolder() + Platform::pathSeparator() + name;
}

QString LauncherFileName()
{
#ifdef Q_OS_WIN
    return u"setup.exe"_s;
#else
    return u"setup"_s;
#endif
}

bool EnsureUpdateFolder()
{
    if (QFileInfo(UpdateFolder()).isDir())
        return true;
    return QDir(Platform::programFolder()).mkdir(u"update"_s);
}
