#pragma once

#include "area/Area.h"
#include "convert/ConversionRun.h"
#include "download/DownloadRun.h"
#include "poi/PoiQuery.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestrel {

// What the command line reports when it is done: a summary of each run in one line, stable for
// scripts ("download: 180 tiles, 176 new, 3 unchanged, 1 failed, 2.1 MB, 12.4 s"), or the same
// as one JSON object (--json), and the exit code that its end gives. Numbers have decimal points;
// a run that did not finish says so at the end of its line ("abgebrochen", "nicht begonnen").

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1; // the run ended, some tiles or categories failed
inline constexpr int kExitUsage = 2;      // the command line was wrong; nothing was done
inline constexpr int kExitNotStarted = 3; // the run could not begin (no folder, no converter…)
inline constexpr int kExitStopped = 130;  // SIGINT or SIGTERM stopped it

QString SummaryLine(const DownloadSummary& summary);
QString SummaryLine(const ConversionSummary& summary);
QString SummaryLine(const PoiSummary& summary);

QJsonObject SummaryJson(const DownloadSummary& summary);
QJsonObject SummaryJson(const ConversionSummary& summary);
QJsonObject SummaryJson(const PoiSummary& summary);

int ExitCode(const DownloadSummary& summary);
int ExitCode(const ConversionSummary& summary);
int ExitCode(const PoiSummary& summary);

// The estimate in the window's numbers: the area's centre, corner and radius, then per level
// ("zoom 13: 36 tiles, 4608 kB, 4 MB") as the zoom boxes' captions count, and the total of the
// levels as the selection total sums them (the megabytes of each level rounded, then added).
QStringList EstimateLines(const AreaEstimate& area, double radiusKm,
                          const std::vector<int>& levels);
QJsonObject EstimateJson(const AreaEstimate& area, double radiusKm, const std::vector<int>& levels);

// The object as one line of compact JSON.
QString JsonLine(const QJsonObject& object);

} // namespace kestrel
