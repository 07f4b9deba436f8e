/*
 * Runs one HTTP request at a time on a libcurl easy handle kept for the life of the Fetcher. The
 * public fetches differ in the sink they hand to Impl::Fetch: an AtomicFile, a byte array or the
 * caller's own. Impl::Fetch sets up a Reply, lets Perform drive the transfer, may wait and try a
 * second time, and has Judge turn the outcome into a FetchResult. Handle and busy flag are shared
 * by these fetches, so a call from inside a running one is turned down.
 */
#include "Fetch.h"

#include "FetchReply.h"
#include "base/AtomicFile.h"
#include "base/ProgramSettings.h"

#include <QUrl>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace kestrel {

namespace {

using fetch::Clock;
// The longest single wait, for the network as well as for a Retry-After, before the loop looks at
// stop and deadline again.
constexpr int kPollMs = 50;

} // namespace

FetchSettings FetchSettingsFor(const ProgramSettings& settings) {
    FetchSettings fetch;
    fetch.connectTimeoutSeconds = settings.ConnectTimeoutSeconds;
    fetch.transferTimeoutSeconds = settings.TransferTimeoutSeconds;
    fetch.userAgent = UserAgent(settings);
    // Megabytes to bytes: 16 gives 16777216. Widening to qint64 before the shift keeps 2048 and
    // more from overflowing an int.
    fetch.maxTileBytes = qint64(settings.MaxTileMegabytes) << 20;
    fetch.maxReplyBytes = qint64(settings.MaxPoiReplyMegabytes) << 20;
    return fetch;
}

struct Fetcher::Impl {
    FetchSettings settings;
    CURL* easy = nullptr;
    CURLM* multi = nullptr; // holds the connection between requests
    bool busy = false;      // keepGoing runs inside libcurl's callbacks and may not fetch again
    // libcurl before 7.80 cannot tell when a connection is made; a time-out then counts as no
    // failure to connect, so that a run does not end early on a guess.
    bool seesConnections = false;

    // One request, its body into reply's sink or picture.
    CURLcode Perform(const QByteArray& url, const FetchOptions& options, fetch::Reply& reply);
    FetchResult Fetch(const QString& url, const FetchOptions& options, const BodySink& sink,
                      const KeepGoing& keepGoing);
};

Fetcher::Fetcher(FetchSettings settings) : m_impl(std::make_unique<Impl>()) {
    m_impl->settings = std::move(settings);
    // Both handles then stay null, which Impl::Fetch checks before it touches libcurl.
    if (Curl() == nullptr)
        return; // every fetch says so
    m_impl->easy = Curl()->easy_init();
    m_impl->multi = Curl()->multi_init();
    m_impl->seesConnections = fetch::SetUpEasy(m_impl->easy, m_impl->settings);
}

Fetcher::~Fetcher() {
    if (Curl() == nullptr)
        return;
    // Perform has detached easy from multi by the time it returns, so easy can be freed first.
    Curl()->easy_cleanup(m_impl->easy);
    Curl()->multi_cleanup(m_impl->multi);
}

// The easy handle is driven through a multi handle so that the wait for the server can be cut
// into slices of 50 ms, between which keepGoing is asked; curl_easy_perform would only notice a
// stop about once a second on an idle connection.
CURLcode Fetcher::Impl::Perform(const QByteArray& url, const FetchOptions& options,
                                fetch::Reply& reply) {
    Curl()->easy_setopt(easy, CURLOPT_URL, url.constData());
    fetch::AttachReply(easy, reply);
    if (options.postFields.isEmpty()) {
        // The easy handle keeps its options between requests; this turns it back to GET after an
        // earlier POST.
        Curl()->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // With the size given, the bytes are not measured up to their first zero. libcurl does not
        // copy them, so options.postFields has to live until the transfer ends.
        Curl()->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                            curl_off_t(options.postFields.size()));
        Curl()->easy_setopt(easy, CURLOPT_POSTFIELDS, options.postFields.constData());
    }
    curl_slist* headers = nullptr;
    if (options.noCache)
        headers = Curl()->slist_append(headers, "Cache-Control: no-cache");
    Curl()->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // A positive value in options wins over the fetcher's: 5 and 60 give 5, 0 and 60 give 60. At
    // least 1, because libcurl takes 0 as no time-out at all.
    const int timeoutSeconds =
        std::max(1, options.transferTimeoutSeconds > 0 ? options.transferTimeoutSeconds
                                                       : settings.transferTimeoutSeconds);
    Curl()->easy_setopt(easy, CURLOPT_TIMEOUT, long(timeoutSeconds));
    reply.deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    reply.lastAsked = Clock::now();
    CURLcode result = CURLE_OK;
    if (Curl()->multi_add_handle(multi, easy) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        // The order matters: once running is 0 the loop ends without asking reply, so a transfer
        // that has just completed is not stopped afterwards.
        while (Curl()->multi_perform(multi, &running) == CURLM_OK && running > 0 &&
               reply.Continue()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reply.deadline -
                                                                                    Clock::now());
            // The cast cuts off fractions, so 1 is added: 0.6 ms left polls for 1 ms, not 0, which
            // would spin. 400 ms left polls for 50, and a deadline already past still gives 1.
            Curl()->multi_poll(multi, nullptr, 0,
                               int(std::clamp<qint64>(left.count() + 1, 1, kPollMs)), nullptr);
        }
        int left = 0;
        // When reply.Continue() ended the loop there is no message for easy and result stays
        // CURLE_OK, so the code alone does not prove success; Judge gets reply too.
        while (CURLMsg* message = Curl()->multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        // A handle still attached could not be added again by the next request. multi itself
        // stays, and with it the connections it can reuse.
        Curl()->multi_remove_handle(multi, easy);
    }
    // libcurl holds only a pointer to the list, so the handle lets go of it before it is freed.
    Curl()->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    Curl()->slist_free_all(headers);
    return result;
}

FetchResult Fetcher::Impl::Fetch(const QString& url, const FetchOptions& options,
                                 const BodySink& sink, const KeepGoing& keepGoing) {
    if (easy == nullptr || busy) {
        FetchResult result;
        result.reason = easy == nullptr
                            ? QStringLiteral("die Bibliothek libcurl (libcurl.so.4) fehlt")
                            : QStringLiteral("ein anderer Abruf läuft noch");
        return result;
    }
    busy = true;
    // Clears busy on every way out, also when an exception is rethrown below; otherwise later
    // fetches would all be refused.
    const struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy};
    const QUrl parsed(url);
    const QByteArray encoded = parsed.isValid() ? parsed.toEncoded() : url.toUtf8();
    for (int attempt = 0;; ++attempt) {
        // A new Reply for each attempt, so that nothing gathered from the refused one reaches the
        // second.
        fetch::Reply reply;
        reply.sink = &sink;
        reply.keepGoing = &keepGoing;
        reply.gatherPicture = options.requireImage;
        reply.maxBodyBytes = std::max<qint64>(0, options.requireImage ? settings.maxTileBytes
                                                                      : settings.maxReplyBytes);
        const CURLcode code = Perform(encoded, options, reply);
        // Rethrown only here, after Perform has detached the handle and freed the headers.
        if (reply.exception)
            std::rethrow_exception(reply.exception);
        const long status = fetch::ResponseCode(easy);
        // Only the first attempt may wait; the second is judged whatever it brings. The
        // dereference below relies on AsksToWait being true only when retryAfterSeconds is set.
        if (options.waitOutRetryAfter && attempt == 0 && fetch::AsksToWait(code, reply, status)) {
            const auto until = Clock::now() + std::chrono::seconds(*reply.retryAfterSeconds);
            bool stopped = false;
            while (!stopped && Clock::now() < until) {
                // Sleeps in slices, the last one cut to what is left: 120 ms become about 50, 50
                // and 20. A wait of 0 seconds skips the loop and asks again at once.
                const auto slice = std::min<Clock::duration>(std::chrono::milliseconds(kPollMs),
                                                             until - Clock::now());
                std::this_thread::sleep_for(slice);
                stopped = keepGoing && !keepGoing();
            }
            if (!stopped)
                continue;
            reply.stopped = true;
        }
        FetchResult result =
            fetch::Judge(code, reply, status, false, options.requireImage, seesConnections);
        // A picture reaches the sink only after it was judged good; a sink that fails turns the
        // success into a failure with its own text.
        if (result.ok && options.requireImage)
            if (const Result<void> written = sink(reply.picture); !written) {
                result.ok = false;
                result.reason = written.error();
            }
        return result;
    }
}

const FetchSettings& Fetcher::Settings() const {
    return m_impl->settings;
}

FetchResult Fetcher::FetchToFile(const QString& url, const QString& path,
                                 const FetchOptions& options, const KeepGoing& keepGoing) {
    // The name of the temporary file holds no ".png", so that a file left by a crash is not
    // taken for a tile.
    AtomicFile file(path);
    // Opened before the request, so a folder that cannot be written to costs no transfer.
    if (const Result<void> opened = file.Open(); !opened) {
        FetchResult result;
        result.reason = QStringLiteral("Datei kann nicht angelegt werden (%1)").arg(opened.error());
        return result;
    }
    FetchResult result = m_impl->Fetch(
        url, options, [&file](QByteArrayView piece) { return file.Write(piece); }, keepGoing);
    if (!result.ok)
        return result; // the temporary file goes with file
    // The handle still describes the transfer just ended, so this has to come before the next
    // fetch. The value stays -1 when the time is unknown, while 0 is a valid time.
    curl_off_t lastModified = -1;
    Curl()->easy_getinfo(m_impl->easy, CURLINFO_FILETIME_T, &lastModified);
    if (lastModified >= 0)
        file.SetModificationTime(qint64(lastModified));
    // A preview or an answer is made again by the next fetch, so it is not synced to the disk.
    if (const Result<void> committed = file.Commit(Durability::Refillable); !committed) {
        result.ok = false;
        result.reason = committed.error();
    }
    return result;
}

FetchResult Fetcher::FetchToMemory(const QString& url, QByteArray& body,
                                   const FetchOptions& options, const KeepGoing& keepGoing) {
    // Gathered apart from body, so that a fetch failing halfway leaves the caller's bytes as they
    // were.
    QByteArray received;
    const FetchResult result = m_impl->Fetch(
        url, options,
        [&received](QByteArrayView piece) -> Result<void> {
            received.append(piece);
            return {};
        },
        keepGoing);
    if (result.ok)
        body = std::move(received);
    return result;
}

// The sink runs while busy is set, so a fetch it starts on the same Fetcher fails at once.
FetchResult Fetcher::FetchToSink(const QString& url, const BodySink& sink,
                                 const FetchOptions& options, const KeepGoing& keepGoing) {
    return m_impl->Fetch(url, options, sink, keepGoing);
}

} // namespace kestrel
