/*
 * Drives a MapTileLoader without a network: a fixture hands it a fetch function that ends in the
 * test's own answer, and a temporary folder holds its tile store and view cache. A test lays out
 * files and sets answer first, then makes the loader, calls Want and collects what TakeResults
 * gives through Await. Pictures have one plain colour, so a pixel tells whether a tile came from
 * the store, the cache or the server. Counters, flags and addresses written inside the callbacks
 * are atomic or locked, because the test's thread reads them while the loader works.
 */
#include "area/MapTileLoader.h"

#include "QStringPrinting.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

namespace kestrel {
namespace {

// PNG is lossless, so a tile read back has exactly this colour and the tests can compare a single
// pixel with it.
QByteArray Png(QColor colour) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes;
}

// Makes the parent folders first, since opening a QFile creates none. A failed ASSERT_TRUE leaves
// only this helper, so the calling test goes on and fails at its own checks. The file is closed
// when the helper returns, and a caller may then reopen it to change its time.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A server stand-in: answers each address with what answer says, counting the fetches.
class Loading : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The limits come by value so that cacheRoot can be set here without touching the caller's.
    // The first lambda is a factory that returns a fetch function. The lambdas hold this, so the
    // loader must go before the fixture; as a local of the test body it does.
    std::unique_ptr<MapTileLoader> MakeLoader(MapTileLoaderLimits limits = {}) {
        limits.cacheRoot = dir.filePath(QStringLiteral("cache"));
        return std::make_unique<MapTileLoader>(
            [this] {
                return [this](const QString& url,
                              const std::function<bool()>& keepGoing) -> Result<QByteArray> {
                    // Counted before answer runs, so a test can see that a fetch has begun even
                    // while answer is still blocking.
                    ++fetches;
                    {
                        // The lock ends before answer is called; otherwise one blocking answer
                        // would hold up the other fetches.
                        const std::lock_guard lock(mutex);
                        urls << url;
                    }
                    return answer(url, keepGoing);
                };
            },
            [this] { ++announcements; }, limits);
    }

    // The number x alone tells the requests apart: it stands in the key, the address, the store
    // file and the cache file. Request(4), for example, has "/4/" in its address and
    // cache/src/4.png as its cache file. The cache path lies below the cacheRoot that MakeLoader
    // sets, so the tests can look there for the file.
    MapTileRequest Request(int x, bool withStore = false) const {
        const QString n = QString::number(x);
        return {{QStringLiteral("src"), 12, x, 7},
                QStringLiteral("http://tiles.test/12/") + n + QStringLiteral("/7.png"),
                withStore ? dir.filePath(QStringLiteral("store/") + n + QStringLiteral(".png"))
                          : QString(),
                dir.filePath(QStringLiteral("cache/src/") + n + QStringLiteral(".png"))};
    }

    // The results once count of them have come, within a few seconds.
    std::vector<MapTileResult> Await(MapTileLoader& loader, std::size_t count) {
        // Polls every 2 ms and gives up after 5 seconds, returning what it has. The list may be
        // shorter than count, or longer when a batch brings more, so callers assert its size
        // before they index it.
        std::vector<MapTileResult> all;
        QElapsedTimer clock;
        clock.start();
        while (all.size() < count && clock.elapsed() < 5000) {
            for (MapTileResult& r : loader.TakeResults())
                all.push_back(std::move(r));
            QThread::msleep(2);
        }
        return all;
    }

    QTemporaryDir dir;
    std::atomic<int> fetches{0};
    std::atomic<int> announcements{0};
    std::mutex mutex;
    QStringList urls;
    // No lock guards this, so a test replaces it before it makes the loader.
    std::function<Result<QByteArray>(const QString&, const std::function<bool()>&)> answer =
        [](const QString&, const std::function<bool()>&) -> Result<QByteArray> {
        return Png(Qt::green);
    };
};

TEST_F(Loading, FetchesATileAndKeepsItInTheViewCache) {
    auto loader = MakeLoader();
    loader->Want({Request(1)});
    const auto results = Await(*loader, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].key.x, 1);
    EXPECT_FALSE(results[0].picture.isNull());
    EXPECT_TRUE(results[0].failure.isEmpty());
    EXPECT_TRUE(QFile::exists(Request(1).cacheFile));
    EXPECT_GE(announcements, 1);

    // Wanted again, it comes from the cache.
    loader->Want({Request(1)});
    ASSERT_EQ(Await(*loader, 1).size(), 1u);
    // Still one fetch after two wishes, so the second picture did not come from the server.
    EXPECT_EQ(fetches, 1);
}

TEST_F(Loading, TheTileStoreComesFirst) {
    // Red in the store against the green that the default answer would give: the colour shows
    // which source won.
    WriteFile(Request(2, true).storeFile, Png(Qt::red));
    auto loader = MakeLoader();
    loader->Want({Request(2, true)});
    const auto results = Await(*loader, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].picture.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(fetches, 0);
}

TEST_F(Loading, AnOldCachedTileIsFetchedAgainAndShownWhenTheServerFails) {
    const QString cached = Request(3).cacheFile;
    WriteFile(cached, Png(Qt::blue));
    QFile file(cached);
    // ReadWrite, because WriteOnly alone would empty the tile on opening, and setFileTime needs an
    // open file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Eight days is past the age up to which the loader takes a cached tile without asking the
    // server; the one fetch expected below shows it.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-8),
                                 QFileDevice::FileModificationTime));
    file.close();
    answer = [](const QString&, const std::function<bool()>&) -> Result<QByteArray> {
        return Fail(QStringLiteral("HTTP 503"));
    };
    auto loader = MakeLoader();
    loader->Want({Request(3)});
    const auto results = Await(*loader, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(fetches, 1);
    // The server gave only an error, so blue can come from nowhere but the outdated copy.
    EXPECT_EQ(results[0].picture.pixelColor(10, 10), QColor(Qt::blue));
}

TEST_F(Loading, AFailedTileSaysWhy) {
    answer = [](const QString& url, const std::function<bool()>&) -> Result<QByteArray> {
        // Tile 4 gets bytes that are no picture, tile 5 an error from the fetch itself; each must
        // lead to its own text in failure.
        if (url.contains(QLatin1String("/4/")))
            return QByteArray("<html>kein Bild</html>");
        return Fail(QStringLiteral("HTTP 404"));
    };
    auto loader = MakeLoader();
    loader->Want({Request(4), Request(5)});
    auto results = Await(*loader, 2);
    ASSERT_EQ(results.size(), 2u);
    // Results may come in either order; sorted by x, index 0 is tile 4 and index 1 is tile 5.
    std::sort(results.begin(), results.end(),
              [](const auto& a, const auto& b) { return a.key.x < b.key.x; });
    EXPECT_EQ(results[0].failure, QStringLiteral("Antwort ist kein Bild"));
    EXPECT_EQ(results[1].failure, QStringLiteral("HTTP 404"));
    EXPECT_TRUE(results[1].picture.isNull());
    EXPECT_FALSE(QFile::exists(Request(5).cacheFile));
}

TEST_F(Loading, ATileNoLongerWantedIsAbandonedAtOnce) {
    std::atomic<bool> abandoned{false};
    answer = [&](const QString& url, const std::function<bool()>& keepGoing) -> Result<QByteArray> {
        if (!url.contains(QLatin1String("/6/")))
            return Png(Qt::green);
        // A server that never answers, but a fetch that asks whether to go on.
        while (keepGoing())
            QThread::msleep(5);
        abandoned = true;
        return Stop();
    };
    MapTileLoaderLimits one;
    // With a single worker, tile 7 can be fetched only once the fetch of tile 6 has returned.
    one.workers = 1;
    auto loader = MakeLoader(one);
    loader->Want({Request(6)});
    QElapsedTimer clock;
    clock.start();
    // Waits until the fetch of tile 6 has begun. Were tile 7 wanted earlier, tile 6 might never be
    // started and abandoned would stay false.
    while (fetches == 0 && clock.elapsed() < 2000)
        QThread::msleep(1);
    loader->Want({Request(7)});
    const auto results = Await(*loader, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].key.x, 7) << "the abandoned tile gives no result";
    EXPECT_TRUE(abandoned);
}

TEST_F(Loading, TheViewCacheIsTrimmedOldestFirst) {
    const QString root = dir.filePath(QStringLiteral("cache"));
    for (int i = 0; i < 10; ++i) {
        const QString path = root + QStringLiteral("/src/old%1.png").arg(i);
        // Ten files of 100 KiB make 1000 KiB, twice the limit set below. They need not be
        // pictures, as only their size and time matter here.
        WriteFile(path, QByteArray(100 * 1024, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The times rise by a second with i: old0 is 3600 seconds old and old9 3591, which fixes
        // the order of removal.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 + i),
                                     QFileDevice::FileModificationTime));
    }
    MapTileLoaderLimits small;
    small.maxCacheBytes = 500 * 1024;
    auto loader = MakeLoader(small);
    loader->Want({Request(8)});
    ASSERT_EQ(Await(*loader, 1).size(), 1u);
    qint64 total = 0;
    int left = 0;
    for (int i = 0; i < 10; ++i)
        if (const QFileInfo info(root + QStringLiteral("/src/old%1.png").arg(i)); info.exists()) {
            total += info.size();
            ++left;
        }
    // The limit is 512000 bytes and a file has 102400, so at most five of the ten may be left.
    EXPECT_LE(total, small.maxCacheBytes);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/src/old0.png"))) << "the oldest goes";
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/src/old9.png"))) << "the newest stays";
    EXPECT_GT(left, 0);
}

TEST_F(Loading, NothingRunsBeforeTheFirstWant) {
    auto loader = MakeLoader();
    // Gives a fetch that started too early time to show itself in the counter.
    QThread::msleep(20);
    EXPECT_TRUE(loader->TakeResults().empty());
    EXPECT_EQ(fetches, 0);
}

} // namespace
} // namespace kestrel
