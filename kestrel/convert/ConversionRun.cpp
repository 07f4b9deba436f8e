#include "ConversionRun.h"

#include "BmpWriter.h"
#include "ChildProcess.h"
#include "PictureLoader.h"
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

// The converter is asked this often whether it has ended; between two asks the view is asked
// whether to stop. The wait itself sleeps.
constexpr int kWaitSliceMs = 20;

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

// Runs the converter on one BMP and waits for its end, asking the view whether to stop
// meanwhile. Gives the empty text when the destination was written, else the reason.
QString Convert(const ConversionJob& job, RunView& view, bool& stopAsked, const QString& bmp,
                const QString& destination) {
    ChildProcess converter;
    if (const QString why =
            converter.Start(job.converter, {QStringLiteral("-d144"), bmp, destination});
        !why.isEmpty())
        return QStringLiteral("Der Konverter %1 kann nicht gestartet werden: %2.")
            .arg(Shown(job.converter), why);

    const qint64 limitMs = std::int64_t{std::max(1, job.timeoutSeconds)} * 1000;
    QElapsedTimer running;
    running.start();
    bool ended = false;
    while (!converter.WaitForEnd(kWaitSliceMs)) {
        // A stop asked meanwhile takes effect after this tile: the converter runs to its end.
        stopAsked = view.StopRequested() || stopAsked;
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
                     .arg(std::max(1, job.timeoutSeconds));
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

// Converts one listed tile; every reason it is not converted is told once. Gives whether the
// Marlin bitmap was written; a failure answered StopRun sets stopAsked.
bool ConvertTile(const ConversionJob& job, RunView& view, bool& stopAsked, const Tree& tree,
                 const QString& png) {
    const auto failure = [&](const QString& text) {
        if (view.Failure(text) == FailureAnswer::StopRun)
            stopAsked = true;
    };
    // Its column folder could not exist in the converted tree.
    if (!LiesInAColumnFolder(tree.tileRoot, png)) {
        failure(NotConverted(
            png, QStringLiteral("Sie liegt nicht in einem Spaltenordner eines Zoomordners.")));
        return false;
    }
    QString errorText;
    const QImage picture = LoadPictureEx(png, errorText, false, false);
    view.Picture(picture);
    if (!errorText.isEmpty())
        failure(errorText);
    if (picture.isNull())
        return false;

    const QString bmp = TileBmpPath(png);
    if (const QString failed = SaveBmp(picture, bmp); !failed.isEmpty()) {
        failure(failed);
        return false;
    }
    bool converted = false;
    const QString destination = ConvertedTilePath(tree.tileRoot, tree.convertedRoot, png);
    const PathParts parts = SplitPath(destination);
    QString folder = parts.folder;
    if (folder.size() > 1 && IsSeparator(folder.back()))
        folder.chop(1);
    const QString column = parts.drive + folder;
    QDir().mkdir(column); // an existing one stays as it is
    if (!FolderExists(column)) {
        failure(NotConverted(
            png, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(Shown(column))));
    } else {
        view.Status(Shown(JoinPath(column, parts.fileName)));
        // The earlier Marlin bitmap is kept aside until the new one is complete, so a failed
        // or ended conversion gives it back unchanged and leaves no partial one.
        const QString earlier = destination + QStringLiteral(".alt");
        bool keptEarlier = false;
        if (FileExists(destination)) {
            QFile::remove(earlier);
            keptEarlier = QFile::rename(destination, earlier);
        }
        const QString failed = Convert(job, view, stopAsked, bmp, destination);
        if (!failed.isEmpty()) {
            // What a failed converter left there is no whole Marlin bitmap.
            QFile::remove(destination);
            if (keptEarlier)
                QFile::rename(earlier, destination);
            failure(NotConverted(png, failed));
        } else {
            converted = true;
            if (keptEarlier)
                QFile::remove(earlier);
        }
    }
    // Only now: the converter has ended and no longer reads it.
    if (!QFile::remove(bmp) && FileExists(bmp))
        failure(QStringLiteral("Die BMP-Datei %1 kann nicht gelöscht werden.").arg(Shown(bmp)));
    return converted;
}

} // namespace

ConversionSummary RunConversion(const ConversionJob& job, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    ConversionSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        summary.end = end;
        summary.reason = reason;
        summary.failed = summary.done - summary.converted;
        summary.elapsedMs = clock.elapsed();
        return summary;
    };
    const auto broken = [&](RunEnd end, const QString& reason) {
        view.Message(reason);
        return ended(end, reason);
    };

    const QString tileRoot = TileStoreFolder(job.tilesDir);
    const QString convertedRoot = ConvertedStoreFolder(job.tilesDir);
    if (!FolderExists(tileRoot))
        return broken(RunEnd::NotStarted,
                      QStringLiteral("Es gibt keinen Kachelordner %1; bitte zuerst Kacheln "
                                     "herunterladen oder den Ordner darüber wählen.")
                          .arg(Shown(tileRoot)));
    if (!QFileInfo(job.converter).isExecutable())
        return broken(RunEnd::NotStarted,
                      QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                          .arg(Shown(job.converter)));
    // From here on the run has begun: the first question tells the view so.
    if (view.StopRequested())
        return ended(RunEnd::Stopped);

    if (!FolderExists(convertedRoot))
        QDir().mkdir(convertedRoot);
    if (!FolderExists(convertedRoot))
        return broken(
            RunEnd::Broken,
            QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(Shown(convertedRoot)));
    // One converted folder per zoom folder; an existing one is left as it is.
    const QDir tiles(tileRoot);
    for (const QString& name : tiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        QDir().mkdir(ConvertedZoomFolder(convertedRoot, tiles.filePath(name)));

    QStringList found{QString()};
    std::int32_t count = 0;
    FindFiles(tileRoot, found, count, QStringLiteral(".PNG"));
    if (const QStringList unreadable = UnreadableFolders(tileRoot); !unreadable.isEmpty())
        view.Message(QStringLiteral("Diese Ordner können nicht gelesen werden; ihre Kacheln "
                                    "werden nicht konvertiert:\r\n%1")
                         .arg(unreadable.join(QStringLiteral("\r\n"))));
    summary.total = count;
    view.Progress(0, summary.total);
    if (count == 0)
        view.Message(QStringLiteral("Unter %1 gibt es keine PNG-Datei zu konvertieren.")
                         .arg(Shown(tileRoot)));

    const Tree tree{tileRoot, convertedRoot};
    bool stopAsked = false;
    for (std::int32_t i = 1; i <= count; ++i) {
        if (stopAsked || view.StopRequested())
            return ended(RunEnd::Stopped);
        ++summary.done;
        view.Progress(summary.done, summary.total);
        view.Item(found[i], QString());
        if (ConvertTile(job, view, stopAsked, tree, found[i]))
            ++summary.converted;
    }
    return ended(RunEnd::Finished);
}

} // namespace kestrel
