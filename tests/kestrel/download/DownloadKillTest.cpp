// A download killed with SIGKILL in the middle of its run (kestrel_download_driver, a child
// process) leaves the tile store and its index consistent, and the next run completes them.
#include "LocalServer.h"
#include "area/ZoomEstimate.h"
#include "base/TileStore.h"
#include "download/PictureCompleteness.h"
#include "download/TileStoreIndex.h"
#include "window/AppState.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace kestrel {
namespace {

// A file that cannot be opened reads as empty, so a caller cannot tell it from a file of no bytes.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first row of SQLite's integrity_check, which is the single word "ok" for an intact
// database and the first problem found otherwise. The verdict starts as "cannot open" and stays so
// if opening, preparing or stepping fails, so none of these can pass for "ok". Opening read-only
// also keeps a missing index from being created here and then found intact.
QString IntegrityOf(const QString& database) {
    sqlite3* db = nullptr;
    QString verdict = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
    }
    // Closed even when opening failed, since SQLite may hand out a handle along with the error;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return verdict;
}

// What the store holds: every row of the index describes its file, every tile file is whole.
struct StoreState {
    int rows = 0;
    int tiles = 0;
};

// Walks the tiles of the range, not the rows of the index, and looks at each from both sides. A
// tile file without a row is allowed and only counted, as a kill may fall between the two; a row
// without its file is a failure.
StoreState CheckStore(const QString& tilesDir, const TileRange& r, int zoom) {
    StoreState state;
    auto opened = TileStoreIndex::Open(tilesDir);
    EXPECT_TRUE(opened.has_value()) << opened.error().toStdString();
    // EXPECT_TRUE does not end the function, so the missing index has to be caught before it is
    // dereferenced below.
    if (!opened)
        return state;
    TileStoreIndex& index = **opened;
    // The first bounds are exclusive: XFirst 10 and XLast 12 give the columns 11 and 12.
    for (qint64 x = r.XFirst + 1; x <= r.XLast; ++x)
        for (qint64 y = r.YFirst + 1; y <= r.YLast; ++y) {
            const QString path = TilePath(tilesDir, zoom, x, y);
            struct stat info {};
            const bool present = ::stat(QFile::encodeName(path).constData(), &info) == 0;
            if (present) {
                ++state.tiles;
                EXPECT_EQ(CheckPicture(ReadAll(path)), PictureVerdict::Whole) << path.toStdString();
            }
            const std::optional<TileRecord> record = index.Find(zoom, x, y);
            if (!record)
                continue;
            ++state.rows;
            EXPECT_TRUE(present) << "a row without its file: " << path.toStdString();
            // Without a file, stat has filled in nothing that could be compared with the row.
            if (!present)
                continue;
            // A file replaced after its row was committed has another inode: never current.
            if (qint64(info.st_ino) == record->inode) {
                EXPECT_EQ(qint64(info.st_size), record->size) << path.toStdString();
            }
        }
    return state;
}

TEST(DownloadKill, AKilledRunLeavesStoreAndIndexConsistent) {
    test::LocalServer server;
    const std::string tile = test::TileBytes("PNG");
    server.SetRespond([&tile](const httplib::Request&, httplib::Response& response) {
        // The delay stretches the run, so that the kill finds it still at work.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.set_content(tile, "image/png");
    });
    QTemporaryDir tilesDir;
    constexpr int kZoom = 15;
    const TileRange r = EstimateZoom(kZoom, 50.1, 6.98, 50.19, 7.125, kPi)->range;
    // The plain differences count the tiles, because the first column and row of the range are
    // left out.
    const int total = int((r.XLast - r.XFirst) * (r.YLast - r.YFirst));
    // Keeps the limits of the wait below apart: with more than 400 tiles, the stop at total - 100
    // lies above 300 requests, well past the 150 that are waited for.
    ASSERT_GT(total, 400);
    const QStringList arguments{server.Base(),
                                tilesDir.path(),
                                QString::number(kZoom),
                                QString::number(r.XFirst),
                                QString::number(r.YFirst),
                                QString::number(r.XLast),
                                QString::number(r.YLast)};

    QProcess driver;
    driver.setStandardOutputFile(QProcess::nullDevice());
    driver.start(QStringLiteral(DRIVER_PATH), arguments);
    ASSERT_TRUE(driver.waitForStarted());
    // Past the first commit of the index, well before the end.
    QElapsedTimer running;
    running.start();
    // Waits until 1.5 seconds have passed and 150 requests have come. It gives up waiting when
    // fewer than about 100 tiles remain, or after 20 seconds, so a fast or a stuck driver cannot
    // hold the loop.
    while ((running.elapsed() < 1500 || server.Requests().size() < 150) &&
           server.Requests().size() < std::size_t(total) - 100 && running.elapsed() < 20000)
        QThread::msleep(5);
    ASSERT_LT(server.Requests().size(), std::size_t(total)) << "killed mid-run";
    ::kill(pid_t(driver.processId()), SIGKILL);
    ASSERT_TRUE(driver.waitForFinished());
    // A driver that had ended by itself before the signal would report a normal exit, and the rest
    // would prove nothing about a kill.
    EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit);

    const QString index = TileStoreIndexPath(tilesDir.path());
    EXPECT_EQ(IntegrityOf(index), QStringLiteral("ok"));
    const StoreState killed = CheckStore(tilesDir.path(), r, kZoom);
    EXPECT_GT(killed.rows, 0) << "the index kept what it had committed";
    EXPECT_LT(killed.tiles, total);

    // The next run asks only for what is missing or not known, and completes the store.
    const std::size_t before = server.Requests().size();
    driver.start(QStringLiteral(DRIVER_PATH), arguments);
    ASSERT_TRUE(driver.waitForFinished(60000));
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    // Each row that survived must spare a request: with 500 tiles and 200 rows left, the second
    // run may ask at most 300 times.
    EXPECT_LE(server.Requests().size() - before, std::size_t(total - killed.rows));
    const StoreState completed = CheckStore(tilesDir.path(), r, kZoom);
    EXPECT_EQ(completed.tiles, total);
    EXPECT_EQ(completed.rows, total);
    EXPECT_EQ(IntegrityOf(index), QStringLiteral("ok"));
    // Nothing half written is left where the runs wrote.
    QDirIterator it(TileStoreFolder(tilesDir.path()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // Hidden files are listed too, as the index itself begins with a dot. The prefix also admits
    // the -wal and -shm files that SQLite keeps beside it.
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".png")) ||
                    name.startsWith(QStringLiteral(".kestrel-store.sqlite")))
            << name.toStdString();
    }
}

} // namespace
} // namespace kestrel
