#include "BmpToMarlin.h"

#include "BmpFormat.h"
#include "ColourTables.h"
#include "Err.h"
#include "MarlinFormat.h"

#include <cstring>

namespace marlconv {
namespace {

enum class Mode { Copy, Repack, Mapping, ColourConversion };

// A BMP whose headers passed every check: what the conversion takes from it.
struct BmpSource {
    const std::uint8_t* data = nullptr; // the whole file
    std::uint64_t length = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t width = 0;  // the low 16 bits of the width
    std::uint32_t height = 0; // the low 16 bits of the height's magnitude
    bool topDown = false;     // a negative height: the rows are stored top row first
    std::int32_t xPelsPerMeter = 0;
    const std::uint8_t* colourTable = nullptr; // at byte 54, whole within the file
};

// How the rows are converted, and where they lie in the BMP.
struct RowPlan {
    Mode mode = Mode::Copy;
    std::uint32_t pixelSize = 0;
    std::uint32_t rowBytes = 0; // of a Marlin row
    std::uint64_t stride = 0;   // from one BMP row to the next
};

// Entries of the colour table that a BMP of `bitCount` bits carries; refuses the bit counts
// that are not converted.
std::uint32_t ColourTableEntries(std::uint32_t bitCount) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
        return 1U << bitCount;
    case 24:
    case 32:
        return 0;
    default:
        ThrowBitmapError(Fault::BmpBitCount);
    }
}

// Reads and checks the headers. Nothing is sized from them, nor read past the file, before
// every check has passed.
BmpSource CheckHeaders(CMemFile& source) {
    const std::int64_t length = source.GetLength();
    if (length < kBmpHeadersSize) {
        ThrowBitmapError(Fault::BmpHeadersCut);
    }
    std::uint8_t headerBytes[kBmpHeadersSize];
    source.Read(headerBytes, sizeof headerBytes);
    const BmpHeaders headers = DecodeBmpHeaders(headerBytes);
    if (headers.bfType[0] != 'B' || headers.bfType[1] != 'M') {
        ThrowBitmapError(Fault::BmpSignature);
    }
    if (headers.bfOffBits > 32767) {
        ThrowBitmapError(Fault::BmpPixelOffset);
    }
    if (headers.biCompression != 0) {
        ThrowBitmapError(Fault::BmpCompression);
    }
    if (headers.biPlanes != 1) {
        ThrowBitmapError(Fault::BmpPlanes);
    }
    const std::uint32_t entries = ColourTableEntries(headers.biBitCount);
    if (kBmpHeadersSize + 4 * std::int64_t{entries} > length) {
        ThrowBitmapError(Fault::BmpColourTableCut);
    }

    BmpSource bmp;
    bmp.data = source.GetData();
    bmp.length = static_cast<std::uint64_t>(length);
    bmp.pixelOffset = headers.bfOffBits;
    bmp.bitCount = headers.biBitCount;
    bmp.width = static_cast<std::uint32_t>(headers.biWidth) & 0xFFFF;
    bmp.topDown = headers.biHeight < 0;
    bmp.height = static_cast<std::uint32_t>(bmp.topDown ? -std::int64_t{headers.biHeight}
                                                        : headers.biHeight) &
                 0xFFFF;
    bmp.xPelsPerMeter = headers.biXPelsPerMeter;
    bmp.colourTable = bmp.data + kBmpHeadersSize;
    return bmp;
}

RowPlan ChooseMode(std::uint32_t bitCount, const std::uint8_t* colourTable) {
    switch (bitCount) {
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
    default: // 24 or 32: CheckHeaders refused the rest
        return {Mode::ColourConversion, 16};
    }
    return {Mode::Mapping, 8};
}

// Chooses the conversion and lays out the rows; refuses rows the Marlin header cannot describe
// and rows past the end of the file.
RowPlan PlanRows(const BmpSource& bmp) {
    RowPlan plan = ChooseMode(bmp.bitCount, bmp.colourTable);
    plan.rowBytes = MarlinRowBytes(bmp.width, plan.pixelSize);
    if (plan.rowBytes > 0xFFFF) {
        ThrowBitmapError(Fault::BmpRowTooLong);
    }
    std::uint64_t rowRead = 0; // bytes of each BMP row that the conversion reads
    switch (plan.mode) {
    case Mode::Copy:
        plan.stride = (plan.rowBytes + 3) / 4 * 4;
        rowRead = plan.rowBytes;
        break;
    case Mode::Repack:
        plan.stride = 2 * std::uint64_t{plan.rowBytes};
        rowRead = plan.stride;
        break;
    case Mode::Mapping:
        plan.stride = BmpRowStride(bmp.bitCount, bmp.width);
        rowRead = (std::uint64_t{bmp.bitCount} * bmp.width + 7) / 8;
        break;
    case Mode::ColourConversion:
        plan.stride = BmpRowStride(bmp.bitCount, bmp.width);
        rowRead = std::uint64_t{bmp.bitCount / 8} * bmp.width;
        break;
    }
    if (bmp.height > 0 && bmp.pixelOffset + (bmp.height - 1) * plan.stride + rowRead > bmp.length) {
        ThrowBitmapError(Fault::BmpRowsCut);
    }
    return plan;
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

// The density written for a given one (kNoDensity: taken from the horizontal resolution / 10);
// anything but 72, 108, 144, 216 and 288 becomes 72.
std::uint16_t ChooseMarlinDensity(std::uint16_t density, std::int32_t xPelsPerMeter) {
    const std::int32_t taken = density != kNoDensity ? density : xPelsPerMeter / 10;
    const auto low = static_cast<std::uint16_t>(taken);
    return IsMarlinDensity(low) ? low : kStandardDensity;
}

// Fills the Marlin rows, top row first, from the BMP's rows; every byte of them is written.
void ConvertRows(const BmpSource& bmp, const RowPlan& plan, std::uint8_t* rows) {
    std::uint8_t colourMap[256] = {};
    if (plan.mode == Mode::Mapping) {
        const std::uint32_t entries = 1U << bmp.bitCount;
        for (std::uint32_t i = 0; i < entries; ++i) {
            colourMap[i] = NearestColour(bmp.colourTable + 4 * i, PalmPaletteBgr.data(), 256);
        }
    }
    const std::uint32_t rowBytes = plan.rowBytes;
    for (std::uint32_t stored = 0; stored < bmp.height; ++stored) {
        const std::uint8_t* from = bmp.data + bmp.pixelOffset + stored * plan.stride;
        const std::uint32_t row = bmp.topDown ? stored : bmp.height - 1 - stored;
        std::uint8_t* to = rows + std::uint64_t{row} * rowBytes;
        switch (plan.mode) {
        case Mode::Copy:
            std::memcpy(to, from, rowBytes);
            break;
        case Mode::Repack:
            RepackRow(from, to, rowBytes);
            break;
        case Mode::Mapping:
            MapRow(from, to, bmp.width, bmp.bitCount, colourMap);
            std::memset(to + bmp.width, 0, rowBytes - bmp.width); // the padding to a whole word
            break;
        case Mode::ColourConversion:
            if (bmp.bitCount == 24) {
                ConvertColourRow<3>(from, to, bmp.width);
            } else {
                ConvertColourRow<4>(from, to, bmp.width);
            }
            break;
        }
    }
}

} // namespace

void BmpToMarlin(CMemFile& source, CMemFile& destination, std::uint16_t density) {
    const BmpSource bmp = CheckHeaders(source);
    const RowPlan plan = PlanRows(bmp);
    const std::int64_t marlinLength = kMarlinHeaderSize + std::int64_t{plan.rowBytes} * bmp.height;
    CheckMemFileSize(marlinLength);
    destination.Reserve(marlinLength);

    MarlinHeader header;
    header.density = ChooseMarlinDensity(density, bmp.xPelsPerMeter);
    header.width =
        static_cast<std::uint16_t>(static_cast<std::int32_t>(bmp.width * 72) / header.density);
    header.height =
        static_cast<std::uint16_t>(static_cast<std::int32_t>(bmp.height * 72) / header.density);
    header.rowBytes = static_cast<std::uint16_t>(plan.rowBytes);
    header.pixelSize = static_cast<std::uint8_t>(plan.pixelSize);
    PutMarlinHeader(destination, header);

    ConvertRows(
        bmp, plan,
        destination.WriteInPlace(static_cast<std::uint32_t>(marlinLength - kMarlinHeaderSize)));
}

} // namespace marlconv
