#include "download/Fetch.h"

#include "LocalServer.h"
#include "QStringPrinting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::LocalServer;
using testing::PngBytes;
using testing::RespondCutShort;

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

TEST_F(FetchTest, ConditionalRequestKeepsAnUnchangedFile) {
    PutOldFile();
    server.SetRespond(
        [](const httplib::Request&, httplib::Response& response) { response.status = 304; });
    Fetcher fetcher(QuickSettings());
    const FetchOptions options{.requireImage = true, .conditional = true};
    FetchResult result =
        fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path(), options);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.notModified);
    ExpectOldFileAlone();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].ifModifiedSince, "Wed, 01 Jan 2020 00:00:00 GMT");

    // Changed on the server: the new tile replaces the old one.
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content(PngBytes(), "image/png");
    });
    result = fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path(), options);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.notModified);
    EXPECT_EQ(ReadAll(Path()).toStdString(), PngBytes());
}

TEST_F(FetchTest, ANotModifiedWithoutAConditionalRequestIsAFailure) {
    server.SetRespond(
        [](const httplib::Request&, httplib::Response& response) { response.status = 304; });
    Fetcher fetcher(QuickSettings());
    const FetchResult result =
        fetcher.FetchToFile(server.Base() + QStringLiteral("t.png"), Path(), {.conditional = true});
    EXPECT_FALSE(result.ok) << "there is no file to keep";
    EXPECT_EQ(result.reason, QStringLiteral("HTTP 304"));
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

struct FaultCase {
    const char* name;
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
    testing::SilentServer silent;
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
        fetcher.FetchToFile(testing::RefusingBase() + QStringLiteral("t.png"), Path());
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
    testing::SilentServer silent;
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

} // namespace
} // namespace kestrel
