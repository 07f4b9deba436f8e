#include "Fetch.h"

#include "CurlLibrary.h"
#include "window/AtomicFile.h"
#include "window/ProgramSettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace kestrel {

namespace {

constexpr int kMaxRetryAfterSeconds = 60;
constexpr long kMaxRedirects = 5;
// How often keepGoing is asked while a transfer runs: often enough that a stop is felt at once,
// rarely enough that a quick local fetch never pays for it.
constexpr auto kKeepGoingInterval = std::chrono::milliseconds(50);
constexpr int kPollMs = 50;
// Tile and API servers send a few hundred bytes of header; these leave room for big cookies.
constexpr qint64 kMaxHeaderLineBytes = 16 * 1024;
constexpr qint64 kMaxHeaderBlockBytes = 64 * 1024;
// The body of an error reply is read and dropped so that the connection stays usable; beyond
// this it is not worth waiting for, and the connection goes.
constexpr qint64 kMaxDroppedBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

long ResponseCode(CURL* easy) {
    long code = 0;
    Curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

// One request: what it may take, and what it brought, gathered by the libcurl callbacks. The
// callbacks also ask keepGoing and watch the deadline, because libcurl decompresses a whole
// network read inside one call, which for a compressed reply can be gigabytes.
struct Reply {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    const KeepGoing* keepGoing = nullptr;
    qint64 maxBodyBytes = 0;
    bool gatherPicture = false; // the body goes to picture, to be checked whole
    Clock::time_point deadline;
    Clock::time_point lastAsked;

    bool connected = false;
    bool blocked = false;
    std::optional<int> retryAfterSeconds;
    qint64 headerBytes = 0;
    bool headerLineTooLong = false;
    bool headerTooLarge = false;
    bool bodyStarted = false;
    qint64 bodyBytes = 0;
    qint64 droppedBytes = 0;
    bool droppedTooMuch = false;
    bool tooLarge = false;
    bool stopped = false;
    bool timedOut = false;
    QByteArray picture;
    QString sinkError;
    std::exception_ptr exception; // thrown by the sink or keepGoing

    // False, with the reason noted, once the fetch must end.
    bool Continue() {
        if (stopped || timedOut)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            timedOut = true;
            return false;
        }
        if (*keepGoing && now - lastAsked >= kKeepGoingInterval) {
            lastAsked = now;
            bool goOn = false;
            try {
                goOn = (*keepGoing)();
            } catch (...) {
                exception = std::current_exception();
            }
            if (!goOn) {
                stopped = true;
                return false;
            }
        }
        return true;
    }
};

std::optional<int> ParseRetryAfter(const QByteArray& value) {
    bool number = false;
    const qlonglong seconds = value.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt
                           : std::optional<int>(int(std::min<qlonglong>(seconds, 1 << 20)));
    const time_t at = Curl()->getdate(value.constData(), nullptr);
    if (at < 0)
        return std::nullopt;
    const qint64 wait = qint64(at) - QDateTime::currentSecsSinceEpoch();
    return int(std::clamp<qint64>(wait, 0, 1 << 20));
}

int OnConnected(void* userdata, char*, char*, int, int) {
    static_cast<Reply*>(userdata)->connected = true;
    return CURL_PREREQFUNC_OK;
}

size_t OnHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto& reply = *static_cast<Reply*>(userdata);
    const size_t bytes = size * count;
    if (qint64(bytes) > kMaxHeaderLineBytes) {
        reply.headerLineTooLong = true;
        return 0; // ends the transfer
    }
    const QByteArray line = QByteArray(buffer, qsizetype(bytes)).trimmed();
    // Each reply of a redirect chain starts with its status line; only the last one counts.
    if (line.startsWith("HTTP/")) {
        reply.blocked = false;
        reply.retryAfterSeconds.reset();
        reply.headerBytes = 0;
    }
    reply.headerBytes += qint64(bytes);
    if (reply.headerBytes > kMaxHeaderBlockBytes) {
        reply.headerTooLarge = true;
        return 0;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "x-blocked")
        reply.blocked = true;
    else if (name == "retry-after")
        reply.retryAfterSeconds = ParseRetryAfter(value);
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto& reply = *static_cast<Reply*>(userdata);
    const size_t bytes = size * count;
    reply.bodyStarted = true;
    if (!reply.Continue())
        return 0; // ends the transfer
    if (!IsSuccess(ResponseCode(reply.easy)) || reply.blocked) {
        reply.droppedBytes += qint64(bytes);
        if (reply.droppedBytes > kMaxDroppedBytes) {
            reply.droppedTooMuch = true;
            return 0;
        }
        return bytes;
    }
    reply.bodyBytes += qint64(bytes);
    if (reply.bodyBytes > reply.maxBodyBytes) {
        reply.tooLarge = true;
        return 0;
    }
    // No exception may cross libcurl's C frames: it is kept and thrown again once out of them.
    try {
        if (reply.gatherPicture) {
            reply.picture.append(data, qsizetype(bytes));
        } else if (const Result<void> written =
                       (*reply.sink)(QByteArrayView(data, qsizetype(bytes)));
                   !written) {
            reply.sinkError = written.error();
            return 0;
        }
    } catch (const std::bad_alloc&) {
        reply.sinkError = QStringLiteral("zu wenig Arbeitsspeicher für die Antwort");
        return 0;
    } catch (...) {
        reply.exception = std::current_exception();
        return 0;
    }
    return bytes;
}

QString CurlReason(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Zeitüberschreitung");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Server nicht erreichbar");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Servername unbekannt");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Proxy-Name unbekannt");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Antwort unvollständig");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("keine Antwort vom Server");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("zu viele Weiterleitungen");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("ungültige Adresse");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Zertifikat des Servers ungültig");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("sichere Verbindung gescheitert");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("Verbindung abgebrochen");
    default:
        // libcurl's own texts name no address.
        return QStringLiteral("Übertragung gescheitert (%1)")
            .arg(QString::fromUtf8(Curl()->easy_strerror(code)));
    }
}

// The reason of a failure that libcurl reports.
QString CurlReasonOf(CURLcode code, const Reply& reply, long status) {
    if (code == CURLE_OUT_OF_MEMORY && !reply.bodyStarted)
        // libcurl refuses a header line of over 100 KiB before it reaches OnHeader.
        return QStringLiteral("Kopfzeile der Antwort zu lang");
    if (code == CURLE_FILESIZE_EXCEEDED)
        return IsSuccess(status) ? QStringLiteral("Antwort zu groß")
                                 : QStringLiteral("HTTP %1").arg(status);
    return CurlReason(code);
}

} // namespace

FetchSettings FetchSettingsFor(const ProgramSettings& settings) {
    FetchSettings fetch;
    fetch.connectTimeoutSeconds = settings.ConnectTimeoutSeconds;
    fetch.transferTimeoutSeconds = settings.TransferTimeoutSeconds;
    fetch.userAgent = UserAgent(settings);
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
    CURLcode Perform(const QByteArray& url, const FetchOptions& options,
                     std::optional<qint64> ifModifiedSince, Reply& reply);
    FetchResult Fetch(const QString& url, const FetchOptions& options,
                      std::optional<qint64> ifModifiedSince, const BodySink& sink,
                      const KeepGoing& keepGoing);
    FetchResult Judge(CURLcode code, const Reply& reply, const FetchOptions& options,
                      std::optional<qint64> ifModifiedSince, const BodySink& sink);
};

Fetcher::Fetcher(FetchSettings settings) : m_impl(std::make_unique<Impl>()) {
    m_impl->settings = std::move(settings);
    if (Curl() == nullptr)
        return; // every fetch says so
    const FetchSettings& s = m_impl->settings;
    CURL* easy = m_impl->easy = Curl()->easy_init();
    m_impl->multi = Curl()->multi_init();
    Curl()->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl()->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl()->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl()->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(std::max(1, s.connectTimeoutSeconds)));
    Curl()->easy_setopt(easy, CURLOPT_TIMEOUT, long(std::max(1, s.transferTimeoutSeconds)));
    Curl()->easy_setopt(easy, CURLOPT_USERAGENT, s.userAgent.toUtf8().constData());
    Curl()->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    Curl()->easy_setopt(easy, CURLOPT_FILETIME, 1L);
    Curl()->easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl()->easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    m_impl->seesConnections =
        Curl()->easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected) == CURLE_OK;
}

Fetcher::~Fetcher() {
    if (Curl() == nullptr)
        return;
    Curl()->easy_cleanup(m_impl->easy);
    Curl()->multi_cleanup(m_impl->multi);
}

// The easy handle is driven through a multi handle so that the wait for the server can be cut
// into slices of 100 ms, between which keepGoing is asked; curl_easy_perform would only notice a
// stop about once a second on an idle connection.
CURLcode Fetcher::Impl::Perform(const QByteArray& url, const FetchOptions& options,
                                std::optional<qint64> ifModifiedSince, Reply& reply) {
    Curl()->easy_setopt(easy, CURLOPT_URL, url.constData());
    Curl()->easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
    Curl()->easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    Curl()->easy_setopt(easy, CURLOPT_PREREQDATA, &reply);
    // A declared length far beyond the cap is refused before the body comes. The margin lets a
    // compressed body be a little larger than what it decodes to; the decoded count is exact.
    Curl()->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                        curl_off_t(reply.maxBodyBytes + reply.maxBodyBytes / 64 + 4096));
    if (ifModifiedSince) {
        Curl()->easy_setopt(easy, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_IFMODSINCE));
        Curl()->easy_setopt(easy, CURLOPT_TIMEVALUE_LARGE, curl_off_t(*ifModifiedSince));
    } else {
        Curl()->easy_setopt(easy, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_NONE));
    }
    curl_slist* headers = nullptr;
    if (options.noCache)
        headers = Curl()->slist_append(headers, "Cache-Control: no-cache");
    Curl()->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    reply.deadline =
        Clock::now() + std::chrono::seconds(std::max(1, settings.transferTimeoutSeconds));
    reply.lastAsked = Clock::now();
    CURLcode result = CURLE_OK;
    if (Curl()->multi_add_handle(multi, easy) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        while (Curl()->multi_perform(multi, &running) == CURLM_OK && running > 0 &&
               reply.Continue()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reply.deadline -
                                                                                    Clock::now());
            Curl()->multi_poll(multi, nullptr, 0,
                               int(std::clamp<qint64>(left.count() + 1, 1, kPollMs)), nullptr);
        }
        int left = 0;
        while (CURLMsg* message = Curl()->multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        Curl()->multi_remove_handle(multi, easy);
    }
    Curl()->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    Curl()->slist_free_all(headers);
    return result;
}

FetchResult Fetcher::Impl::Fetch(const QString& url, const FetchOptions& options,
                                 std::optional<qint64> ifModifiedSince, const BodySink& sink,
                                 const KeepGoing& keepGoing) {
    if (easy == nullptr || busy) {
        FetchResult result;
        result.reason = easy == nullptr
                            ? QStringLiteral("die Bibliothek libcurl (libcurl.so.4) fehlt")
                            : QStringLiteral("ein anderer Abruf läuft noch");
        return result;
    }
    busy = true;
    const struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy};
    const QUrl parsed(url);
    const QByteArray encoded = parsed.isValid() ? parsed.toEncoded() : url.toUtf8();
    for (int attempt = 0;; ++attempt) {
        Reply reply;
        reply.easy = easy;
        reply.sink = &sink;
        reply.keepGoing = &keepGoing;
        reply.gatherPicture = options.requireImage;
        reply.maxBodyBytes = std::max<qint64>(0, options.requireImage ? settings.maxTileBytes
                                                                      : settings.maxReplyBytes);
        const CURLcode code = Perform(encoded, options, ifModifiedSince, reply);
        if (reply.exception)
            std::rethrow_exception(reply.exception);
        const long status = ResponseCode(easy);
        const bool answered = code == CURLE_OK || reply.droppedTooMuch;
        const bool waitable =
            reply.retryAfterSeconds && *reply.retryAfterSeconds <= kMaxRetryAfterSeconds;
        if (!reply.stopped && !reply.timedOut && answered && (status == 429 || status == 503) &&
            attempt == 0 && waitable) {
            const auto until = Clock::now() + std::chrono::seconds(*reply.retryAfterSeconds);
            bool stopped = false;
            while (!stopped && Clock::now() < until) {
                const auto slice = std::min<Clock::duration>(std::chrono::milliseconds(kPollMs),
                                                             until - Clock::now());
                std::this_thread::sleep_for(slice);
                stopped = keepGoing && !keepGoing();
            }
            if (!stopped)
                continue;
            reply.stopped = true;
        }
        return Judge(code, reply, options, ifModifiedSince, sink);
    }
}

FetchResult Fetcher::Impl::Judge(CURLcode code, const Reply& reply, const FetchOptions& options,
                                 std::optional<qint64> ifModifiedSince, const BodySink& sink) {
    FetchResult result;
    const long status = result.httpStatus = ResponseCode(easy);
    if (reply.stopped) {
        result.stopped = true;
        result.reason = QStringLiteral("abgebrochen");
        return result;
    }
    result.connectFailed = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                           code == CURLE_COULDNT_RESOLVE_PROXY ||
                           ((reply.timedOut || code == CURLE_OPERATION_TIMEDOUT) &&
                            seesConnections && !reply.connected);
    // A 429 that comes here had no Retry-After to wait for, or came again after the wait.
    result.refusedByServer = status == 403 || status == 429 || reply.blocked;
    long conditionUnmet = 0;
    Curl()->easy_getinfo(easy, CURLINFO_CONDITION_UNMET, &conditionUnmet);
    if (reply.timedOut)
        result.reason = QStringLiteral("Zeitüberschreitung");
    else if (reply.headerLineTooLong)
        result.reason = QStringLiteral("Kopfzeile der Antwort zu lang");
    else if (reply.headerTooLarge)
        result.reason = QStringLiteral("Kopf der Antwort zu groß");
    else if (reply.tooLarge)
        result.reason = QStringLiteral("Antwort zu groß");
    else if (!reply.sinkError.isEmpty())
        result.reason = reply.sinkError;
    else if (code != CURLE_OK && !reply.droppedTooMuch)
        result.reason = CurlReasonOf(code, reply, status);
    else if (reply.blocked)
        result.reason = QStringLiteral("vom Server gesperrt (X-Blocked)");
    else if (ifModifiedSince && (status == 304 || conditionUnmet)) {
        result.ok = true;
        result.notModified = true;
        return result;
    } else if (!IsSuccess(status))
        result.reason = QStringLiteral("HTTP %1").arg(status);
    else if (options.requireImage) {
        switch (CheckPicture(reply.picture)) {
        case PictureVerdict::NotAPicture:
            result.reason = QStringLiteral("Antwort ist kein Bild");
            break;
        case PictureVerdict::Incomplete:
            result.reason = QStringLiteral("Antwort unvollständig");
            break;
        case PictureVerdict::Whole:
            if (const Result<void> written = sink(reply.picture); !written)
                result.reason = written.error();
            break;
        }
    }
    result.ok = result.reason.isEmpty();
    return result;
}

FetchResult Fetcher::FetchToFile(const QString& url, const QString& path,
                                 const FetchOptions& options, const KeepGoing& keepGoing) {
    std::optional<qint64> ifModifiedSince;
    if (options.conditional) {
        const QFileInfo existing(path);
        if (existing.isFile())
            ifModifiedSince = existing.lastModified().toSecsSinceEpoch();
    }
    // Tiles are fetched again by the next run, so they are not synced to the disk; the name of
    // the temporary file holds no ".png", so that a file left by a crash is not taken for one.
    AtomicFile file(path);
    if (const Result<void> opened = file.Open(); !opened) {
        FetchResult result;
        result.reason = QStringLiteral("Datei kann nicht angelegt werden (%1)").arg(opened.error());
        return result;
    }
    FetchResult result = m_impl->Fetch(
        url, options, ifModifiedSince, [&file](QByteArrayView piece) { return file.Write(piece); },
        keepGoing);
    if (!result.ok || result.notModified)
        return result; // the temporary file goes with file
    curl_off_t lastModified = -1;
    Curl()->easy_getinfo(m_impl->easy, CURLINFO_FILETIME_T, &lastModified);
    if (lastModified >= 0)
        file.SetModificationTime(qint64(lastModified));
    if (const Result<void> committed = file.Commit(Durability::Refillable); !committed) {
        result.ok = false;
        result.reason = committed.error();
    }
    return result;
}

FetchResult Fetcher::FetchToMemory(const QString& url, QByteArray& body,
                                   const FetchOptions& options, const KeepGoing& keepGoing) {
    QByteArray received;
    const FetchResult result = m_impl->Fetch(
        url, options, std::nullopt,
        [&received](QByteArrayView piece) -> Result<void> {
            received.append(piece);
            return {};
        },
        keepGoing);
    if (result.ok)
        body = std::move(received);
    return result;
}

FetchResult Fetcher::FetchToSink(const QString& url, const BodySink& sink,
                                 const FetchOptions& options, const KeepGoing& keepGoing) {
    return m_impl->Fetch(url, options, std::nullopt, sink, keepGoing);
}

} // namespace kestrel
