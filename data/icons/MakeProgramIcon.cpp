// Draws the program's icon for the desktop's menus: the same tile as the
// step-2 window's own icon (blue, with 传), at each size given.
//   kestro-program-icon OUTPUT_FOLDER SIZE...   writes OUTPUT_FOLDER/SIZE.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QDir().mkpath(args.at(1));
    for (qsizetype i = 2; i < args.size(); ++i) {
        const int size = args.at(i).toInt();
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setBrush(QColor(0x2a, 0x6f, 0xc9));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont font = p.font();
        font.setPixelSize(int(size * 0.7));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("传"));
        p.end();
        if (!image.save(args.at(1) + QLatin1Char('/') + args.at(i) + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
