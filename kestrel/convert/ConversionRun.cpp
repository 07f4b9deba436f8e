#include "ConversionRun.h"

#include "ConverterPool.h"
#include "FailureFolding.h"
#include "Leftovers.h"
#include "TileConversion.h"
#include "TileWalk.h"
#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "base/TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// The view is asked at least this often whether to stop, which is where the window is served,
// also while every converter is busy or a long stretch of current tiles is passed.
constexpr int kServeIntervalMs = 10;

QString FolderOf(const QString& path) {
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return slash < 0 ? QString() : path.left(slash);
}

struct Tree {
    QString tileRoot;
    QString convertedRoot;
};

// The folder of the converted tree that a walked folder of the tile store stands for.
QString ConvertedFolder(const Tree& tree, const QString& tileFolder) {
    return tree.convertedRoot + tileFolder.sliced(tree.tileRoot.size());
}

// The run after its walk: the tiles started in the walk's order, at most the job's number at
// once, each one's end told as it comes.
class Conversion {
public:
    Conversion(const ConversionJob& job, const Tree& tree, const QStringList& tiles, RunView& view,
               ConversionSummary& summary)
        : m_job(job), m_tree(tree), m_tiles(tiles), m_view(view), m_summary(summary),
          m_limit(std::clamp(job.converterJobs, 1, kMaxConverterJobs)), m_pool(job, m_limit) {
        for (const QString& png : tiles)
            ++m_left[FolderOf(png)];
        m_destinations.resize(tiles.size());
    }

    // Gives whether the run was stopped before every tile was done.
    bool Run() {
        m_served.start();
        for (;;) {
            while (!m_stopping && m_next < m_tiles.size() && m_underWay < m_limit) {
                Begin(m_next++);
                if (m_served.elapsed() >= kServeIntervalMs)
                    Serve();
            }
            if (m_underWay == 0 && (m_stopping || m_next == m_tiles.size()))
                break;
            for (const ConverterPool::Done& done : m_pool.WaitForDone(kServeIntervalMs)) {
                --m_underWay;
                End(done.index, done.failure, false);
            }
            if (std::optional<QImage> picture = m_pool.NewPicture())
                m_view.Picture(*picture);
            Serve();
        }
        return m_summary.done < m_summary.total;
    }

private:
    void Serve() {
        if (m_view.StopRequested())
            m_stopping = true;
        m_served.restart();
    }

    // The tile starts: a converter is put to it unless it cannot be converted or its Marlin
    // bitmap is current.
    void Begin(qsizetype index) {
        const QString& png = m_tiles[index];
        m_view.Item(png, QString());
        // Its column folder could not exist in the converted tree.
        if (!LiesInAColumnFolder(m_tree.tileRoot, png))
            return End(index,
                       NotConverted(png, QStringLiteral("Sie liegt nicht in einem Spaltenordner "
                                                        "eines Zoomordners.")),
                       false);
        QString destination = ConvertedTilePath(m_tree.tileRoot, m_tree.convertedRoot, png);
        m_destinations[index] = destination;
        if (!m_job.convertAll && IsCurrent(png, destination))
            return End(index, std::nullopt, true);
        m_pool.Start({index, png, std::move(destination)});
        ++m_underWay;
    }

    void End(qsizetype index, const std::optional<TileFailure>& failure, bool current) {
        const QString& png = m_tiles[index];
        ++m_summary.done;
        if (current)
            ++m_summary.current;
        else if (failure)
            m_failures.Add(FolderOf(png), *failure);
        else
            ++m_summary.converted;
        m_view.Progress(m_summary.done, m_summary.total);
        if (!m_destinations[index].isEmpty())
            m_view.Status(QDir::toNativeSeparators(m_destinations[index]));
        m_view.ItemEnded(index, png);
        // No tile more starts while a failure is told: the box waits for its answer.
        const QString folder = FolderOf(png);
        if (--m_left[folder] == 0 && !m_stopping && !m_failures.Tell(folder, m_view))
            m_stopping = true;
    }

    const ConversionJob& m_job;
    const Tree& m_tree;
    const QStringList& m_tiles;
    RunView& m_view;
    ConversionSummary& m_summary;
    const int m_limit;
    ConverterPool m_pool;
    QHash<QString, qint64> m_left; // a folder's failures are told once its last tile is done
    std::vector<QString> m_destinations;
    FailureFolding m_failures;
    qsizetype m_next = 0;
    int m_underWay = 0;
    bool m_stopping = false;
    QElapsedTimer m_served;
};

} // namespace

ConversionSummary RunConversion(const ConversionJob& job, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    ConversionSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        summary.failed = summary.done - summary.converted - summary.current;
        EndRun(summary, end, reason, clock);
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
                          .arg(QDir::toNativeSeparators(tree.tileRoot)));
    if (!QFileInfo(job.converter).isExecutable())
        return broken(RunEnd::NotStarted,
                      QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                          .arg(QDir::toNativeSeparators(job.converter)));
    // From here on the run has begun: the first question tells the view so.
    if (view.StopRequested())
        return ended(RunEnd::Stopped);

    if (!FolderExists(tree.convertedRoot))
        QDir().mkdir(tree.convertedRoot);
    if (!FolderExists(tree.convertedRoot))
        return broken(RunEnd::Broken, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.")
                                          .arg(QDir::toNativeSeparators(tree.convertedRoot)));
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
                         .arg(QDir::toNativeSeparators(tree.tileRoot)));

    const bool stopped = Conversion(job, tree, walk.tiles, view, summary).Run();
    return ended(stopped ? RunEnd::Stopped : RunEnd::Finished);
}

ConversionJob ConversionJobFor(QString tilesDir, QString converter,
                               const ProgramSettings& settings) {
    int jobs = settings.ConverterJobs;
    if (jobs <= 0)
        jobs = static_cast<int>(std::thread::hardware_concurrency());
    return {std::move(tilesDir), std::move(converter), settings.ConverterTimeoutSeconds,
            std::clamp(jobs, 1, kMaxConverterJobs), settings.ConvertAll != 0};
}

QString ConversionClosingText(const ConversionSummary& summary) {
    QString text = QStringLiteral("%1 von %2 konvertiert").arg(summary.done).arg(summary.total);
    if (summary.failed > 0)
        text += QStringLiteral(", davon %1 fehlgeschlagen").arg(summary.failed);
    if (summary.current > 0)
        text += QStringLiteral(", davon %1 aktuell").arg(summary.current);
    return text;
}

} // namespace kestrel
