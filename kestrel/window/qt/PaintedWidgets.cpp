/*
 * Paints simple widgets and icons with plain QPainter calls and palette colours instead of the
 * style's drawing. The widgets keep little state of their own: a setter stores the new value and
 * marks the widget for repainting, and paintEvent works out the geometry afresh from the current
 * size. The icons come from small drawing functions that DrawnIcon runs once per size.
 */
#include "PaintedWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <functional>

namespace kestrel {

TabStripWidget::TabStripWidget(const QStringList& captions, QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)) {
    for (const QString& caption : captions)
        m_bar->addTab(caption);
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->move(2, 0);
    // No layout manages the bar, so it gets its size here, after the tabs that its size hint
    // depends on have been added.
    m_bar->resize(m_bar->sizeHint());
}

void TabStripWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The panel begins on the bar's last pixel row, so the tabs touch it: a bar 24 pixels high
    // puts the top line at y = 23.
    const QRect panel = rect().adjusted(0, m_bar->height() - 1, -1, -1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(panel.topLeft(), panel.topRight());
    painter.drawLine(panel.topLeft(), panel.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(panel.bottomLeft(), panel.bottomRight());
    painter.drawLine(panel.topRight(), panel.bottomRight());
}

FrameWidget::FrameWidget(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption) {
    setAccessibleName(caption);
}

void FrameWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // The top edge is lowered to run through the middle of the caption: a line height of 16 puts
    // it at y = 8.
    const int top = m_caption.isEmpty() ? 0 : metrics.height() / 2;
    const QRect border = rect().adjusted(0, top, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    // Two outlines one pixel apart give the etched look. drawRect strokes one pixel beyond a
    // QRect's width, so in a widget 100 wide this one spans columns 0 to 98 and the light one 1 to
    // 99.
    painter.drawRect(border.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(border.adjusted(1, 1, 0, 0));
    if (m_caption.isEmpty())
        return;
    const int indent = 6;
    const QRect text(indent, 0, metrics.horizontalAdvance(m_caption) + 4, metrics.height());
    // Wipes out the border behind the caption, so it has to come after the outlines and before the
    // text. The 4 extra pixels leave a gap of 2 on either side.
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

void PictureWidget::SetPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void PictureWidget::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    // contentsRect leaves out the frame, so a large picture cannot paint over the border drawn
    // above.
    painter.setClipRect(contentsRect());
    painter.drawImage(contentsRect().topLeft(), m_picture);
}

void PictureWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    QFrame::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && DoubleClicked)
        DoubleClicked();
}

void ProgressWidget::SetShown(int value) {
    if (value == this->value())
        return;
    // If a caller has already switched updates off, they must stay off; the path below would
    // switch them on again at its end.
    if (!updatesEnabled()) {
        setValue(value); // paints nothing now anyway
        return;
    }
    setUpdatesEnabled(false);
    setValue(value);
    setUpdatesEnabled(true); // marks the bar for the next paint
}

void ProgressWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect groove = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(groove, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(groove);
    const int span = maximum() - minimum();
    if (span <= 0 || value() <= minimum())
        return;
    // Leaves one pixel between the outline and the filling: in a widget 104 wide the outline lies
    // on columns 0 and 103 and the filling has columns 2 to 101, 100 in all. A value of 2500 in a
    // range of 0 to 10000 then fills 25 of them.
    const QRect inside = groove.adjusted(2, 2, -1, -1);
    const int filled =
        static_cast<int>(static_cast<qint64>(inside.width()) * (value() - minimum()) / span);
    painter.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())),
                     palette().color(QPalette::Highlight));
}

namespace {

// An icon at 16 and 32 pixels, drawn by draw on a 16 x 16 grid.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (const int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        // Painting must have ended before the image is turned into a pixmap.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

QIcon FolderIcon(bool open) {
    return DrawnIcon([open](QPainter& p) {
        p.setPen(QPen(QColor(0x8a, 0x6d, 0x1e), 0.8));
        p.setBrush(QColor(0xe8, 0xc0, 0x4a));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 3, 5, 1.5));
        // The front flap goes on last, over the body, and leans to the right.
        if (open) {
            p.setBrush(QColor(0xf6, 0xda, 0x7a));
            p.drawPolygon(QPolygonF(
                {QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
        }
    });
}

QIcon MapIcon() {
    return DrawnIcon([](QPainter& p) {
        // Three panels folded like a paper map, a road across them.
        const QPolygonF panels[] = {
            QPolygonF({QPointF(1, 3), QPointF(5.5, 1.5), QPointF(5.5, 13), QPointF(1, 14.5)}),
            QPolygonF({QPointF(5.5, 1.5), QPointF(10.5, 3), QPointF(10.5, 14.5), QPointF(5.5, 13)}),
            QPolygonF({QPointF(10.5, 3), QPointF(15, 1.5), QPointF(15, 13), QPointF(10.5, 14.5)}),
        };
        const QColor fills[] = {QColor(0xd8, 0xe8, 0xc8), QColor(0xf2, 0xef, 0xe4),
                                QColor(0xd8, 0xe8, 0xc8)};
        p.setPen(QPen(QColor(0x55, 0x60, 0x50), 0.8));
        for (int i = 0; i < 3; ++i) {
            p.setBrush(fills[i]);
            p.drawPolygon(panels[i]);
        }
        // The road follows the panels, whose fills would otherwise cover it.
        p.setPen(QPen(QColor(0xc0, 0x40, 0x30), 1.2));
        p.drawPolyline(QPolygonF({QPointF(2, 11), QPointF(6, 7), QPointF(10, 9), QPointF(14, 5)}));
    });
}

} // namespace kestrel
