#pragma once

#include <cstdint>

// The two headers of an uncompressed Windows BMP (little-endian, 14 + 40 bytes).
namespace marlconv {

inline constexpr std::uint32_t kBmpFileHeaderSize = 14;
inline constexpr std::uint32_t kBmpInfoHeaderSize = 40;
inline constexpr std::uint32_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

struct BmpHeaders {
    std::uint8_t bfType[2] = {'B', 'M'};
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
    std::uint32_t biSize = kBmpInfoHeaderSize;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // negative: rows stored top row first
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

BmpHeaders DecodeBmpHeaders(const std::uint8_t (&bytes)[kBmpHeadersSize]);
void EncodeBmpHeaders(const BmpHeaders& headers, std::uint8_t (&bytes)[kBmpHeadersSize]);

// Bytes of a stored BMP row: whole 32-bit words.
constexpr std::uint64_t BmpRowStride(std::uint64_t bitCount, std::uint64_t width) {
    return (bitCount * width + 31) / 32 * 4;
}

} // namespace marlconv
