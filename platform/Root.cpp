/*
 * Turns the web engine's sandbox off through the process environment, which child processes
 * inherit.
 */
#include "platform/Root.h"

#include <QByteArray>
#include <QtGlobal>
#include <unistd.h>

namespace Platform {

void allowWebEngineAsRoot()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
}

} // namespace Platform
