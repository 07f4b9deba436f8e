/*
 * Converts between the 54 header bytes of a BMP and BmpHeaders, field by field at fixed offsets,
 * so both directions must keep to the same layout.
 */
#include "BmpFormat.h"

#include "Bytes.h"

namespace marlconv {

BmpHeaders DecodeBmpHeaders(const std::uint8_t (&bytes)[kBmpHeadersSize]) {
    BmpHeaders h;
    h.bfType[0] = bytes[0];
    h.bfType[1] = bytes[1];
    // The stored fields are packed: this one starts at byte 2, where a struct in memory would
    // normally have padding.
    h.bfSize = LoadLe32(bytes + 2);
    h.bfReserved1 = LoadLe16(bytes + 6);
    h.bfReserved2 = LoadLe16(bytes + 8);
    h.bfOffBits = LoadLe32(bytes + 10);
    // Offsets from here on count from byte 14, so biWidth at info + 4 is byte 18 of the whole.
    const std::uint8_t* info = bytes + kBmpFileHeaderSize;
    h.biSize = LoadLe32(info + 0);
    h.biWidth = static_cast<std::int32_t>(LoadLe32(info + 4));
    // The cast brings back the sign: 4294967294 becomes -2, two rows stored from the top.
    h.biHeight = static_cast<std::int32_t>(LoadLe32(info + 8));
    h.biPlanes = LoadLe16(info + 12);
    h.biBitCount = LoadLe16(info + 14);
    h.biCompression = LoadLe32(info + 16);
    h.biSizeImage = LoadLe32(info + 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(LoadLe32(info + 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(LoadLe32(info + 28));
    h.biClrUsed = LoadLe32(info + 32);
    h.biClrImportant = LoadLe32(info + 36);
    return h;
}

// Every one of the 54 bytes is written, so the caller need not clear the array first.
void EncodeBmpHeaders(const BmpHeaders& h, std::uint8_t (&bytes)[kBmpHeadersSize]) {
    bytes[0] = h.bfType[0];
    bytes[1] = h.bfType[1];
    StoreLe32(bytes + 2, h.bfSize);
    StoreLe16(bytes + 6, h.bfReserved1);
    StoreLe16(bytes + 8, h.bfReserved2);
    StoreLe32(bytes + 10, h.bfOffBits);
    std::uint8_t* info = bytes + kBmpFileHeaderSize;
    StoreLe32(info + 0, h.biSize);
    StoreLe32(info + 4, static_cast<std::uint32_t>(h.biWidth));
    StoreLe32(info + 8, static_cast<std::uint32_t>(h.biHeight));
    StoreLe16(info + 12, h.biPlanes);
    StoreLe16(info + 14, h.biBitCount);
    StoreLe32(info + 16, h.biCompression);
    StoreLe32(info + 20, h.biSizeImage);
    StoreLe32(info + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
    StoreLe32(info + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
    StoreLe32(info + 32, h.biClrUsed);
    StoreLe32(info + 36, h.biClrImportant);
}

} // namespace marlconv
