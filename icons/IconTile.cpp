/*
 * Paints a square icon on a transparent ground: lookOf gives the tile's colour and character, and
 * drawIconTile draws the rounded square first and the white character over it.
 */
#include "icons/IconTile.h"

#include <QColor>
#include <QPainter>
#include <QString>

using namespace Qt::StringLiterals;

namespace {

struct Look
{
    QColor colour;
    QString glyph;
};

Look lookOf(IconTile tile)
{
    switch (tile) {
    case IconTile::Upload:
        return {QColor(0x2a, 0x6f, 0xc9), u"传"_s};
    case IconTile::SitePage:
        return {QColor(0x2e, 0x9d, 0x5b), u"网"_s};
    case IconTile::Settings:
        return {QColor(0x7a, 0x5c, 0xc4), u"设"_s};
    case IconTile::Update:
        return {QColor(0xd9, 0x7b, 0x1f), u"升"_s};
    }
    // A value outside the enumerators ends here and gives a grey tile without a character.
    return {Qt::gray, QString()};
}

} // namespace

QImage drawIconTile(IconTile tile, int size)
{
    const Look look = lookOf(tile);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setBrush(look.colour);
    p.setPen(Qt::NoPen);
    // The half-pixel inset keeps the smoothed edge inside the image: at size 32 the square runs
    // from 0.5 to 31.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont font = p.font();
    font.setPixelSize(int(size * 0.7));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.glyph);
    return image;
}
