#include "WindowIcon.h"

#include <QIconEngine>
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

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

// Draws the icon's sizes only when one is first asked for: a window that is never decorated
// (or whose platform shows no icon) never pays for painting them. Once drawn, every request is
// answered by an icon of the drawn pixmaps, as an icon built from them at once would answer it.
class DrawnIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }
    QString key() const override { return QStringLiteral("KestrelDrawnIcon"); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Drawn().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Drawn().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return Drawn().availableSizes(mode, state);
        QList<QSize> sizes;
        for (const int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }
    bool isNull() override { return false; }

private:
    const QIcon& Drawn() {
        if (m_drawn.isNull())
            for (const int size : kIconSizes)
                m_drawn.addPixmap(QPixmap::fromImage(DrawKestrelIcon(size)));
        return m_drawn;
    }

    QIcon m_drawn;
};

} // namespace

QIcon KestrelIcon() {
    return QIcon(new DrawnIconEngine);
}

} // namespace kestrel
