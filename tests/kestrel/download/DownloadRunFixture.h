#pragma once

#include "LocalServer.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "area/ZoomEstimate.h"
#include "base/TileStore.h"
#include "download/DownloadPicture.h"
#include "download/DownloadRun.h"
#include "download/PreviewTile.h"
#include "download/TileServers.h"
#include "download/TileStoreIndex.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel::test {

// The runs of the download tests: a local tile server, a fresh tiles folder and a recording view.

using Kind = ViewCall::Kind;
using Counts = std::vector<std::pair<qint64, qint64>>;

inline const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString kIni = QStringLiteral("/etc/kestrel/kestrel.ini");

inline QStringList Texts(std::initializer_list<const char*> items) {
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromUtf8(item);
    return texts;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below folder, relative to it, sorted; the store's index aside.
inline QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QDir(folder).relativeFilePath(it.next());
        if (!QFileInfo(file).fileName().startsWith(QStringLiteral(".kestrel-store.sqlite")))
            files << file;
    }
    files.sort();
    return files;
}

// The tiles of a level in the worked example's area: centre 50,1 / 6,98, corner 50,19 / 7,125.
inline TileRange RangeOf(int zoom) {
    return EstimateZoom(zoom, 50.1, 6.98, 50.19, 7.125, kPi)->range;
}

// Runs against a local tile server into a fresh tiles folder, telling a recording view.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tilesDir.isValid());
        ASSERT_TRUE(appDir.isValid());
        prefix = server.Base();
        // One request at a time, so that the server sees the tiles in their order; the tests of
        // parallel transfers ask for more.
        settings.MaxParallelTransfers = 1;
        // What the run has told when each tile is asked for.
        server.SetRespond(RespondPngAfter([this] { Observe(); }));
    }

    void Observe() {
        std::lock_guard lock(observedMutex);
        const Counts counts = view.Counts();
        countsSeen.push_back(counts.empty() ? std::pair<qint64, qint64>{-1, -1} : counts.back());
    }

    DownloadJob Job(std::initializer_list<int> zooms) const {
        DownloadJob job{tilesDir.path(), prefix, {}, settings, kIni};
        for (int z : zooms)
            job.levels.push_back({z, RangeOf(z)});
        return job;
    }
    DownloadSummary Run(const DownloadJob& job) { return RunDownload(job, *fetcher, view); }

    PreviewJob Preview() const {
        return {prefix, PreviewTileOf(RangeOf(kPreviewZoom)), PreviewFile(), settings, kIni};
    }
    QString PreviewFile() const { return QDir(appDir.path()).filePath(QStringLiteral("test.png")); }

    QString Tile(int z, qint64 x, qint64 y) const { return TilePath(tilesDir.path(), z, x, y); }

    QTemporaryDir tilesDir;
    QTemporaryDir appDir;
    LocalServer server;
    QString prefix;
    RecordingView view;
    ProgramSettings settings;
    std::unique_ptr<Fetcher> fetcher = std::make_unique<Fetcher>(FetchSettings{1, 1, {}});
    std::mutex observedMutex;
    Counts countsSeen;
};

} // namespace kestrel::test
