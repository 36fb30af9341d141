// Draws the six 24 x 24 pictures of the folder tree into the folder given.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

QImage canvas()
{
    // A new QImage holds uninitialised pixels, so without this fill whatever the picture leaves
    // unpainted would be noise instead of transparent.
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void folder(QPainter &p, QColor body)
{
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body.darker(115));
    p.drawRect(QRectF(2.5, 5.5, 8, 3));
    p.setBrush(body);
    p.drawRect(QRectF(2.5, 7.5, 19, 13));
}

void sheet(QPainter &p)
{
    QPainterPath page;
    page.moveTo(5.5, 2.5);
    page.lineTo(15.5, 2.5);
    page.lineTo(19.5, 6.5);
    page.lineTo(19.5, 21.5);
    page.lineTo(5.5, 21.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // With the slanted edge of the outline, these two lines close the triangle of a folded corner.
    p.drawLine(QPointF(15.5, 2.5), QPointF(15.5, 6.5));
    p.drawLine(QPointF(15.5, 6.5), QPointF(19.5, 6.5));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    auto draw = [&](const QString &name, auto paint) {
        QImage image = canvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        // The painter lets go of the image before it is saved.
        p.end();
        image.save(out.filePath(name + u".png"_s));
    };

    draw(u"hard"_s, [](QPainter &p) {
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(QColor(190, 190, 195));
        p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
        p.setBrush(QColor(60, 200, 60));
        p.drawEllipse(QRectF(16, 12, 3, 3));
        p.setPen(QPen(QColor(120, 120, 125), 1));
        p.drawLine(QPointF(5, 14), QPointF(13, 14));
    });
    draw(u"document"_s, [](QPainter &p) {
        // The folder goes first; the sheet, 5.5 to 19.5 across, then leaves a strip of it showing
        // on either side.
        folder(p, QColor(240, 200, 90));
        sheet(p);
        p.setPen(QPen(QColor(80, 110, 200), 1));
        // y takes 10, 13 and 16, giving three lines of text at 10.5, 13.5 and 16.5.
        for (int y = 10; y <= 18; y += 3)
            p.drawLine(QPointF(8, y + 0.5), QPointF(17, y + 0.5));
    });
    draw(u"cd"_s, [](QPainter &p) {
        // Centre and radius match the disc drawn below, so the last colour falls on its rim.
        QRadialGradient shine(QPointF(12, 12), 10);
        shine.setColorAt(0, QColor(235, 235, 250));
        shine.setColorAt(1, QColor(170, 190, 230));
        p.setPen(QPen(QColor(90, 90, 120), 1));
        p.setBrush(shine);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(9, 9, 6, 6));
    });
    draw(u"folder"_s, [](QPainter &p) { folder(p, QColor(245, 205, 95)); });
    draw(u"desk"_s, [](QPainter &p) {
        p.setPen(QPen(QColor(50, 50, 60), 1));
        p.setBrush(QColor(70, 130, 210));
        p.drawRect(QRectF(2.5, 3.5, 19, 13));
        p.setBrush(QColor(120, 120, 130));
        // Each part starts where the one above ends (3.5 + 13 = 16.5, 16.5 + 3 = 19.5), all
        // centred on x = 12.
        p.drawRect(QRectF(9.5, 16.5, 5, 3));
        p.drawRect(QRectF(6.5, 19.5, 11, 2));
    });
    draw(u"file"_s, [](QPainter &p) { sheet(p); });
    return 0;
}
