/*
 * Runs a small HTTP server on the loopback address that stands in for an Overpass interpreter in
 * tests. A POST body passes through FormData and ParseOverpassQuery, is recorded, and is then
 * answered by a queued reply, by a 400 page for a refused query, or by the XML that ReplyFor
 * builds from the features Matches lets through. Handlers run on the HTTP library's threads while
 * the test changes features, remark, queue and status page, so one mutex guards that shared state.
 * The constructor returns once the server is running, and the destructor stops it and joins its
 * thread.
 */
#include "OverpassServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace kestrel::test {

namespace {

// A cursor over the query text.
class QueryReader {
public:
    explicit QueryReader(const std::string& text) : m_text(text) {}

    bool AtEnd() const { return m_at >= m_text.size(); }
    bool Take(const std::string& literal) {
        // compare() clamps to the remaining text, so a literal longer than what is left simply
        // fails to match. The position moves only on a full match, which lets callers try one
        // literal after another.
        if (m_text.compare(m_at, literal.size(), literal) != 0)
            return false;
        m_at += literal.size();
        return true;
    }
    bool Peek(char c) const { return !AtEnd() && m_text[m_at] == c; }
    std::string Until(char end) {
        // The end character itself is not consumed. When it is missing, the rest of the text is
        // returned, so a caller finds out by a failing Take of that character afterwards.
        const std::size_t found = m_text.find(end, m_at);
        const std::size_t stop = found == std::string::npos ? m_text.size() : found;
        std::string part = m_text.substr(m_at, stop - m_at);
        m_at = stop;
        return part;
    }
    // A bare word or a string in double quotes with the escapes \" \\ \n \t \uXXXX.
    bool Word(std::string& word, std::string& error) {
        // On failure the position stays where reading stopped and error says why, so the caller
        // has to give up instead of trying another form.
        word.clear();
        if (Take("\"")) {
            while (!AtEnd() && !Peek('"')) {
                char c = m_text[m_at++];
                if (c == '\\') {
                    // A backslash as the very last character leaves the loop, and the check for
                    // the closing quote below then reports an unterminated string.
                    if (AtEnd())
                        break;
                    const char e = m_text[m_at++];
                    if (e == 'n')
                        c = '\n';
                    else if (e == 't')
                        c = '\t';
                    else if (e == '"' || e == '\\' || e == '\'')
                        c = e;
                    else if (e == 'u' && m_at + 4 <= m_text.size()) {
                        c = char(std::stoi(m_text.substr(m_at, 4), nullptr, 16));
                        m_at += 4;
                    } else {
                        error = "unknown escape";
                        return false;
                    }
                } else if (c == '\n') {
                    // Only a raw line break gets here; one written as the escape \n was already
                    // turned into a character by the branch above.
                    error = "line break in a string";
                    return false;
                }
                word += c;
            }
            if (!Take("\"")) {
                error = "unterminated string";
                return false;
            }
            return true;
        }
        while (!AtEnd() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
            word += m_text[m_at++];
        // A bare word needs at least one character, whereas the quoted form "" succeeds with an
        // empty word.
        if (word.empty())
            error = "expected a key or value at " + std::to_string(m_at);
        return !word.empty();
    }

private:
    // Held by reference, so the text must outlive the reader.
    const std::string& m_text;
    // Never passes m_text.size(): each step forward follows a check of what is left. Take relies
    // on this, since compare() throws for a start beyond the end.
    std::size_t m_at = 0;
};

// Works character by character, so the ampersands it writes are not escaped again: a<b & c becomes
// a&lt;b &amp; c.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Seven decimals, padded with zeros: 52.5 becomes 52.5000000.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", value);
    return text;
}

// The box includes its edges and is tested only if the query gave one. One equal key and value
// pair is then enough, as the statements form a union; a query without predicates matches nothing.
bool Matches(const Feature& feature, const ParsedQuery& query) {
    if (query.hasBox && (feature.lat < query.south || feature.lat > query.north ||
                         feature.lon < query.west || feature.lon > query.east))
        return false;
    for (const auto& [key, value] : query.predicates)
        if (std::find(feature.tags.begin(), feature.tags.end(), std::pair(key, value)) !=
            feature.tags.end())
            return true;
    return false;
}

} // namespace

// Accepts text such as [out:xml][timeout:25];(nwr["amenity"="cafe"];);out center tags; in exactly
// this order. The reader skips no white space between tokens, so a stray blank or line break there
// gets the query refused.
ParsedQuery ParseOverpassQuery(const std::string& text) {
    ParsedQuery query;
    QueryReader in(text);
    // Returns a copy of query with ok still false; whatever was parsed before the refusal stays
    // filled in.
    const auto refuse = [&query](std::string why) {
        query.error = std::move(why);
        return query;
    };
    while (in.Take("[")) {
        const std::string setting = in.Until(']');
        if (!in.Take("]"))
            return refuse("unterminated setting");
        // Splits at the first colon, so out:xml gives the name out and the value xml.
        const std::size_t colon = setting.find(':');
        if (colon == std::string::npos)
            return refuse("setting without a colon");
        const std::string name = setting.substr(0, colon), value = setting.substr(colon + 1);
        if (name == "out")
            query.out = value;
        else if (name == "timeout")
            query.timeout = std::stoll(value);
        else if (name == "maxsize")
            query.maxsize = std::stoll(value);
        else if (name == "bbox") {
            // The order is south, west, north, east: 52,13,53,14 spans latitudes 52 to 53 and
            // longitudes 13 to 14. hasBox is set only after all four numbers were read.
            if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &query.south, &query.west,
                            &query.north, &query.east) != 4)
                return refuse("bad bbox");
            query.hasBox = true;
        } else
            return refuse("unknown setting " + name);
    }
    if (!in.Take(";") || !in.Take("("))
        return refuse("expected ;(");
    while (in.Take("nwr[")) {
        std::string key, value, error;
        // Word fills error but Take does not, so an empty error here means that punctuation was
        // missing.
        if (!in.Word(key, error) || !in.Take("=") || !in.Word(value, error) || !in.Take("]") ||
            !in.Take(";"))
            return refuse(error.empty() ? "bad tag statement" : error);
        query.predicates.emplace_back(key, value);
    }
    if (!in.Take(");") || !in.Take("out "))
        return refuse("expected );out");
    // Take has already consumed the keyword, so it is put back in front to keep the whole
    // statement, as in "out center tags".
    query.output = "out " + in.Until(';');
    if (!in.Take(";") || !in.AtEnd())
        return refuse("text after the output");
    query.ok = true;
    return query;
}

std::string FormData(const std::string& body) {
    // The field counts only at the start of the body or right after an ampersand, so a name that
    // merely ends in data is not taken for it. In x=1&data=a%3Db+c, at is 3, the value starts at
    // 9, and the result is "a=b c".
    const std::size_t at = body.rfind("data=", 0) == 0 ? 0 : body.find("&data=");
    if (at == std::string::npos)
        return {};
    const std::size_t from = body.find('=', at) + 1;
    // Without a further field find() gives npos, and min() turns that into the end of the body.
    const std::size_t to = std::min(body.find('&', from), body.size());
    std::string decoded;
    for (std::size_t i = from; i < to; ++i) {
        // A percent sign with fewer than two characters left in the value fails the second test
        // and is copied as it stands.
        if (body[i] == '+')
            decoded += ' ';
        else if (body[i] == '%' && i + 2 < to) {
            decoded += char(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            decoded += body[i];
    }
    return decoded;
}

std::string OverpassServer::ReplyFor(const std::vector<Feature>& features,
                                     const std::string& remark) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<osm version=\"0.6\" generator=\"Overpass API 0.7.62.1 test\">\n"
                      "<note>The data included in this document is from "
                      "www.openstreetmap.org.</note>\n"
                      "<meta osm_base=\"2024-05-01T12:00:00Z\"/>\n\n";
    for (const Feature& f : features) {
        out += "  <" + f.kind + " id=\"" + std::to_string(f.id) + "\"";
        // A node carries its position as attributes of its own tag, while other kinds get a center
        // child element.
        if (f.kind == "node")
            out += " lat=\"" + Number(f.lat) + "\" lon=\"" + Number(f.lon) + "\">\n";
        else
            out += ">\n    <center lat=\"" + Number(f.lat) + "\" lon=\"" + Number(f.lon) + "\"/>\n";
        for (const auto& [k, v] : f.tags)
            out += "    <tag k=\"" + Escaped(k) + "\" v=\"" + Escaped(v) + "\"/>\n";
        out += "  </" + f.kind + ">\n";
    }
    if (!remark.empty())
        out += "<remark> " + Escaped(remark) + " </remark>\n";
    return out + "\n</osm>\n";
}

OverpassServer::OverpassServer() {
    m_server.set_tcp_nodelay(true);
    m_server.Post(
        "/api/interpreter", [this](const httplib::Request& request, httplib::Response& response) {
            InterpreterRequest seen{request.method, request.get_header_value("Content-Type"),
                                    request.get_header_value("Cache-Control"), request.body,
                                    ParseOverpassQuery(FormData(request.body))};
            // Held until the reply is complete, so each answer is built from one consistent state.
            // Parsing comes before it because that touches only the request.
            std::lock_guard lock(m_mutex);
            // Recorded before an answer is chosen, so Requests() also shows refused queries and
            // those given a queued answer.
            m_requests.push_back(seen);
            // Queued answers go out in the order they were added, one per request, even when the
            // query itself would be refused.
            if (!m_queued.empty()) {
                response.status = m_queued.front().first;
                response.set_content(m_queued.front().second, "text/html");
                m_queued.pop_front();
                return;
            }
            if (!seen.query.ok) {
                response.status = 400;
                response.set_content(
                    "<p><strong>Error</strong>: line 1: parse error: " + seen.query.error + "</p>",
                    "text/html");
                return;
            }
            std::vector<Feature> found;
            for (const Feature& feature : m_features)
                if (Matches(feature, seen.query))
                    found.push_back(feature);
            response.set_content(ReplyFor(found, m_remark), "application/osm3s+xml");
        });
    m_server.Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        ++m_statusRequests;
        response.set_content(m_status, "text/plain");
    });
    // Binding before the thread starts makes the port known to Base() and lets a failure throw
    // while there is no thread to join.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the Overpass test server");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits for the listening loop, so that requests can be answered and a destructor that follows
    // at once finds a running server to stop.
    while (!m_server.is_running())
        std::this_thread::yield();
}

OverpassServer::~OverpassServer() {
    // stop() makes listen_after_bind() return. The join must come after it, and before the members
    // used by the handlers are destroyed.
    m_server.stop();
    m_thread.join();
}

QString OverpassServer::Base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void OverpassServer::AddFeature(Feature feature) {
    std::lock_guard lock(m_mutex);
    m_features.push_back(std::move(feature));
}

void OverpassServer::SetRemark(std::string remark) {
    std::lock_guard lock(m_mutex);
    m_remark = std::move(remark);
}

void OverpassServer::QueueAnswer(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_queued.emplace_back(status, std::move(body));
}

void OverpassServer::SetStatusPage(std::string text) {
    std::lock_guard lock(m_mutex);
    m_status = std::move(text);
}

std::vector<InterpreterRequest> OverpassServer::Requests() const {
    // The copy is made under the lock, so the caller can walk through it while further requests
    // are being recorded.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int OverpassServer::StatusRequests() const {
    std::lock_guard lock(m_mutex);
    return m_statusRequests;
}

} // namespace kestrel::test
