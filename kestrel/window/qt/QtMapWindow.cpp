/*
 * Shows a map scene in a window of its own and turns mouse, wheel, resize and close events into
 * calls of the window's handlers. SetScene stores the scene and asks for a repaint; the widget
 * holds no copy and reads the stored scene when it paints or looks for a tooltip. What the user
 * does goes the other way, through the dispatch shared with the main window, and so do tasks
 * posted from other threads. The widget belongs to its Qt owner and can go first, so the outer
 * class tests its pointer before each use.
 */
#include "QtMapWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <utility>

namespace kestrel {

namespace {

// A placement must show at least this much of the window on some screen.
constexpr QSize kLeastVisible{100, 50};
constexpr int kWheelStep = 120; // one notch, in the units of QWheelEvent::angleDelta

const QColor kBackground(0xe4, 0xe2, 0xdc);
const QColor kLoading(0xf1, 0xf0, 0xec);
const QColor kFailed(0xbd, 0xbd, 0xbd);
const QColor kBoxLine(0xd0, 0x24, 0x1c);
// The same red with an alpha of 28 out of 255, about 11 percent, so that the map under the box
// stays readable.
const QColor kBoxFill(0xd0, 0x24, 0x1c, 28);
const QColor kGridLine(0x1e, 0x5a, 0xc8, 170);

// Writes text over the map on a translucent white plate, 4 pixels wider on the left and right and
// 2 pixels higher at the top and bottom than the text. It leaves the painter's pen black.
void DrawLabel(QPainter& painter, const QString& text, const QRect& area, Qt::Alignment align) {
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    // The rectangle already lies where align puts the text within area, so drawing into it with
    // the same alignment hits the same place.
    const QRect needed = metrics.boundingRect(area, align | Qt::TextSingleLine, text);
    const QRect back = needed.adjusted(-4, -2, 4, 2);
    painter.fillRect(back, QColor(255, 255, 255, 210));
    painter.setPen(Qt::black);
    painter.drawText(needed, align | Qt::TextSingleLine, text);
}

} // namespace

// The widget behind QtMapWindow, which it reads as a friend. Its own state is limited to the drag
// in progress and the unused part of a wheel notch.
class MapViewWidget : public QWidget {
public:
    MapViewWidget(QtMapWindow& window, QWidget* owner)
        : QWidget(owner, Qt::Window), m_window(window) {
        setWindowTitle(QString::fromUtf8(MapWindow::kTitle));
        setObjectName(QStringLiteral("MapWindow"));
        setMinimumSize(MapWindow::kLeastSize);
        resize(MapWindow::kDefaultSize);
        setCursor(Qt::OpenHandCursor);
        // Move events come only while a button is held down, which is all that dragging needs.
        setMouseTracking(false);
        // The map is painted whole every time; nothing shows through.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // The order of painting is the stacking order: tiles, grid, box, then the labels on top.
    void paintEvent(QPaintEvent*) override {
        const MapScene& scene = m_window.m_scene;
        QPainter p(this);
        p.fillRect(rect(), kBackground);
        // A tile without a picture is filled with a plain colour, the darker one once it carries a
        // failure text.
        for (const MapTilePicture& tile : scene.tiles) {
            if (!tile.picture.isNull())
                p.drawImage(tile.place, tile.picture);
            else
                p.fillRect(tile.place, tile.failure.isEmpty() ? kLoading : kFailed);
        }
        if (!scene.gridBounds.isEmpty()) {
            p.setPen(QPen(kGridLine, 1));
            p.setBrush(Qt::NoBrush);
            for (const double x : scene.gridColumns)
                p.drawLine(QPointF(x, scene.gridBounds.top()),
                           QPointF(x, scene.gridBounds.bottom()));
            for (const double y : scene.gridRows)
                p.drawLine(QPointF(scene.gridBounds.left(), y),
                           QPointF(scene.gridBounds.right(), y));
            p.drawRect(scene.gridBounds);
        }
        if (!scene.box.isEmpty()) {
            // Smoothing is switched on for the box alone and off again before the labels.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kBoxLine, 2));
            p.setBrush(kBoxFill);
            p.drawRect(scene.box);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        // With the plate's margin of 4 and 2 pixels, insets of 6 and 4 leave a gap of 2 pixels to
        // the window's edge on each side.
        const QRect inside = rect().adjusted(6, 4, -6, -4);
        DrawLabel(p, scene.caption, inside, Qt::AlignLeft | Qt::AlignTop);
        QFont small = font();
        // Set on the painter before the label is measured, so that the plate fits the smaller
        // letters; 10 points become 9.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        p.setFont(small);
        DrawLabel(p, scene.attribution, inside, Qt::AlignRight | Qt::AlignBottom);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            for (const MapTilePicture& tile : m_window.m_scene.tiles)
                if (!tile.failure.isEmpty() && tile.place.contains(help->pos())) {
                    // Given the tile's place, Qt hides the tip as soon as the pointer leaves that
                    // tile.
                    QToolTip::showText(help->globalPos(), tile.failure, this, tile.place);
                    return true;
                }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_dragging = true;
        m_last = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging)
            return QWidget::mouseMoveEvent(event);
        const QPoint at = event->position().toPoint();
        const QPoint delta = at - m_last;
        // Each move reports the way since the last one, not since the press: x positions 10, 14,
        // 20 give 4, then 6.
        m_last = at;
        if (!delta.isNull())
            Raise([this, delta] {
                if (m_window.Dragged)
                    m_window.Dragged(delta);
            });
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_dragging = false;
            setCursor(Qt::OpenHandCursor);
        }
        QWidget::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseDoubleClickEvent(event);
        // Not passed on to QWidget, whose default treats a double click as a press and would start
        // a drag here.
        const QPoint at = event->position().toPoint();
        Raise([this, at] {
            if (m_window.DoubleClicked)
                m_window.DoubleClicked(at);
        });
    }
    void wheelEvent(QWheelEvent* event) override {
        // Fine-grained wheels and touchpads send parts of a notch; they add up to steps.
        m_wheel += event->angleDelta().y();
        // Three turns of 50 make 150: one step, and 30 stay for the next event. Division rounds
        // towards zero, so -150 gives -1 step and leaves -30.
        const int steps = m_wheel / kWheelStep;
        m_wheel -= steps * kWheelStep;
        event->accept();
        if (steps == 0)
            return;
        const QPoint at = event->position().toPoint();
        Raise([this, steps, at] {
            if (m_window.Wheeled)
                m_window.Wheeled(steps, at);
        });
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Raise([this] {
            if (m_window.Resized)
                m_window.Resized();
        });
    }
    // Closing hides the widget and does not delete it, so Show can bring it back. The main window
    // hides the map without a close event, and Closed is not raised then.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        Raise([this] {
            if (m_window.Closed)
                m_window.Closed();
        });
    }

private:
    // The handlers are tested inside the event, when the dispatch runs it, and not when it is
    // raised.
    void Raise(const Event& event) { m_window.m_dispatch.Raise(event); }

    QtMapWindow& m_window;
    bool m_dragging = false;
    QPoint m_last;
    // Angle not yet turned into a step; between events its magnitude stays below kWheelStep.
    int m_wheel = 0;
};

// The widget gets a reference to an object still being built, and its constructor does no more
// than store it. The scene, a later member, exists before the first paint.
QtMapWindow::QtMapWindow(QWidget* owner, EventDispatch& dispatch)
    : m_dispatch(dispatch), m_widget(new MapViewWidget(*this, owner)),
      m_inbox(std::make_unique<QObject>()) {
    if (owner != nullptr)
        m_widget->setWindowIcon(owner->windowIcon());
}

QtMapWindow::~QtMapWindow() {
    // The widget may outlive this object only inside its owner's destruction; it must not call
    // back.
    if (m_widget)
        delete m_widget.data();
}

void QtMapWindow::Show() {
    if (!m_widget)
        return;
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

bool QtMapWindow::IsVisible() const {
    return m_widget && m_widget->isVisible();
}

QSize QtMapWindow::ViewSize() const {
    return m_widget ? m_widget->size() : kDefaultSize;
}

QRect QtMapWindow::Placement() const {
    if (!m_widget)
        return {};
    // For a maximised or full-screen window the place it would return to, so that a later
    // SetPlacement does not pin it to the screen's size.
    return m_widget->isMaximized() || m_widget->isFullScreen() ? m_widget->normalGeometry()
                                                               : m_widget->geometry();
}

// Ignores a placement below the least size. Each screen is judged by itself, and the first one
// showing at least 100 x 50 pixels decides; if none does, the window stays where it is.
void QtMapWindow::SetPlacement(const QRect& placement) {
    if (!m_widget || placement.width() < kLeastSize.width() ||
        placement.height() < kLeastSize.height())
        return;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(placement);
        if (shown.width() >= kLeastVisible.width() && shown.height() >= kLeastVisible.height()) {
            m_widget->setGeometry(placement);
            return;
        }
    }
}

void QtMapWindow::SetScene(MapScene scene) {
    m_scene = std::move(scene);
    // Schedules the paint; several scenes set before it are drawn once, with the last one.
    if (m_widget)
        m_widget->update();
}

// The task runs later from the event loop, even when Post is called on the window's own thread.
// The inbox is a member, so a queued task cannot run after this object is gone.
void QtMapWindow::Post(std::function<void()> task) {
    // Queued to an object of the window's thread; a task of a window that has gone is dropped.
    QMetaObject::invokeMethod(
        m_inbox.get(), [this, task = std::move(task)] { m_dispatch.Raise(task); },
        Qt::QueuedConnection);
}

QWidget* QtMapWindow::Widget() const {
    return m_widget.data();
}

} // namespace kestrel
