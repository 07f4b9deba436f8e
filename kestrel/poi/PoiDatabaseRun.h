#pragma once

#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>

namespace kestrel {

// Where the POI run keeps its files: poiDir holds one response file per category,
// databaseFolder (the folder above it) the database.
struct PoiFolders {
    QString poiDir;
    QString databaseFolder;
};

// dataFolder is the program's writable data folder (DataFolder of base/ProgramSettings.h).
PoiFolders PoiFoldersIn(const QString& dataFolder);

struct PoiBuildSummary : RunSummary {
    QString databasePath;
    int records = 0;
    int skippedFiles = 0;         // files that hold no POI reply
    int nodesWithoutPosition = 0; // points left out for want of coordinates
    int refusedRecords = 0;       // points the full database could not take
};

// Builds the database from every file in the POI folder. What the build left out is told in
// one message, a database that cannot be written as a message too; the closing information,
// titled "Information", says what to do with the database.
PoiBuildSummary RunPoiDatabaseBuild(const PoiFolders& folders, RunView& view);

} // namespace kestrel
