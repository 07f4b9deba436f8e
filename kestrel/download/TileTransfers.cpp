#include "TileTransfers.h"

#include "FetchReply.h"

#include <QUrl>
#include <algorithm>

namespace kestrel {

namespace {

using fetch::Clock;

// The longest libcurl is left waiting for the network in one go: a stop is felt within it.
constexpr int kPollMs = 50;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

struct TileTransfers::Transfer {
    TileRequest request;
    QByteArray url; // encoded
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    fetch::Reply reply;
    int attempt = 0;
    qint64 sendAtMs = 0; // of a transfer waiting to be sent again
};

TileTransfers::TileTransfers(const FetchSettings& settings, int maxInFlight, int requestDelayMs)
    : m_settings(settings), m_maxInFlight(std::clamp(maxInFlight, 1, 8)),
      m_delayMs(std::max(0, requestDelayMs)) {
    if (Curl() == nullptr)
        return;
    m_multi = Curl()->multi_init();
    // Never more connections than requests in flight, to one host or in all; HTTP/2 streams of
    // one host share one connection.
    Curl()->multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    Curl()->multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(m_maxInFlight));
    Curl()->multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(m_maxInFlight));
    Curl()->multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, long(m_maxInFlight));
}

TileTransfers::~TileTransfers() {
    if (m_multi == nullptr)
        return;
    AbandonAll();
    for (CURL* easy : m_idle)
        Curl()->easy_cleanup(easy);
    Curl()->multi_cleanup(m_multi);
}

QString TileTransfers::Unusable() const {
    return m_multi == nullptr ? QStringLiteral("die Bibliothek libcurl (libcurl.so.4) fehlt")
                              : QString();
}

bool TileTransfers::Ready() const {
    if (m_multi == nullptr || InFlight() >= m_maxInFlight || !m_waiting.empty())
        return false;
    const qint64 now = NowMs();
    return now >= m_waitUntilMs && (m_lastStartMs < 0 || now - m_lastStartMs >= m_delayMs);
}

int TileTransfers::InFlight() const {
    return int(m_running.size() + m_waiting.size());
}

CURL* TileTransfers::TakeEasy() {
    if (!m_idle.empty()) {
        CURL* easy = m_idle.back();
        m_idle.pop_back();
        return easy;
    }
    CURL* easy = Curl()->easy_init();
    m_seesConnections = fetch::SetUpEasy(easy, m_settings);
    Curl()->easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    return easy;
}

void TileTransfers::Start(TileRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    const QUrl parsed(transfer->request.url);
    transfer->url = parsed.isValid() ? parsed.toEncoded() : transfer->request.url.toUtf8();
    transfer->easy = TakeEasy();
    m_lastStartMs = NowMs();
    Send(*transfer);
    m_running.push_back(std::move(transfer));
}

void TileTransfers::Send(Transfer& t) {
    t.reply = fetch::Reply();
    t.reply.keepGoing = &m_keepGoing;
    t.reply.gatherPicture = true;
    t.reply.maxBodyBytes = std::max<qint64>(0, m_settings.maxTileBytes);
    t.reply.deadline =
        Clock::now() + std::chrono::seconds(std::max(1, m_settings.transferTimeoutSeconds));
    t.reply.lastAsked = Clock::now();
    Curl()->easy_setopt(t.easy, CURLOPT_URL, t.url.constData());
    // Over TLS a new connection learns in its handshake whether it carries several streams
    // (HTTP/2): a request waits for that rather than open a connection of its own. Plain HTTP
    // is HTTP/1.1, where waiting would only hold the request until the first reply is in.
    Curl()->easy_setopt(t.easy, CURLOPT_PIPEWAIT,
                        long(t.url.startsWith("https:") || t.url.startsWith("HTTPS:")));
    fetch::AttachReply(t.easy, t.reply);
    Curl()->slist_free_all(t.headers);
    t.headers = nullptr;
    if (!t.request.ifNoneMatch.isEmpty())
        t.headers = Curl()->slist_append(
            t.headers, QByteArray("If-None-Match: " + t.request.ifNoneMatch).constData());
    if (!t.request.ifModifiedSince.isEmpty())
        t.headers = Curl()->slist_append(
            t.headers, QByteArray("If-Modified-Since: " + t.request.ifModifiedSince).constData());
    Curl()->easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
    Curl()->multi_add_handle(m_multi, t.easy);
}

TileResponse TileTransfers::Finish(Transfer& t, int code) {
    const auto curlCode = CURLcode(code);
    const long status = fetch::ResponseCode(t.easy);
    long connects = 0;
    Curl()->easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    m_connections += connects;
    TileResponse response;
    response.id = t.request.id;
    const bool conditional =
        !t.request.ifNoneMatch.isEmpty() || !t.request.ifModifiedSince.isEmpty();
    response.result = fetch::Judge(curlCode, t.reply, status, conditional, true, m_seesConnections);
    if (response.result.ok) {
        if (!response.result.notModified)
            response.body = std::move(t.reply.picture);
        response.etag = t.reply.etag;
        response.lastModified = t.reply.lastModified;
        response.lifetimeSeconds = t.reply.LifetimeSeconds();
        curl_off_t modified = -1;
        Curl()->easy_getinfo(t.easy, CURLINFO_FILETIME_T, &modified);
        response.lastModifiedTime = qint64(modified);
    }
    return response;
}

std::vector<TileResponse> TileTransfers::Run(int waitMs, const KeepGoing& keepGoing,
                                             bool untilReady) {
    std::vector<TileResponse> ended;
    if (m_multi == nullptr)
        return ended;
    m_keepGoing = keepGoing;
    const qint64 until = NowMs() + std::max(0, waitMs);
    for (;;) {
        // A transfer whose wait for the server is over is sent again.
        const qint64 now = NowMs();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if ((*it)->sendAtMs > now) {
                ++it;
                continue;
            }
            Send(**it);
            m_running.push_back(std::move(*it));
            it = m_waiting.erase(it);
        }
        int running = 0;
        Curl()->multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = Curl()->multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto found =
                std::find_if(m_running.begin(), m_running.end(),
                             [message](const auto& t) { return t->easy == message->easy_handle; });
            if (found == m_running.end())
                continue;
            std::unique_ptr<Transfer> t = std::move(*found);
            m_running.erase(found);
            Curl()->multi_remove_handle(m_multi, t->easy);
            if (t->reply.exception)
                std::rethrow_exception(t->reply.exception);
            const CURLcode code = message->data.result;
            const long status = fetch::ResponseCode(t->easy);
            if (t->attempt == 0 && fetch::AsksToWait(code, t->reply, status)) {
                // The server asked to wait: this tile again after the wait, nothing new meanwhile.
                t->attempt = 1;
                t->sendAtMs = NowMs() + qint64(*t->reply.retryAfterSeconds) * 1000;
                m_waitUntilMs = std::max(m_waitUntilMs, t->sendAtMs);
                m_waiting.push_back(std::move(t));
                continue;
            }
            ended.push_back(Finish(*t, code));
            Curl()->slist_free_all(t->headers);
            Curl()->easy_setopt(t->easy, CURLOPT_HTTPHEADER, nullptr);
            m_idle.push_back(t->easy);
        }
        const qint64 remaining = until - NowMs();
        if (!ended.empty() || remaining <= 0 || (untilReady && Ready()) ||
            (!untilReady && InFlight() == 0))
            return ended;
        // Woken by the network, or by the time a waiting transfer or the next start is due; with
        // nothing under way this only waits.
        qint64 slice = std::min<qint64>(remaining, kPollMs);
        for (const auto& t : m_waiting)
            slice = std::min(slice, std::max<qint64>(0, t->sendAtMs - NowMs()));
        Curl()->multi_poll(m_multi, nullptr, 0, int(std::max<qint64>(1, slice)), nullptr);
        // Asked between polls too: an idle connection calls no callback.
        if (m_keepGoing && !m_keepGoing())
            return ended;
    }
}

void TileTransfers::AbandonAll() {
    for (auto& t : m_running) {
        Curl()->multi_remove_handle(m_multi, t->easy);
        Curl()->slist_free_all(t->headers);
        // The connection it used may be half way through a reply: it goes with the handle.
        Curl()->easy_cleanup(t->easy);
    }
    m_running.clear();
    for (auto& t : m_waiting) {
        Curl()->slist_free_all(t->headers);
        Curl()->easy_cleanup(t->easy);
    }
    m_waiting.clear();
}

} // namespace kestrel
