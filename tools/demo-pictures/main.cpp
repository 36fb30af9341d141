// demo-pictures DIR: writes a few pictures of goods into DIR, for trying the
// program without pictures of one's own.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Exits with 2 on a wrong argument count and 1 when the directory or a picture cannot be written.
// A failed save stops the run but leaves the earlier pictures in place.
int main(int argc, char *argv[])
{
    // Set before the application object exists, because its constructor picks the platform plugin.
    // Offscreen gives the font support that drawText needs without a display.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QGuiApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        QTextStream(stderr) << "usage: demo-pictures DIR\n";
        return 2;
    }
    QDir dir(app.arguments().at(1));
    // Creates DIR itself along with missing parents, and succeeds if it already exists.
    if (!dir.mkpath(u"."_s))
        return 1;

    struct Good
    {
        QString name;
        QColor colour;
        QString label;
    };
    const QList<Good> goods = {
        {u"红色连衣裙.jpg"_s, QColor(0xd6, 0x3a, 0x3a), u"连衣裙"_s},
        {u"蓝色T恤.jpg"_s, QColor(0x2f, 0x6f, 0xd0), u"T恤"_s},
        {u"绿茶礼盒.jpg"_s, QColor(0x3c, 0x9a, 0x4e), u"绿茶"_s},
        {u"黄色雨伞.jpg"_s, QColor(0xe8, 0xb9, 0x2c), u"雨伞"_s},
        {u"紫砂茶壶.jpg"_s, QColor(0x7d, 0x4a, 0x8c), u"茶壶"_s},
        {u"white-mug.jpg"_s, QColor(0xee, 0xee, 0xe8), u"Mug"_s},
        {u"black-bag.jpg"_s, QColor(0x33, 0x33, 0x36), u"Bag"_s},
    };
    for (const Good &good : goods) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor(0xfa, 0xfa, 0xf7));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(good.colour);
        p.setPen(QPen(good.colour.darker(130), 6));
        p.drawRoundedRect(QRect(150, 90, 500, 380), 40, 40);
        QFont font = p.font();
        font.setPixelSize(72);
        font.setBold(true);
        p.setFont(font);
        // Lightness is the mean of the largest and smallest channel: the mug's (238 + 232) / 2 =
        // 235 gets black text, the umbrella's (232 + 44) / 2 = 138 white.
        p.setPen(good.colour.lightness() > 160 ? Qt::black : Qt::white);
        p.drawText(QRect(150, 90, 500, 380), Qt::AlignCenter, good.label);
        p.end();
        if (!image.save(dir.filePath(good.name), "JPG", 85))
            return 1;
    }
    return 0;
}
