#include "DownloadPicture.h"

#include "convert/PictureLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace kestrel {

namespace {

bool IsPngFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

} // namespace

const PictureDecoders& InstalledDecoders() {
    static const PictureDecoders decoders;
    return decoders;
}

FetchResult DownloadPicture(Fetcher& fetcher, PictureControl& target, const QString& url,
                            QString path, bool deleteAfter, const FetchOptions& options,
                            const KeepGoing& keepGoing) {
    bool temporary = false;
    if (path.isEmpty()) {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("picXXXXXX")));
        file.setAutoRemove(false);
        if (!file.open()) {
            target.SetPicture(QImage());
            return {false, false, false, 0,
                    QStringLiteral("Im temporären Ordner %1 kann keine Datei angelegt werden")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()))};
        }
        path = file.fileName();
        temporary = true;
    }

    const FetchResult result = fetcher.FetchToFile(url, path, options, keepGoing);
    // The plain loader reads no PNG: a tile is not handed to it only to be refused.
    target.SetPicture(result.ok && !IsPngFile(path) ? LoadPicture(path, InstalledDecoders())
                                                    : QImage());
    // A temporary file that received nothing is of no use to anyone.
    if (deleteAfter || (temporary && !result.ok))
        QFile::remove(path);
    return result;
}

} // namespace kestrel
