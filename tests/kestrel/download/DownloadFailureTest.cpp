/*
 * Runs the download against servers that refuse, stall or answer wrongly and against folders that
 * cannot be made. Each test then compares what the view was told, which files lie in the store,
 * and the counts and the end given in the summary. Whatever a test needs of server answer, prefix,
 * view hook or blocking file has to be in place before it calls Run. The zoom picks the size of
 * the job: 4 tiles at 11, 8 at 12 and 36 at 13.
 */
#include "DownloadRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// Tiles that fail, servers that turn the run away, stops, and tiles folders that cannot be written.

enum class Target { Local, Silent };

// The name from the base comes first in the braces and becomes the name of the test. With
// Target::Silent the responder stays empty, because the test then points the prefix at the silent
// server and does not install it.
struct RunFaultCase : rows::NamedRow {
    Target target;
    LocalServer::Respond respond;
    const char* reason;
};

class DownloadFaultTest : public DownloadTest,
                          public ::testing::WithParamInterface<RunFaultCase> {};

// Zoom 11 has four tiles: each failed one is told once, the run goes on and counts it.
TEST_P(DownloadFaultTest, EachTileSaysWhyAndTheOlderFileStays) {
    const RunFaultCase& c = GetParam();
    test::SilentServer silent;
    if (c.target == Target::Silent)
        prefix = silent.Base();
    else
        server.SetRespond(c.respond);
    // This tile belongs to the job and is tried in spite of its file, since all four tiles are
    // expected to fail. Its old bytes must survive the failed attempt.
    const QString old = Tile(11, 1064, 694);
    WriteFile(old, "an older tile");
    const DownloadSummary summary = Run(Job({11}));

    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(view.Said(), (QStringList{prefix + QStringLiteral("11/1064/694.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1064/695.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1065/694.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1065/695.png\r\n") + reason}));
    // Said has the same four texts; this line pins them down as failures, not messages that end a
    // run.
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 4);
    EXPECT_EQ(ReadAll(old), QByteArray("an older tile"));
    EXPECT_EQ(FilesBelow(tilesDir.path()), Texts({"tile/11/1064/694.png"}))
        << "nothing of a failure lands in the store, no temporary file is left";
    EXPECT_EQ(summary.end, RunEnd::Finished);
    // The done count includes failed tiles: 4 done with 4 failed leaves 0 fresh.
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 4);
    EXPECT_EQ(summary.fresh, 0);
    EXPECT_TRUE(view.LastPicture().isNull());
}

const std::string kHtml = "<html><body>Fehler</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(
        RunFaultCase{"NotFound", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) { r.status = 404; },
                     "HTTP 404"},
        RunFaultCase{"ServerErrorWithHtml", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         r.status = 500;
                         r.set_content(kHtml, "text/html");
                     },
                     "HTTP 500"},
        RunFaultCase{"HtmlInsteadOfATile", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         // The status is left alone, so httplib sends 200 and the tile has to be
                         // turned down for what came in place of a picture.
                         r.set_content(kHtml, "text/html");
                     },
                     "Antwort ist kein Bild"},
        RunFaultCase{"CutShort", Target::Local, RespondCutShort, "Antwort unvollständig"},
        RunFaultCase{"NeverAnswers", Target::Silent, {}, "Zeitüberschreitung"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that turns the client away would do so for every further tile: the run ends at once
// with one message, naming the tiles it leaves without a file.
struct RefusalCase : rows::NamedRow {
    // Gives the answers from the fourth request on; the first three are pictures.
    LocalServer::Respond respond;
    const char* reason;
    std::size_t requests; // what the server sees of the first tile, a wait included
};

class DownloadRefusalTest : public DownloadTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

// Of the 8 tiles at zoom 12 three are stored and the fourth is refused, which gives 4 done, 1
// failed and 3 fresh. The message counts 5 tiles as not loaded: the refused one and the 4 that
// were not asked for.
TEST_P(DownloadRefusalTest, EndsTheRunWithOneMessage) {
    const RefusalCase& c = GetParam();
    // Three tiles come, then the server refuses.
    std::atomic<int> seen = 0;
    // The handler holds references to locals of this test, so it must not be called after the body
    // has ended. The counter is atomic because the server answers on a thread other than the
    // test's.
    server.SetRespond([&c, &seen](const httplib::Request& request, httplib::Response& response) {
        if (++seen <= 3)
            return response.set_content(PngBytes(), "image/png");
        c.respond(request, response);
    });
    const DownloadSummary summary = Run(Job({12}));
    // The exact number holds only if no other tile is in flight when the refusal comes: 3 + 1 = 4
    // requests for an immediate refusal, 3 + 2 = 5 where one wait is granted first.
    EXPECT_EQ(server.Requests().size(), 3 + c.requests) << "no further tile";
    const QString message =
        prefix + QStringLiteral("12/2127/1388.png\r\nDer Server weist kestrel ab (") +
        QString::fromUtf8(c.reason) +
        QStringLiteral(").\r\nDer Download wurde beendet: 5 von 8 Kacheln wurden nicht geladen.");
    EXPECT_EQ(view.Said(), QStringList{message});
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(summary.end, RunEnd::Broken);
    // The summary repeats the text shown to the user word for word, so a caller can use either.
    EXPECT_EQ(summary.reason, message);
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.fresh, 3);
    // The progress stays at the refused tile and does not jump to the total.
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{4, 8}));
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DownloadRefusalTest,
    ::testing::Values(
        RefusalCase{"Forbidden",
                    [](const httplib::Request&, httplib::Response& r) { r.status = 403; },
                    "HTTP 403", 1},
        RefusalCase{"Blocked",
                    [](const httplib::Request&, httplib::Response& r) {
                        // Status and body are those of a good tile here, so the header alone has
                        // to bring about the refusal.
                        r.set_header("X-Blocked", "yes");
                        r.set_content(PngBytes(), "image/png");
                    },
                    "vom Server gesperrt (X-Blocked)", 1},
        RefusalCase{"TooManyWithoutRetryAfter",
                    [](const httplib::Request&, httplib::Response& r) { r.status = 429; },
                    "HTTP 429", 1},
        RefusalCase{"TooManyWithAWaitTooLong",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        // A wait this long is not begun: the tile sees one request and the run
                        // ends.
                        r.set_header("Retry-After", "3600");
                    },
                    "HTTP 429", 1},
        RefusalCase{"TooManyWithAnUnreadableWait",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        // A value that is not a number counts as no wait at all, with the same
                        // result as a missing header.
                        r.set_header("Retry-After", "bald");
                    },
                    "HTTP 429", 1},
        // Waited out once; asked to wait again, the client is refused for good.
        RefusalCase{"TooManyAgainAfterTheWait",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        // The one second is waited out and the tile asked for again; the second
                        // 429 then ends the run, hence 2 requests.
                        r.set_header("Retry-After", "1");
                    },
                    "HTTP 429", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A closed port: no tile gets a connection. Ten in a row end the run with one message, instead
// of one message per tile.
TEST_F(DownloadTest, TenTilesWithoutAConnectionEndTheRun) {
    // The two numbers in the message differ on purpose: 10 tiles were tried, which is also the
    // done count, but all 36 are without a file.
    prefix = test::RefusingBase();
    const DownloadSummary summary = Run(Job({13}));
    const QString message =
        QStringLiteral("Zu 10 Kacheln nacheinander kam keine Verbindung zum Server zustande "
                       "(Server nicht erreichbar).\r\nDer Download wurde beendet: 36 von 36 "
                       "Kacheln wurden nicht geladen.");
    // The first nine failures must not be told on their own, or they would show up here before the
    // message.
    EXPECT_EQ(view.Said(), QStringList{message});
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(summary.end, RunEnd::Broken);
    EXPECT_EQ(summary.done, 10);
    EXPECT_EQ(summary.failed, 10);
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{10, 36}));
    EXPECT_EQ(FilesBelow(tilesDir.path()), QStringList());
}

// Fewer than ten: the run ends as usual, the tiles without a connection told as one failure.
TEST_F(DownloadTest, TilesWithoutAConnectionAreOneFailure) {
    prefix = test::RefusingBase();
    const DownloadSummary summary = Run(Job({11}));
    // The expected text is one heading and then a line for each tile, joined into a single string,
    // so four lost tiles make one failure and not four.
    QStringList lines{QStringLiteral("Keine Verbindung zum Server bei 4 Kacheln nacheinander:")};
    for (const char* tile : {"1064/694", "1064/695", "1065/694", "1065/695"})
        lines << prefix + QStringLiteral("11/") + QLatin1String(tile) +
                     QStringLiteral(".png \u2013 Server nicht erreichbar");
    EXPECT_EQ(view.Said(), QStringList{lines.join(QStringLiteral("\r\n"))});
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 4);

    // Answered StopRun, that failure ends the run as a stop does.
    view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    // The view still has the texts of the first run, so only the end is checked here. It is
    // Stopped although the job has no tile left to try by the time the failure lists all four.
    EXPECT_EQ(Run(Job({11})).end, RunEnd::Stopped);
}

// The answer to the very first failure decides: 1 of 8 tiles is requested and counted, and the end
// is Stopped, not Broken as after a refusal.
TEST_F(DownloadTest, AFailureAnsweredStopRunEndsTheRunAsAStopDoes) {
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_EQ(server.Requests().size(), 1u) << "no further tile";
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
}

TEST_F(DownloadTest, TooManyRequestsIsWaitedOut) {
    std::atomic<int> calls = 0;
    server.SetRespond([&calls](const httplib::Request&, httplib::Response& response) {
        // Counts requests, not tiles: the second tile gets the 429, and its repeat is the third
        // call. Four tiles and one repeat make the 5 requests expected below.
        if (++calls == 2) {
            response.status = 429;
            response.set_header("Retry-After", "1");
            return;
        }
        response.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 5u);
    // The wait itself is not reported as a failure or message.
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 4);
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.fresh, 4);
}

TEST_F(DownloadTest, StopsBetweenTiles) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(PngBytes(), "image/png");
    });
    view.onStopRequested = [this] {
        const Counts counts = view.Counts();
        // The run may ask before the first count is reported, and back() on an empty container is
        // undefined, so emptiness is tested first.
        return !counts.empty() && counts.back().first >= 3;
    };
    const DownloadSummary summary = Run(Job({14}));
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 3);
    // The stop has to be noticed after the third count and before the next request goes out.
    EXPECT_EQ(server.Requests().size(), 3u) << "no further tile";
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 3);
    EXPECT_EQ(view.Said(), QStringList());
}

TEST_F(DownloadTest, StopAbandonsTheFetchUnderWay) {
    test::SilentServer silent;
    prefix = silent.Base();
    fetcher = std::make_unique<Fetcher>(FetchSettings{1, 30, {}});
    const auto start = std::chrono::steady_clock::now();
    view.onStopRequested = [start] {
        // Turns true 200 ms after the start, when the first fetch is still waiting for an answer
        // that does not come.
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    const DownloadSummary summary = Run(Job({12}));
    // The bound shows that the fetch is dropped soon after the stop request and not left to wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    // An abandoned tile counts neither as done nor as a failure to tell.
    EXPECT_EQ(summary.done, 0);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
}

// Both paths are relative to the tiles folder.
struct FolderCase : rows::NamedRow {
    const char* blocker; // a file where the run needs a folder
    const char* folder;  // the folder named in the message
    RunEnd end;
};

class FolderFaultTest : public DownloadTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, OneMessageAndTheEndOfTheRun) {
    WriteFile(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().blocker)), "a file");
    const DownloadSummary summary = Run(Job({12}));
    // The message shows the path with the separators of the platform, so the expected text is
    // converted as well.
    const QString folder =
        QDir::toNativeSeparators(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().folder)));
    const QString message = QStringLiteral("Der Ordner %1 kann nicht angelegt werden: ein Teil "
                                           "des Pfades ist eine Datei.")
                                .arg(folder);
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(view.Said().size(), 1);
    // The folder is made before a tile for it is fetched, so the server sees nothing.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, GetParam().end);
    EXPECT_EQ(summary.reason, message);
}

// A file in place of the store itself keeps the run from starting. A file in place of a column is
// met once the run is under way, so that run ends as Broken.
INSTANTIATE_TEST_SUITE_P(Folders, FolderFaultTest,
                         ::testing::Values(FolderCase{"Store", "tile", "tile", RunEnd::NotStarted},
                                           FolderCase{"Column", "tile/12/2126", "tile/12/2126",
                                                      RunEnd::Broken}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel::test
