/*
 * Bounds and watches one HTTP transfer while libcurl runs it, then turns its end into a
 * FetchResult. SetUpEasy installs the callbacks and AttachReply gives them the Reply they fill, so
 * both must run before the transfer. During it OnHeader gathers the fields of the latest reply,
 * and OnBody hands the body to the sink or to picture, or keeps the start of an error body. A
 * callback ends the transfer by noting its reason in the Reply and returning 0. libcurl then
 * reports just a write error, which is why Judge reads the Reply's flags before the code.
 */
#include "FetchReply.h"

#include <QDateTime>
#include <algorithm>
#include <new>

namespace kestrel::fetch {

namespace {

constexpr long kMaxRedirects = 5;
// How often keepGoing is asked while a transfer runs: often enough that a stop is felt at once,
// rarely enough that a quick local fetch never pays for it.
constexpr auto kKeepGoingInterval = std::chrono::milliseconds(50);
// Tile and API servers send a few hundred bytes of header; these leave room for big cookies.
constexpr qint64 kMaxHeaderLineBytes = 16 * 1024;
constexpr qint64 kMaxHeaderBlockBytes = 64 * 1024;
// The body of an error reply is read and dropped so that the connection stays usable; beyond
// this it is not worth waiting for, and the connection goes.
constexpr qint64 kMaxDroppedBytes = 1 << 20;

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

// curl_getdate gives -1 for text that is no date, so a negative time counts as no date; that also
// drops dates before 1970.
std::optional<qint64> ParseDate(const QByteArray& value) {
    if (value.isEmpty())
        return std::nullopt;
    const time_t at = Curl()->getdate(value.constData(), nullptr);
    return at < 0 ? std::nullopt : std::optional<qint64>(qint64(at));
}

// Retry-After is either a number of seconds or a date. "120" gives 120, "-5" gives nothing, a date
// 30 seconds ahead gives 30 and a past date gives 0. The cap of 1 << 20 keeps the value inside an
// int and is still far above kMaxRetryAfterSeconds.
std::optional<int> ParseRetryAfter(const QByteArray& value) {
    bool number = false;
    const qlonglong seconds = value.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt
                           : std::optional<int>(int(std::min<qlonglong>(seconds, 1 << 20)));
    const std::optional<qint64> at = ParseDate(value);
    if (!at)
        return std::nullopt;
    const qint64 wait = *at - QDateTime::currentSecsSinceEpoch();
    return int(std::clamp<qint64>(wait, 0, 1 << 20));
}

// max-age of a Cache-Control value; no-cache and no-store give 0.
std::optional<qint64> ParseMaxAge(const QByteArray& value) {
    // "public, max-age=600" gives 600, while "max-age=600, no-store" gives 0, because no-cache and
    // no-store return at once wherever they stand. A negative or unreadable max-age is passed
    // over.
    std::optional<qint64> age;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-cache" || directive == "no-store")
            return 0;
        if (directive.startsWith("max-age=")) {
            bool number = false;
            const qlonglong seconds = directive.mid(8).trimmed().toLongLong(&number);
            if (number && seconds >= 0)
                age = seconds;
        }
    }
    return age;
}

// libcurl calls this once the connection stands and before the request is sent. Judge needs the
// flag to tell a time-out while connecting from one while waiting for the reply.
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
        // Without these resets an ETag or Retry-After of a redirect would pass for one of the
        // final reply. headerBytes restarts too, so the block limit holds for one reply and not
        // for the sum of the chain.
        reply.blocked = false;
        reply.retryAfterSeconds.reset();
        reply.etag.clear();
        reply.lastModified.clear();
        reply.maxAgeSeconds.reset();
        reply.expires.clear();
        reply.date.clear();
        reply.headerBytes = 0;
    }
    reply.headerBytes += qint64(bytes);
    if (reply.headerBytes > kMaxHeaderBlockBytes) {
        reply.headerTooLarge = true;
        return 0;
    }
    const qsizetype colon = line.indexOf(':');
    // The status line and the empty line that ends the header have no colon; they are accepted by
    // returning their full size.
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    // X-Blocked counts by its presence, whatever its value. Of a field that is sent twice, the
    // last value stays.
    if (name == "x-blocked")
        reply.blocked = true;
    else if (name == "retry-after")
        reply.retryAfterSeconds = ParseRetryAfter(value);
    else if (name == "etag")
        reply.etag = value;
    else if (name == "last-modified")
        reply.lastModified = value;
    else if (name == "cache-control")
        reply.maxAgeSeconds = ParseMaxAge(value);
    else if (name == "expires")
        reply.expires = value;
    else if (name == "date")
        reply.date = value;
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto& reply = *static_cast<Reply*>(userdata);
    const size_t bytes = size * count;
    // Set before anything can fail, because CurlReasonOf uses it to tell a failure in the header
    // from one in the body.
    reply.bodyStarted = true;
    if (!reply.Continue())
        return 0; // ends the transfer
    // A blocked reply is dropped even with status 200, so its body does not reach the sink.
    // Dropping returns the full size to keep the transfer going, while errorBody stops growing at
    // its own limit.
    if (!IsSuccess(ResponseCode(reply.easy)) || reply.blocked) {
        reply.droppedBytes += qint64(bytes);
        if (reply.errorBody.size() < FetchResult::kMaxErrorBodyBytes)
            reply.errorBody.append(
                data, std::min<qsizetype>(qsizetype(bytes), FetchResult::kMaxErrorBodyBytes -
                                                                reply.errorBody.size()));
        if (reply.droppedBytes > kMaxDroppedBytes) {
            reply.droppedTooMuch = true;
            return 0;
        }
        return bytes;
    }
    // Counted before the data is handed on, so the block that crosses the limit is not delivered;
    // a body of exactly maxBodyBytes still passes.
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
        // Running out of memory becomes an ordinary failure reason, unlike other exceptions, which
        // are kept as they are.
        reply.sinkError = QStringLiteral("zu wenig Arbeitsspeicher für die Antwort");
        return 0;
    } catch (...) {
        // Judge does not read exception; for a throwing sink it sees just libcurl's write error.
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
    // A redirect to a scheme other than http or https ends here too, since SetUpEasy allows no
    // others.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("ungültige Adresse");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Zertifikat des Servers ungültig");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("sichere Verbindung gescheitert");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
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
    // This comes from the size limit set in AttachReply. For an error reply the status tells more
    // than the size, so a 404 with a huge declared length reads "HTTP 404".
    if (code == CURLE_FILESIZE_EXCEEDED)
        return IsSuccess(status) ? QStringLiteral("Antwort zu groß")
                                 : QStringLiteral("HTTP %1").arg(status);
    return CurlReason(code);
}

} // namespace

// The answer is latched: after the first false, later calls return false without asking again. The
// deadline is tested before keepGoing, so when both would end the fetch it counts as a time-out.
bool Reply::Continue() {
    if (stopped || timedOut)
        return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
        timedOut = true;
        return false;
    }
    if (keepGoing != nullptr && *keepGoing && now - lastAsked >= kKeepGoingInterval) {
        lastAsked = now;
        // Starts as false so that a keepGoing that throws counts as a stop, with its exception
        // kept.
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

// max-age wins over Expires, and its 0 for no-cache or no-store is a real answer, unlike nothing,
// which means that the server gave no lifetime.
std::optional<qint64> Reply::LifetimeSeconds() const {
    if (maxAgeSeconds)
        return maxAgeSeconds;
    const std::optional<qint64> until = ParseDate(expires);
    // ParseDate gives nothing both for a missing Expires and for an unreadable one such as "0", so
    // the text itself has to tell them apart.
    if (!expires.isEmpty() && !until)
        return 0; // an Expires that is no date means already expired
    if (!until)
        return std::nullopt;
    // Measured against the server's own Date, a wrong local clock does no harm: Expires one hour
    // after Date gives 3600. The local time serves when Date is missing or unreadable.
    const qint64 now = ParseDate(date).value_or(QDateTime::currentSecsSinceEpoch());
    return std::max<qint64>(0, *until - now);
}

bool SetUpEasy(CURL* easy, const FetchSettings& s) {
    // Keeps libcurl from using signals for its time-outs, which would not work well in a program
    // with several threads.
    Curl()->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl()->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl()->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl()->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl()->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // At least 1, because libcurl reads 0 as its default connect time-out here and as no limit at
    // all for the whole transfer below.
    Curl()->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(std::max(1, s.connectTimeoutSeconds)));
    Curl()->easy_setopt(easy, CURLOPT_TIMEOUT, long(std::max(1, s.transferTimeoutSeconds)));
    // libcurl copies string options, so the temporary may go away after the call.
    Curl()->easy_setopt(easy, CURLOPT_USERAGENT, s.userAgent.toUtf8().constData());
    Curl()->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    Curl()->easy_setopt(easy, CURLOPT_FILETIME, 1L);
    Curl()->easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl()->easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    if (!s.certificateFile.isEmpty())
        Curl()->easy_setopt(easy, CURLOPT_CAINFO, s.certificateFile.toLocal8Bit().constData());
    return Curl()->easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected) == CURLE_OK;
}

// libcurl keeps the bare address of reply, so the Reply must neither move nor die before the
// transfer has ended. With a cap of 10 MiB (10485760) the declared length may reach 10485760 +
// 163840 + 4096 = 10653696 bytes.
void AttachReply(CURL* easy, Reply& reply) {
    reply.easy = easy;
    Curl()->easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
    Curl()->easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    Curl()->easy_setopt(easy, CURLOPT_PREREQDATA, &reply);
    // A declared length far beyond the cap is refused before the body comes. The margin lets a
    // compressed body be a little larger than what it decodes to; the decoded count is exact.
    Curl()->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                        curl_off_t(reply.maxBodyBytes + reply.maxBodyBytes / 64 + 4096));
}

// Gives 0 as long as no reply has come, which IsSuccess takes as no success.
long ResponseCode(CURL* easy) {
    long code = 0;
    Curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool AsksToWait(CURLcode code, const Reply& reply, long status) {
    // After droppedTooMuch libcurl reports an error, but OnBody itself ended the transfer and the
    // status and header had arrived, so the server did answer.
    const bool answered = code == CURLE_OK || reply.droppedTooMuch;
    return !reply.stopped && !reply.timedOut && answered && (status == 429 || status == 503) &&
           reply.retryAfterSeconds && *reply.retryAfterSeconds <= kMaxRetryAfterSeconds;
}

FetchResult Judge(CURLcode code, const Reply& reply, long status, bool conditional,
                  bool requireImage, bool seesConnections) {
    FetchResult result;
    result.httpStatus = status;
    result.errorBody = reply.errorBody;
    // A stop comes before all else: connectFailed and refusedByServer stay unset, since an
    // abandoned fetch tells nothing about the server.
    if (reply.stopped) {
        result.stopped = true;
        result.reason = QStringLiteral("abgebrochen");
        return result;
    }
    // A time-out counts as a failed connection only if OnConnected could have reported one and did
    // not. Without that callback the two cases cannot be told apart, and it stays an ordinary
    // time-out.
    result.connectFailed = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                           code == CURLE_COULDNT_RESOLVE_PROXY ||
                           ((reply.timedOut || code == CURLE_OPERATION_TIMEDOUT) &&
                            seesConnections && !reply.connected);
    // A 429 that comes here had no Retry-After to wait for, or came again after the wait.
    result.refusedByServer = status == 403 || status == 429 || reply.blocked;
    // The order matters: the callbacks' own reasons come before libcurl's code, which would hide
    // them. droppedTooMuch skips that code, so a 404 with a 2 MiB body still ends as "HTTP 404".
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
    else if (conditional && status == 304) {
        // Returns before the picture check, which would fail because a 304 carries no body.
        // Without conditional, a 304 ends as a failure below.
        result.ok = true;
        result.notModified = true;
        return result;
    } else if (!IsSuccess(status))
        result.reason = QStringLiteral("HTTP %1").arg(status);
    else if (requireImage) {
        // Needs gatherPicture to have been set for the transfer; otherwise picture is empty and
        // the verdict is NotAPicture.
        switch (CheckPicture(reply.picture)) {
        case PictureVerdict::NotAPicture:
            result.reason = QStringLiteral("Antwort ist kein Bild");
            break;
        case PictureVerdict::Incomplete:
            result.reason = QStringLiteral("Antwort unvollständig");
            break;
        case PictureVerdict::Whole:
            break;
        }
    }
    // An empty reason means success, so a new failure case must set a text.
    result.ok = result.reason.isEmpty();
    return result;
}

} // namespace kestrel::fetch
