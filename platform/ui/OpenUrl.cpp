/*
 * Hands an address to the opener set by a test, otherwise to the desktop's own handler.
 */
#include "platform/ui/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace Platform {

namespace {
std::function<bool(const QString &)> &opener()
{
    // Built on first use, so the order of static initialisation does not matter.
    static std::function<bool(const QString &)> o;
    return o;
}
} // namespace

bool openInBrowser(const QString &address)
{
    if (opener())
        return opener()(address);
    return QDesktopServices::openUrl(QUrl(address));
}

void setBrowserOpenerForTesting(std::function<bool(const QString &)> o)
{
    opener() = std::move(o);
}

} // namespace Platform
