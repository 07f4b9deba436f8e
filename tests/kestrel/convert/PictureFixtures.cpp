/*
 * Makes test pictures, encodes them in memory and moves bytes to and from files. Qt's writer does
 * the encoding except for GIF, which is built here byte by byte, as are the PNG without pixels and
 * the run-length BMP. Helpers append numbers in the byte order of the format: big-endian for PNG,
 * little-endian for GIF and BMP. Encoding and writing throw on failure, while reading a file that
 * cannot be opened gives empty bytes.
 */
#include "PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <stdexcept>

namespace kestrel::test {

namespace {

// The CRC-32 that PNG puts behind each chunk, worked out bit by bit from the lowest bit up. It
// covers the chunk's type and data but not its length.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended and flip the upper 24 bits
        // too.
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void PutBe32(QByteArray& out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

void PutLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Qt writes no GIF. This one has a colour table of the picture's colours and codes every pixel
// as a literal, with a clear code often enough that the codes stay 9 bits wide.
QByteArray Gif(const QImage& picture) {
    QList<QRgb> colours;
    QByteArray indexes;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y) | 0xFF000000u;
            qsizetype index = colours.indexOf(pixel);
            if (index < 0) {
                index = colours.size();
                colours.append(pixel);
            }
            indexes.append(static_cast<char>(index));
        }
    }
    if (colours.size() > 256)
        throw std::runtime_error("too many colours for the test GIF");
    QByteArray gif("GIF89a");
    PutLe(gif, static_cast<quint32>(picture.width()), 2);
    PutLe(gif, static_cast<quint32>(picture.height()), 2);
    gif.append(QByteArray("\xf7\x00\x00", 3)); // a global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = i < colours.size() ? colours[i] : 0;
        gif.append(static_cast<char>(qRed(colour)));
        gif.append(static_cast<char>(qGreen(colour)));
        gif.append(static_cast<char>(qBlue(colour)));
    }
    gif.append(',');
    PutLe(gif, 0, 4);
    PutLe(gif, static_cast<quint32>(picture.width()), 2);
    PutLe(gif, static_cast<quint32>(picture.height()), 2);
    gif.append('\0');
    gif.append('\x08'); // minimum code size
    QByteArray data;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs 9-bit codes from the lowest bit up. The clear code 256 gives the byte 0x00 and leaves
    // one bit, 1; a code 5 after it makes 1 | 5 << 1 = 0x0B.
    const auto put = [&](quint32 code) {
        bits |= code << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            data.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    constexpr quint32 kClear = 256;
    constexpr quint32 kEnd = 257;
    put(kClear);
    int sinceClear = 0;
    for (const char index : indexes) {
        // A decoder adds an entry, from 258 on, for each code after the first since a clear; 250
        // codes take it to 506, below the 512 where codes would become 10 bits wide.
        if (sinceClear == 250) {
            put(kClear);
            sinceClear = 0;
        }
        put(static_cast<quint8>(index));
        ++sinceClear;
    }
    put(kEnd);
    if (bitCount > 0)
        data.append(static_cast<char>(bits & 0xFF));
    // A length byte holds at most 255, so the data is cut into blocks; the zero appended
    // afterwards is the empty block that ends them.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(static_cast<char>(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

} // namespace

QImage PatternPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y,
                             qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF,
                                  (x * 97 + y * 23 + 40) & 0xFF));
    }
    return picture;
}

QByteArray Encoded(const QImage& picture, const char* format) {
    if (qstrcmp(format, "gif") == 0)
        return Gif(picture);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        throw std::runtime_error("cannot encode the test picture as " + std::string(format));
    return bytes;
}

QByteArray PngHeaderOnly(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    // The length counts the 13 bytes of data, 4 + 4 + 5, and not the type that ihdr starts with.
    PutBe32(png, 13);
    png.append(ihdr);
    PutBe32(png, Crc32(ihdr));
    QByteArray idat("IDAT\xff\xff\xff\xff", 8);
    PutBe32(png, 4);
    png.append(idat);
    // The checksum is right, so what fails is the inflating of the four 0xff bytes.
    PutBe32(png, Crc32(idat));
    return png;
}

QByteArray Rle8Bmp() {
    const QByteArray pixels("\x04\x01\x00\x00"          // bottom row: four times red
                            "\x02\x00\x02\x01\x00\x01", // top row: two black, two red; end
                            10);
    // File header, info header and two palette entries of 4 bytes: the pixels start at 62 and the
    // file is 72 bytes long.
    const quint32 offset = 14 + 40 + 2 * 4;
    QByteArray bmp("BM");
    PutLe(bmp, offset + static_cast<quint32>(pixels.size()), 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, offset, 4);
    PutLe(bmp, 40, 4);
    PutLe(bmp, 4, 4); // width
    PutLe(bmp, 2, 4); // height
    PutLe(bmp, 1, 2);
    PutLe(bmp, 8, 2);
    PutLe(bmp, 1, 4); // run-length, 8 bits
    PutLe(bmp, static_cast<quint32>(pixels.size()), 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 2, 4); // colours used
    PutLe(bmp, 0, 4);
    bmp.append(QByteArray("\x00\x00\x00\x00\x00\x00\xff\x00", 8)); // black, red
    bmp.append(pixels);
    return bmp;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

quint16 To565(QRgb pixel) {
    // The low bits are cut off without rounding and alpha is ignored: (37, 5, 137) gives 4, 1 and
    // 17, packed as 4 << 11 | 1 << 5 | 17 = 8241.
    return static_cast<quint16>((qRed(pixel) >> 3) << 11 | (qGreen(pixel) >> 2) << 5 |
                                (qBlue(pixel) >> 3));
}

} // namespace kestrel::test
