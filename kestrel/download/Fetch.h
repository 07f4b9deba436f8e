#pragma once

#include "PictureCompleteness.h"
#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace kestrel {

inline constexpr qint64 kDefaultMaxTileBytes = qint64(16) << 20;
inline constexpr qint64 kDefaultMaxReplyBytes = qint64(512) << 20;

struct FetchSettings {
    int connectTimeoutSeconds = 15;
    int transferTimeoutSeconds = 60; // the whole request, connection included
    QString userAgent;
    // The most bytes a reply's body may have, counted after decompression, so that neither a
    // compressed nor an endless reply can fill the memory or the disk: picture fetches
    // (FetchOptions::requireImage) are held to maxTileBytes, all others (the POI answers) to
    // maxReplyBytes. A larger reply fails with "Antwort zu groß".
    qint64 maxTileBytes = kDefaultMaxTileBytes;
    qint64 maxReplyBytes = kDefaultMaxReplyBytes;
    // The certificates that HTTPS servers are checked against; empty: the system's. (Tests give
    // the certificate of their own server.)
    QString certificateFile = {};
};

struct ProgramSettings;

// The fetch settings of kestrel.ini: its time-outs, reply caps and User-Agent.
FetchSettings FetchSettingsFor(const ProgramSettings& settings);

struct FetchOptions {
    // Tiles: the body must be a whole PNG/JPEG/GIF/BMP/TIFF by its structure (CheckPicture), else
    // the fetch fails with "Antwort ist kein Bild" or "Antwort unvollständig".
    bool requireImage = false;
    bool noCache = false; // Cache-Control: no-cache
    // Not empty: the request is a POST of these bytes as a form
    // (application/x-www-form-urlencoded).
    QByteArray postFields = {};
    // A 429 or 503 with a short Retry-After is waited out once; off for callers that wait for the
    // server in their own way.
    bool waitOutRetryAfter = true;
    // The whole request's time-out for this request alone, in seconds; 0: the fetcher's.
    int transferTimeoutSeconds = 0;
};

struct FetchResult {
    bool ok = false;
    bool notModified = false; // 304 to a conditional request (TileTransfers)
    bool stopped = false;     // abandoned because keepGoing returned false
    long httpStatus = 0;
    // German ("HTTP 404", "Zeitüberschreitung", "Server nicht erreichbar", ...); empty when ok;
    // never holds the URL, which may carry an API key.
    QString reason;
    // For a run that ends itself instead of failing item after item: the server turned this
    // client away (403, X-Blocked, 429 without a Retry-After that could be waited out) ...
    bool refusedByServer = false;
    // ... or no connection could be made (refused, unreachable, name or proxy not resolved,
    // connect time-out).
    bool connectFailed = false;
    // The first bytes (at most kMaxErrorBodyBytes) of the body of a reply that was no success,
    // for the server's own words.
    QByteArray errorBody = {};
    static constexpr qsizetype kMaxErrorBodyBytes = 4096;
};

// Called at least every 100 ms while a fetch runs or waits, also while a reply is decompressed;
// false abandons the fetch.
using KeepGoing = std::function<bool()>;

// Takes the decoded body of a successful reply piece by piece as it arrives; a failure ends the
// fetch with its text. What it took is the caller's to discard when the fetch fails.
using BodySink = std::function<Result<void>(QByteArrayView piece)>;

// Fetches URLs over HTTP and HTTPS with one libcurl easy handle for the program's life, so that
// a run of fetches to one server reuses its connection. Redirects are followed (at most 5); a
// proxy from the usual environment variables is used; HTTPS checks the server against the
// system's certificates. A 429 or 503 reply with a Retry-After of at most 60 seconds is waited
// out once and the request sent again. The transfer time-out and keepGoing are honoured within
// 100 ms also while a reply is decompressed; replies are bounded (FetchSettings).
class Fetcher {
public:
    explicit Fetcher(FetchSettings settings);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // What it was made with; a download's parallel transfers take the same.
    const FetchSettings& Settings() const;

    // The body goes to a temporary file beside path (AtomicFile), renamed over path only on
    // success; on failure nothing of it lands at path and an older file there stays untouched,
    // its permissions passing to the new one. A 200 gives the file the server's Last-Modified
    // time when the reply carries one.
    FetchResult FetchToFile(const QString& url, const QString& path,
                            const FetchOptions& options = {}, const KeepGoing& keepGoing = {});
    // The same into memory (for replies that are transformed before they are stored); body is
    // set only on success.
    FetchResult FetchToMemory(const QString& url, QByteArray& body,
                              const FetchOptions& options = {}, const KeepGoing& keepGoing = {});
    // The body into sink as it arrives, so that a large reply need not be held whole (the caller
    // may stream it to a file and check it there). With requireImage the picture is checked
    // first and handed over in one piece.
    FetchResult FetchToSink(const QString& url, const BodySink& sink,
                            const FetchOptions& options = {}, const KeepGoing& keepGoing = {});

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kestrel
