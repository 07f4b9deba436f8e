/*
 * Runs the form host under Qt's event loop and, once the loop ends, reports any unload error to
 * stderr without changing the exit code.
 */
#include "window/qt/FormHost.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setFont(kestrel::QtMainWindow::ControlFont());
    kestrel::FormHost host(QCoreApplication::applicationDirPath());
    // The variable's presence counts, not its value: 0 also switches this on.
    host.SetQuitAfterFirstPaint(qEnvironmentVariableIsSet("KESTREL_QUIT_AFTER_FIRST_PAINT"));
    host.Start();
    const int exitCode = QApplication::exec();
    if (!host.UnloadError().isEmpty())
        std::fprintf(stderr, "kestrel: %s\n", host.UnloadError().toLocal8Bit().constData());
    return exitCode;
}
