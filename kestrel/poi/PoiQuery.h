#pragma once

#include "download/Fetch.h"
#include "poi/PoiDatabaseRun.h"
#include "window/ProgramSettings.h"
#include "window/Result.h"
#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>
#include <vector>

namespace kestrel {

// The XAPI bounding-box predicate "[bbox=west,south,east,north]" of the area: east and north are
// the corner's texts, west and south the corner mirrored through the centre, all with decimal
// points ("[bbox=6.86,50,7.1,50.2]"). The four texts are German numbers, as the coordinate
// fields hold them; the predicate fails (German) when one is no number.
Result<QString> BoundingBoxPredicate(const QString& lat1, const QString& lon1, const QString& lat2,
                                     const QString& lon2);

// The response file of row (counted from 1) of a group: "Food007.xml".
QString PoiResponseFileName(const QString& group, int row);

// Why a group text cannot be part of a file name in the POI folder (German), empty when it can:
// a path separator, "..", a control character, a character Windows or Linux refuses in a file
// name, or a leading dot (a hidden file, which the builder passes over).
QString GroupFileNameProblem(const QString& group);

// The request path as the historic XAPI endpoint took it and echoed it:
// "/api/0.5/node" + predicate + bounding box.
QString HistoricRequestPath(const QString& predicate, const QString& boundingBox);

// The address of one category's request: PoiServer + "/api/0.5/node" + predicates for the
// historic XAPI, PoiServer + "/api/xapi?node" + predicates for Overpass' XAPI layer.
QString PoiRequestUrl(const ProgramSettings& settings, const QString& predicate,
                      const QString& boundingBox);

// One category to fetch: a preset's group and predicate, and its number (the row of the preset
// list, counted from 1), which names its response file.
struct PoiJobCategory {
    int number = 0;
    QString group;
    QString predicate;
};

struct PoiJob {
    QString boundingBox; // "[bbox=…]" (BoundingBoxPredicate)
    std::vector<PoiJobCategory> categories;
    ProgramSettings settings; // the POI server and its protocol
    PoiFolders folders;
};

// A category that got no new data, and why (German).
struct PoiFailedCategory {
    QString group;
    QString predicate;
    QString reason;
};

struct PoiSummary : RunSummary {
    int total = 0;   // the categories of the job
    int done = 0;    // asked for, or refused before asking
    int fetched = 0; // stored with new data
    std::vector<PoiFailedCategory> failed;
    bool built = false; // the database build ran
    PoiBuildSummary build;
};

// Fetches every category of the job inside the area into its response file in the POI folder:
// each reply is streamed to a reply file in the data folder (held to the fetch layer's cap on POI
// replies) and checked and stored from there, replacing the older file only when it is sound.
// Once the server turns the client away or cannot be reached, the categories left are not asked.
// The categories that got no new data are told in one failure; answered StopRun, the run ends
// there, else it builds the database from everything in the POI folder (RunPoiDatabaseBuild),
// also when the job has no category. The view is told each category's predicate as the item (its
// group as the detail) before its request and the count after it. A stop, asked before each
// category and during its request, ends the run; a stopped run builds nothing.
PoiSummary RunPoiQuery(const PoiJob& job, Fetcher& fetcher, RunView& view);

} // namespace kestrel
