/*
 * Gives the program's windows their frame flags, their place on screen and their icons.
 */
#include "shell/WindowFrame.h"

#include "icons/IconTile.h"
#include "platform/ui/Twips.h"

#include <QPixmap>
#include <QWidget>

namespace WindowFrame {

void removeCloseCommand(QWidget *window, bool sizable)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (!sizable)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    // Replaces the whole flag set and hides a window already shown, so call it before show().
    window->setWindowFlags(flags);
}

void placeClientArea(QWidget *window, int left, int top, int width, int height)
{
    window->setGeometry(Platform::twipsRect(left, top, width, height));
}

QIcon icon(IconKind kind)
{
    QIcon result;
    // Each size is drawn separately, so Qt can pick a fitting pixmap instead of scaling one.
    for (int size : {16, 24, 32, 48})
        result.addPixmap(QPixmap::fromImage(drawIconTile(kind, size)));
    return result;
}

} // namespace WindowFrame
