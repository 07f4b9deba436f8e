#pragma once

#include "Stream.h"

#include <cstdint>

// The Marlin bitmap file: a 16-byte big-endian header, then the pixel rows top row first.
namespace marlconv {

struct MarlinHeader {
    std::uint8_t signature[2] = {'b', 'm'};
    std::uint16_t width = 0;  // in standard-density units: pixel width * 72 / density
    std::uint16_t height = 0; // likewise
    std::uint16_t rowBytes = 0;
    std::uint8_t pixelSize = 0;
    std::uint8_t version = 2;
    std::uint16_t density = 72;
    std::uint32_t reserved = 0xFFFFFFFF;
};

inline constexpr std::uint32_t kMarlinHeaderSize = 16;
inline constexpr std::uint8_t kMarlinVersion = 2;
inline constexpr std::uint16_t kStandardDensity = 72;

// Bytes of a row of `pixelWidth` pixels: rounded up to whole 16-bit words. Not cut to 16 bits,
// so that callers can see a row the header cannot describe.
constexpr std::uint32_t MarlinRowBytes(std::uint32_t pixelWidth, std::uint32_t pixelSize) {
    return ((pixelWidth * pixelSize + 15) / 8) & ~1U;
}

// The densities whose scale (density / 72) is a whole number.
constexpr bool IsWholeScaleDensity(std::uint32_t density) {
    return density == 72 || density == 144 || density == 216 || density == 288;
}

// The densities a Marlin bitmap may be written with.
constexpr bool IsMarlinDensity(std::uint32_t density) {
    return IsWholeScaleDensity(density) || density == 108;
}

// Writes the header with the stream's typed operations (the stream should be big-endian).
void PutMarlinHeader(CStream& stream, const MarlinHeader& header);

// Reads the header with the stream's typed operations and throws "bitmap error." unless byte 0
// or 1 of the signature is "m" and the version is 2. The pixel size is not checked here.
MarlinHeader GetMarlinHeader(CStream& stream);

} // namespace marlconv
