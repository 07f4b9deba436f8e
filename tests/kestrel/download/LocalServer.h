#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

// A request the local server received.
struct SeenRequest {
    std::string path;
    std::string ifModifiedSince; // empty when not sent
    std::string ifNoneMatch;     // empty when not sent
    std::string userAgent;
    std::string cacheControl;
    int remotePort = 0; // one port per connection
    std::string method; // "GET", "POST"
    std::string body;   // of a POST
};

// An HTTP server on 127.0.0.1 at a free port, in a thread of the test process. Every GET and POST
// goes to respond, which the test may change at any time; the default answers 404.
class LocalServer {
public:
    using Respond = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    void SetRespond(Respond respond);
    // "http://127.0.0.1:<port>/"
    QString Base() const;
    int Port() const { return m_port; }
    std::vector<SeenRequest> Requests() const;
    std::vector<std::string> Paths() const;
    // How many TCP connections the requests came on.
    int Connections() const;
    // The most requests that were being answered at the same time.
    int MostAtOnce() const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Respond m_respond;
    std::vector<SeenRequest> m_requests;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
};

// A port that accepts connections (the kernel completes them) but never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    QString Base() const;

private:
    int m_socket = -1;
    int m_port = 0;
};

// "http://127.0.0.1:<port>/" of a port where nothing listens: connections are refused.
QString RefusingBase();

// Small valid pictures (one white pixel): PNG as tile servers send them, the others for the
// plain loader. format is a Qt writer's name ("PNG", "JPEG", "BMP").
std::string PngBytes();
std::string ImageBytes(const char* format);
std::string GifBytes();
// A 256 x 256 tile of many colours, so that its file has several kilobytes and chunks.
std::string TileBytes(const char* format);

// A PNG for every request, sent once observe has returned: the client waits for the reply
// meanwhile, so observe may look at what it has told so far.
LocalServer::Respond RespondPngAfter(std::function<void()> observe);

// A reply that promises 4096 bytes of a PNG, sends its first 20 and hangs up.
void RespondCutShort(const httplib::Request&, httplib::Response& response);

// Hostile replies.
// Zeros sent compressed (Content-Encoding: gzip): mebibytes MiB of them, or without end when it
// is negative. A thousand decoded bytes cost about one sent. withLength: the reply carries its
// Content-Length; else it ends when the server closes the connection.
LocalServer::Respond RespondGzipZeros(std::int64_t mebibytes, bool withLength);
// A body without Content-Length that never ends: a PNG's signature, then zeros.
void RespondEndless(const httplib::Request&, httplib::Response& response);
// A PNG without Content-Length, one byte every interval, again and again without end.
LocalServer::Respond RespondDrip(std::chrono::milliseconds interval);
// The first sent bytes of body without Content-Length, then the server closes the connection:
// the client cannot tell the reply from a whole one by the transport.
LocalServer::Respond RespondCutOff(std::string body, std::size_t sent);

// A port whose queue of connections waiting to be accepted is full: the kernel drops further
// connection requests, so that a connection attempt times out.
class FullBacklogServer {
public:
    FullBacklogServer();
    ~FullBacklogServer();
    FullBacklogServer(const FullBacklogServer&) = delete;
    FullBacklogServer& operator=(const FullBacklogServer&) = delete;
    QString Base() const;

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<int> m_waiting; // the connections that fill the queue
};

} // namespace kestrel::test
