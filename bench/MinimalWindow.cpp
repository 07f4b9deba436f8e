// The yardstick of bench/startup.sh: the least a Qt Widgets program does to show a window, with
// --text one label more, so that the start of the font system is timed as well. With
// KESTREL_QUIT_AFTER_FIRST_PAINT set it ends as soon as its first painted frame is out, without
// tearing anything down, as kestrel does.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace {

class EmptyWindow : public QWidget {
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EmptyWindow window;
    window.resize(728, 625);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("Permalink von www.openstreetmap.org einfügen"), &window))
            ->move(8, 8);
    window.show();
    return QApplication::exec();
}
