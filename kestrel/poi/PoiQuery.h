#pragma once

#include "download/Fetch.h"
#include "window/MainWindow.h"
#include "window/ProgramSettings.h"

#include <QString>

namespace kestrel {

// Where the POI run keeps its files: poiDir holds one response file per category,
// databaseFolder (the folder above it) the database.
struct PoiFolders {
    QString poiDir;
    QString databaseFolder;
};

// dataFolder is the program's writable data folder (DataFolder of window/ProgramSettings.h).
PoiFolders PoiFoldersIn(const QString& dataFolder);

// The XAPI bounding-box predicate "[bbox=west,south,east,north]" of the area: east and north are
// the corner fields' texts, west and south the corner mirrored through the centre, all with
// decimal points ("[bbox=6.86,50,7.1,50.2]"). The four texts are the window's German numbers.
struct BoundingBox {
    QString predicate;
    QString error; // German, when a field holds no number
};
BoundingBox BoundingBoxPredicate(const QString& lat1, const QString& lon1, const QString& lat2,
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

// The click of cmd_POI: fetches every checked category of ListView1 inside the area into its
// response file (replaced only by a sound reply), tells in one message which categories got no
// new data, then builds the database from everything in the POI folder. The button stops the
// run; a stopped run builds nothing.
void RunPoiQuery(MainWindow& window, Fetcher& fetcher, const ProgramSettings& settings,
                 const PoiFolders& folders);

} // namespace kestrel
