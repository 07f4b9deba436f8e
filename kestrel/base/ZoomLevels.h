#pragma once

namespace kestrel {

// The zoom levels the program offers, downloads and converts: one check box, one count and one
// tile range each.
inline constexpr int kFirstZoom = 9;
inline constexpr int kLastZoom = 17;
inline constexpr int kZoomLevelCount = kLastZoom - kFirstZoom + 1;

constexpr bool IsOfferedZoom(int zoom) {
    return zoom >= kFirstZoom && zoom <= kLastZoom;
}

} // namespace kestrel
