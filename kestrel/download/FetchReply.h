#pragma once

#include "CurlLibrary.h"
#include "Fetch.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

// What the fetch layer's two drivers share, the Fetcher of single requests and the parallel
// TileTransfers of a download: the options of an easy handle, the callbacks that bound and watch
// a reply, and the judgement of its end. Inside kestrel/download only.
namespace kestrel::fetch {

using Clock = std::chrono::steady_clock;

// A 429 or 503 that asks to wait longer than this is taken as a refusal.
inline constexpr int kMaxRetryAfterSeconds = 60;

// One request: what it may take, and what it brought, gathered by the libcurl callbacks. The
// callbacks also ask keepGoing and watch the deadline, because libcurl decompresses a whole
// network read inside one call, which for a compressed reply can be gigabytes.
struct Reply {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;       // the body, unless gathered as a picture
    const KeepGoing* keepGoing = nullptr; // may be empty
    qint64 maxBodyBytes = 0;
    bool gatherPicture = false; // the body goes to picture, to be checked whole
    Clock::time_point deadline;
    Clock::time_point lastAsked;

    bool connected = false;
    bool blocked = false;
    std::optional<int> retryAfterSeconds;
    // Of the last reply of a redirect chain, as sent.
    QByteArray etag;
    QByteArray lastModified;
    std::optional<qint64> maxAgeSeconds; // Cache-Control max-age, 0 for no-cache or no-store
    QByteArray expires;
    QByteArray date;
    qint64 headerBytes = 0;
    bool headerLineTooLong = false;
    bool headerTooLarge = false;
    bool bodyStarted = false;
    qint64 bodyBytes = 0;
    qint64 droppedBytes = 0;
    QByteArray errorBody; // the first bytes of a reply that was no success
    bool droppedTooMuch = false;
    bool tooLarge = false;
    bool stopped = false;
    bool timedOut = false;
    QByteArray picture;
    QString sinkError;
    std::exception_ptr exception; // thrown by the sink or keepGoing

    // False, with the reason noted, once the fetch must end.
    bool Continue();
    // How long the reply may be kept, from max-age, else from Expires less Date; none given:
    // nothing.
    std::optional<qint64> LifetimeSeconds() const;
};

// Sets the options every request of the program has: redirects, protocols, time-outs, the
// User-Agent, compression, the callbacks. Returns whether libcurl can tell when a connection is
// made (7.80 and later).
bool SetUpEasy(CURL* easy, const FetchSettings& settings);

// Points the callbacks of easy at reply and bounds its body (reply.maxBodyBytes set).
void AttachReply(CURL* easy, Reply& reply);

long ResponseCode(CURL* easy);

// The result of a request that libcurl ended with code: a stop, a failure with its German
// reason, or success. conditional: a 304 counts as success, not modified. requireImage: the
// gathered picture must be whole (CheckPicture); nothing is handed to the sink here.
// seesConnections: what SetUpEasy returned.
FetchResult Judge(CURLcode code, const Reply& reply, long status, bool conditional,
                  bool requireImage, bool seesConnections);

// Whether the reply asks to be sent again after a wait that can be waited out: a 429 or 503
// with a Retry-After of at most kMaxRetryAfterSeconds.
bool AsksToWait(CURLcode code, const Reply& reply, long status);

} // namespace kestrel::fetch
