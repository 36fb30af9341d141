#include "shell/WindowFrame.h"

#include "platform/Twips.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace WindowFrame {

void removeCloseCommand(QWidget *window, bool sizable)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (!sizable)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    window->setWindowFlags(flags);
}

void placeClientArea(QWidget *window, int left, int top, int width, int height)
{
    window->setGeometry(Platform::twipsRect(left, top, width, height));
}

QIcon icon(IconKind kind)
{
    // Drawn here rather than shipped: a coloured tile with one character.
    struct Look
    {
        QColor colour;
        QString glyph;
    };
    const Look look = [kind]() -> Look {
        switch (kind) {
        case IconKind::Upload:
            return {QColor(0x2a, 0x6f, 0xc9), u"传"_s};
        case IconKind::SitePage:
            return {QColor(0x2e, 0x9d, 0x5b), u"网"_s};
        case IconKind::Settings:
            return {QColor(0x7a, 0x5c, 0xc4), u"设"_s};
        case IconKind::Update:
            return {QColor(0xd9, 0x7b, 0x1f), u"升"_s};
        }
        return {Qt::gray, QString()};
    }();
    QIcon result;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(look.colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont font = p.font();
        font.setPixelSize(int(size * 0.7));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.glyph);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace WindowFrame
