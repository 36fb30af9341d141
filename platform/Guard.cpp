/*
 * Supplies the message box for the two-argument runGuarded, over whichever window is active when
 * the failure arrives.
 */
#include "platform/Guard.h"

#include "platform/MessageBox.h"

#include <QApplication>

namespace Platform {

bool runGuarded(const std::function<void()> &handler)
{
    return runGuarded(handler, [](const QString &description) {
        showMessage(QApplication::activeWindow(), description);
    });
}

} // namespace Platform
