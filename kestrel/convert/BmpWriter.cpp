#include "BmpWriter.h"

#include <QDir>
#include <QSaveFile>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestrel {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;

void PutLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

QString Failed(const QString& path) {
    return QStringLiteral("Die BMP-Datei %1 kann nicht gespeichert werden.")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

QString SaveBmp(const QImage& picture, const QString& path) {
    if (picture.isNull())
        return Failed(path);
    const std::uint64_t width = static_cast<std::uint64_t>(picture.width());
    const std::uint64_t height = static_cast<std::uint64_t>(picture.height());
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint64_t imageBytes = stride * height;
    if (imageBytes > std::numeric_limits<std::uint32_t>::max() - kHeadersSize)
        return Failed(path);

    // Premultiplied pixels are the picture laid over black.
    const QImage pixels = picture.convertToFormat(
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (pixels.isNull())
        return Failed(path);

    std::uint8_t headers[kHeadersSize] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    PutLe32(headers + 2, static_cast<std::uint32_t>(kHeadersSize + imageBytes));
    PutLe32(headers + 10, kHeadersSize);
    PutLe32(headers + 14, 40);
    PutLe32(headers + 18, static_cast<std::uint32_t>(width));
    PutLe32(headers + 22, static_cast<std::uint32_t>(height)); // positive: bottom row first
    PutLe16(headers + 26, 1);
    PutLe16(headers + 28, 24);
    PutLe32(headers + 30, 0); // no compression
    PutLe32(headers + 34, static_cast<std::uint32_t>(imageBytes));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failed(path);
    const auto write = [&file](const std::uint8_t* data, std::uint64_t size) {
        return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
               static_cast<qint64>(size);
    };
    if (!write(headers, kHeadersSize))
        return Failed(path);
    std::vector<std::uint8_t> row(stride, 0);
    for (std::uint64_t y = height; y-- > 0;) {
        const auto* source =
            reinterpret_cast<const QRgb*>(pixels.constScanLine(static_cast<int>(y)));
        for (std::uint64_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(qBlue(source[x]));
            row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(source[x]));
            row[3 * x + 2] = static_cast<std::uint8_t>(qRed(source[x]));
        }
        if (!write(row.data(), stride))
            return Failed(path);
    }
    if (!file.commit())
        return Failed(path);
    return {};
}

} // namespace kestrel
