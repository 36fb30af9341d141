#include "platform/StartProgram.h"

#include <QFileInfo>
#include <QProcess>

namespace Platform {

bool startProgram(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    return QProcess::startDetached(info.absoluteFilePath(), arguments, info.absolutePath());
}

} // namespace Platform
