#include "TileConversion.h"

#include "BmpWriter.h"
#include "ChildProcess.h"
#include "TilePicture.h"
#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "base/TileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <sys/stat.h>

namespace kestrel {

namespace {

// The converter's own account of a failure: the last line it wrote on standard error.
QString LastLine(const QByteArray& output) {
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Runs the converter on one BMP and waits for its end, at most the job's time-out. Gives the
// empty text when the destination was written, else the reason.
QString Convert(const ConversionJob& job, const QString& bmp, const QString& destination) {
    ChildProcess converter;
    if (const QString why =
            converter.Start(job.converter, {QStringLiteral("-d144"), bmp, destination});
        !why.isEmpty())
        return QStringLiteral("Der Konverter %1 kann nicht gestartet werden: %2.")
            .arg(QDir::toNativeSeparators(job.converter), why);
    const int limitSeconds = std::max(1, job.timeoutSeconds);
    const bool timedOut = !converter.WaitForEnd(limitSeconds * 1000);
    if (timedOut)
        converter.Kill();
    // A converter that did not end by itself may have left its temporary file.
    if (!converter.ExitedNormally())
        RemoveStaleTemporaryFiles(QFileInfo(destination).path());
    QString reason;
    if (timedOut)
        reason = QStringLiteral("Der Konverter lief länger als %1 s und wurde beendet.")
                     .arg(limitSeconds);
    else if (!converter.ExitedNormally())
        reason = QStringLiteral("Der Konverter ist abgebrochen.");
    else if (converter.ExitCode() != 0)
        reason =
            QStringLiteral("Der Konverter meldet den Fehlercode %1.").arg(converter.ExitCode());
    else if (!FileExists(destination))
        reason = QStringLiteral("Der Konverter hat keine Zieldatei geschrieben.");
    else
        return {};
    if (const QString said = LastLine(converter.StandardError()); !said.isEmpty())
        reason += QStringLiteral("\r\n") + said;
    return reason;
}

} // namespace

TileFailure NotConverted(const QString& png, const QString& reason) {
    return {QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2")
                .arg(QDir::toNativeSeparators(png), reason),
            reason, reason.section(QStringLiteral("\r\n"), 0, 0)};
}

bool IsCurrent(const QString& png, const QString& destination) {
    struct stat tile {};
    struct stat bitmap {};
    if (::stat(QFile::encodeName(destination).constData(), &bitmap) != 0 ||
        !S_ISREG(bitmap.st_mode) || bitmap.st_size == 0 ||
        ::stat(QFile::encodeName(png).constData(), &tile) != 0)
        return false;
    const timespec& made = bitmap.st_mtim;
    const timespec& changed = tile.st_mtim;
    return made.tv_sec > changed.tv_sec ||
           (made.tv_sec == changed.tv_sec && made.tv_nsec >= changed.tv_nsec);
}

std::optional<TileFailure> ConvertTile(const ConversionJob& job, const TileTask& task,
                                       const std::function<void(const QImage&)>& shown) {
    const Result<QImage> picture = LoadAndShowTile(task.png, shown);
    // The loader's text names no tile, and with tiles converted side by side the box may come
    // when others are done: the tile is named in front of it. A path of blanks loads as no
    // picture without a failure, and is no tile either.
    if (!picture || picture->isNull())
        return NotConverted(task.png, picture.error());

    const Result<QByteArray> bytes = EncodeBmp(*picture);
    AtomicFile bmp(TileBmpPath(task.png), QStringLiteral(".bmp"));
    if (!bytes || !bmp.Open() || !bmp.Write(*bytes) || !bmp.Close())
        return TileFailure{};

    const QString column = QFileInfo(task.destination).path();
    QDir().mkdir(column); // an existing one stays as it is
    if (!FolderExists(column))
        return NotConverted(task.png, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.")
                                          .arg(QDir::toNativeSeparators(column)));
    if (const QString failed = Convert(job, bmp.TemporaryPath(), task.destination);
        !failed.isEmpty())
        return NotConverted(task.png, failed);
    return std::nullopt;
}

} // namespace kestrel
