#include "download/Fetch.h"

#include "LocalServer.h"
#include "QStringPrinting.h"
#include "base/ProgramSettings.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kestrel {
namespace {

using test::LocalServer;
using test::PngBytes;
using test::RespondCutShort;

const QByteArray kOldBytes = "the tile of an earlier run";
const QDateTime kOldTime = QDateTime::fromSecsSinceEpoch(1577836800); // 2020-01-01

FetchSettings QuickSettings() {
    return {1, 2, QStringLiteral("Kestrel/0.4.1 (test)")};
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name = QStringLiteral("1386.png")) const {
        return QDir(dir.path()).filePath(name);
    }

    // An older tile at the path, with a known time.
    void PutOldFile() {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldBytes);
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
    }

    void ExpectOldFileAlone() const {
        EXPECT_EQ(ReadAll(Path()), kOldBytes);
        EXPECT_EQ(QFileInfo(Path()).lastModified().toSecsSinceEpoch(), kOldTime.toSecsSinceEpoch());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("1386.png")})
            << "no temporary file is left";
    }

    QTemporaryDir dir;
    LocalServer server;
};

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
    EXPECT_EQ(QFileInfo(Path()).lastModified().toSecsSinceEpoch(), 1677664800);
    EXPECT_TRUE(QFileInfo(Path()).permissions() & QFileDevice::ReadOther)
        << "an ordinary file, not a private temporary one";
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/12/1/2.png");
    EXPECT_EQ(server.Requests()[0].userAgent, "Kestrel/0.4.1 (test)");
    EXPECT_EQ(server.Requests()[0].ifModifiedSince, "") << "not asked for";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

struct FaultCase {
    const char* name;
    LocalServer::Respond respond;
    const char* reason;
};

void PrintTo(const FaultCase& row, std::ostream* os) {
    *os << row.name;
}

class FetchFaultTest : public FetchTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FetchFaultTest, KeepsTheOlderFileAndSaysWhy) {
    PutOldFile();
    server.SetRespond(GetParam().respond);
    Fetcher fetcher(QuickSettings());
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("12/1/2.png"),
                                                   Path(), {.requireImage = true});
    EXPECT_FALSE(result.ok);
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
                      r.status = 500;
                      r.set_content(kHtml, "text/html");
                  },
                  "HTTP 500"},
        FaultCase{"Blocked",
                  [](const httplib::Request&, httplib::Response& r) {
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
                      r.status = 429;
                      r.set_header("Retry-After", "0");
                  },
                  "HTTP 429"},
        FaultCase{"UnavailableForLong",
                  [](const httplib::Request&, httplib::Response& r) {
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
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
        });
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ExpectOldFileAlone();
}

TEST_F(FetchTest, StopEndsTheWaitForRetryAfter) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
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
    EXPECT_EQ(server.Requests().size(), 1u);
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
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/t.png", "/moved.png", "/t.png", "/t.png"}));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Requests()[0].cacheControl, "no-cache");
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
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"),
                                                   Path(QStringLiteral("missing/t.png")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.startsWith(QStringLiteral("Datei kann nicht angelegt werden")))
        << result.reason.toStdString();
    EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched that cannot be kept";
}

// Replies that would fill the memory or the disk, hand over a part for a whole tile, or hold the
// fetch past its bounds. Each must fail with its reason, leave the older tile and nothing beside
// it, and end at once rather than at the transfer time-out.
struct HostileCase {
    const char* name;
    LocalServer::Respond respond;
    const char* reason;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchHostileTest : public FetchTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(FetchHostileTest, FailsAtOnceAndLeavesTheOlderTile) {
    PutOldFile();
    server.SetRespond(GetParam().respond);
    Fetcher fetcher({1, 30, {}});
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = fetcher.FetchToFile(server.Base() + QStringLiteral("12/1/2.png"),
                                                   Path(), {.requireImage = true});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, QString::fromUtf8(GetParam().reason));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "long before the time-out";
    ExpectOldFileAlone();
}

std::string Cut(std::string bytes, qsizetype from_end) {
    bytes.resize(bytes.size() - size_t(from_end));
    return bytes;
}

// The bytes of a 1 MiB header line, or of 1000 lines of 100 bytes: more than a reply's head may
// have, less than libcurl's own bound on the whole head.
LocalServer::Respond WithHeaders(int lines, std::size_t length) {
    return [lines, length](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < lines; ++i)
            response.set_header("X-Padding-" + std::to_string(i), std::string(length, 'a'));
        response.set_content(PngBytes(), "image/png");
    };
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FetchHostileTest,
    ::testing::Values(
        HostileCase{"GzipBombWithLength", test::RespondGzipZeros(4096, true), "Antwort zu groß"},
        HostileCase{"GzipBombWithoutLength", test::RespondGzipZeros(-1, false), "Antwort zu groß"},
        HostileCase{"EndlessBody", test::RespondEndless, "Antwort zu groß"},
        HostileCase{"LengthBeyondTheCap",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.set_content(PngBytes() + std::string(17 << 20, '\0'), "image/png");
                    },
                    "Antwort zu groß"},
        HostileCase{"EndlessErrorPage",
                    [](const httplib::Request& q, httplib::Response& r) {
                        test::RespondEndless(q, r);
                        r.status = 500;
                    },
                    "HTTP 500"},
        HostileCase{"PngCutInsideAChunk",
                    test::RespondCutOff(test::TileBytes("PNG"), test::TileBytes("PNG").size() / 2),
                    "Antwort unvollständig"},
        HostileCase{"PngWithoutItsEnd",
                    test::RespondCutOff(Cut(test::TileBytes("PNG"), 12), 1 << 20),
                    "Antwort unvollständig"},
        HostileCase{
            "HalfAJpeg",
            test::RespondCutOff(test::TileBytes("JPEG"), test::TileBytes("JPEG").size() / 2),
            "Antwort unvollständig"},
        HostileCase{"GifWithoutItsTrailer", test::RespondCutOff(Cut(test::GifBytes(), 1), 1 << 20),
                    "Antwort unvollständig"},
        HostileCase{"HeaderLineOfOneMebibyte", WithHeaders(1, 1 << 20),
                    "Kopfzeile der Antwort zu lang"},
        HostileCase{"HeaderLineOfFiftyKibibytes", WithHeaders(1, 50 << 10),
                    "Kopfzeile der Antwort zu lang"},
        HostileCase{"HeadOfAThousandLines", WithHeaders(1000, 100), "Kopf der Antwort zu groß"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The caps are the settings' and count decoded bytes: a body of exactly the cap passes, one byte
// more fails, compressed or not; tiles and other replies have caps of their own.
struct CapCase {
    const char* name;
    bool picture;    // a tile fetch, held to maxTileBytes
    qint64 bytes;    // of the body, decoded
    bool compressed; // sent gzip-compressed
    bool ok;
};

void PrintTo(const CapCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchCapTest : public FetchTest, public ::testing::WithParamInterface<CapCase> {};

constexpr qint64 kMebibyte = 1 << 20;

// A BMP of the given size, whole by its header: a picture of 1 pixel row.
std::string BmpOf(qint64 bytes) {
    std::string bmp = test::ImageBytes("BMP");
    bmp.resize(size_t(bytes), '\0');
    return bmp;
}

TEST_P(FetchCapTest, CountsDecodedBytes) {
    const CapCase& c = GetParam();
    server.SetRespond([&c](const httplib::Request&, httplib::Response& response) {
        if (c.compressed)
            return test::RespondGzipZeros(c.bytes / kMebibyte, false)({}, response);
        response.set_content(c.picture ? BmpOf(c.bytes) : std::string(size_t(c.bytes), 'x'),
                             "application/octet-stream");
    });
    FetchSettings settings = QuickSettings();
    settings.maxTileBytes = 2 * kMebibyte;
    settings.maxReplyBytes = 3 * kMebibyte;
    Fetcher fetcher(settings);
    qint64 handed = 0;
    const FetchResult result = fetcher.FetchToSink(server.Base() + QStringLiteral("t"),
                                                   [&handed](QByteArrayView piece) -> Result<void> {
                                                       handed += piece.size();
                                                       return {};
                                                   },
                                                   {.requireImage = c.picture});
    EXPECT_EQ(result.ok, c.ok) << result.reason.toStdString();
    if (c.ok) {
        EXPECT_EQ(handed, c.bytes);
    }
    EXPECT_EQ(result.reason, c.ok ? QString() : QStringLiteral("Antwort zu groß"));
    EXPECT_LE(handed, c.picture ? 2 * kMebibyte : 3 * kMebibyte);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, FetchCapTest,
    ::testing::Values(CapCase{"TileOfTheCap", true, 2 * kMebibyte, false, true},
                      CapCase{"TileOneByteMore", true, 2 * kMebibyte + 1, false, false},
                      CapCase{"CompressedTileBeyond", true, 3 * kMebibyte, true, false},
                      CapCase{"ReplyOfTheCap", false, 3 * kMebibyte, false, true},
                      CapCase{"ReplyOneByteMore", false, 3 * kMebibyte + 1, false, false},
                      CapCase{"CompressedReplyOfTheCap", false, 3 * kMebibyte, true, true},
                      CapCase{"CompressedReplyBeyond", false, 4 * kMebibyte, true, false}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

TEST_F(FetchTest, ARepliesCapIsNotATilesCap) {
    // 20 MiB of an answer is more than a tile may have, and far less than a POI reply may.
    const std::string body(20 << 20, 'x');
    server.SetRespond([&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    Fetcher fetcher(QuickSettings());
    const FetchResult result =
        fetcher.FetchToFile(server.Base() + QStringLiteral("api"), Path(QStringLiteral("a.xml")));
    EXPECT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(QFileInfo(Path(QStringLiteral("a.xml"))).size(), qint64(body.size()));
}

// The transfer time-out and the stop are promised within 100 ms; a second is allowed here for a
// loaded machine. Before, both waited for the end of a decompression that had none.
struct BoundCase {
    const char* name;
    LocalServer::Respond respond;
};

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchBoundTest : public FetchTest, public ::testing::WithParamInterface<BoundCase> {
protected:
    // Caps beyond reach, so that only the time-out or the stop can end the fetch.
    static FetchSettings Unbounded(int transferSeconds) {
        FetchSettings settings{1, transferSeconds, {}};
        settings.maxTileBytes = settings.maxReplyBytes = qint64(1) << 50;
        return settings;
    }
    static FetchResult Discarding(Fetcher& fetcher, const QString& url,
                                  const KeepGoing& keepGoing) {
        return fetcher.FetchToSink(
            url, [](QByteArrayView) -> Result<void> { return {}; }, {}, keepGoing);
    }
};

TEST_P(FetchBoundTest, TheTransferTimeOutHolds) {
    server.SetRespond(GetParam().respond);
    Fetcher fetcher(Unbounded(1));
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = Discarding(fetcher, server.Base() + QStringLiteral("t"), {});
    EXPECT_EQ(result.reason, QStringLiteral("Zeitüberschreitung"));
    EXPECT_FALSE(result.connectFailed) << "the connection was made";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_P(FetchBoundTest, TheStopHolds) {
    server.SetRespond(GetParam().respond);
    Fetcher fetcher(Unbounded(30));
    std::chrono::steady_clock::time_point stop;
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result =
        Discarding(fetcher, server.Base() + QStringLiteral("t"), [&stop, start] {
            const auto now = std::chrono::steady_clock::now();
            if (now - start < std::chrono::milliseconds(300))
                return true;
            if (stop == std::chrono::steady_clock::time_point())
                stop = now;
            return false;
        });
    EXPECT_TRUE(result.stopped);
    ASSERT_NE(stop, std::chrono::steady_clock::time_point()) << "keepGoing was asked";
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FetchBoundTest,
    ::testing::Values(BoundCase{"WhileDecompressing", test::RespondGzipZeros(-1, false)},
                      BoundCase{"SlowDrip", test::RespondDrip(std::chrono::milliseconds(50))}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// What a run needs to end itself: the server's refusal and the connection that could not be
// made, told apart from a single tile's failure.
enum class Target { Local, Refusing, FullBacklog, Silent };

struct OutcomeCase {
    const char* name;
    Target target;
    LocalServer::Respond respond;
    bool refused;
    bool connectFailed;
    const char* reason;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchOutcomeTest : public FetchTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FetchOutcomeTest, TellsRefusalAndConnectFailure) {
    const OutcomeCase& c = GetParam();
    server.SetRespond(c.respond);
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

LocalServer::Respond Status(int status, const char* retryAfter = nullptr) {
    return [status, retryAfter](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (retryAfter != nullptr)
            response.set_header("Retry-After", retryAfter);
    };
}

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
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup));
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content(PngBytes(), "image/png");
    });
    Fetcher fetcher(QuickSettings());
    ASSERT_TRUE(fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path()).ok);
    EXPECT_EQ(ReadAll(Path()).toStdString(), PngBytes());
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
                                                 return {};
                                             });
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(bytes, qint64(body.size()));
    EXPECT_GT(pieces, 1) << "not held whole before it is handed on";

    bytes = 0;
    result = fetcher.FetchToSink(server.Base() + QStringLiteral("a"),
                                 [&](QByteArrayView piece) -> Result<void> {
                                     bytes += piece.size();
                                     if (bytes > 100000)
                                         return Fail(QStringLiteral("der Datenträger ist voll"));
                                     return {};
                                 });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, QStringLiteral("der Datenträger ist voll"));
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
    EXPECT_TRUE(fetcher.FetchToMemory(url, body).ok);
    EXPECT_EQ(body, QByteArray("<osm/>"));
}

TEST_F(FetchTest, AFetchFromInsideKeepGoingIsRefused) {
    server.SetRespond(test::RespondDrip(std::chrono::milliseconds(20)));
    Fetcher fetcher({1, 1, {}});
    QString inner;
    const FetchResult outer = fetcher.FetchToSink(
        server.Base() + QStringLiteral("a"), [](QByteArrayView) -> Result<void> { return {}; }, {},
        [&] {
            QByteArray body;
            if (inner.isEmpty())
                inner = fetcher.FetchToMemory(server.Base() + QStringLiteral("b"), body).reason;
            return false;
        });
    EXPECT_TRUE(outer.stopped);
    EXPECT_EQ(inner, QStringLiteral("ein anderer Abruf läuft noch"));
}
} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

TEST_F(FetchTest, TheCapsOfKestrelIniReachTheFetch) {
    QFile ini(Path(QStringLiteral("kestrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\r\nMaxTileMegabytes=1\r\nMaxPoiReplyMegabytes=2\r\n");
    ini.close();
    const ProgramSettingsRead read = ReadProgramSettings(ini.fileName());
    ASSERT_TRUE(read.problems.isEmpty()) << read.problems.join(QLatin1Char(' ')).toStdString();
    const FetchSettings settings = FetchSettingsFor(read.settings);
    EXPECT_EQ(settings.maxTileBytes, kMebibyte);
    EXPECT_EQ(settings.maxReplyBytes, 2 * kMebibyte);

    server.SetRespond([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.path == "/tile" ? BmpOf(kMebibyte + 1)
                                                     : std::string(size_t(kMebibyte) + 1, 'x'),
                             "application/octet-stream");
    });
    Fetcher fetcher(settings);
    EXPECT_EQ(
        fetcher.FetchToFile(server.Base() + QStringLiteral("tile"), Path(), {.requireImage = true})
            .reason,
        QStringLiteral("Antwort zu groß"));
    QByteArray body;
    EXPECT_TRUE(fetcher.FetchToMemory(server.Base() + QStringLiteral("reply"), body).ok);
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

// The request options of the POI query: a POST of form data (and the next request a GET again
// on the same connection), the server's own words of a refusal, a time-out of its own, and a
// Retry-After that the caller waits out itself.
TEST_F(FetchTest, APostOfFormDataAndThenAGetAgain) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method == "POST" ? "posted" : "got", "text/plain");
    });
    Fetcher fetcher(QuickSettings());
    QByteArray body;
    ASSERT_TRUE(fetcher
                    .FetchToMemory(server.Base() + QStringLiteral("api/interpreter"), body,
                                   {.postFields = "data=%5Bout%3Axml%5D%3B"})
                    .ok);
    EXPECT_EQ(body, "posted");
    ASSERT_TRUE(fetcher.FetchToMemory(server.Base() + QStringLiteral("api/status"), body).ok);
    EXPECT_EQ(body, "got");
    const std::vector<test::SeenRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "data=%5Bout%3Axml%5D%3B");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}

TEST_F(FetchTest, TheFirstBytesOfAFailedReplyAreItsWords) {
    const std::string words = "runtime error: open64: 0 Success /osm3s_osm_base " +
                              std::string(2 * FetchResult::kMaxErrorBodyBytes, 'x');
    server.SetRespond([&words](const httplib::Request&, httplib::Response& response) {
        response.status = 504;
        response.set_content(words, "text/plain");
    });
    Fetcher fetcher(QuickSettings());
    QByteArray body;
    const FetchResult result = fetcher.FetchToMemory(server.Base() + QStringLiteral("x"), body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.httpStatus, 504);
    EXPECT_EQ(result.errorBody,
              QByteArray::fromStdString(words.substr(0, FetchResult::kMaxErrorBodyBytes)));
}

TEST_F(FetchTest, ARequestsOwnTimeOutWinsOverTheFetchers) {
    test::SilentServer silent;
    Fetcher fetcher({1, 30, {}});
    QByteArray body;
    QElapsedTimer took;
    took.start();
    const FetchResult result = fetcher.FetchToMemory(silent.Base() + QStringLiteral("x"), body,
                                                     {.transferTimeoutSeconds = 1});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, QStringLiteral("Zeitüberschreitung"));
    EXPECT_LT(took.elapsed(), 10'000);
}

TEST_F(FetchTest, ARetryAfterIsLeftToTheCallerWhenAsked) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.status = 429;
        response.set_header("Retry-After", "1");
    });
    Fetcher fetcher(QuickSettings());
    QByteArray body;
    const FetchResult result = fetcher.FetchToMemory(server.Base() + QStringLiteral("x"), body,
                                                     {.waitOutRetryAfter = false});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.httpStatus, 429);
    EXPECT_EQ(server.Requests().size(), 1u) << "asked once, not again after the wait";
}

} // namespace
} // namespace kestrel
