/*
 * Converts twips to pixels through one rounding function, on which the size, point and rectangle
 * helpers rest.
 */
#include "platform/ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace Platform {

int twipsToPixels(int twips)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // Rounds to the nearest pixel: at 96 DPI, 100 twips give 6.67, so 7.
    return int(std::lround(twips * dpi / 1440.0));
}

QSize twipsSize(int width, int height)
{
    return {twipsToPixels(width), twipsToPixels(height)};
}

QPoint twipsPoint(int left, int top)
{
    return {twipsToPixels(left), twipsToPixels(top)};
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Position and size round separately: at 96 DPI, left 7 and width 7 give 0 and 0, though 14
    // twips round to 1.
    return {twipsPoint(left, top), twipsSize(width, height)};
}

void placeInTwips(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsRect(left, top, width, height));
}

} // namespace Platform
