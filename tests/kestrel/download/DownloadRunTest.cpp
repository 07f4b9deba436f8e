/*
 * Runs the preview, the whole download and the plain picture loader against the fixture's local
 * server, and compares what the server was asked, what the view was told, what lies on disk and
 * what the summary returns. Settings, prefix and the server's reply are set first, because Job()
 * and Preview() read the fixture's members when they are called. The exact orders of requests and
 * counts rely on the fixture's limit of one transfer at a time. Other tests check that a key
 * reaches the server but not the view, and that an unusable source is turned down before any
 * request.
 */
#include "DownloadRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// The preview and the runs of the worked example, the key of the commercial service and the
// refusal of the OpenStreetMap servers.

TEST_F(DownloadTest, PreviewOfTheWorkedExample) {
    EXPECT_EQ(PreviewTileOf(RangeOf(kPreviewZoom)).x, 2127);
    EXPECT_EQ(PreviewTileOf(RangeOf(kPreviewZoom)).y, 1386);
    const PreviewSummary summary = ShowPreviewTile(Preview(), *fetcher, view);
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
    const QString address = server.Base() + QStringLiteral("12/2127/1386.png");
    // The status names the full address, and it is the only one told for a preview.
    EXPECT_EQ(view.Texts(Kind::Status), QStringList{QStringLiteral("lade ") + address});
    EXPECT_FALSE(view.LastPicture().isNull());
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_TRUE(summary.shown);
    EXPECT_EQ(summary.shownAddress, address);
    EXPECT_EQ(ReadAll(PreviewFile()).toStdString(), PngBytes());
}

TEST_F(DownloadTest, FailedPreviewRemovesTheOlderTileAndSaysWhy) {
    // Puts a valid picture where the preview is stored, so that its absence afterwards can only
    // come from the failed preview removing it.
    WriteFile(PreviewFile(), QByteArray::fromStdString(PngBytes()));
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    const PreviewSummary summary = ShowPreviewTile(Preview(), *fetcher, view);
    EXPECT_FALSE(QFileInfo::exists(PreviewFile())) << "no tile of another server";
    EXPECT_TRUE(view.LastPicture().isNull());
    // The failure text is the address and the reason, parted by a carriage return and a line feed.
    EXPECT_EQ(view.Texts(Kind::Failure),
              QStringList{server.Base() + QStringLiteral("12/2127/1386.png\r\nHTTP 404")});
    EXPECT_FALSE(summary.shown);
}

TEST_F(DownloadTest, TheEightTilesOfZoom12InTheirOrder) {
    const DownloadSummary summary = Run(Job({12}));
    // Columns are the outer loop and rows the inner one. The range has 2125 and 1386 as its
    // exclusive first bounds and ends at 2129 and 1388, which gives 4 columns of 2 rows, 8 tiles.
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/12/2126/1387.png", "/12/2126/1388.png",
                                                        "/12/2127/1387.png", "/12/2127/1388.png",
                                                        "/12/2128/1387.png", "/12/2128/1388.png",
                                                        "/12/2129/1387.png", "/12/2129/1388.png"}));
    EXPECT_EQ(FilesBelow(tilesDir.path()),
              Texts({"tile/12/2126/1387.png", "tile/12/2126/1388.png", "tile/12/2127/1387.png",
                     "tile/12/2127/1388.png", "tile/12/2128/1387.png", "tile/12/2128/1388.png",
                     "tile/12/2129/1387.png", "tile/12/2129/1388.png"}));
    EXPECT_EQ(ReadAll(Tile(12, 2126, 1387)).toStdString(), PngBytes());
    EXPECT_EQ(view.Texts(Kind::Status), QStringList{QStringLiteral("Zoom 12: 8 Kacheln")});
    // Each tile is told as it begins: its file and its address.
    const auto calls = view.Calls();
    // Items are picked out of the full list of calls because both the file and the address are
    // needed, as a pair for each tile.
    std::vector<std::pair<QString, QString>> items;
    for (const auto& call : calls)
        if (call.kind == Kind::Item)
            items.emplace_back(call.text, call.detail);
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].first, Tile(12, 2126, 1387));
    EXPECT_EQ(items[0].second, server.Base() + QStringLiteral("12/2126/1387.png"));
    EXPECT_EQ(items[7].first, Tile(12, 2129, 1388));
    // The count is told after each tile, before the next one is asked for.
    EXPECT_EQ(countsSeen, (Counts{{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}}));
    // The final count comes after the last request, so the server cannot have seen it and the view
    // is asked instead.
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{8, 8}));
    EXPECT_FALSE(view.LastPicture().isNull());
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.total, 8);
    EXPECT_EQ(summary.done, 8);
    EXPECT_EQ(summary.fresh, 8);
    EXPECT_EQ(summary.unchanged, 0);
    EXPECT_EQ(summary.failed, 0);
    // The server sends the same picture for every tile, so the bytes are eight times its length.
    EXPECT_EQ(summary.bytes, 8 * static_cast<qint64>(PngBytes().size()));
}

TEST_F(DownloadTest, Zoom13Then14WithOneTotal) {
    const DownloadSummary summary = Run(Job({13, 14}));
    const auto paths = server.Paths();
    // 36 tiles of level 13 and 144 of level 14 make 180; the loop below takes the first 36 paths
    // for level 13.
    ASSERT_EQ(paths.size(), 180u);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind(i < 36 ? "/13/" : "/14/", 0), 0u) << i << paths[i];
    // The total covers both levels from the first count on; it does not start again at 144 for the
    // second.
    for (const auto& [done, total] : view.Counts())
        EXPECT_EQ(total, 180);
    EXPECT_EQ(view.Texts(Kind::Status), (QStringList{QStringLiteral("Zoom 13: 36 Kacheln"),
                                                     QStringLiteral("Zoom 14: 144 Kacheln")}));
    EXPECT_EQ(summary.done, 180);
}

// The tile folder is made even so, but the view hears a single information, is not asked whether
// to stop, and the run counts as not started.
TEST_F(DownloadTest, NoLevelIsInformationAndNothingElse) {
    const DownloadSummary summary = Run(Job({}));
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile")).isDir());
    const auto calls = view.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::Information);
    EXPECT_EQ(calls[0].text, QStringLiteral("kein Zoom ausgewählt!"));
    EXPECT_EQ(calls[0].detail, QStringLiteral("Info"));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, RunEnd::NotStarted);
    EXPECT_EQ(view.StopQuestions(), 0);
}

// The level's first and last bounds leave no tile between them at zoom 9. Unlike a job without
// levels, this run counts as finished, with nothing done.
TEST_F(DownloadTest, ALevelWithoutTilesGetsAnEmptyFolder) {
    const DownloadSummary summary = Run(Job({9}));
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile/9")).isDir());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 0);
}

TEST_F(DownloadTest, TheKeyIsPutInOnlyWhenFetchedAndNeverShown) {
    // Base() ends in a slash, which is cut off here. Both settings must be in place before the
    // list of servers is built from them on the way to the prefix.
    settings.CommercialTileServer = server.Base().chopped(1);
    settings.TileApiKey = kKey;
    prefix = TileServerList(settings, {})[4];
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 403; });
    const PreviewSummary preview = ShowPreviewTile(Preview(), *fetcher, view);
    const DownloadSummary summary = Run(Job({11}));

    // The 403 ends the run at its first tile; had it gone on, there would be a request for each of
    // the four tiles of level 11.
    ASSERT_EQ(server.Requests().size(), 2u) << "the preview, then the first tile refused";
    // Here the real key has to appear: the server gets it as the first part of the path, where the
    // view is shown {TileApiKey}.
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.path.find("/" + kKey.toStdString() + "/1/256/"), 0u) << request.path;
    const QStringList said = view.Said();
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0],
              server.Base() + QStringLiteral("{TileApiKey}/1/256/12/2127/1386.png\r\nHTTP 403"));
    // Only the beginning is compared, so the wording of the reason after the address may change
    // without breaking this.
    EXPECT_TRUE(said[1].startsWith(server.Base() +
                                   QStringLiteral("{TileApiKey}/1/256/11/1064/694.png\r\n")))
        << said[1].toStdString();
    // Gathers every text the view received, with the address and reason returned in the summaries,
    // so that a key leaking through any of these is found.
    QStringList shown = said;
    shown << view.Texts(Kind::Status) << preview.shownAddress << summary.reason;
    for (const auto& call : view.Calls())
        shown << call.text << call.detail;
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
}

// The commercial server is left unset here, so this entry has no address to fetch from. The
// preview and the run each say so once, naming the missing setting and the settings file it
// belongs in.
TEST_F(DownloadTest, AnEntryWithoutItsSettingFetchesNothing) {
    prefix = TileServerList(settings, {})[5];
    const PreviewSummary preview = ShowPreviewTile(Preview(), *fetcher, view);
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_TRUE(server.Requests().empty());
    const QStringList messages = view.Texts(Kind::Message);
    ASSERT_EQ(messages.size(), 2);
    for (const QString& m : messages) {
        EXPECT_TRUE(m.contains(QStringLiteral("CommercialTileServer"))) << m.toStdString();
        EXPECT_TRUE(m.contains(kIni));
    }
    EXPECT_EQ(view.Texts(Kind::Status), QStringList()) << "no address to name";
    EXPECT_EQ(view.Counts(), Counts());
    EXPECT_EQ(preview.end, RunEnd::NotStarted);
    EXPECT_EQ(summary.end, RunEnd::NotStarted);
}

// The name comes first in each row, from the base, and becomes the suffix of the test's name. The
// flag says whether the view should end up with a picture.
struct PlainCase : rows::NamedRow {
    std::string bytes;
    bool shown;
};

class DownloadPictureTest : public DownloadTest, public ::testing::WithParamInterface<PlainCase> {};

// The four formats are sent with the same neutral content type, so the header gives no hint of the
// format. A PNG is fetched and stored like the others, and only the showing is left out.
TEST_P(DownloadPictureTest, ThePlainLoaderShowsAllButPng) {
    const std::string bytes = GetParam().bytes;
    server.SetRespond([bytes](const httplib::Request&, httplib::Response& r) {
        r.set_content(bytes, "application/octet-stream");
    });
    const QString path = QDir(appDir.path()).filePath(QStringLiteral("picture"));
    const FetchResult result =
        DownloadPicture(*fetcher, view, server.Base() + QStringLiteral("p"), path, false);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(!view.LastPicture().isNull(), GetParam().shown);
    EXPECT_EQ(ReadAll(path).toStdString(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, DownloadPictureTest,
                         ::testing::Values(PlainCase{"Bmp", test::ImageBytes("BMP"), true},
                                           PlainCase{"Gif", test::GifBytes(), true},
                                           PlainCase{"Jpeg", test::ImageBytes("JPEG"), true},
                                           PlainCase{"Png", test::ImageBytes("PNG"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty path makes the loader choose a temporary file, and the last argument says whether that
// file is deleted afterwards.
TEST_F(DownloadTest, DownloadPictureIntoATemporaryFile) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR, so pointing it at an empty folder of our own
    // makes each file the loader leaves behind visible.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        r.set_content(test::GifBytes(), "image/gif");
    });
    const QString url = server.Base() + QStringLiteral("p.gif");
    EXPECT_TRUE(DownloadPicture(*fetcher, view, url, QString(), false).ok);
    const QStringList kept = QDir(temp.path()).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("pic")));
    EXPECT_EQ(ReadAll(QDir(temp.path()).filePath(kept[0])).toStdString(), test::GifBytes());

    // Clears the picture left by the first call; otherwise the check below would pass even if the
    // second call showed nothing.
    view.Picture(QImage());
    EXPECT_TRUE(DownloadPicture(*fetcher, view, url, QString(), true).ok);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "deleted after";
    EXPECT_FALSE(view.LastPicture().isNull()) << "the picture stays shown";

    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    EXPECT_FALSE(DownloadPicture(*fetcher, view, url, QString(), false).ok);
    // The argument asks to keep the file, yet a failed fetch leaves none: the folder still holds
    // just the one from the first call.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "an empty file is not left";
    EXPECT_TRUE(view.LastPicture().isNull());
    qputenv("TMPDIR", previous);
}

// A template of kestrel.ini with its key: the key goes to its server only, and is shown and
// recorded masked.
TEST_F(DownloadTest, ATemplateWithAKeyOfTheSettingsFile) {
    const QString ini = QDir(appDir.path()).filePath(QStringLiteral("kestrel.ini"));
    const QString source = server.Base() + QStringLiteral("maps/{z}/{x}/{y}.png?key={Own}");
    // The template stands under Sources in the same file as its key, which ties the key to that
    // server. The job further down names another server with the same {Own} and is refused.
    WriteFile(ini,
              "[Sources]\r\nSource1=" + source.toLatin1() + "\r\n[Keys]\r\nOwn=s3cr3t-k3y\r\n");
    DownloadJob job = Job({11});
    job.serverPrefix = source;
    job.settingsFileName = ini;
    const DownloadSummary summary = RunDownload(job, *fetcher, view);
    EXPECT_EQ(summary.fresh, 4);
    ASSERT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(server.Requests()[0].path, "/maps/11/1064/694.png");
    for (const auto& call : view.Calls())
        EXPECT_FALSE(call.text.contains(QStringLiteral("s3cr3t")) ||
                     call.detail.contains(QStringLiteral("s3cr3t")));
    // The third call is the first tile's item, and its address still carries {Own} in place of the
    // key.
    EXPECT_EQ(view.Calls()[2].detail,
              server.Base() + QStringLiteral("maps/11/1064/694.png?key={Own}"));
    auto index = TileStoreIndex::Open(tilesDir.path());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ((*index)->Find(11, 1064, 694)->source, source);
    // Closes the index before its files are read as raw bytes. SQLite may then have moved the -wal
    // file's content into the database and removed it, so both are read, and a missing one counts
    // as empty.
    index->reset();
    const QByteArray stored = ReadAll(TileStoreIndexPath(tilesDir.path())) +
                              ReadAll(TileStoreIndexPath(tilesDir.path()) + QStringLiteral("-wal"));
    EXPECT_FALSE(stored.contains("s3cr3t")) << "nor in the index";

    // Typed with another server, the key is not sent there.
    test::LocalServer other;
    job.serverPrefix = other.Base() + QStringLiteral("maps/{z}/{x}/{y}.png?key={Own}");
    const DownloadSummary refused = RunDownload(job, *fetcher, view);
    EXPECT_EQ(refused.end, RunEnd::NotStarted);
    EXPECT_TRUE(other.Requests().empty());
}

// The OpenStreetMap tile servers forbid what a run does: it is refused before any request.
TEST_F(DownloadTest, TheOpenStreetMapServersAreRefusedBeforeAnyRequest) {
    // Should a request go out all the same, it would meet a closed port here, not the internet.
    const QString nowhere = test::RefusingBase();
    qputenv("https_proxy", nowhere.toLatin1());
    qputenv("http_proxy", nowhere.toLatin1());
    // One plain prefix and one template with a {s} subdomain, so that both ways of writing the
    // address are recognised.
    for (const char* text : {"https://tile.openstreetmap.org/",
                             "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png"}) {
        prefix = QString::fromLatin1(text);
        // A fresh view for each address, since recorded calls add up and the refusal is expected
        // exactly once.
        RecordingView refused;
        const DownloadSummary summary = RunDownload(Job({12}), *fetcher, refused);
        EXPECT_EQ(summary.end, RunEnd::NotStarted) << text;
        EXPECT_EQ(refused.Said(), QStringList{OpenStreetMapRefusal()});
        EXPECT_EQ(refused.Counts(), Counts()) << "nothing begun";
        EXPECT_TRUE(
            OpenStreetMapRefusal().contains(QStringLiteral("Tile sources and their terms")));
    }
    // The environment belongs to the whole process; left set, it would send the requests of later
    // tests to the closed port.
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
}

} // namespace
} // namespace kestrel::test
