#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kestrel {

enum class PictureVerdict {
    Whole,       // the structure runs complete to the format's end
    Incomplete,  // begins like a picture but ends early or its structure does not hold
    NotAPicture, // no PNG, JPEG, GIF, BMP or TIFF signature
};

// True when bytes begin like a PNG, JPEG, GIF, BMP or TIFF file.
bool LooksLikeImage(QByteArrayView bytes);
inline bool LooksLikeImage(const QByteArray& bytes) {
    return LooksLikeImage(QByteArrayView(bytes));
}

// Judges by structure alone, without decoding, whether bytes hold a whole picture: a reply that
// was cut off without the transport noticing (no Content-Length) must not pass for a tile.
// PNG: the signature, IHDR first, chunks of valid length and CRC up to IEND, an IDAT among them.
// JPEG: SOI, segments of valid length and entropy-coded scans up to EOI, a scan among them.
// GIF: header, colour tables, image and extension blocks with their sub-blocks up to the trailer.
// BMP: the header's offset and sizes of the pixel data lie inside the bytes.
// TIFF: the chain of IFDs, the values they point at, and every strip or tile lie inside the bytes.
// Bytes after the format's end are allowed. Reads nothing outside bytes, whatever they hold.
PictureVerdict CheckPicture(QByteArrayView bytes);

} // namespace kestrel
