#include "BmpToMarlin.h"

#include "BmpFormat.h"
#include "ColourTables.h"
#include "Err.h"
#include "MarlinFormat.h"

#include <cstring>

namespace marlconv {
namespace {

enum class Mode { Copy, Repack, Mapping, ColourConversion };

struct Plan {
    Mode mode;
    std::uint32_t pixelSize;
};

Plan ChoosePlan(std::uint32_t bitCount, const std::uint8_t* colourTable) {
    switch (bitCount) {
    case 24:
    case 32:
        return {Mode::ColourConversion, 16};
    case 1:
        if (SameColours(colourTable, MonoTable.data(), 2)) {
            return {Mode::Copy, 1};
        }
        break;
    case 4:
        if (SameColours(colourTable, Grey4In16Table.data(), 16)) {
            return {Mode::Repack, 2};
        }
        if (SameColours(colourTable, Grey16Table.data(), 16)) {
            return {Mode::Copy, 4};
        }
        break;
    case 8:
        if (SameColours(colourTable, PalmPaletteBgr.data(), 256)) {
            return {Mode::Copy, 8};
        }
        break;
    default:
        ThrowBitmapError();
    }
    return {Mode::Mapping, 8};
}

void RepackRow(const std::uint8_t* from, std::uint8_t* to, std::uint32_t rowBytes) {
    for (std::uint32_t i = 0; i < rowBytes; ++i) {
        const std::uint32_t a = from[2 * i];
        const std::uint32_t b = from[2 * i + 1];
        to[i] = static_cast<std::uint8_t>(((a >> 4) & 3) << 6 | (a & 3) << 4 | ((b >> 4) & 3) << 2 |
                                          (b & 3));
    }
}

void MapRow(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width, std::uint32_t bitCount,
            const std::uint8_t (&colourMap)[256]) {
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t value = 0;
        if (bitCount == 1) {
            value = (from[x / 8] >> (7 - x % 8)) & 1;
        } else if (bitCount == 4) {
            value = x % 2 == 0 ? from[x / 2] >> 4 : from[x / 2] & 0x0F;
        } else {
            value = from[x];
        }
        to[x] = colourMap[value];
    }
}

template <std::uint32_t BytesPerPixel>
void ConvertColourRow(const std::uint8_t* __restrict from, std::uint8_t* __restrict to,
                      std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t blue = from[0];
        const std::uint32_t green = from[1];
        const std::uint32_t red = from[2];
        // Red in bits 15-11, green in 10-5, blue in 4-0; the low bits of each channel dropped.
        const std::uint32_t pixel = ((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3);
        to[0] = static_cast<std::uint8_t>(pixel >> 8);
        to[1] = static_cast<std::uint8_t>(pixel);
        from += BytesPerPixel;
        to += 2;
    }
}

} // namespace

std::uint16_t ChooseMarlinDensity(std::uint16_t density, std::int32_t xPelsPerMeter) {
    const std::int32_t taken = density != kNoDensity ? density : xPelsPerMeter / 10;
    const auto low = static_cast<std::uint16_t>(taken);
    return IsMarlinDensity(low) ? low : kStandardDensity;
}

void BmpToMarlin(CMemFile& source, CMemFile& destination, std::uint16_t density) {
    const std::int64_t available = source.GetLength();
    std::uint8_t headerBytes[kBmpHeadersSize];
    source.Read(headerBytes, sizeof headerBytes);
    const BmpHeaders bmp = DecodeBmpHeaders(headerBytes);

    if (bmp.bfType[0] != 'B' || bmp.bfType[1] != 'M' || bmp.bfOffBits > 32767 ||
        bmp.biCompression != 0 || bmp.biPlanes != 1) {
        ThrowBitmapError();
    }
    // Nothing below may be read outside the loaded file.
    if (available < kBmpHeadersSize) {
        ThrowBitmapError();
    }
    const std::uint32_t bitCount = bmp.biBitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        ThrowBitmapError();
    }
    if (bitCount < 24 && kBmpHeadersSize + (4LL << bitCount) > available) {
        ThrowBitmapError(); // the colour table does not fit the file
    }
    const std::uint8_t* data = source.GetData();
    const std::uint8_t* colourTable = data + kBmpHeadersSize;
    const Plan plan = ChoosePlan(bitCount, colourTable);

    const std::uint32_t width = static_cast<std::uint32_t>(bmp.biWidth) & 0xFFFF;
    // A negative height stores the rows top row first.
    const bool topDown = bmp.biHeight < 0;
    const std::uint32_t height =
        static_cast<std::uint32_t>(topDown ? -std::int64_t{bmp.biHeight} : bmp.biHeight) & 0xFFFF;

    // A row the 16-bit header field cannot describe would not fit the rows it sizes.
    const std::uint32_t rowBytes = MarlinRowBytes(width, plan.pixelSize);
    if (rowBytes > 0xFFFF) {
        ThrowBitmapError();
    }

    std::uint64_t stride = 0;  // from one BMP row to the next
    std::uint64_t rowRead = 0; // bytes of each BMP row that the conversion reads
    switch (plan.mode) {
    case Mode::Copy:
        stride = (rowBytes + 3) / 4 * 4;
        rowRead = rowBytes;
        break;
    case Mode::Repack:
        stride = 2 * std::uint64_t{rowBytes};
        rowRead = stride;
        break;
    case Mode::Mapping:
        stride = BmpRowStride(bitCount, width);
        rowRead = (std::uint64_t{bitCount} * width + 7) / 8;
        break;
    case Mode::ColourConversion:
        stride = BmpRowStride(bitCount, width);
        rowRead = std::uint64_t{bitCount / 8} * width;
        break;
    }
    if (height > 0 &&
        bmp.bfOffBits + (height - 1) * stride + rowRead > static_cast<std::uint64_t>(available)) {
        ThrowBitmapError();
    }
    const std::int64_t marlinLength = kMarlinHeaderSize + std::int64_t{rowBytes} * height;
    CheckMemFileSize(marlinLength);
    destination.Reserve(marlinLength);

    MarlinHeader header;
    header.density = ChooseMarlinDensity(density, bmp.biXPelsPerMeter);
    header.width =
        static_cast<std::uint16_t>(static_cast<std::int32_t>(width * 72) / header.density);
    header.height =
        static_cast<std::uint16_t>(static_cast<std::int32_t>(height * 72) / header.density);
    header.rowBytes = static_cast<std::uint16_t>(rowBytes);
    header.pixelSize = static_cast<std::uint8_t>(plan.pixelSize);
    PutMarlinHeader(destination, header);

    // The pixel area is filled in place; every byte of it is written below.
    std::uint8_t* rows =
        destination.WriteInPlace(static_cast<std::uint32_t>(marlinLength - kMarlinHeaderSize));

    std::uint8_t colourMap[256] = {};
    if (plan.mode == Mode::Mapping) {
        const int entries = 1 << bitCount;
        for (int i = 0; i < entries; ++i) {
            colourMap[i] = NearestColour(colourTable + 4 * i, PalmPaletteBgr.data(), 256);
        }
    }

    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint8_t* from = data + bmp.bfOffBits + stored * stride;
        const std::uint32_t row = topDown ? stored : height - 1 - stored;
        std::uint8_t* to = rows + std::uint64_t{row} * rowBytes;
        switch (plan.mode) {
        case Mode::Copy:
            std::memcpy(to, from, rowBytes);
            break;
        case Mode::Repack:
            RepackRow(from, to, rowBytes);
            break;
        case Mode::Mapping:
            MapRow(from, to, width, bitCount, colourMap);
            std::memset(to + width, 0, rowBytes - width); // the row's padding to a whole word
            break;
        case Mode::ColourConversion:
            if (bitCount == 24) {
                ConvertColourRow<3>(from, to, width);
            } else {
                ConvertColourRow<4>(from, to, width);
            }
            break;
        }
    }
}

} // namespace marlconv
