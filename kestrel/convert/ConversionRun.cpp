#include "ConversionRun.h"

#include "BmpWriter.h"
#include "ChildProcess.h"
#include "Leftovers.h"
#include "PictureLoader.h"
#include "TileWalk.h"
#include "window/AtomicFile.h"
#include "window/Paths.h"
#include "window/TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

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

QString FolderOf(const QString& path) {
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return slash < 0 ? QString() : path.left(slash);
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

// Why one tile was not converted. Failures that share their kind are told together.
struct TileFailure {
    QString told;   // the text for this tile alone; empty: the tile is skipped without a word
    QString reason; // the text without the tile's name, for several tiles at once
    QString kind;   // what the failures told together share
};

// A failure of the tile named in its text, of a kind given by the reason's first line (the
// converter's own line below it may name the tile's files).
TileFailure NotConverted(const QString& png, const QString& reason) {
    return {QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(Shown(png), reason),
            reason, reason.section(QStringLiteral("\r\n"), 0, 0)};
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
    // A converter that did not end by itself may have left its temporary file.
    if (!converter.ExitedNormally())
        RemoveStaleTemporaryFiles(QFileInfo(destination).path());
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

// Converts one listed tile: gives no value when its Marlin bitmap was written, else why not.
std::optional<TileFailure> ConvertTile(const ConversionJob& job, RunView& view, bool& stopAsked,
                                       const Tree& tree, const QString& png) {
    // Its column folder could not exist in the converted tree.
    if (!LiesInAColumnFolder(tree.tileRoot, png))
        return NotConverted(
            png, QStringLiteral("Sie liegt nicht in einem Spaltenordner eines Zoomordners."));
    QString errorText;
    const QImage picture = LoadPictureEx(png, errorText, false, false);
    view.Picture(picture);
    if (picture.isNull())
        return TileFailure{errorText, errorText, errorText};

    // The BMP is a new file of a name of its own beside the PNG: nothing planted there can
    // redirect or block the write. It goes when this object does, once marlconv has ended.
    // One that cannot be saved skips its tile without a word.
    const Result<QByteArray> bytes = EncodeBmp(picture);
    AtomicFile bmp(TileBmpPath(png), QStringLiteral(".bmp"));
    if (!bytes || !bmp.Open() || !bmp.Write(*bytes) || !bmp.Close())
        return TileFailure{};

    const QString destination = ConvertedTilePath(tree.tileRoot, tree.convertedRoot, png);
    const PathParts parts = SplitPath(destination);
    QString folder = parts.folder;
    if (folder.size() > 1 && IsSeparator(folder.back()))
        folder.chop(1);
    const QString column = parts.drive + folder;
    QDir().mkdir(column); // an existing one stays as it is
    if (!FolderExists(column))
        return NotConverted(
            png, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(Shown(column)));
    view.Status(Shown(JoinPath(column, parts.fileName)));
    // marlconv replaces the destination in one step, and only with a whole Marlin bitmap: a
    // failed or ended conversion leaves the earlier one as it was.
    if (const QString failed = Convert(job, view, stopAsked, bmp.TemporaryPath(), destination);
        !failed.isEmpty())
        return NotConverted(png, failed);
    return std::nullopt;
}

// The failures of a run, gathered per folder and kind, told once their folder is done: a
// read-only folder of 256 tiles is one message, not 256.
class FailureFolding {
public:
    void Add(const QString& folder, const TileFailure& failure) {
        if (failure.told.isEmpty())
            return;
        std::vector<Group>& groups = m_groups[folder];
        for (Group& group : groups)
            if (group.kind == failure.kind) {
                ++group.count;
                return;
            }
        groups.push_back({failure.kind, failure.told, failure.reason, 1});
    }

    // Tells the failures of folder, in the order their kinds first came. Gives false when one
    // was answered StopRun; the rest are then not told.
    bool Tell(const QString& folder, RunView& view) {
        const std::vector<Group> groups = m_groups.take(folder);
        for (const Group& group : groups) {
            const QString text =
                group.count == 1
                    ? group.told
                    : QStringLiteral("%1 Kacheln im Ordner %2 wurden nicht konvertiert.\r\n%3")
                          .arg(group.count)
                          .arg(Shown(folder), group.reason);
            if (view.Failure(text) == FailureAnswer::StopRun)
                return false;
        }
        return true;
    }

private:
    struct Group {
        QString kind;
        QString told;
        QString reason;
        qint64 count;
    };
    QHash<QString, std::vector<Group>> m_groups;
};

// The folders of the converted tree that a walked folder of the tile store stands for.
QString ConvertedFolder(const Tree& tree, const QString& tileFolder) {
    return tree.convertedRoot + tileFolder.sliced(tree.tileRoot.size());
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

    const Tree tree{TileStoreFolder(job.tilesDir), ConvertedStoreFolder(job.tilesDir)};
    if (!FolderExists(tree.tileRoot))
        return broken(RunEnd::NotStarted,
                      QStringLiteral("Es gibt keinen Kachelordner %1; bitte zuerst Kacheln "
                                     "herunterladen oder den Ordner darüber wählen.")
                          .arg(Shown(tree.tileRoot)));
    if (!QFileInfo(job.converter).isExecutable())
        return broken(RunEnd::NotStarted,
                      QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                          .arg(Shown(job.converter)));
    // From here on the run has begun: the first question tells the view so.
    if (view.StopRequested())
        return ended(RunEnd::Stopped);

    if (!FolderExists(tree.convertedRoot))
        QDir().mkdir(tree.convertedRoot);
    if (!FolderExists(tree.convertedRoot))
        return broken(RunEnd::Broken, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.")
                                          .arg(Shown(tree.convertedRoot)));
    // One converted folder per zoom folder; an existing one is left as it is.
    const QDir tiles(tree.tileRoot);
    for (const QString& name : tiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        QDir().mkdir(ConvertedZoomFolder(tree.convertedRoot, tiles.filePath(name)));

    const TileWalk walk = WalkTiles(tree.tileRoot, [&view] { return view.StopRequested(); });
    if (walk.stopped)
        return ended(RunEnd::Stopped);
    // What a killed run left in the folders passed.
    for (const QString& folder : walk.withTemporaries)
        RemoveStaleTemporaryFiles(folder);
    for (const QString& folder : walk.folders)
        TidyConvertedFolder(ConvertedFolder(tree, folder));
    if (!walk.unreadable.isEmpty())
        view.Message(QStringLiteral("Diese Ordner können nicht gelesen werden; ihre Kacheln "
                                    "werden nicht konvertiert:\r\n%1")
                         .arg(walk.unreadable.join(QStringLiteral("\r\n"))));
    summary.total = walk.tiles.size();
    view.Progress(0, summary.total);
    if (walk.tiles.isEmpty())
        view.Message(QStringLiteral("Unter %1 gibt es keine PNG-Datei zu konvertieren.")
                         .arg(Shown(tree.tileRoot)));

    // A folder's failures are told once its last tile is done.
    QHash<QString, qint64> left;
    for (const QString& png : walk.tiles)
        ++left[FolderOf(png)];
    FailureFolding failures;
    bool stopAsked = false;
    for (const QString& png : walk.tiles) {
        if (stopAsked || view.StopRequested())
            return ended(RunEnd::Stopped);
        ++summary.done;
        view.Progress(summary.done, summary.total);
        view.Item(png, QString());
        const QString folder = FolderOf(png);
        if (const std::optional<TileFailure> failure = ConvertTile(job, view, stopAsked, tree, png))
            failures.Add(folder, *failure);
        else
            ++summary.converted;
        if (--left[folder] == 0 && !failures.Tell(folder, view))
            stopAsked = true;
    }
    return ended(RunEnd::Finished);
}

QString ConversionClosingText(const ConversionSummary& summary) {
    QString text = QStringLiteral("%1 von %2 konvertiert").arg(summary.done).arg(summary.total);
    if (summary.failed > 0)
        text += QStringLiteral(", davon %1 fehlgeschlagen").arg(summary.failed);
    return text;
}

} // namespace kestrel
