#include "DownloadRunFixture.h"

namespace kestrel::test {
namespace {

// Transfers in parallel, their stop and their spacing.

// Parallel transfers: up to the setting in flight, started in the tiles' order, over at most
// that many connections.
class DownloadParallelTest : public DownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(DownloadParallelTest, NeverMoreThanTheLimitInFlight) {
    const int limit = GetParam();
    settings.MaxParallelTransfers = limit;
    // The test server's queue of connections to accept holds six: of eight made at once, the
    // kernel makes some try again a second later.
    fetcher = std::make_unique<Fetcher>(FetchSettings{5, 10, {}});
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.fresh, 36);
    EXPECT_EQ(server.Requests().size(), 36u);
    EXPECT_LE(server.MostAtOnce(), limit) << "no more than allowed";
    // As many as allowed, as far as the test server takes so many connections at once.
    EXPECT_GE(server.MostAtOnce(), std::min(limit, 4));
    EXPECT_LE(server.Connections(), limit);
    EXPECT_EQ(summary.connections, server.Connections());
    // Begun in the tiles' order.
    QStringList items;
    for (const auto& call : view.Calls())
        if (call.kind == Kind::Item)
            items << call.text;
    QStringList order;
    const TileRange r = RangeOf(13);
    for (qint64 x = r.XFirst + 1; x <= r.XLast; ++x)
        for (qint64 y = r.YFirst + 1; y <= r.YLast; ++y)
            order << Tile(13, x, y);
    EXPECT_EQ(items, order);
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 36);
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{36, 36}));
}

INSTANTIATE_TEST_SUITE_P(Limits, DownloadParallelTest, ::testing::Values(1, 2, 4, 8));

TEST_F(DownloadTest, StopAbandonsEveryTransferInFlight) {
    settings.MaxParallelTransfers = 4;
    const auto release = std::make_shared<std::atomic<bool>>(false);
    server.SetRespond([release](const httplib::Request&, httplib::Response& r) {
        for (int i = 0; i < 1000 && !*release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.set_content(PngBytes(), "image/png");
    });
    fetcher = std::make_unique<Fetcher>(FetchSettings{1, 30, {}});
    std::chrono::steady_clock::time_point asked;
    view.onStopRequested = [this, &asked] {
        if (server.Requests().size() < 4)
            return false;
        if (asked == std::chrono::steady_clock::time_point())
            asked = std::chrono::steady_clock::now();
        return true;
    };
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    *release = true;
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 0);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty()) << "nothing partial is left";
}

TEST_F(DownloadTest, ARefusalAmongParallelTransfersStartsNoMore) {
    settings.MaxParallelTransfers = 4;
    std::atomic<int> seen = 0;
    server.SetRespond([&seen](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (++seen > 6)
            return void(r.status = 403);
        r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_EQ(summary.end, RunEnd::Broken);
    EXPECT_LE(server.Requests().size(), 6u + 4u);
    EXPECT_EQ(view.Texts(Kind::Message).size(), 1);
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 0);
}

TEST_F(DownloadTest, RequestsAreSpacedByTheDelay) {
    settings.MaxParallelTransfers = 4;
    settings.RequestDelayMilliseconds = 100;
    const auto start = std::chrono::steady_clock::now();
    Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

} // namespace
} // namespace kestrel::test
