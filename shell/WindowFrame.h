#pragma once
// Frames, placements and icons of the program's windows.

#include "icons/IconTile.h"

#include <QIcon>

class QWidget;

namespace WindowFrame {

// The wizard windows: a title bar with a minimize button only, no close command.
// The windows themselves also refuse a close request that comes from the frame.
void removeCloseCommand(QWidget *window, bool sizable);

// Puts the window's client area (given in twips) at a fixed place on screen.
void placeClientArea(QWidget *window, int left, int top, int width, int height);

using IconKind = IconTile;
QIcon icon(IconKind kind);

} // namespace WindowFrame
