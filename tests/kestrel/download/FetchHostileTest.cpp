#include "FetchFixture.h"
#include "NamedRow.h"

#include <algorithm>

namespace kestrel::test {
namespace {

// Replies that try the fetch's bounds: too large, cut off, endless, slow; the caps of kestrel.ini.

// Replies that would fill the memory or the disk, hand over a part for a whole tile, or hold the
// fetch past its bounds. Each must fail with its reason, leave the older tile and nothing beside
// it, and end at once rather than at the transfer time-out.
struct HostileCase : rows::NamedRow {
    LocalServer::Respond respond;
    const char* reason;
};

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

// The bytes without their last from_end ones.
std::string Cut(const std::string& bytes, qsizetype from_end) {
    return bytes.substr(0, bytes.size() - std::min(bytes.size(), size_t(from_end)));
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
struct CapCase : rows::NamedRow {
    bool picture;    // a tile fetch, held to maxTileBytes
    qint64 bytes;    // of the body, decoded
    bool compressed; // sent gzip-compressed
    bool ok;
};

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
struct BoundCase : rows::NamedRow {
    LocalServer::Respond respond;
};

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
} // namespace kestrel::test
