/*
 * Encodes a picture as a BMP in memory and saves it as a file. The sizes are worked out and
 * checked first, then the pixels are brought to a 32-bit format, and headers and rows go into one
 * buffer. SaveBmp hands that buffer to the atomic writer in a single call.
 */
#include "BmpWriter.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace kestrel {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;

void PutLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Shifts put the lowest byte first whatever the machine's byte order: 54 becomes 36 00 00 00 in
// hexadecimal.
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

} // namespace

Result<QByteArray> EncodeBmp(const QImage& picture) {
    if (picture.isNull())
        return Fail(QStringLiteral("Es gibt kein Bild."));
    const std::uint64_t width = static_cast<std::uint64_t>(picture.width());
    const std::uint64_t height = static_cast<std::uint64_t>(picture.height());
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint64_t imageBytes = stride * height;
    // The header holds the file's size in 32 bits, and QByteArray counts in qsizetype; both limits
    // must leave room for the headers. The sums are made in 64 bits so that they cannot wrap
    // before this test.
    if (imageBytes > std::numeric_limits<std::uint32_t>::max() - kHeadersSize ||
        imageBytes >
            static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()) - kHeadersSize)
        return Fail(QStringLiteral("Das Bild ist zu groß für eine BMP-Datei."));

    // Premultiplied pixels are the picture laid over black.
    const QImage pixels = picture.convertToFormat(
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (pixels.isNull())
        return Fail(QStringLiteral("Das Bild kann nicht umgewandelt werden."));

    std::uint8_t headers[kHeadersSize] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    PutLe32(headers + 2, static_cast<std::uint32_t>(kHeadersSize + imageBytes));
    // Offset of the first pixel byte, directly behind the two headers.
    PutLe32(headers + 10, kHeadersSize);
    PutLe32(headers + 14, 40);
    PutLe32(headers + 18, static_cast<std::uint32_t>(width));
    PutLe32(headers + 22, static_cast<std::uint32_t>(height)); // positive: bottom row first
    PutLe16(headers + 26, 1);
    PutLe16(headers + 28, 24);
    PutLe32(headers + 30, 0); // no compression
    PutLe32(headers + 34, static_cast<std::uint32_t>(imageBytes));

    // One buffer, one write: the whole file is small next to the picture it comes from.
    QByteArray bmp(static_cast<qsizetype>(kHeadersSize + imageBytes), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bmp.data());
    std::copy(std::begin(headers), std::end(headers), out);
    for (std::uint64_t y = 0; y < height; ++y) {
        const auto* source =
            reinterpret_cast<const QRgb*>(pixels.constScanLine(static_cast<int>(height - 1 - y)));
        std::uint8_t* row = out + kHeadersSize + y * stride;
        for (std::uint64_t x = 0; x < width; ++x) {
            // A QRgb is 0xAARRGGBB, so taking the low byte first gives the blue, green, red order
            // of BMP. The padding behind the last pixel keeps the zeros the buffer was filled
            // with.
            const QRgb pixel = source[x];
            row[3 * x] = static_cast<std::uint8_t>(pixel & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
        }
    }

    return bmp;
}

// A failed encoding and a failed write give the same message; the text from EncodeBmp is not
// passed on.
QString SaveBmp(const QImage& picture, const QString& path) {
    const Result<QByteArray> bmp = EncodeBmp(picture);
    // Not synced to disk: the BMP lives only until marlconv has read it.
    if (!bmp || !WriteFileAtomically(path, *bmp, Durability::Refillable))
        return QStringLiteral("Die BMP-Datei %1 kann nicht gespeichert werden.")
            .arg(QDir::toNativeSeparators(path));
    return {};
}

} // namespace kestrel
