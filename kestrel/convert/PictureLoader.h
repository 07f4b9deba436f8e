#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>

namespace kestrel {

// A picture is a QImage: the image control and the picture box show it, SaveBmp writes it. A
// null QImage is the empty picture, and also what a failed load gives.

// The decoders the loader may use, by Qt format name ("png", "gif", "tiff", "jpeg", "bmp",
// "ico"). The default is what Qt's image reader has installed; tests leave formats out to stand
// for a codec plugin that is missing.
struct PictureDecoders {
    QList<QByteArray> formats = InstalledFormats();
    static QList<QByteArray> InstalledFormats();
};

// Pictures larger than this (at 4 bytes per pixel) are refused before they are decoded.
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{64} * 1024 * 1024;

// The texts of the decoder statuses 1 to 20; every other code gives the empty text.
QString GdiPlusStatusText(std::int32_t code);

// The plain loader: Windows bitmaps (uncompressed or run-length), icons and cursors, GIF and
// JPEG, recognised by their content; PNG, TIFF, metafiles and everything else give a null
// picture, as does the empty name. Only regular files are opened, so a FIFO or a device
// cannot make it hang.
QImage LoadPicture(const QString& fileName, const PictureDecoders& decoders = {});

// How LoadPictureEx routes a file beyond its extension. The runs load their tiles with neither.
struct LoadOptions {
    // A missing decoder for the extension's format sends the file to the plain loader instead of
    // failing.
    bool nativeFallback = false;
    // BMP, DIB and RLE take the decoding route.
    bool gdiPlusForBitmaps = false;
};

// Loads a picture file, choosing the route by the name's extension: bitmaps, icons, cursors and
// metafiles go to the plain loader, PNG, GIF, TIFF and JPEG to the decoding route (the "GDI+"
// route, which reads what the file holds whatever its name says). errorText is emptied and
// filled with the German message of a failure. A path of blanks gives the empty picture and no
// error.
QImage LoadPictureEx(const QString& path, QString& errorText, LoadOptions options = {},
                     const PictureDecoders& decoders = {});

// The decoding route alone, for a path that LoadPictureEx has checked: errorText gets
// "Bitmap kann nicht aus Bild-Datei erstellt werden" with the status text of the failure
// (10 file not found, 12 access denied, 13 unknown format, 2 damaged data, 3 too large).
QImage LoadPictureGdiPlus(const QString& path, QString& errorText,
                          const PictureDecoders& decoders = {});

} // namespace kestrel
