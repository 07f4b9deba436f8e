#include "WindowIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrel {

QImage DrawKestrelIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid.
    p.scale(size / 64.0, size / 64.0);

    // The map tile: pale land, a river, two roads.
    const QRectF tile(3, 3, 58, 58);
    p.setPen(QPen(QColor(0x5a, 0x6b, 0x4e), 2));
    p.setBrush(QColor(0xf2, 0xee, 0xd8));
    p.drawRoundedRect(tile, 6, 6);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(tile.adjusted(1, 1, -1, -1), 5, 5);
    p.setClipPath(clip);
    QPainterPath river(QPointF(3, 48));
    river.cubicTo(QPointF(20, 40), QPointF(34, 58), QPointF(61, 44));
    p.setPen(QPen(QColor(0x6f, 0xa8, 0xdc), 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    p.setPen(QPen(QColor(0xd9, 0xa4, 0x41), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 3), QPointF(26, 61));
    p.drawLine(QPointF(3, 22), QPointF(61, 30));
    p.restore();

    // The kestrel, wings spread, in its rust brown.
    QPainterPath bird;
    bird.moveTo(32, 18);
    bird.cubicTo(QPointF(26, 12), QPointF(14, 10), QPointF(6, 14));
    bird.cubicTo(QPointF(15, 16), QPointF(22, 21), QPointF(28, 27));
    bird.lineTo(29, 38);
    bird.lineTo(26, 44);
    bird.lineTo(32, 42);
    bird.lineTo(38, 44);
    bird.lineTo(35, 38);
    bird.lineTo(36, 27);
    bird.cubicTo(QPointF(42, 21), QPointF(49, 16), QPointF(58, 14));
    bird.cubicTo(QPointF(50, 10), QPointF(38, 12), QPointF(32, 18));
    bird.closeSubpath();
    p.setPen(QPen(QColor(0x4a, 0x25, 0x10), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xb8, 0x5c, 0x25));
    p.drawPath(bird);
    p.setBrush(QColor(0x4a, 0x25, 0x10));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 19), 2.6, 2.6);
    return image;
}

QIcon KestrelIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(DrawKestrelIcon(size)));
    return icon;
}

} // namespace kestrel
