#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kestrel::test {

// A small picture whose every pixel differs, so that a mirrored or shifted copy shows.
QImage PatternPicture(int width = 7, int height = 5);

// The picture encoded by Qt's writer in format ("png", "gif", "jpeg", "tiff", "bmp", "ico").
QByteArray Encoded(const QImage& picture, const char* format);

// A PNG that holds only its signature, an IHDR of the given dimensions and the start of an
// IDAT whose data is not deflate: its size can be read, its pixels cannot.
QByteArray PngHeaderOnly(quint32 width, quint32 height);

// A 4 x 2 BMP in run-length coding (RLE8): top row black, black, red, red; bottom row red.
QByteArray Rle8Bmp();

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// The pixel reduced to the 5, 6 and 5 bits a 16-bit Marlin bitmap keeps.
quint16 To565(QRgb pixel);

} // namespace kestrel::test
