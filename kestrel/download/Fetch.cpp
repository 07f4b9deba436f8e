#include "Fetch.h"

#include "CurlLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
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
constexpr int kPollMs = 100;

// Where the body of a successful reply goes. Write is called only for the body of a 2xx reply.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const char* data, qsizetype size) = 0;
};

class MemorySink final : public Sink {
public:
    bool Write(const char* data, qsizetype size) override {
        bytes.append(data, size);
        return true;
    }
    QByteArray bytes;
};

// The body goes into a temporary file beside the path, renamed over it by Commit. Not QSaveFile:
// that one syncs every file to the disk before the rename, which costs more than the whole
// transfer of a tile; a tile store is refilled by the next run. The name holds no ".png", so that
// a file left by a crash is not taken for a tile.
class FileSink final : public Sink {
public:
    explicit FileSink(const QString& path) : path(path) {}
    ~FileSink() override {
        if (!m_committed && file.isOpen()) {
            file.close();
            file.remove();
        }
    }
    bool Open() {
        static std::atomic<unsigned> counter = 0;
        const QDir folder(QFileInfo(path).absolutePath());
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.setFileName(folder.filePath(QStringLiteral(".kestrel-%1-%2.part")
                                                 .arg(QCoreApplication::applicationPid())
                                                 .arg(counter++)));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return true;
            if (file.error() != QFileDevice::OpenError || !folder.exists())
                break;
        }
        return false;
    }
    bool Write(const char* data, qsizetype size) override { return file.write(data, size) == size; }
    // Returns false and leaves path alone when the file cannot be completed.
    bool Commit(std::optional<qint64> modified) {
        if (!file.flush())
            return false;
        if (modified)
            file.setFileTime(QDateTime::fromSecsSinceEpoch(*modified),
                             QFileDevice::FileModificationTime);
        // An older file keeps its permissions.
        const QFileInfo existing(path);
        if (existing.exists())
            file.setPermissions(existing.permissions());
        const QString temporary = file.fileName();
        file.close();
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
        if (error) {
            QFile::remove(temporary);
            return false;
        }
        m_committed = true;
        return true;
    }
    QString path;
    QFile file;

private:
    bool m_committed = false;
};

// What one request brought, gathered by the libcurl callbacks.
struct Reply {
    Sink* sink = nullptr;
    CURL* easy = nullptr;
    bool blocked = false;
    std::optional<int> retryAfterSeconds;
    QByteArray head; // the first bytes of the body, for the image test
    bool writeFailed = false;
    bool bodySeen = false;
};

long ResponseCode(CURL* easy) {
    long code = 0;
    Curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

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

size_t OnHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto& reply = *static_cast<Reply*>(userdata);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    // Each reply of a redirect chain starts with its status line; only the last one counts.
    if (line.startsWith("HTTP/")) {
        reply.blocked = false;
        reply.retryAfterSeconds.reset();
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return size * count;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "x-blocked")
        reply.blocked = true;
    else if (name == "retry-after")
        reply.retryAfterSeconds = ParseRetryAfter(value);
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto& reply = *static_cast<Reply*>(userdata);
    const size_t bytes = size * count;
    // The bodies of error replies are read and dropped, so that the connection stays usable.
    if (!IsSuccess(ResponseCode(reply.easy)) || reply.blocked)
        return bytes;
    reply.bodySeen = true;
    if (reply.head.size() < 16)
        reply.head.append(data, qsizetype(std::min<size_t>(bytes, 16 - size_t(reply.head.size()))));
    if (!reply.sink->Write(data, qsizetype(bytes))) {
        reply.writeFailed = true;
        return 0; // ends the transfer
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

} // namespace

struct Fetcher::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr; // holds the connection between requests

    // One request, its body into sink. Returns the curl code and whether a stop was asked.
    CURLcode Perform(const QByteArray& url, const FetchOptions& options,
                     std::optional<qint64> ifModifiedSince, Reply& reply,
                     const KeepGoing& keepGoing, bool& stopped);
    FetchResult Fetch(const QString& url, const FetchOptions& options,
                      std::optional<qint64> ifModifiedSince,
                      const std::function<std::unique_ptr<Sink>()>& makeSink,
                      const std::function<QString(Sink&, const Reply&)>& keep,
                      const KeepGoing& keepGoing);
};

Fetcher::Fetcher(FetchSettings settings) : m_impl(std::make_unique<Impl>()) {
    if (Curl() == nullptr)
        return; // every fetch says so
    CURL* easy = m_impl->easy = Curl()->easy_init();
    m_impl->multi = Curl()->multi_init();
    Curl()->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl()->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl()->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl()->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                        long(std::max(1, settings.connectTimeoutSeconds)));
    Curl()->easy_setopt(easy, CURLOPT_TIMEOUT, long(std::max(1, settings.transferTimeoutSeconds)));
    Curl()->easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.toUtf8().constData());
    Curl()->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    Curl()->easy_setopt(easy, CURLOPT_FILETIME, 1L);
    Curl()->easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl()->easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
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
                                std::optional<qint64> ifModifiedSince, Reply& reply,
                                const KeepGoing& keepGoing, bool& stopped) {
    Curl()->easy_setopt(easy, CURLOPT_URL, url.constData());
    Curl()->easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
    Curl()->easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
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

    stopped = false;
    CURLcode result = CURLE_OK;
    if (Curl()->multi_add_handle(multi, easy) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        auto lastAsked = std::chrono::steady_clock::now();
        int running = 1;
        while (Curl()->multi_perform(multi, &running) == CURLM_OK && running > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (keepGoing && now - lastAsked >= kKeepGoingInterval) {
                lastAsked = now;
                if (!keepGoing()) {
                    stopped = true;
                    break;
                }
            }
            Curl()->multi_poll(multi, nullptr, 0, kPollMs, nullptr);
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
                                 std::optional<qint64> ifModifiedSince,
                                 const std::function<std::unique_ptr<Sink>()>& makeSink,
                                 const std::function<QString(Sink&, const Reply&)>& keep,
                                 const KeepGoing& keepGoing) {
    if (easy == nullptr)
        return {false, false, false, 0,
                QStringLiteral("die Bibliothek libcurl (libcurl.so.4) fehlt")};
    const QUrl parsed(url);
    const QByteArray encoded = parsed.isValid() ? parsed.toEncoded() : url.toUtf8();
    FetchResult result;
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Sink> sink = makeSink();
        if (!sink)
            return {false, false, false, 0, QStringLiteral("Datei kann nicht angelegt werden")};
        Reply reply;
        reply.sink = sink.get();
        reply.easy = easy;
        bool stopped = false;
        const CURLcode code = Perform(encoded, options, ifModifiedSince, reply, keepGoing, stopped);
        result = {};
        result.httpStatus = ResponseCode(easy);
        if (stopped) {
            result.stopped = true;
            result.reason = QStringLiteral("abgebrochen");
            return result;
        }
        const long status = result.httpStatus;
        if (code == CURLE_OK && (status == 429 || status == 503) && attempt == 0 &&
            reply.retryAfterSeconds && *reply.retryAfterSeconds <= kMaxRetryAfterSeconds) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::seconds(*reply.retryAfterSeconds);
            while (std::chrono::steady_clock::now() < until) {
                const auto slice = std::min<std::chrono::steady_clock::duration>(
                    std::chrono::milliseconds(kPollMs), until - std::chrono::steady_clock::now());
                std::this_thread::sleep_for(slice);
                if (keepGoing && !keepGoing()) {
                    result.stopped = true;
                    result.reason = QStringLiteral("abgebrochen");
                    return result;
                }
            }
            continue;
        }

        long conditionUnmet = 0;
        Curl()->easy_getinfo(easy, CURLINFO_CONDITION_UNMET, &conditionUnmet);
        if (reply.writeFailed)
            result.reason = QStringLiteral("Datei kann nicht geschrieben werden");
        else if (code != CURLE_OK)
            result.reason = CurlReason(code);
        else if (reply.blocked)
            result.reason = QStringLiteral("vom Server gesperrt (X-Blocked)");
        else if (ifModifiedSince && (status == 304 || conditionUnmet)) {
            result.ok = true;
            result.notModified = true;
            return result;
        } else if (!IsSuccess(status))
            result.reason = QStringLiteral("HTTP %1").arg(status);
        else if (options.requireImage && !LooksLikeImage(reply.head))
            result.reason = QStringLiteral("Antwort ist kein Bild");
        else
            result.reason = keep(*sink, reply);
        result.ok = result.reason.isEmpty();
        return result;
    }
}

FetchResult Fetcher::FetchToFile(const QString& url, const QString& path,
                                 const FetchOptions& options, const KeepGoing& keepGoing) {
    std::optional<qint64> ifModifiedSince;
    if (options.conditional) {
        const QFileInfo existing(path);
        if (existing.isFile())
            ifModifiedSince = existing.lastModified().toSecsSinceEpoch();
    }
    QString openError;
    const auto makeSink = [&]() -> std::unique_ptr<Sink> {
        auto sink = std::make_unique<FileSink>(path);
        if (!sink->Open()) {
            openError = sink->file.errorString();
            return nullptr;
        }
        return sink;
    };
    const auto keep = [this](Sink& sink, const Reply&) -> QString {
        curl_off_t lastModified = -1;
        Curl()->easy_getinfo(m_impl->easy, CURLINFO_FILETIME_T, &lastModified);
        if (!static_cast<FileSink&>(sink).Commit(
                lastModified >= 0 ? std::optional<qint64>(lastModified) : std::nullopt))
            return QStringLiteral("Datei kann nicht geschrieben werden");
        return {};
    };
    FetchResult result = m_impl->Fetch(url, options, ifModifiedSince, makeSink, keep, keepGoing);
    if (!openError.isEmpty())
        result.reason = QStringLiteral("Datei kann nicht angelegt werden (%1)").arg(openError);
    // A sink that was not committed is discarded with its temporary file when it goes.
    return result;
}

FetchResult Fetcher::FetchToMemory(const QString& url, QByteArray& body,
                                   const FetchOptions& options, const KeepGoing& keepGoing) {
    const auto makeSink = [] { return std::make_unique<MemorySink>(); };
    const auto keep = [&body](Sink& sink, const Reply&) -> QString {
        body = std::move(static_cast<MemorySink&>(sink).bytes);
        return {};
    };
    return m_impl->Fetch(url, options, std::nullopt, makeSink, keep, keepGoing);
}

} // namespace kestrel
