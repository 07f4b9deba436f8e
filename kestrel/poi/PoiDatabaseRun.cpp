/*
 * Runs the POI database build in one blocking call, copies its report into a summary for the
 * caller and tells the outcome through the view.
 */
#include "PoiDatabaseRun.h"

#include "PoiDatabaseBuilder.h"

#include <QDir>
#include <QElapsedTimer>

namespace kestrel {

PoiFolders PoiFoldersIn(const QString& dataFolder) {
    return {QDir(dataFolder).filePath(QStringLiteral("poi")), dataFolder};
}

PoiBuildSummary RunPoiDatabaseBuild(const PoiFolders& folders, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    const PoiBuildReport report = BuildPoiDatabase(folders.poiDir, folders.databaseFolder);
    PoiBuildSummary summary;
    summary.databasePath = report.databasePath;
    summary.records = report.records;
    summary.skippedFiles = static_cast<int>(report.skipped.size());
    summary.nodesWithoutPosition = report.nodesWithoutPosition;
    summary.refusedRecords = report.refusedRecords;
    // The counts above are copied first because they hold after a failed write too. In that case
    // only the error is shown, since the message about skipped points ends by saying what the
    // database contains.
    if (!report.written) {
        view.Message(report.written.error());
        summary.end = RunEnd::Broken;
        summary.reason = report.written.error();
    } else {
        if (const QString skipped = SkippedMessage(report, folders.poiDir); !skipped.isEmpty())
            view.Message(skipped);
        view.Information(QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"),
                         QStringLiteral("Information"));
    }
    summary.elapsedMs = clock.elapsed();
    return summary;
}

} // namespace kestrel
