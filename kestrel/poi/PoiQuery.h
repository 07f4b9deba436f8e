#pragma once

#include "base/ProgramSettings.h"
#include "base/Result.h"
#include "download/Fetch.h"
#include "poi/PoiDatabaseRun.h"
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
    ProgramSettings settings; // the POI server, its protocol, time limits and reply cap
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

// Fetches every category of the job inside the area into its response file in the POI folder.
// Each reply is streamed to a reply file in the data folder (held to the fetch layer's cap on POI
// replies) and checked and stored from there; an older response file is replaced only by a sound
// reply.
//
// overpass-ql: one POST of an Overpass QL query for all categories to PoiServer/api/interpreter,
// its reply split by category (WriteHistoricReplies); after a 429 or 504 the run waits for the
// slot that PoiServer/api/status names (at most PoiMaxWaitSeconds, telling the seconds left as
// the status, a stop ends it) and asks once more. A failure of that request, a refusal or a remark
// in the reply is told in one message and ends the run (Broken) before the build, every older
// file as it was. The view is told "N Kategorien in einer Abfrage" as the item.
//
// overpass and xapi: one request per category, its predicate told as the item (its group as the
// detail) before the request and the count after it. Once the server turns the client away or
// cannot be reached, the categories left are not asked.
//
// The categories that got no new data (or could not be asked) are told in one failure; answered
// StopRun, the run ends there, else it builds the database from everything in the POI folder
// (RunPoiDatabaseBuild), also when the job has no category. A stop, asked before the requests and
// during them, ends the run; a stopped run builds nothing.
PoiSummary RunPoiQuery(const PoiJob& job, Fetcher& fetcher, RunView& view);

} // namespace kestrel
