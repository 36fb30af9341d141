// Draws the program's icon for the desktop's menus: the same tile as the
// step-2 window's own icon (blue, with 传), at each size given.
//   kestro-program-icon OUTPUT_FOLDER SIZE...   writes OUTPUT_FOLDER/SIZE.png
#include "icons/IconTile.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QDir().mkpath(args.at(1));
    for (qsizetype i = 2; i < args.size(); ++i) {
        const int size = args.at(i).toInt();
        const QImage image = drawIconTile(IconTile::Upload, size);
        if (!image.save(args.at(1) + QLatin1Char('/') + args.at(i) + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
