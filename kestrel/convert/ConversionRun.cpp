#include "ConversionRun.h"

#include "BmpWriter.h"
#include "ChildProcess.h"
#include "PictureLoader.h"
#include "window/LongRun.h"
#include "window/Paths.h"
#include "window/TileStore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace kestrel {

namespace {

// The converter is asked this often whether it has ended; between two asks the window handles
// its input and paints. The wait itself sleeps.
constexpr int kWaitSliceMs = 20;
constexpr qint64 kRepaintIntervalMs = 250;
constexpr qint64 kServeIntervalMs = 100;

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QDir::separator();
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString NotConverted(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(Shown(png), reason);
}

// The folders at or below root that cannot be listed or entered: the walk finds nothing in them.
QStringList UnreadableFolders(const QString& root) {
    QStringList unreadable;
    const auto check = [&unreadable](const QString& folder) {
        QFileInfo info(folder);
        info.setCaching(false);
        if (!info.isReadable() || !info.isExecutable())
            unreadable << Shown(folder);
    };
    check(root);
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return unreadable;
}

// The converter's own account of a failure: the last line it wrote on standard error.
QString LastLine(const QByteArray& output) {
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Runs the converter on one BMP and waits for its end, the window staying alive. Gives the
// empty text when the destination was written, else the reason.
QString Convert(const ConversionSetup& setup, LongRun& run, bool& stopAsked, const QString& bmp,
                const QString& destination) {
    ChildProcess converter;
    if (const QString why =
            converter.Start(setup.converter, {QStringLiteral("-d144"), bmp, destination});
        !why.isEmpty())
        return QStringLiteral("Der Konverter %1 kann nicht gestartet werden: %2.")
            .arg(Shown(setup.converter), why);

    const qint64 limitMs = std::int64_t{std::max(1, setup.timeoutSeconds)} * 1000;
    QElapsedTimer running;
    running.start();
    bool ended = false;
    while (!converter.WaitForEnd(kWaitSliceMs)) {
        // A stop asked meanwhile takes effect after this tile: the converter runs to its end.
        stopAsked = run.StopRequested() || stopAsked;
        if (running.elapsed() >= limitMs) {
            converter.Kill();
            ended = true;
            break;
        }
    }
    const QString said = LastLine(converter.StandardError());
    QString reason;
    if (ended)
        reason = QStringLiteral("Der Konverter lief länger als %1 s und wurde beendet.")
                     .arg(std::max(1, setup.timeoutSeconds));
    else if (!converter.ExitedNormally())
        reason = QStringLiteral("Der Konverter ist abgebrochen.");
    else if (converter.ExitCode() != 0)
        reason =
            QStringLiteral("Der Konverter meldet den Fehlercode %1.").arg(converter.ExitCode());
    else if (!FileExists(destination))
        reason = QStringLiteral("Der Konverter hat keine Zieldatei geschrieben.");
    else
        return {};
    if (!said.isEmpty())
        reason += QStringLiteral("\r\n") + said;
    return reason;
}

struct Tree {
    QString tileRoot;
    QString convertedRoot;
};

QString Progress(const ProgressBar& bar) {
    return QStringLiteral("%1 von %2 konvertiert").arg(bar.Value()).arg(bar.Max());
}

// Converts one listed tile; every reason it is not converted is shown once.
void ConvertTile(MainWindow& window, AppState& state, const ConversionSetup& setup, LongRun& run,
                 bool& stopAsked, const Tree& tree, const QString& png) {
    // Its column folder could not exist in the converted tree.
    if (!LiesInAColumnFolder(tree.tileRoot, png)) {
        window.MsgBox(NotConverted(
            png, QStringLiteral("Sie liegt nicht in einem Spaltenordner eines Zoomordners.")));
        return;
    }
    window.Picture1().SetPicture(LoadPictureEx(png, state.ErrorText, false, false));
    if (!state.ErrorText.isEmpty())
        window.MsgBox(state.ErrorText);
    if (!window.Picture1().HasPicture())
        return;

    const QString bmp = TileBmpPath(png);
    if (const QString failed = SaveBmp(window.Picture1().Picture(), bmp); !failed.isEmpty()) {
        window.MsgBox(failed);
        return;
    }
    const QString destination = ConvertedTilePath(tree.tileRoot, tree.convertedRoot, png);
    const PathParts parts = SplitPath(destination);
    QString folder = parts.folder;
    if (folder.size() > 1 && IsSeparator(folder.back()))
        folder.chop(1);
    const QString column = parts.drive + folder;
    QDir().mkdir(column); // an existing one stays as it is
    if (!FolderExists(column)) {
        window.MsgBox(NotConverted(
            png, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(Shown(column))));
    } else {
        window.Label9().SetCaption(Shown(JoinPath(column, parts.fileName)));
        window.Label8().SetCaption(Progress(window.ProgressBar2()));
        // The earlier Marlin bitmap is kept aside until the new one is complete, so a failed
        // or ended conversion gives it back unchanged and leaves no partial one.
        const QString earlier = destination + QStringLiteral(".alt");
        bool keptEarlier = false;
        if (FileExists(destination)) {
            QFile::remove(earlier);
            keptEarlier = QFile::rename(destination, earlier);
        }
        const QString failed = Convert(setup, run, stopAsked, bmp, destination);
        if (!failed.isEmpty()) {
            // What a failed converter left there is no whole Marlin bitmap.
            QFile::remove(destination);
            if (keptEarlier)
                QFile::rename(earlier, destination);
            window.MsgBox(NotConverted(png, failed));
        } else if (keptEarlier) {
            QFile::remove(earlier);
        }
    }
    // Only now: the converter has ended and no longer reads it.
    if (!QFile::remove(bmp) && FileExists(bmp))
        window.MsgBox(
            QStringLiteral("Die BMP-Datei %1 kann nicht gelöscht werden.").arg(Shown(bmp)));
}

} // namespace

QString ConverterPath(const QString& appDir) {
#ifdef Q_OS_WIN
    return JoinPath(appDir, QStringLiteral("MARLCONV.exe"));
#else
    return JoinPath(appDir, QStringLiteral("marlconv"));
#endif
}

void RunConversion(MainWindow& window, AppState& state, const ConversionSetup& setup) {
    QStringList found{QString()};
    std::int32_t count = 0;
    const QString tilesDir = window.Dir1().Path();
    const QString tileRoot = TileStoreFolder(tilesDir);
    const QString convertedRoot = ConvertedStoreFolder(tilesDir);

    if (!FolderExists(tileRoot)) {
        window.MsgBox(QStringLiteral("Es gibt keinen Kachelordner %1; bitte zuerst Kacheln "
                                     "herunterladen oder den Ordner darüber wählen.")
                          .arg(Shown(tileRoot)));
        return;
    }
    if (!QFileInfo(setup.converter).isExecutable()) {
        window.MsgBox(QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                          .arg(Shown(setup.converter)));
        return;
    }

    LongRun run(window, window.cmd_Convert());
    window.Dir1().SetPath(tileRoot);
    window.List1().SetVisible(true);
    const QString pattern = QStringLiteral(".PNG");

    if (!FolderExists(convertedRoot))
        QDir().mkdir(convertedRoot);
    if (!FolderExists(convertedRoot)) {
        window.MsgBox(
            QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(Shown(convertedRoot)));
        window.Dir1().SetPath(tilesDir);
        return;
    }
    // An existing folder is left as it is.
    const int zoomFolders = window.Dir1().ListCount();
    for (int entry = 0; entry < zoomFolders; ++entry)
        QDir().mkdir(ConvertedZoomFolder(convertedRoot, window.Dir1().List(entry)));

    FindFiles(tileRoot, found, count, pattern);
    if (const QStringList unreadable = UnreadableFolders(tileRoot); !unreadable.isEmpty())
        window.MsgBox(QStringLiteral("Diese Ordner können nicht gelesen werden; ihre Kacheln "
                                     "werden nicht konvertiert:\r\n%1")
                          .arg(unreadable.join(QStringLiteral("\r\n"))));
    const std::int32_t n = count;
    window.List1().Clear();
    window.ProgressBar2().SetMax(n);
    window.ProgressBar2().SetValue(0);
    if (n == 0)
        window.MsgBox(QStringLiteral("Unter %1 gibt es keine PNG-Datei zu konvertieren.")
                          .arg(Shown(tileRoot)));

    const Tree tree{tileRoot, convertedRoot};
    QElapsedTimer painted;
    QElapsedTimer served;
    served.start();
    bool stopAsked = false;
    for (std::int32_t i = 1; i <= n; ++i) {
        // The window is served between tiles a few times a second (the waits for a slow
        // converter serve it more often): every serving paints what changed, and painting at
        // the pace of fast tiles would cost more than converting them.
        const bool serve = served.elapsed() >= kServeIntervalMs;
        if (serve)
            served.restart();
        if (stopAsked || (serve && run.StopRequested())) {
            window.Label8().SetCaption(Progress(window.ProgressBar2()));
            break;
        }
        window.ProgressBar2().SetValue(window.ProgressBar2().Value() + 1);
        window.List1().AddItem(found[i]);
        ConvertTile(window, state, setup, run, stopAsked, tree, found[i]);
        // Selecting and painting every tile of a fast run would cost more than converting it;
        // a few times a second is what an eye can follow, and the last tile is always shown.
        if (i == n || !painted.isValid() || painted.elapsed() >= kRepaintIntervalMs) {
            window.List1().SetListIndex(static_cast<int>(window.ProgressBar2().Value() - 1));
            window.Picture1().Repaint();
            window.ProgressBar2().Repaint();
            window.Label8().Repaint();
            window.Label9().Repaint();
            painted.start();
        }
    }

    window.Dir1().SetPath(tilesDir);
}

} // namespace kestrel
