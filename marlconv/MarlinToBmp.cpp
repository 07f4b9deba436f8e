/*
 * Turns a Marlin bitmap held in memory into a complete BMP. The Marlin header decides the pixel
 * dimensions and, through LayoutFor, the BMP depth and colour table; the sizes are checked against
 * the stored data before anything is written. The output is filled from the colour table on, with
 * room left at the front, and the headers go in last, when the final length is known. Rows are
 * read straight from the source's buffer.
 */
#include "MarlinToBmp.h"

#include "BmpFormat.h"
#include "ColourTables.h"
#include "Err.h"
#include "MarlinFormat.h"
#include "Memory.h"

#include <cstring>

namespace marlconv {
namespace {

struct BmpLayout {
    std::uint16_t bitCount;
    const std::uint8_t* colourTable; // the first entries of the BMP's colour table
    std::uint32_t tableEntries;      // entries taken from colourTable
    std::uint32_t paddedEntries;     // entries written, the rest as 00 00 00 00
    std::uint32_t coloursUsed;
};

// Throws for a pixel size outside these cases, so code that runs after it can rely on 1, 2, 4, 8
// or 16.
BmpLayout LayoutFor(std::uint32_t pixelSize) {
    switch (pixelSize) {
    case 1:
        return {1, MonoTable.data(), 2, 2, 2};
    case 2:
        // 2-bit pixels are widened to 4 bits: the table has room for 16 entries, of which 4 are
        // real and 12 are zero, and the header reports 4 as used.
        return {4, Grey4Table.data(), 4, 16, 4};
    case 4:
        return {4, Grey16Table.data(), 16, 16, 16};
    case 8:
        return {8, PalmPaletteBgr.data(), 256, 256, 256};
    case 16:
        return {24, nullptr, 0, 0, 0};
    default:
        ThrowBitmapError(Fault::MarlinPixelSize);
    }
}

// Bytes of pixel data that one Marlin row gives, before the BMP's padding.
std::uint64_t BmpRowData(std::uint32_t pixelSize, std::uint32_t rowBytes) {
    switch (pixelSize) {
    case 2:
        return 2 * std::uint64_t{rowBytes};
    case 16:
        return 3 * std::uint64_t{rowBytes / 2};
    default:
        return rowBytes;
    }
}

// Writes exactly BmpRowData() bytes to `to`; the two must agree for each pixel size.
void ConvertRow(const std::uint8_t* from, std::uint8_t* to, std::uint32_t pixelSize,
                std::uint32_t rowBytes) {
    switch (pixelSize) {
    case 2:
        for (std::uint32_t i = 0; i < rowBytes; ++i) {
            // Each byte holds four pixels, leftmost in the top bits, and becomes two bytes of two
            // pixels: 0x1B (0, 1, 2, 3) gives 0x01 0x23.
            const std::uint32_t b = from[i];
            to[2 * i] = static_cast<std::uint8_t>(((b >> 6) << 4) | ((b >> 4) & 3));
            to[2 * i + 1] = static_cast<std::uint8_t>((((b >> 2) & 3) << 4) | (b & 3));
        }
        break;
    case 16:
        for (std::uint32_t i = 0; i < rowBytes / 2; ++i) {
            // A big-endian 5-6-5 pixel becomes blue, green, red bytes. The freed low bits stay
            // zero, so 0xFFFF gives F8 FC F8.
            const std::uint32_t v = (std::uint32_t{from[2 * i]} << 8) | from[2 * i + 1];
            to[3 * i] = static_cast<std::uint8_t>((v & 0x1F) << 3);
            to[3 * i + 1] = static_cast<std::uint8_t>(((v >> 5) & 0x3F) << 2);
            to[3 * i + 2] = static_cast<std::uint8_t>((v >> 11) << 3);
        }
        break;
    default:
        std::memcpy(to, from, rowBytes);
        break;
    }
}

} // namespace

void MarlinToBmp(CMemFile& source, CMemFile& destination) {
    const std::int64_t available = source.GetLength();
    if (available < kMarlinHeaderSize) {
        ThrowBitmapError(Fault::MarlinHeaderCut);
    }
    const MarlinHeader marlin = GetMarlinHeader(source);
    const std::uint64_t stored = static_cast<std::uint64_t>(available) - kMarlinHeaderSize;

    std::uint32_t pixelWidth = 0;
    std::uint64_t rows = 0;
    if (IsWholeScaleDensity(marlin.density)) {
        // Width and height are in 1/72 units: 160 at density 144 has scale 2 and gives 320 pixels.
        const std::uint32_t scale = marlin.density / 72U;
        pixelWidth = (scale * marlin.width) & 0xFFFF;
        rows = (scale * marlin.height) & 0xFFFF;
    }
    // Must come before the division by the pixel size below, since it throws for 0.
    const BmpLayout layout = LayoutFor(marlin.pixelSize);
    if (!IsWholeScaleDensity(marlin.density)) {
        // The header's units do not give whole pixels here: describe exactly what is stored,
        // the pixels that fill rowBytes and the rows that the data holds.
        pixelWidth = marlin.rowBytes * 8U / marlin.pixelSize;
        // An incomplete last row is dropped by the division, and a row size of 0 gives no rows
        // instead of a division by zero.
        rows = marlin.rowBytes == 0 ? 0 : stored / marlin.rowBytes;
    }
    // Keeps the row loop below inside the source buffer. Data left over after the last row is
    // ignored.
    if (rows * marlin.rowBytes > stored) {
        ThrowBitmapError(Fault::MarlinRowsCut);
    }

    const std::uint64_t rowData = BmpRowData(marlin.pixelSize, marlin.rowBytes);
    // BMP rows are padded to whole 4-byte units: a 16-bit row of 10 bytes gives 15 bytes of data
    // and a length of 16.
    const std::uint64_t rowLength = (rowData + 3) / 4 * 4;
    const std::uint32_t pixelOffset = kBmpHeadersSize + 4 * layout.paddedEntries;
    const std::uint64_t bmpLength = pixelOffset + rows * rowLength;
    // Checked in 64 bits before storage is reserved and before the 32-bit casts below.
    CheckMemFileSize(static_cast<std::int64_t>(bmpLength));
    destination.Reserve(static_cast<std::int64_t>(bmpLength));

    // Skips the space for both headers, which are written at the end.
    destination.Seek(static_cast<std::int32_t>(kBmpHeadersSize));
    if (layout.tableEntries > 0) {
        destination.Write(layout.colourTable, 4 * layout.tableEntries);
        for (std::uint32_t i = layout.tableEntries; i < layout.paddedEntries; ++i) {
            destination.PutLong(0);
        }
    }

    // The BMP stores its bottom row first.
    HeapBytes bmpRow = AllocBytesOrThrow(static_cast<std::size_t>(rowLength));
    // ConvertRow never touches the padding, so clearing the buffer once keeps it zero for each
    // row.
    std::memset(bmpRow.get(), 0, static_cast<std::size_t>(rowLength));
    const std::uint8_t* marlinRows = source.GetData() + kMarlinHeaderSize;
    // Tests before it decrements, so the unsigned counter runs from rows - 1 down to 0 and the
    // loop is skipped when there are no rows.
    for (std::uint64_t r = rows; r-- > 0;) {
        ConvertRow(marlinRows + r * marlin.rowBytes, bmpRow.get(), marlin.pixelSize,
                   marlin.rowBytes);
        destination.Write(bmpRow.get(), static_cast<std::uint32_t>(rowLength));
    }
    // Ends the stream at the last pixel row, so that the length read next is the file size.
    destination.Truncate();

    BmpHeaders bmp;
    bmp.bfSize = static_cast<std::uint32_t>(destination.GetLength());
    bmp.bfOffBits = pixelOffset;
    bmp.biWidth = static_cast<std::int32_t>(pixelWidth);
    bmp.biHeight = static_cast<std::int32_t>(rows);
    bmp.biBitCount = layout.bitCount;
    bmp.biXPelsPerMeter = marlin.density * 10;
    bmp.biYPelsPerMeter = marlin.density * 10;
    bmp.biClrUsed = layout.coloursUsed;
    std::uint8_t headerBytes[kBmpHeadersSize];
    EncodeBmpHeaders(bmp, headerBytes);
    destination.Seek(0);
    destination.Write(headerBytes, kBmpFileHeaderSize);
    destination.Write(headerBytes + kBmpFileHeaderSize, kBmpInfoHeaderSize);
}

} // namespace marlconv
