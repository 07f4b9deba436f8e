#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel::test {

// An Overpass QL query as the test server understood it.
struct ParsedQuery {
    bool ok = false;
    std::string error; // why the query was refused, when not ok
    std::string out;   // "xml"
    long long timeout = -1;
    long long maxsize = -1;
    double south = 0, west = 0, north = 0, east = 0;
    bool hasBox = false;
    std::vector<std::pair<std::string, std::string>> predicates; // of nwr[k=v], in order
    std::string output;                                          // "out center tags"
};

// Parses the form of query the POI run sends: settings, a union of nwr tag statements and the
// output statement; keys and values bare or in double quotes with Overpass' escapes.
ParsedQuery ParseOverpassQuery(const std::string& query);

// The value of "data" in a form body, percent-decoded.
std::string FormData(const std::string& body);

// One element the server knows: a node at lat/lon, a way or relation with that centre.
struct Feature {
    std::string kind; // "node", "way", "relation"
    long long id = 0;
    double lat = 0, lon = 0;
    std::vector<std::pair<std::string, std::string>> tags;
};

// One request to the interpreter.
struct InterpreterRequest {
    std::string method;
    std::string contentType;
    std::string cacheControl;
    std::string body;
    ParsedQuery query;
};

// An Overpass API on 127.0.0.1: POST /api/interpreter parses the query and answers, like the
// real server, with every known feature that carries one of its tags and lies in its box
// (ways and relations with their centres) — unless a scripted answer is queued, which goes
// first; GET /api/status answers the status text.
class OverpassServer {
public:
    OverpassServer();
    ~OverpassServer();
    OverpassServer(const OverpassServer&) = delete;
    OverpassServer& operator=(const OverpassServer&) = delete;

    // "http://127.0.0.1:<port>", without the slash
    QString Base() const;

    void AddFeature(Feature feature);
    // A remark the next generated replies end with ("runtime error: …").
    void SetRemark(std::string remark);
    // The next interpreter request gets this status and body instead.
    void QueueAnswer(int status, std::string body);
    void SetStatusPage(std::string text);

    std::vector<InterpreterRequest> Requests() const;
    int StatusRequests() const;

    // The reply as the real server writes it for these features.
    static std::string ReplyFor(const std::vector<Feature>& features, const std::string& remark);

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Feature> m_features;
    std::string m_remark;
    std::deque<std::pair<int, std::string>> m_queued;
    std::string m_status;
    std::vector<InterpreterRequest> m_requests;
    int m_statusRequests = 0;
};

} // namespace kestrel::test
