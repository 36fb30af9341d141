/*
 * Supplies the two-argument runGuarded with a reporter that shows the failure's description over
 * the active window.
 */
#include "platform/ui/Guard.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>

namespace Platform {

bool runGuarded(const std::function<void()> &handler)
{
    return runGuarded(handler, [](const QString &description) {
        showMessage(QApplication::activeWindow(), description);
    });
}

} // namespace Platform
