/*
 * Chooses between two ways to run: arguments that IsCommandLine accepts go to RunCommandLine, and
 * anything else opens the window and stays in the event loop until it quits.
 */
#include "app/CommandLine.h"
#include "app/Form.h"
#include "app/Subcommands.h"
#include "window/qt/FormHost.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // A subcommand runs without the window, and without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Has to be decided before the QApplication below exists, since RunCommandLine makes its own
    // application object and a process may hold only one.
    if (kestrel::IsCommandLine(arguments))
        return kestrel::RunCommandLine(argc, argv);

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTREL_APP_ID));
    QApplication::setFont(kestrel::QtMainWindow::ControlFont());
    const QString appDir = QCoreApplication::applicationDirPath();
    kestrel::FormHost host([&appDir](kestrel::MainWindow& window) {
        return std::make_unique<kestrel::Form>(window, appDir);
    });
    host.SetQuitAfterFirstPaint(qEnvironmentVariableIsSet("KESTREL_QUIT_AFTER_FIRST_PAINT"));
    host.Start();
    const int exitCode = QApplication::exec();
    if (!host.UnloadError().isEmpty())
        std::fprintf(stderr, "kestrel: %s\n", host.UnloadError().toLocal8Bit().constData());
    return exitCode;
}
