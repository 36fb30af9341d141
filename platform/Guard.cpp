#include "platform/Guard.h"

#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "platform/MessageBox.h"

#include <QApplication>

namespace Platform {

bool runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        showMessage(QApplication::activeWindow(), describe(e));
        endProgramNow();
        return false;
    }
}

} // namespace Platform
