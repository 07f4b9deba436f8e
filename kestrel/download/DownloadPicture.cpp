/*
 * Fetches an address into a file, shows the result and then decides whether the file stays. The
 * picture is loaded before the removal, which would otherwise leave nothing to show. Without a
 * temporary file no fetch is made.
 */
#include "DownloadPicture.h"

#include "convert/PictureLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace kestrel {

FetchResult DownloadPicture(Fetcher& fetcher, RunView& target, const QString& url, QString path,
                            bool deleteAfter, const FetchOptions& options,
                            const KeepGoing& keepGoing) {
    bool temporary = false;
    if (path.isEmpty()) {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("picXXXXXX")));
        // Otherwise the file would be deleted when this object goes at the end of the block,
        // before the fetch uses its name.
        file.setAutoRemove(false);
        if (!file.open()) {
            target.Picture(QImage());
            return {false, false, false, 0,
                    QStringLiteral("Im temporären Ordner %1 kann keine Datei angelegt werden")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()))};
        }
        path = file.fileName();
        temporary = true;
    }

    const FetchResult result = fetcher.FetchToFile(url, path, options, keepGoing);
    target.Picture(result.ok ? LoadPicture(path) : QImage());
    // A temporary file that received nothing is of no use to anyone.
    if (deleteAfter || (temporary && !result.ok))
        QFile::remove(path);
    return result;
}

} // namespace kestrel
