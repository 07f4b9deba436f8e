#include "PictureLoader.h"

#include "base/FileRead.h"
#include "base/TextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <array>
#include <cerrno>
#include <new>

namespace kestrel {

namespace {

constexpr std::int32_t kInvalidParameter = 2;
constexpr std::int32_t kOutOfMemory = 3;
constexpr std::int32_t kWin32Error = 7;
constexpr std::int32_t kFileNotFound = 10;
constexpr std::int32_t kAccessDenied = 12;
constexpr std::int32_t kUnknownImageFormat = 13;
constexpr std::int32_t kGdiplusNotInitialized = 18;

QString WithStatus(const QString& message, std::int32_t status) {
    return message + QStringLiteral("\r\n") + GdiPlusStatusText(status);
}

// Qt names some formats in more than one way; the loader uses one name each.
QByteArray CanonicalFormat(QByteArray format) {
    format = format.toLower();
    if (format == "jpg")
        return "jpeg";
    if (format == "tif")
        return "tiff";
    if (format == "cur")
        return "ico";
    return format;
}

// The status of a picture file that could not be opened, as the decoder's caller knows them.
std::int32_t OpenStatus(const OpenFailure& failure) {
    switch (failure.errorNumber) {
    case 0: // no regular file
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    default:
        return kWin32Error;
    }
}

std::int32_t StatusOf(QImageReader::ImageReaderError error) {
    switch (error) {
    case QImageReader::FileNotFoundError:
        return kFileNotFound;
    case QImageReader::DeviceError:
        return kWin32Error;
    case QImageReader::UnsupportedFormatError:
        return kUnknownImageFormat;
    case QImageReader::InvalidDataError:
    case QImageReader::UnknownError:
        break;
    }
    return kInvalidParameter;
}

struct Decoded {
    QImage image;
    std::int32_t status = 0;
};

// Decodes the picture in path by its content, if that is one of the accepted formats and its
// decoder is installed. The dimensions are checked before any pixel is decoded.
Decoded Decode(const QString& path, const QList<QByteArray>& accepted,
               const PictureDecoders& decoders) {
    QFile file;
    if (const std::optional<OpenFailure> failure = OpenRegularFile(path, file))
        return {{}, OpenStatus(*failure)};
    // A PNG (every tile) is known by its signature: it goes straight to its decoder, or is
    // refused where PNG is not accepted, sparing the question to every installed decoder.
    const bool isPng = file.peek(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8);
    if (isPng && !accepted.contains("png"))
        return {{}, kUnknownImageFormat};
    QImageReader reader(&file, isPng ? QByteArrayLiteral("png") : QByteArray());
    const QByteArray format = CanonicalFormat(reader.format());
    if (format.isEmpty() || !accepted.contains(format) || !decoders.formats.contains(format))
        return {{}, kUnknownImageFormat};
    const QSize size = reader.size();
    if (!size.isValid())
        return {{}, kInvalidParameter};
    if (std::int64_t{size.width()} * size.height() * 4 > kMaxPictureBytes)
        return {{}, kOutOfMemory};
    QImage image;
    if (!reader.read(&image))
        return {{}, StatusOf(reader.error())};
    return {image, 0};
}

// Transparent parts are laid over black, as a bitmap made with the background colour 0 has
// them; the result has no alpha channel. A null image when memory runs out.
QImage OverBlack(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage bitmap = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    if (!bitmap.reinterpretAsFormat(QImage::Format_RGB32))
        return {};
    return bitmap;
}

enum class Route { Plain, GdiPlus, Refused };

struct Choice {
    Route route = Route::Refused;
    QByteArray format; // the decoder the decoding route needs
};

Choice ChooseRoute(const QString& path, bool GdiPlusForBitmaps) {
    const QString last4 = path.right(4).toLower();
    const QString last5 = path.right(5).toLower();
    const auto is = [](const QString& text, std::initializer_list<const char*> endings) {
        for (const char* ending : endings) {
            if (text == QLatin1String(ending))
                return true;
        }
        return false;
    };
    if (is(last4, {".bmp", ".dib", ".rle"}))
        return GdiPlusForBitmaps ? Choice{Route::GdiPlus, "bmp"} : Choice{Route::Plain, {}};
    if (is(last4, {".ico", ".cur", ".emf", ".wmf"}))
        return {Route::Plain, {}};
    if (is(last4, {".png"}))
        return {Route::GdiPlus, "png"};
    if (is(last4, {".gif"}))
        return {Route::GdiPlus, "gif"};
    if (is(last4, {".tif"}) || is(last5, {".tiff"}))
        return {Route::GdiPlus, "tiff"};
    if (is(last4, {".jpe", ".jpg"}) || is(last5, {".jpeg", ".jfif"}))
        return {Route::GdiPlus, "jpeg"};
    return {};
}

} // namespace

QList<QByteArray> PictureDecoders::InstalledFormats() {
    // The plugins do not change while the program runs; asking once saves a look at every
    // plugin's metadata per tile.
    static const QList<QByteArray> installed = [] {
        QList<QByteArray> formats;
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            const QByteArray name = CanonicalFormat(format);
            if (!formats.contains(name))
                formats.append(name);
        }
        return formats;
    }();
    return installed;
}

QString GdiPlusStatusText(std::int32_t code) {
    static const std::array<const char16_t*, 20> kTexts = {
        u"fehlerhafte Initialisierung",
        u"Ungeeigneter Parameter",
        u"Speichermangel",
        u"GDIPlus ist noch beschäftigt",
        u"Buffer zu klein",
        u"",
        u"Windows32-Fehler",
        u"Falscher interner Zustand",
        u"Abbruch der Operation",
        u"Datei nicht gefunden",
        u"Wert-Überlauf",
        u"Zugriff verweigert",
        u"unbekanntes Bildformat",
        u"",
        u"",
        u"",
        u"GDIPlus-Version wird nicht unterstützt",
        u"Keine GDIPlus-Verbindung",
        u"Eigenschaft nicht gefunden",
        u"Eigenschaft wird nicht unterstützt",
    };
    if (code < 1 || code > 20)
        return {};
    return QString::fromUtf16(kTexts[static_cast<std::size_t>(code - 1)]);
}

QImage LoadPicture(const QString& fileName, const PictureDecoders& decoders) {
    if (fileName.isEmpty())
        return {};
    return Decode(fileName, {"bmp", "ico", "gif", "jpeg"}, decoders).image;
}

QImage LoadPictureGdiPlus(const QString& path, QString& errorText,
                          const PictureDecoders& decoders) {
    errorText.clear();
    const Decoded decoded = Decode(path, {"png", "gif", "tiff", "jpeg", "bmp", "ico"}, decoders);
    if (decoded.status != 0) {
        errorText = WithStatus(QStringLiteral("Bitmap kann nicht aus Bild-Datei erstellt werden"),
                               decoded.status);
        return {};
    }
    QImage bitmap = OverBlack(decoded.image);
    if (bitmap.isNull())
        errorText =
            WithStatus(QStringLiteral("Bitmap-Handle kann nicht erzeugt werden"), kOutOfMemory);
    return bitmap;
}

QImage LoadPictureEx(const QString& path, QString& errorText, LoadOptions options,
                     const PictureDecoders& decoders) {
    errorText.clear();
    try {
        const QString name = TrimBlanks(path).toString();
        if (name.isEmpty())
            return LoadPicture(QString(), decoders);
        if (name.size() < 5) {
            errorText = QStringLiteral("Ungeeigneter Dateiname");
            return {};
        }
        // Only regular files count: a folder, a FIFO or a device is no picture file.
        QFileInfo info(name);
        info.setCaching(false);
        if (!info.exists() || !info.isFile()) {
            errorText = QString::fromUtf16(u"Datei nicht vorhanden/verfügbar");
            return {};
        }
        if (info.size() < 10) {
            errorText = QStringLiteral("Leere Datei");
            return {};
        }
        const Choice choice = ChooseRoute(name, options.gdiPlusForBitmaps);
        if (choice.route == Route::Refused) {
            errorText = QString::fromUtf16(u"Bildformat wird nicht unterstützt");
            return {};
        }
        if (choice.route == Route::GdiPlus) {
            if (decoders.formats.contains(choice.format))
                return LoadPictureGdiPlus(name, errorText, decoders);
            if (!options.nativeFallback) {
                errorText =
                    WithStatus(QStringLiteral("Initialisierung scheitert"), kGdiplusNotInitialized);
                return {};
            }
        }
        QImage picture = LoadPicture(name, decoders);
        if (picture.isNull())
            errorText = QStringLiteral("Laden des Bildes scheitert (Loadpicture)");
        return picture;
    } catch (const std::bad_alloc&) {
        errorText = QString::fromUtf16(u"Nicht genügend Speicher");
        return {};
    }
}

} // namespace kestrel
