/*
 * Checks what the index remembers between runs into one tiles folder. A first run, or files laid
 * down by hand, fill the store; then the reply, a setting, a file or the index itself changes, and
 * the next run's requests and summary show how the tiles were judged: current and not asked for,
 * unchanged after a conditional request, or fetched anew. The server's list of requests grows over
 * the runs, so with the four tiles of level 11 a full second run stands at positions 4 to 7.
 * Replies with max-age=0 expire at once, which spares the tests any waiting.
 */
#include "DownloadRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// The store's index: what a second run asks for, expiry, renewal and refresh.

// The store remembers: the index knows each tile's source, validators and expiry.

TEST_F(DownloadTest, ASecondRunAsksForNothingThatIsCurrent) {
    Run(Job({12}));
    ASSERT_EQ(server.Requests().size(), 8u);
    EXPECT_TRUE(QFileInfo::exists(TileStoreIndexPath(tilesDir.path())));
    // A view of its own, so that the counts and messages checked below are those of the second run
    // alone.
    RecordingView second;
    const DownloadSummary summary = RunDownload(Job({12}), *fetcher, second);
    EXPECT_EQ(server.Requests().size(), 8u) << "not one request";
    EXPECT_EQ(summary.end, RunEnd::Finished);
    // Tiles found current count as done as well, so the progress still reaches 8 of 8 without a
    // request.
    EXPECT_EQ(summary.done, 8);
    EXPECT_EQ(summary.current, 8);
    EXPECT_EQ(summary.fresh, 0);
    EXPECT_EQ(second.Counts().back(), (std::pair<qint64, qint64>{8, 8}));
    EXPECT_EQ(second.Said(), QStringList());
}

// What the index records as a tile's expiry, from the headers of its reply.
struct ExpiryCase : rows::NamedRow {
    std::vector<std::pair<std::string, std::string>> headers;
    int maxTileAgeDays;
    // Counted from the time of the run; 0 means the tile is stored but already expired.
    qint64 lifetime; // seconds
};

class DownloadExpiryTest : public DownloadTest, public ::testing::WithParamInterface<ExpiryCase> {};

// The C locale gives the English names of days and months that HTTP dates require, whatever the
// machine's language. The time is taken in UTC, as the fixed GMT at the end demands.
std::string HttpDate(qint64 secondsFromNow) {
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// The run happens somewhere between the two clock readings, so the expiry is held between them,
// with two seconds to spare on either side. With max-age=3600 and readings of 1000 and 1001, it
// may lie from 4598 to 4603.
TEST_P(DownloadExpiryTest, FromTheReplyWithinTheBounds) {
    const ExpiryCase& c = GetParam();
    server.SetRespond([&c](const httplib::Request&, httplib::Response& r) {
        for (const auto& [name, value] : c.headers)
            r.set_header(name, value);
        r.set_content(PngBytes(), "image/png");
    });
    settings.MaxTileAgeDays = c.maxTileAgeDays;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Run(Job({11}));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    auto index = TileStoreIndex::Open(tilesDir.path());
    ASSERT_TRUE(index.has_value()) << index.error().toStdString();
    const std::optional<TileRecord> record = (*index)->Find(11, 1064, 694);
    ASSERT_TRUE(record.has_value());
    EXPECT_GE(record->expires, before + c.lifetime - 2);
    EXPECT_LE(record->expires, after + c.lifetime + 2);
    // A plain prefix is recorded as the full template, with the placeholders for level, column and
    // row added.
    EXPECT_EQ(record->source, prefix + QStringLiteral("{z}/{x}/{y}.png"));
    EXPECT_EQ(record->size, qint64(PngBytes().size()));
}

constexpr qint64 kDay = 24 * 60 * 60;

// The second number is the longest age in days, which caps what the server grants: 315360000
// seconds are 3650 days, and are cut to 30 days or to 2 by the setting. The dates are made when
// the cases are built, before the test runs, and the spare seconds in the test cover a tick
// between two of them.
INSTANTIATE_TEST_SUITE_P(
    Headers, DownloadExpiryTest,
    ::testing::Values(
        ExpiryCase{"NoneGivenIsAWeek", {}, 30, 7 * kDay},
        ExpiryCase{"MaxAge", {{"Cache-Control", "public, max-age=3600"}}, 30, 3600},
        ExpiryCase{
            "MaxAgeBeyondTheLongest", {{"Cache-Control", "max-age=315360000"}}, 30, 30 * kDay},
        ExpiryCase{"TheLongestIsASetting", {{"Cache-Control", "max-age=315360000"}}, 2, 2 * kDay},
        ExpiryCase{"NoCache", {{"Cache-Control", "no-cache"}}, 30, 0},
        // Expires less the reply's Date: the server's clock need not be ours.
        ExpiryCase{"Expires", {{"Date", HttpDate(0)}, {"Expires", HttpDate(7200)}}, 30, 7200},
        ExpiryCase{"ExpiresPast", {{"Date", HttpDate(0)}, {"Expires", HttpDate(-7200)}}, 30, 0},
        ExpiryCase{"ExpiresNoDate", {{"Expires", "0"}}, 30, 0},
        ExpiryCase{"MaxAgeWinsOverExpires",
                   {{"Expires", HttpDate(7200)}, {"Cache-Control", "max-age=60"}},
                   30,
                   60}),
    [](const auto& info) { return std::string(info.param.name); });

// An expired tile is asked for with its ETag; a 304 renews it, and the next run asks for
// nothing.
TEST_F(DownloadTest, AnExpiredTileIsRenewedByA304) {
    // Atomic because the test sets it while the server's threads read it.
    std::atomic<bool> renew = false;
    server.SetRespond([&renew](const httplib::Request& request, httplib::Response& r) {
        if (renew && request.get_header_value("If-None-Match") == "\"v1\"") {
            r.status = 304;
            r.set_header("Cache-Control", "max-age=3600");
            return;
        }
        r.set_header("ETag", "\"v1\"");
        r.set_header("Last-Modified", "Wed, 01 Mar 2023 10:00:00 GMT");
        r.set_header("Cache-Control", "max-age=0");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    // The time of the file is kept to show later that a 304 does not rewrite it.
    const QDateTime stored = QFileInfo(Tile(11, 1064, 694)).lastModified();
    renew = true;
    const DownloadSummary second = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    // Requests 0 to 3 belong to the first run. The second sends back both validators that the
    // index kept from those replies.
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(requests[i].ifNoneMatch, "\"v1\"");
        EXPECT_EQ(requests[i].ifModifiedSince, "Wed, 01 Mar 2023 10:00:00 GMT");
    }
    EXPECT_EQ(second.unchanged, 4);
    EXPECT_EQ(second.current, 0);
    EXPECT_EQ(QFileInfo(Tile(11, 1064, 694)).lastModified(), stored) << "the file stays";
    // The 304 carried max-age=3600 of its own, and that replaced the expiry recorded at first, so
    // the third run finds all four tiles current.
    const DownloadSummary third = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 8u);
    EXPECT_EQ(third.current, 4);
}

// A file the index's row does not describe, or from another source, is fetched plainly.
struct RefetchCase : rows::NamedRow {
    // Applied between the two runs to the tile 11/1064/694, or does nothing where only the source
    // differs.
    std::function<void(DownloadTest& test)> change; // after the first run
    bool otherSource;
};

// The cases' functions are no members of the fixture, so Tile and tilesDir, protected in the base,
// are made public here and reached through a cast.
class DownloadRefetchTest : public DownloadTest, public ::testing::WithParamInterface<RefetchCase> {
public:
    using DownloadTest::Tile;
    using DownloadTest::tilesDir;
};

TEST_P(DownloadRefetchTest, IsAskedForWithoutCondition) {
    // Expired at once: only the state of the file keeps the second run from asking with it.
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        // With an ETag on record and the tile expired, an untouched file would be asked for with
        // If-None-Match. Its absence therefore shows that the file was not taken for the recorded
        // one.
        r.set_header("ETag", "\"v1\"");
        r.set_header("Cache-Control", "max-age=0");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    GetParam().change(*this);
    if (GetParam().otherSource)
        prefix = server.Base() + QStringLiteral("other/");
    const DownloadSummary summary = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 5u);
    // The first run made four requests. The second begins with 1064/694, the tile the cases
    // change, so its request is the fifth.
    const SeenRequest& again = requests[4];
    EXPECT_EQ(again.ifNoneMatch, "");
    EXPECT_EQ(again.ifModifiedSince, "");
    EXPECT_EQ(ReadAll(Tile(11, 1064, 694)).toStdString(), PngBytes()) << "fetched anew";
    EXPECT_EQ(summary.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DownloadRefetchTest,
    ::testing::Values(
        RefetchCase{"Missing",
                    [](DownloadTest& t) {
                        QFile::remove(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694));
                    },
                    false},
        RefetchCase{"CutShort",
                    [](DownloadTest& t) {
                        // The file stays in place with its inode, but its 30 bytes no longer match
                        // the size in the row.
                        QFile::resize(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694), 30);
                    },
                    false},
        // The same size and inode: until it expires the file counts as the recorded one; then
        // it is told by being no whole picture.
        RefetchCase{"ExpiredAndOverwrittenInPlace",
                    [](DownloadTest& t) {
                        QFile file(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694));
                        // ReadWrite keeps the present content, where WriteOnly would empty the
                        // file first. The six bytes then go over existing ones from offset 20, so
                        // the length stays the same.
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        file.seek(20);
                        file.write("broken");
                    },
                    false},
        RefetchCase{"ReplacedByAnotherFile",
                    [](DownloadTest& t) {
                        const QString path =
                            static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694);
                        // Removed first so that a new file is created; WriteFile alone would
                        // refill the old one in place. The new content is a whole picture, unlike
                        // in the two cases above.
                        QFile::remove(path);
                        WriteFile(path, QByteArray::fromStdString(test::ImageBytes("BMP")));
                    },
                    false},
        RefetchCase{"AnotherSource", [](DownloadTest&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A tile of a store made before the index (or by another tool), whole, is asked for with
// If-Modified-Since from its time, once; then it is in the index.
TEST_F(DownloadTest, AStoredTileUnknownToTheIndexIsAskedForOnce) {
    // These are all four tiles of level 11, written without a run, so the index has no row for any
    // of them.
    for (const char* tile : {"1064/694", "1064/695", "1065/694", "1065/695"})
        WriteFile(tilesDir.path() + QStringLiteral("/tile/11/") + QLatin1String(tile) +
                      QStringLiteral(".png"),
                  QByteArray::fromStdString(PngBytes()));
    QFile file(Tile(11, 1064, 694));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Given in UTC, so that the date expected in the header below does not depend on the machine's
    // time zone. The other three tiles keep the time at which they were written.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                 QFileDevice::FileModificationTime));
    file.close();
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        if (!request.get_header_value("If-Modified-Since").empty())
            r.status = 304;
        else
            r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary first = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].ifModifiedSince, "Wed, 01 Jan 2020 00:00:00 GMT");
    EXPECT_EQ(requests[0].ifNoneMatch, "");
    // The server answers 304 only to a request with If-Modified-Since, so four unchanged tiles
    // mean that all four were asked for conditionally.
    EXPECT_EQ(first.unchanged, 4);
    const DownloadSummary second = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(second.current, 4);
}

// A 200 to a conditional request brings a picture: it is stored, whatever its Last-Modified says.
TEST_F(DownloadTest, APictureAnsweringAConditionalRequestIsStored) {
    // Only this tile exists beforehand and is asked for conditionally; the other three are
    // missing. All four arrive as pictures, hence four fresh ones below.
    WriteFile(Tile(11, 1064, 694), QByteArray::fromStdString(PngBytes()));
    const std::string newer = test::TileBytes("PNG");
    server.SetRespond([&newer](const httplib::Request&, httplib::Response& r) {
        // Older than the file just written, so a run that compared the dates would wrongly keep
        // the stored tile.
        r.set_header("Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT");
        r.set_content(newer, "image/png");
    });
    const DownloadSummary summary = Run(Job({11}));
    ASSERT_FALSE(server.Requests()[0].ifModifiedSince.empty());
    EXPECT_EQ(ReadAll(Tile(11, 1064, 694)).toStdString(), newer);
    EXPECT_EQ(summary.fresh, 4);
}

TEST_F(DownloadTest, RefreshAllAsksForEveryTileConditionally) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        if (request.get_header_value("If-None-Match") == "\"v1\"")
            return void(r.status = 304);
        r.set_header("ETag", "\"v1\"");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    // The first replies named no expiry, so the tiles are still current, and without this setting
    // the second run would ask for nothing.
    settings.RefreshTiles = QStringLiteral("all");
    const DownloadSummary summary = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[7].ifNoneMatch, "\"v1\"");
    EXPECT_EQ(summary.unchanged, 4);
    EXPECT_EQ(summary.current, 0);
}

// A damaged index only costs requests.
TEST_F(DownloadTest, AnIndexThatIsNoDatabaseIsMadeAnew) {
    Run(Job({11}));
    // SQLite could otherwise draw on the pages left in these files, and the database would not be
    // wholly replaced by the bytes written next.
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(TileStoreIndexPath(tilesDir.path()) + QLatin1String(suffix));
    WriteFile(TileStoreIndexPath(tilesDir.path()), QByteArray(4096, 'x'));
    const DownloadSummary summary = Run(Job({11}));
    EXPECT_EQ(view.Texts(Kind::Message), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    // Four requests from each run: with its rows lost, the second run has to ask for each tile
    // again.
    EXPECT_EQ(server.Requests().size(), 8u);
    // A third run finds the four tiles current, so the index made anew was also filled again.
    EXPECT_EQ(Run(Job({11})).current, 4);
}

} // namespace
} // namespace kestrel::test
