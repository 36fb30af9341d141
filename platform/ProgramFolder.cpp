#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace Platform {

namespace {
QString &overriddenFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    if (!overriddenFolder().isEmpty())
        return overriddenFolder();
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString programFile(const QString &name)
{
    return programFolder() + pathSeparator() + name;
}

QChar pathSeparator()
{
    return QDir::separator();
}

void setProgramFolderForTesting(const QString &folder)
{
    overriddenFolder() = QDir::toNativeSeparators(folder);
}

} // namespace Platform
