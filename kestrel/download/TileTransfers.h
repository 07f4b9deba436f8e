#pragma once

#include "CurlLibrary.h"
#include "Fetch.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel {

// One tile to ask for.
struct TileRequest {
    qint64 id = 0; // the caller's, handed back with the response
    QString url;
    // Conditional request headers; empty: not sent. A 304 then counts as success.
    QByteArray ifNoneMatch;     // the stored tile's ETag
    QByteArray ifModifiedSince; // an HTTP date
};

// How a tile request ended.
struct TileResponse {
    qint64 id = 0;
    // As the Fetcher's, for a picture fetch: ok with a whole picture, or notModified; never
    // stopped unless the transfer was abandoned from inside by keepGoing.
    FetchResult result;
    QByteArray body; // the picture, when ok and not notModified
    QByteArray etag;
    QByteArray lastModified;               // the header as sent
    std::optional<qint64> lifetimeSeconds; // from Cache-Control or Expires; none: not given
    qint64 lastModifiedTime = -1;          // seconds since the epoch; -1: not given
};

// Tile requests in flight at once over libcurl's multi interface, each on an easy handle of its
// own: over HTTP/2 (HTTPS) they share one connection as streams, over HTTP/1.1 there are at most
// as many connections as requests in flight, kept open for the next. Replies are bounded and
// judged as the Fetcher's picture fetches are (maxTileBytes, whole pictures only, time-outs, the
// server's refusal); a 429 or 503 asking to wait at most a minute is sent again once after the
// wait, no request starting meanwhile.
class TileTransfers {
public:
    // maxInFlight: 1 to 8; requestDelayMs: the least time between two starts.
    TileTransfers(const FetchSettings& settings, int maxInFlight, int requestDelayMs);
    ~TileTransfers();
    TileTransfers(const TileTransfers&) = delete;
    TileTransfers& operator=(const TileTransfers&) = delete;

    // Why no request can be made (libcurl missing); empty when they can.
    QString Unusable() const;
    // Whether Start may be called now: fewer requests in flight than the limit, the delay since
    // the last start over, no wait for the server under way.
    bool Ready() const;
    void Start(TileRequest request);
    // The requests started and not yet handed back, those waiting to be sent again included.
    int InFlight() const;
    // Drives the transfers for at most waitMs, returning early when one ends, when nothing is
    // under way, or (untilReady) when a start becomes possible; hands back those that ended, in
    // the order they ended. keepGoing is asked between waits and from inside the transfers at
    // least every 100 ms; false from inside abandons the transfer it is asked in, which comes
    // back stopped.
    std::vector<TileResponse> Run(int waitMs, const KeepGoing& keepGoing, bool untilReady);
    // Ends every transfer under way at once; none of them is handed back.
    void AbandonAll();
    // The TCP connections made so far.
    qint64 Connections() const { return m_connections; }

private:
    struct Transfer;
    void Send(Transfer& transfer);
    TileResponse Finish(Transfer& transfer, int code);
    CURL* TakeEasy();

    FetchSettings m_settings;
    int m_maxInFlight;
    qint64 m_delayMs;
    CURLM* m_multi = nullptr;
    bool m_seesConnections = false;
    std::vector<std::unique_ptr<Transfer>> m_running;
    std::vector<std::unique_ptr<Transfer>> m_waiting; // to be sent again after the server's wait
    std::vector<CURL*> m_idle;                        // easy handles for the next requests
    qint64 m_lastStartMs = -1;
    qint64 m_waitUntilMs = -1;
    qint64 m_connections = 0;
    KeepGoing m_keepGoing;
};

} // namespace kestrel
