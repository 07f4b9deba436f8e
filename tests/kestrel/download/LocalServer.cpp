#include "LocalServer.h"

#include <QBuffer>
#include <QImage>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::testing {

namespace {

int BoundSocket(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        throw std::runtime_error("cannot bind to 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return s;
}

QString BaseOf(int port) {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

std::string Encoded(const char* format) {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot encode the test picture");
    return bytes.toStdString();
}

} // namespace

LocalServer::LocalServer() {
    m_server.set_keep_alive_max_count(100000);
    // The header and the body go out in separate writes; without this each reply would wait
    // for the client's delayed acknowledgement.
    m_server.set_tcp_nodelay(true);
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Respond respond;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.path, request.get_header_value("If-Modified-Since"),
                                  request.get_header_value("User-Agent"),
                                  request.get_header_value("Cache-Control"), request.remote_port});
            respond = m_respond;
        }
        if (respond)
            respond(request, response);
        else
            response.status = 404;
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the local server");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::yield();
}

LocalServer::~LocalServer() {
    m_server.stop();
    m_thread.join();
}

void LocalServer::SetRespond(Respond respond) {
    std::lock_guard lock(m_mutex);
    m_respond = std::move(respond);
}

QString LocalServer::Base() const {
    return BaseOf(m_port);
}

std::vector<SeenRequest> LocalServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> LocalServer::Paths() const {
    std::vector<std::string> paths;
    for (const SeenRequest& r : Requests())
        paths.push_back(r.path);
    return paths;
}

int LocalServer::Connections() const {
    std::set<int> ports;
    for (const SeenRequest& r : Requests())
        ports.insert(r.remotePort);
    return static_cast<int>(ports.size());
}

SilentServer::SilentServer() {
    m_socket = BoundSocket(m_port);
    if (::listen(m_socket, 16) != 0)
        throw std::runtime_error("cannot listen");
}

SilentServer::~SilentServer() {
    ::close(m_socket);
}

QString SilentServer::Base() const {
    return BaseOf(m_port);
}

QString RefusingBase() {
    int port = 0;
    ::close(BoundSocket(port)); // bound and closed without listening: nothing answers there
    return BaseOf(port);
}

std::string PngBytes() {
    return Encoded("PNG");
}

void RespondCutShort(const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(4096, "image/png",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                          return false;
                                      const std::string start = PngBytes().substr(0, 20);
                                      sink.write(start.data(), start.size());
                                      return true;
                                  });
}

std::string ImageBytes(const char* format) {
    return Encoded(format);
}

std::string GifBytes() {
    // Qt reads GIF but does not write it: a 1 x 1 GIF89a, white.
    static const unsigned char gif[] = {'G', 'I',  'F',  '8',  '9', 'a', 1, 0,   1, 0, 0x80, 0,
                                        0,   0xff, 0xff, 0xff, 0,   0,   0, ',', 0, 0, 0,    0,
                                        1,   0,    1,    0,    0,   2,   2, 'D', 1, 0, ';'};
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

} // namespace kestrel::testing
