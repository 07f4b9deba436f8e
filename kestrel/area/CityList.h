#pragma once

#include "window/AppState.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestrel {

struct CityRecord {
    QString name;
    double lon = 0;
    double lat = 0;
};

// The records of a city list and what was wrong with it. Each record is four items: the name,
// the longitude, the latitude (both with a decimal point) and a whole number that is not used.
// Items are separated by commas or line ends, a quoted item runs to the next quote.
struct CityListContent {
    std::vector<CityRecord> records;
    QStringList problems; // German, one per fault, with the line it was found on
};

// bytes are the file's content in Windows-1252.
CityListContent ParseCityList(QByteArrayView bytes);

// Loads the city list file (Windows-1252) into the state's CityTable, in file order, at most
// CityTable::kCapacity records. Whatever is sound is loaded; the returned text, empty when all
// was well, tells the user once what was not.
QString LoadCityList(const QString& fileName, AppState& state);

} // namespace kestrel
