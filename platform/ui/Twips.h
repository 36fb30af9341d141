#pragma once
// Placements are given in twips, 1/1440 inch; the screen's logical DPI turns
// them into pixels (15 twips a pixel at 96 DPI).

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace Platform {

int twipsToPixels(int twips);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);
QPoint twipsPoint(int left, int top);

// Places a control at a placement given in twips.
void placeInTwips(QWidget *widget, int left, int top, int width, int height);

} // namespace Platform
