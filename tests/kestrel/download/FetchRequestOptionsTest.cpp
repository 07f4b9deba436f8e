/*
 * Sets the options of single requests against a scripted local server and checks both ends of the
 * exchange. FetchResult and the body show what the caller gets, while the server's list of
 * requests shows what was really sent and how often. The options belong to one call: a later fetch
 * by the same Fetcher starts from the defaults again.
 */
#include "FetchFixture.h"

namespace kestrel::test {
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
    // The same fetcher goes on without postFields, so a method or a body left over from the POST
    // would show in seen[1].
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
    // More than twice the cap, so the expected errorBody is the readable start filled up with x to
    // exactly kMaxErrorBodyBytes.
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
    // The fetcher allows 30 seconds and the request 1, so an end within 10 seconds can only come
    // from the request's own value.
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
        // One second is a wait that the fetcher sits out by default, so a second request would be
        // seen here if the option had no effect.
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
} // namespace kestrel::test
