#pragma once

#include "PictureCompleteness.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace kestrel {

struct FetchSettings {
    int connectTimeoutSeconds = 15;
    int transferTimeoutSeconds = 60; // the whole request, connection included
    QString userAgent;
};

struct FetchOptions {
    bool requireImage =
        false; // tiles: a body that is not a PNG/JPEG/GIF/BMP/TIFF by its first bytes fails
    bool conditional =
        false; // If-Modified-Since from the file's mtime; 304 keeps the file, counts as ok
    bool noCache = false; // Cache-Control: no-cache
};

struct FetchResult {
    bool ok = false;
    bool notModified = false; // 304
    bool stopped = false;     // abandoned because keepGoing returned false
    long httpStatus = 0;
    // German ("HTTP 404", "Zeitüberschreitung", "Server nicht erreichbar", ...); empty when ok;
    // never holds the URL, which may carry an API key.
    QString reason;
};

// Called at least every 100 ms while a fetch runs or waits; false abandons the fetch.
using KeepGoing = std::function<bool()>;

// Fetches URLs over HTTP and HTTPS with one libcurl easy handle for the program's life, so that
// a run of fetches to one server reuses its connection. Redirects are followed (at most 5); a
// proxy from the usual environment variables is used; HTTPS checks the server against the
// system's certificates. A 429 or 503 reply with a Retry-After of at most 60 seconds is waited
// out once and the request sent again.
class Fetcher {
public:
    explicit Fetcher(FetchSettings settings);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // The body goes to a temporary file beside path, renamed over path only on success; on
    // failure nothing of it lands at path and an older file there stays untouched. A 200 gives
    // the file the server's Last-Modified time when the reply carries one.
    FetchResult FetchToFile(const QString& url, const QString& path,
                            const FetchOptions& options = {}, const KeepGoing& keepGoing = {});
    // The same into memory (for replies that are transformed before they are stored); body is
    // set only on success.
    FetchResult FetchToMemory(const QString& url, QByteArray& body,
                              const FetchOptions& options = {}, const KeepGoing& keepGoing = {});

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kestrel
