/*
 * Runs a Fetcher against servers that answer, refuse, redirect, stay silent or cannot be reached,
 * and checks the result, the stored file and the requests seen. Two tables feed parameterised
 * tests: one pairs faulty replies with the reason reported, the other adds the flags that tell a
 * refusal from a failed connection. The remaining tests cover stops, waits, reuse of the
 * connection, file permissions and the callbacks that run inside a fetch. Several of them use one
 * Fetcher more than once on purpose, to show that it stays usable after a failure.
 */
#include "FetchFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// Fetches that succeed or fail for a reason of the server or the connection, stops, waits, and
// what the run needs of a reply.

TEST_F(FetchTest, StoresTheBodyAndTheServersTime) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", "Wed, 01 Mar 2023 10:00:00 GMT");
        response.set_content(PngBytes(), "image/png");
    });
    Fetcher fetcher(QuickSettings());
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("12/1/2.png"),
                                                   Path(), {.requireImage = true});
    EXPECT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.reason, QString());
    EXPECT_EQ(ReadAll(Path()).toStdString(), PngBytes());
    // Midnight of 1 March 2023 UTC is 1677628800, and ten hours add 36000. Seconds since the epoch
    // make the check independent of the local time zone.
    EXPECT_EQ(QFileInfo(Path()).lastModified().toSecsSinceEpoch(), 1677664800);
    EXPECT_TRUE(QFileInfo(Path()).permissions() & QFileDevice::ReadOther)
        << "an ordinary file, not a private temporary one";
    // An ASSERT, as the lines below index the first request and must not run on an empty list.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/12/1/2.png");
    EXPECT_EQ(server.Requests()[0].userAgent, "Kestrel/0.4.1 (test)");
    EXPECT_EQ(server.Requests()[0].ifModifiedSince, "") << "not asked for";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The name inherited from NamedRow comes first in a row's braces and becomes the end of the gtest
// name, so it must be unique in its table and have no spaces or dashes.
struct FaultCase : rows::NamedRow {
    LocalServer::Respond respond;
    const char* reason;
};

class FetchFaultTest : public FetchTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FetchFaultTest, KeepsTheOlderFileAndSaysWhy) {
    PutOldFile();
    server.SetRespond(GetParam().respond);
    Fetcher fetcher(QuickSettings());
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("12/1/2.png"),
                                                   Path(), {.requireImage = true});
    EXPECT_FALSE(result.ok);
    // A fault of the server must not look like a stop by the caller.
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.reason, QString::fromUtf8(GetParam().reason));
    ExpectOldFileAlone();
}

const std::string kHtml = "<html><body>Fehler</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Replies, FetchFaultTest,
    ::testing::Values(
        FaultCase{"NotFound", [](const httplib::Request&, httplib::Response& r) { r.status = 404; },
                  "HTTP 404"},
        FaultCase{"ServerErrorWithHtml",
                  [](const httplib::Request&, httplib::Response& r) {
                      // The page is no picture either, but the status decides: the reason is the
                      // HTTP code, not the missing picture.
                      r.status = 500;
                      r.set_content(kHtml, "text/html");
                  },
                  "HTTP 500"},
        FaultCase{"Blocked",
                  [](const httplib::Request&, httplib::Response& r) {
                      // The body is a proper picture and no error status is set, so only the
                      // header can make this fetch fail.
                      r.set_header("X-Blocked", "1");
                      r.set_content(PngBytes(), "image/png");
                  },
                  "vom Server gesperrt (X-Blocked)"},
        FaultCase{"HtmlInsteadOfATile",
                  [](const httplib::Request&, httplib::Response& r) {
                      r.set_content(kHtml, "text/html");
                  },
                  "Antwort ist kein Bild"},
        FaultCase{
            "EmptyBody",
            [](const httplib::Request&, httplib::Response& r) { r.set_content("", "image/png"); },
            "Antwort ist kein Bild"},
        FaultCase{"CutShort", RespondCutShort, "Antwort unvollständig"},
        FaultCase{"TooManyRequestsAgain",
                  [](const httplib::Request&, httplib::Response& r) {
                      // A wait of 0 seconds keeps the row quick. The handler keeps no count, so a
                      // repeated request gets the 429 again and the fetch has to give up with it.
                      r.status = 429;
                      r.set_header("Retry-After", "0");
                  },
                  "HTTP 429"},
        FaultCase{"UnavailableForLong",
                  [](const httplib::Request&, httplib::Response& r) {
                      // An hour must not be waited out: the fetch has to come back with the 503
                      // itself.
                      r.status = 503;
                      r.set_header("Retry-After", "3600");
                  },
                  "HTTP 503"},
        FaultCase{
            "RedirectLoop",
            [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/12/1/2.png"); },
            "zu viele Weiterleitungen"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(FetchTest, ServerThatNeverAnswersTimesOut) {
    PutOldFile();
    test::SilentServer silent;
    Fetcher fetcher({1, 1, {}});
    const FetchResult result = fetcher.FetchToFile(silent.Base() + QStringLiteral("t.png"), Path(),
                                                   {.requireImage = true});
    EXPECT_FALSE(result.ok);
    // A connection that times out gives the same text. FetchOutcomeTest shows that connectFailed
    // tells the two apart.
    EXPECT_EQ(result.reason, QStringLiteral("Zeitüberschreitung"));
    ExpectOldFileAlone();
}

TEST_F(FetchTest, RefusedConnection) {
    PutOldFile();
    Fetcher fetcher(QuickSettings());
    const FetchResult result =
        fetcher.FetchToFile(test::RefusingBase() + QStringLiteral("t.png"), Path());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, QStringLiteral("Server nicht erreichbar"));
    ExpectOldFileAlone();
}

TEST_F(FetchTest, WaitsOnceAsRetryAfterAsks) {
    int calls = 0;
    server.SetRespond([&calls](const httplib::Request&, httplib::Response& response) {
        // Only the first request is turned away, so the fetch succeeds just when it asks a second
        // time.
        if (++calls == 1) {
            response.status = 429;
            response.set_header("Retry-After", "1");
            return;
        }
        response.set_content(PngBytes(), "image/png");
    });
    Fetcher fetcher(QuickSettings());
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path(),
                                                   {.requireImage = true});
    EXPECT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(server.Requests().size(), 2u);
    // The header asks for 1000 ms. The bound leaves 100 ms of slack, yet a fetch that asks again
    // at once would still miss it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(ReadAll(Path()).toStdString(), PngBytes());
}

TEST_F(FetchTest, StopAbandonsAFetchUnderWay) {
    PutOldFile();
    test::SilentServer silent;
    Fetcher fetcher({1, 30, {}});
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result =
        fetcher.FetchToFile(silent.Base() + QStringLiteral("t.png"), Path(), {}, [start] {
            // True for the first 300 ms, then false. The server sends nothing, so the fetcher has
            // to ask this callback even while no bytes arrive.
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
        });
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
    // Far below the transfer time-out of 30 seconds, so it is the stop that ended the fetch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ExpectOldFileAlone();
}

TEST_F(FetchTest, StopEndsTheWaitForRetryAfter) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        // Much longer than the 300 ms after which keepGoing says no, so the stop falls into the
        // wait and not into a transfer.
        response.set_header("Retry-After", "30");
    });
    Fetcher fetcher(QuickSettings());
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result =
        fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path(), {}, [start] {
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
        });
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A single request shows that the wait was broken off, not cut short to ask again.
    EXPECT_EQ(server.Requests().size(), 1u);
    // No older file was put here, so a stopped fetch must not leave an empty or partial one at the
    // path.
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(FetchTest, OneConnectionForManyFetchesAndRedirectsFollowed) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/moved.png")
            return response.set_redirect("/t.png");
        response.set_content(PngBytes(), "image/png");
    });
    Fetcher fetcher(QuickSettings());
    for (const char* name : {"t.png", "moved.png", "t.png"})
        EXPECT_TRUE(fetcher
                        .FetchToFile(server.Base() + QString::fromLatin1(name),
                                     Path(QString::fromLatin1(name)), {.noCache = true})
                        .ok);
    // Three fetches make four requests: the second asks for /moved.png and is sent on to /t.png,
    // which adds the third entry.
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/t.png", "/moved.png", "/t.png", "/t.png"}));
    // Holds only because all three fetches go through the same Fetcher, and the redirect stays on
    // the same server.
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Requests()[0].cacheControl, "no-cache");
    // The file keeps the name that the caller gave, while its bytes are those of the redirect's
    // target.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("moved.png"))).toStdString(), PngBytes());
}

TEST_F(FetchTest, IntoMemory) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/ok")
            response.set_content("<osm/>", "text/xml");
        else
            response.status = 500;
    });
    Fetcher fetcher(QuickSettings());
    // The old content is a marker: a failed fetch must leave it alone, and a successful one must
    // replace it, not append to it.
    QByteArray body = "before";
    FetchResult result = fetcher.FetchToMemory(server.Base() + QStringLiteral("fail"), body);
    EXPECT_EQ(result.reason, QStringLiteral("HTTP 500"));
    EXPECT_EQ(body, QByteArray("before"));
    result = fetcher.FetchToMemory(server.Base() + QStringLiteral("ok"), body);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(body, QByteArray("<osm/>"));
}

TEST_F(FetchTest, FolderThatDoesNotExist) {
    Fetcher fetcher(QuickSettings());
    // Path() only joins names and does not create the folder, so opening a file in it has to fail.
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"),
                                                   Path(QStringLiteral("missing/t.png")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.startsWith(QStringLiteral("Datei kann nicht angelegt werden")))
        << result.reason.toStdString();
    EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched that cannot be kept";
}

// What a run needs to end itself: the server's refusal and the connection that could not be
// made, told apart from a single tile's failure.
enum class Target { Local, Refusing, FullBacklog, Silent };

// The two flags are separate findings, and no row sets both. A caller has to go by them and not by
// the text: "Zeitüberschreitung" appears once with connectFailed and once without.
struct OutcomeCase : rows::NamedRow {
    Target target;
    LocalServer::Respond respond;
    bool refused;
    bool connectFailed;
    const char* reason;
};

class FetchOutcomeTest : public FetchTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FetchOutcomeTest, TellsRefusalAndConnectFailure) {
    const OutcomeCase& c = GetParam();
    // Rows with another target leave respond empty. That does no harm, as base is replaced below
    // and the local server is then not asked.
    server.SetRespond(c.respond);
    // Declared out here so that a server made for the row lives until the fetch is over. Inside
    // the if it would be gone before the fetch began.
    std::unique_ptr<test::FullBacklogServer> full;
    std::unique_ptr<test::SilentServer> silent;
    QString base = server.Base();
    if (c.target == Target::Refusing)
        base = test::RefusingBase();
    if (c.target == Target::FullBacklog)
        base = (full = std::make_unique<test::FullBacklogServer>())->Base();
    if (c.target == Target::Silent)
        base = (silent = std::make_unique<test::SilentServer>())->Base();
    Fetcher fetcher({1, 2, {}});
    const FetchResult result =
        fetcher.FetchToFile(base + QStringLiteral("t.png"), Path(), {.requireImage = true});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.refusedByServer, c.refused);
    EXPECT_EQ(result.connectFailed, c.connectFailed);
    EXPECT_EQ(result.reason, QString::fromUtf8(c.reason));
}

// The lambda keeps the bare pointer, so retryAfter must outlive the table; the rows pass string
// literals. Null means that no such header is sent.
LocalServer::Respond Status(int status, const char* retryAfter = nullptr) {
    return [status, retryAfter](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (retryAfter != nullptr)
            response.set_header("Retry-After", retryAfter);
    };
}

// A 403, a 429 and the X-Blocked header count as a refusal, the 429 with any Retry-After or none.
// A 503 does not, even when it asks for an hour, and neither does a 404.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FetchOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Forbidden", Target::Local, Status(403), true, false, "HTTP 403"},
        OutcomeCase{"Blocked", Target::Local,
                    [](const httplib::Request&, httplib::Response& r) {
                        r.set_header("X-Blocked", "1");
                        r.set_content(PngBytes(), "image/png");
                    },
                    true, false, "vom Server gesperrt (X-Blocked)"},
        OutcomeCase{"TooManyWithoutRetryAfter", Target::Local, Status(429), true, false,
                    "HTTP 429"},
        OutcomeCase{"TooManyForAnHour", Target::Local, Status(429, "3600"), true, false,
                    "HTTP 429"},
        OutcomeCase{"TooManyAgainAfterTheWait", Target::Local, Status(429, "0"), true, false,
                    "HTTP 429"},
        OutcomeCase{"UnavailableForAnHour", Target::Local, Status(503, "3600"), false, false,
                    "HTTP 503"},
        OutcomeCase{"NotFound", Target::Local, Status(404), false, false, "HTTP 404"},
        OutcomeCase{
            "ConnectionRefused", Target::Refusing, {}, false, true, "Server nicht erreichbar"},
        OutcomeCase{"ConnectTimeOut", Target::FullBacklog, {}, false, true, "Zeitüberschreitung"},
        OutcomeCase{"ConnectedButSilent", Target::Silent, {}, false, false, "Zeitüberschreitung"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(FetchTest, AnOlderFilesPermissionsPassToTheNewOne) {
    PutOldFile();
    // Set after PutOldFile(), which creates the file. Group may read and others may not, which
    // differs from the ordinary new file in StoresTheBodyAndTheServersTime, where others may read.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup));
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content(PngBytes(), "image/png");
    });
    Fetcher fetcher(QuickSettings());
    ASSERT_TRUE(fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path()).ok);
    EXPECT_EQ(ReadAll(Path()).toStdString(), PngBytes());
    // The mask leaves out Qt's user bits, 0x0700, which speak of the current user and not of the
    // owner. What remains must be 0x4000 + 0x2000 + 0x0040 = 0x6040.
    EXPECT_EQ(QFileInfo(Path()).permissions() & 0x7077, // owner, group, others
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

TEST_F(FetchTest, TheSinkTakesTheBodyAsItComesAndMayEndTheFetch) {
    const std::string body(1 << 20, 'x');
    server.SetRespond([&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    Fetcher fetcher(QuickSettings());
    int pieces = 0;
    qint64 bytes = 0;
    FetchResult result = fetcher.FetchToSink(server.Base() + QStringLiteral("a"),
                                             [&](QByteArrayView piece) -> Result<void> {
                                                 ++pieces;
                                                 bytes += piece.size();
                                                 // An empty Result<void> is success and lets the
                                                 // transfer go on; a Fail ends it.
                                                 return {};
                                             });
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(bytes, qint64(body.size()));
    EXPECT_GT(pieces, 1) << "not held whole before it is handed on";

    bytes = 0;
    result = fetcher.FetchToSink(server.Base() + QStringLiteral("a"),
                                 [&](QByteArrayView piece) -> Result<void> {
                                     bytes += piece.size();
                                     // The piece that passes 100000 bytes is counted before it is
                                     // refused, so bytes ends somewhat above that number.
                                     if (bytes > 100000)
                                         return Fail(QStringLiteral("der Datenträger ist voll"));
                                     return {};
                                 });
    EXPECT_FALSE(result.ok);
    // The sink's own text comes out as the reason, not a general message about a broken transfer.
    EXPECT_EQ(result.reason, QStringLiteral("der Datenträger ist voll"));
    // Short of the full 1048576 bytes, so the sink was not fed the rest after its refusal.
    EXPECT_LT(bytes, qint64(body.size()));
}

// libcurl's C frames lie between the sink and the caller: an exception must come out whole and
// leave the fetcher usable, and running out of memory is a failure with a text.
TEST_F(FetchTest, WhatTheSinkThrowsReachesTheCaller) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content("<osm/>", "application/xml");
    });
    Fetcher fetcher(QuickSettings());
    const QString url = server.Base() + QStringLiteral("a");
    EXPECT_THROW(fetcher.FetchToSink(
                     url, [](QByteArrayView) -> Result<void> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const FetchResult result =
        fetcher.FetchToSink(url, [](QByteArrayView) -> Result<void> { throw std::bad_alloc(); });
    EXPECT_EQ(result.reason, QStringLiteral("zu wenig Arbeitsspeicher für die Antwort"));
    QByteArray body;
    // The third fetch by the same fetcher, after two that ended in an exception. Anything kept
    // from those would make this one throw or fail.
    EXPECT_TRUE(fetcher.FetchToMemory(url, body).ok);
    EXPECT_EQ(body, QByteArray("<osm/>"));
}

// keepGoing runs while the outer fetch is still under way, so a call to the same fetcher from
// there enters it a second time. That call must return at once with a reason of its own, and the
// outer fetch must still end as stopped, undisturbed by it.
TEST_F(FetchTest, AFetchFromInsideKeepGoingIsRefused) {
    server.SetRespond(test::RespondDrip(std::chrono::milliseconds(20)));
    Fetcher fetcher({1, 1, {}});
    QString inner;
    const FetchResult outer = fetcher.FetchToSink(
        server.Base() + QStringLiteral("a"), [](QByteArrayView) -> Result<void> { return {}; }, {},
        [&] {
            QByteArray body;
            // The inner fetch is tried only until it has given a reason, so a further call of
            // keepGoing would not overwrite the first finding.
            if (inner.isEmpty())
                inner = fetcher.FetchToMemory(server.Base() + QStringLiteral("b"), body).reason;
            return false;
        });
    EXPECT_TRUE(outer.stopped);
    EXPECT_EQ(inner, QStringLiteral("ein anderer Abruf läuft noch"));
}

} // namespace
} // namespace kestrel::test
