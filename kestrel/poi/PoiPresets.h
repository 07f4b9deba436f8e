#pragma once

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace kestrel {

// One POI category of presets2.txt and one row of the POI list: the group names its response
// file and the group of its database records, the name is shown only, the predicate (such as
// "[amenity=restaurant]") is appended to the query.
struct PoiPreset {
    QString group;
    QString name;
    QString predicate;
};

// The complete records of a preset file. Each record is three lines (group, name, predicate),
// taken whole; a line ends at CR LF, CR or LF; the bytes are Windows-1252.
struct PoiPresetsContent {
    std::vector<PoiPreset> presets;
    int incompleteAtLine = 0; // the first line of a record the file ends inside, 0 when none
};

PoiPresetsContent ParsePoiPresets(QByteArrayView bytes);

// Whether a category is checked when the list is filled: its predicate begins with "[amen",
// "[shop" or "[tour", compared exactly.
bool CheckedByDefault(const QString& predicate);

// The complete records of the preset file into presets, in file order. Returns a German message
// when the file is missing or ends inside a record, empty otherwise.
QString LoadPoiPresets(const QString& fileName, std::vector<PoiPreset>& presets);

} // namespace kestrel
