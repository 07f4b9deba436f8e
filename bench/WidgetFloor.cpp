// The yardstick of bench/startup.sh: a plain Qt Widgets program that builds the widgets of
// kestrel's window as they stand at its first paint (same Qt classes, parents, places, texts and
// font, from WidgetFloorWindow.inc, which bench/make-widget-floor.sh writes), reads no file,
// sets no icon, shows the window and, with KESTREL_QUIT_AFTER_FIRST_PAINT set, ends after its
// first paint without tearing anything down, as kestrel does.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>

namespace {

class Window : public QWidget {
protected:
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && m_quit)
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return handled;
    }

private:
    const bool m_quit = qEnvironmentVariableIsSet("KESTREL_QUIT_AFTER_FIRST_PAINT");
};

void Build(QWidget& window) {
#include "WidgetFloorWindow.inc"
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    Build(window);
    window.show();
    return QApplication::exec();
}
