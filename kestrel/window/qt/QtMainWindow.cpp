#include "QtMainWindow.h"

#include "QtControl.h"
#include "QtMapWindow.h"
#include "ScreenFit.h"
#include "WindowIcon.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrel {

class FormWidget : public QWidget {
public:
    explicit FormWidget(QtMainWindow& window) : m_window(window) {}

protected:
    bool event(QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool handled = QWidget::event(event);
        if (!m_painted && (type == QEvent::Paint || type == QEvent::WindowActivate) &&
            isVisible()) {
            m_painted = true;
            if (m_window.FirstPainted)
                m_window.FirstPainted();
        }
        // The frame is known only once the window manager has put one around the shown window,
        // by its first paint at the latest: then the window is placed again, once, should the
        // frame not fit the screen.
        if (!m_framed && isVisible() &&
            (type == QEvent::Paint || type == QEvent::WindowActivate || type == QEvent::Move) &&
            frameGeometry() != geometry()) {
            m_framed = true;
            QTimer::singleShot(0, this, [this] { m_window.FitFrameOnScreen(); });
        }
        return handled;
    }
    void closeEvent(QCloseEvent* event) override {
        if (m_window.Closing)
            m_window.Closing();
        event->accept();
        // The map goes with the program's window; it would otherwise keep the program running.
        if (m_window.m_map != nullptr)
            if (QWidget* map = m_window.m_map->Widget())
                map->hide();
    }

private:
    QtMainWindow& m_window;
    bool m_painted = false;
    bool m_framed = false;
};

namespace {

// The window's client area in twips: 10920 x 9375.
constexpr QSize kClientSize(kFormPlace.width / kTwipsPerPixel, kFormPlace.height / kTwipsPerPixel);

} // namespace

QFont QtMainWindow::ControlFont() {
    // Stands in for MS Sans Serif 8.25 pt. The designed places fit its narrow letters, so fonts
    // of the same widths come first, and any sans-serif font after them.
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

QtMainWindow::QtMainWindow() : m_widget(std::make_unique<FormWidget>(*this)) {
    QWidget& w = *m_widget;
    w.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                     Qt::WindowCloseButtonHint);
    w.setFixedSize(kClientSize);
    w.setWindowIcon(KestrelIcon());
    w.setFont(ControlFont());
    w.setWindowTitle(QString::fromLatin1(kProgramTitle));
    m_dispatch.ReportFailure = [this](const QString& text) { MsgBox(text); };
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &w);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &w,
                     [this] { m_dispatch.Raise(EscapePressed); });

    BuildControls([this](const ControlSpec& spec, Control* container) {
        QWidget* parent = container != nullptr ? WidgetOf(*container) : m_widget.get();
        return MakeQtControl(spec, parent, m_dispatch);
    });
}

QtMainWindow::~QtMainWindow() {
    // The widgets go first; whatever they signal on the way out reaches no handler.
    m_dispatch.Stop();
    m_widget.reset();
}

QString QtMainWindow::Caption() const {
    return m_widget->windowTitle();
}

void QtMainWindow::SetCaption(const QString& caption) {
    m_widget->setWindowTitle(caption);
}

bool QtMainWindow::IsVisible() const {
    return m_widget->isVisible();
}

void QtMainWindow::Repaint() {
    m_widget->repaint();
}

void QtMainWindow::ProcessEvents(int maxWaitMs) {
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Sleeps until the slice is over, handling whatever input and paints come meanwhile.
    QEventLoop loop;
    QTimer::singleShot(maxWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtMainWindow::SetInputLocked(bool locked, const Control* except) {
    for (Control* control : Controls()) {
        // Frames hold other controls: disabling one would take its children's input too.
        if (control->Kind() == ControlKind::Frame || control == except)
            continue;
        if (QWidget* widget = WidgetOf(*control))
            widget->setEnabled(!locked);
    }
    if (m_map != nullptr)
        if (QWidget* map = m_map->Widget())
            map->setEnabled(!locked);
    if (locked && except != nullptr)
        if (QWidget* widget = WidgetOf(*except))
            widget->setFocus(Qt::OtherFocusReason);
}

MapWindow& QtMainWindow::Map() {
    if (!m_map)
        m_map = std::make_unique<QtMapWindow>(m_widget.get(), m_dispatch);
    return *m_map;
}

void QtMainWindow::MsgBox(const QString& text) {
    ShowMessage(text, QString::fromLatin1(kProgramTitle), QMessageBox::NoIcon, QMessageBox::Ok);
}

void QtMainWindow::MsgBoxInfo(const QString& text, const QString& title) {
    ShowMessage(text, title, QMessageBox::Information, QMessageBox::Ok);
}

MessageAnswer QtMainWindow::MsgBoxOkCancel(const QString& text) {
    return ShowMessage(text, QString::fromLatin1(kProgramTitle), QMessageBox::NoIcon,
                       QMessageBox::Ok | QMessageBox::Cancel);
}

void QtMainWindow::SetMessageResponder(MessageWatcher watcher) {
    if (!watcher) {
        m_responder = nullptr;
        return;
    }
    m_responder = [watcher = std::move(watcher)](const QString& text, const QString& title,
                                                 QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons) {
        watcher(text, title, icon);
        return MessageAnswer::Ok;
    };
}

MessageAnswer QtMainWindow::ShowMessage(const QString& text, const QString& title,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) {
    if (m_responder)
        return m_responder(text, title, icon, buttons);
    QMessageBox box(icon, title, DisplayText(text), buttons, m_widget.get());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
        // Qt's own caption of the button would be English without a translation.
        cancel->setText(QString::fromUtf8(kCancelCaption));
        box.setEscapeButton(cancel);
    }
    return box.exec() == QMessageBox::Cancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

QWidget& QtMainWindow::Widget() const {
    return *m_widget;
}

void QtMainWindow::ShowCentred() {
    // The frame is not known before the window is shown: the client area is placed, and the
    // frame counts once it is known (FormWidget).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        PlaceOnScreen(screen->availableGeometry());
    m_widget->show();
}

void QtMainWindow::FitFrameOnScreen() {
    const QScreen* screen = m_widget->screen();
    if (screen == nullptr || screen->availableGeometry().contains(m_widget->frameGeometry()))
        return;
    PlaceOnScreen(screen->availableGeometry());
}

void QtMainWindow::PlaceOnScreen(const QRect& available) {
    QWidget& w = *m_widget;
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const ScreenFit fit = FitOnScreen(kClientSize, margins, available,
                                      w.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (fit.scrolled && m_scroll == nullptr)
        PutContentIntoScrollArea();
    w.setFixedSize(fit.client);
    w.setGeometry(QRect(fit.frameTop + QPoint(margins.left(), margins.top()), fit.client));
}

void QtMainWindow::PutContentIntoScrollArea() {
    QWidget& w = *m_widget;
    auto* content = new QWidget;
    content->setFixedSize(kClientSize);
    // The controls keep their designed places and their order, on a page that scrolls.
    for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) // the map window is a window of its own
            continue;
        const bool hidden = child->isHidden();
        child->setParent(content);
        child->setVisible(!hidden);
    }
    m_scroll = new QScrollArea(&w);
    m_scroll->setObjectName(QStringLiteral("FormScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(content);
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

} // namespace kestrel
