#pragma once

#include "base/TileCoverage.h"
#include "base/ZoomLevels.h"

#include <QString>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace kestrel {

// One value per offered zoom level (kFirstZoom to kLastZoom), indexed by the zoom level.
template <typename T>
class PerZoom {
public:
    T& operator[](int zoom) { return m_values.at(Slot(zoom)); }
    const T& operator[](int zoom) const { return m_values.at(Slot(zoom)); }

private:
    static std::size_t Slot(int zoom) {
        if (!IsOfferedZoom(zoom))
            throw std::out_of_range("zoom level outside the offered ones");
        return static_cast<std::size_t>(zoom - kFirstZoom);
    }
    std::array<T, kZoomLevelCount> m_values{};
};

// The cities of staedte.txt, in file order; entry i is also entry i of the city box's list.
struct CityTable {
    static constexpr int kCapacity = 8001;
    std::array<QString, kCapacity> CityName;
    std::array<double, kCapacity> CityLat{};
    std::array<double, kCapacity> CityLon{};
    int Count = 0;
};

// Tile counts and size estimates of each zoom level as the last estimate of that level left
// them. 64 bits wide: the estimate of a very large area does not fit 32 bits.
struct ZoomStats {
    PerZoom<std::int64_t> TileKBytes;
    PerZoom<std::int64_t> TileMBytes;
    PerZoom<std::int64_t> TileCount;
};

// The tiles of the zoom level estimated last: columns XFirst + 1 to XLast, rows YFirst + 1 to
// YLast.
struct TileRange {
    std::int64_t XFirst = 0;
    std::int64_t YFirst = 0;
    std::int64_t XLast = 0;
    std::int64_t YLast = 0;
};

// The main window's record, alive from start-up to exit. Together with the texts of the
// window's controls (which hold the centre, corner, radius, server and zoom selection) it is the
// program's whole state.
struct AppState {
    std::int16_t WorkIndex = 0; // scratch index; every user sets it before reading it
    kestrel::CityTable CityTable;
    double Pi = 0; // 3.14159265358979 from start-up on; every angle conversion uses it
    // Which tiles of a level the area needs (kestrel.ini); every tile range follows it.
    kestrel::TileCoverage Coverage = TileCoverage::Centred;
    kestrel::ZoomStats ZoomStats;
    QString ErrorText; // the picture loader's last error, empty after a successful load
    kestrel::TileRange TileRange;
    int CurrentListItem = -1; // row of the POI list being filled while the presets load
};

inline constexpr double kPi = 3.14159265358979;

} // namespace kestrel
