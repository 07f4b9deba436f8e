/*
 * Provides the servers and replies that download tests run against, from well-behaved to broken.
 * LocalServer answers through a replaceable handler and records each request under a mutex, since
 * its worker threads and the test's thread share that record. SilentServer and FullBacklogServer
 * work below HTTP with bare listening sockets that never accept. The Respond functions either set
 * a whole body or install a content provider, which httplib calls for the body after the handler
 * has returned, so whatever a provider uses must outlive the handler.
 */
#include "LocalServer.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace kestrel::test {

namespace {

// Returns a socket that is bound but not yet listening, and writes the port the kernel chose to
// port. The caller owns the descriptor and has to close it.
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

std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // save returns false when Qt has no writer for the format. Throwing keeps a test from going on
    // with an empty picture.
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot encode the test picture");
    return bytes.toStdString();
}

QImage WhitePixel() {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// A gzip stream of zeros made of one deflate segment repeated: flushed with Z_FULL_FLUSH, the
// segment refers to nothing before it, so any number of copies in a row is a valid stream.
struct GzipZeros {
    // One MiB, so the number of segments in a stream equals its size in MiB.
    static constexpr uLong kSegmentDecoded = 1 << 20;
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    std::string header = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    std::string segment;
    std::string last; // an empty final block
    uLong segmentCrc = 0;

    GzipZeros() {
        z_stream z{};
        // Negative window bits select raw deflate without any wrapper, because the header and the
        // trailer are added by hand around the repeated segments.
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("no deflate");
        std::string zeros(kSegmentDecoded, '\0');
        // Room for the undecoded size is far more than zeros need once compressed, so a single
        // deflate call can take all input and finish the flush.
        segment.resize(kSegmentDecoded);
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(segment.data());
        z.avail_out = uInt(segment.size());
        deflate(&z, Z_FULL_FLUSH);
        segment.resize(segment.size() - z.avail_out);
        char end[16];
        z.next_out = reinterpret_cast<Bytef*>(end);
        z.avail_out = sizeof end;
        // All input is used up by now, so this writes only the closing empty block.
        deflate(&z, Z_FINISH);
        last.assign(end, sizeof end - z.avail_out);
        deflateEnd(&z);
        segmentCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    }

    // The final block and the trailer of a stream of n segments.
    std::string Ending(std::int64_t n) const {
        // Builds the checksum of n segments from that of one, without running over n MiB of zeros.
        // It starts at 0, the checksum of no data, so n = 0 works too.
        uLong crc = 0;
        for (std::int64_t i = 0; i < n; ++i)
            crc = crc32_combine(crc, segmentCrc, kSegmentDecoded);
        // Gzip stores the size modulo 2^32, which the cast does: 3 segments give 3145728, and 4096
        // segments give 0.
        const auto size = std::uint32_t(std::uint64_t(n) * kSegmentDecoded);
        std::string ending = last;
        for (const std::uint32_t word : {std::uint32_t(crc), size})
            for (int shift = 0; shift < 32; shift += 8)
                ending.push_back(char((word >> shift) & 0xff));
        return ending;
    }
};

// Compressed once, on first use. C++ makes this initialisation safe among the server's threads,
// and the object then lives to the end of the program, so views into its strings stay valid.
const GzipZeros& Zeros() {
    static const GzipZeros zeros;
    return zeros;
}

} // namespace

LocalServer::LocalServer() {
    // httplib closes a connection after a set number of requests. A high limit keeps the server
    // from adding reconnects to what Connections() counts.
    m_server.set_keep_alive_max_count(100000);
    // The header and the body go out in separate writes; without this each reply would wait
    // for the client's delayed acknowledgement.
    m_server.set_tcp_nodelay(true);
    // A thread per open connection: more than a download's most parallel transfers.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // The handler is copied under the lock but called outside it. Replies can thus overlap,
    // respond may itself call SetRespond or Requests without a deadlock, and replacing the handler
    // does not destroy one that is running.
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Respond respond;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.path, request.get_header_value("If-Modified-Since"),
                                  request.get_header_value("If-None-Match"),
                                  request.get_header_value("User-Agent"),
                                  request.get_header_value("Cache-Control"), request.remote_port,
                                  request.method, request.body});
            respond = m_respond;
            // Raised before respond and lowered after it, so the peak is the number of handlers
            // running together.
            m_mostAtOnce = std::max(m_mostAtOnce, ++m_atOnce);
        }
        if (respond)
            respond(request, response);
        else
            response.status = 404;
        std::lock_guard lock(m_mutex);
        --m_atOnce;
    };
    m_server.Get(".*", handle);
    m_server.Post(".*", handle);
    // Binding here, before the thread starts, makes the port known and lets a failure be thrown to
    // the test.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the local server");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Once the constructor returns, the server is running, so a client can connect and the
    // destructor's stop() has something to stop.
    while (!m_server.is_running())
        std::this_thread::yield();
}

LocalServer::~LocalServer() {
    // stop() makes listen_after_bind return, without which the join would wait forever. Joining in
    // turn keeps the thread from using members that are being destroyed.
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

// Returns a copy, so the caller can go through it while further requests arrive. Paths() and
// Connections() build on this and take no lock themselves, as the mutex is not recursive.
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

int LocalServer::MostAtOnce() const {
    std::lock_guard lock(m_mutex);
    return m_mostAtOnce;
}

// Requests on one connection share the client's port: ports 40001, 40001 and 40002 count as 2. A
// connection that never sent a request is not seen.
int LocalServer::Connections() const {
    std::set<int> ports;
    for (const SeenRequest& r : Requests())
        ports.insert(r.remotePort);
    return static_cast<int>(ports.size());
}

SilentServer::SilentServer() {
    m_socket = BoundSocket(m_port);
    // There is no accept anywhere: the kernel completes the handshake for the queue, and the
    // client then waits for a reply.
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
    return ImageBytes("PNG");
}

LocalServer::Respond RespondPngAfter(std::function<void()> observe) {
    return [observe = std::move(observe)](const httplib::Request&, httplib::Response& response) {
        // Runs in a server thread, not the test's, so what observe touches has to allow for that.
        observe();
        response.set_content(PngBytes(), "image/png");
    };
}

void RespondCutShort(const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(4096, "image/png",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                      // The first call, at offset 0, sends 20 bytes. The next one
                                      // comes with offset 20, and returning false makes httplib
                                      // give up the reply with 4076 bytes still owed.
                                      if (offset > 0)
                                          return false;
                                      const std::string start = PngBytes().substr(0, 20);
                                      sink.write(start.data(), start.size());
                                      return true;
                                  });
}

LocalServer::Respond RespondGzipZeros(std::int64_t mebibytes, bool withLength) {
    return [mebibytes, withLength](const httplib::Request&, httplib::Response& response) {
        const GzipZeros& z = Zeros();
        response.set_header("Content-Encoding", "gzip");
        // Shared, because std::function copies the providers: every copy then points to the same
        // string, and the views that piece returns stay valid as long as one of them lives.
        const auto ending =
            std::make_shared<std::string>(mebibytes < 0 ? std::string() : z.Ending(mebibytes));
        // The body is the header, the segments and the ending; a piece from any offset on.
        const std::uint64_t segments =
            z.header.size() +
            std::uint64_t(std::max<std::int64_t>(mebibytes, 0)) * z.segment.size();
        // Returns what is left of the part that offset falls into, or an empty view past the end.
        // segments is the offset where the ending starts. With a 10-byte header and segments of S
        // bytes, offset 10 + S + 5 gives (S + 5) % S = 5, so the second segment from its byte 5
        // on. An endless stream never gets to the ending.
        const auto piece = [ending, segments, endless = mebibytes < 0](std::uint64_t offset) {
            const GzipZeros& z = Zeros();
            if (offset < z.header.size())
                return std::string_view(z.header).substr(offset);
            if (endless || offset < segments)
                return std::string_view(z.segment).substr((offset - z.header.size()) %
                                                          z.segment.size());
            if (offset < segments + ending->size())
                return std::string_view(*ending).substr(offset - segments);
            return std::string_view();
        };
        // An endless stream has no length to announce, so withLength has no effect when mebibytes
        // is negative.
        if (withLength && mebibytes >= 0) {
            response.set_content_provider(
                segments + ending->size(), "image/png",
                [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Cut to the length httplib still wants. It calls again with a later offset
                    // until the whole length is sent.
                    const std::string_view part = piece(offset).substr(0, length);
                    return sink.write(part.data(), part.size());
                });
            return;
        }
        response.set_content_provider("image/png", [piece, offset = std::uint64_t(0)](
                                                       size_t, httplib::DataSink& sink) mutable {
            // Without a length the end is told by closing the connection, which the
            // server does when the provider fails.
            const std::string_view part = piece(offset);
            // The provider keeps its own position in the captured offset, which is why the lambda
            // is mutable.
            offset += part.size();
            return !part.empty() && sink.write(part.data(), part.size());
        });
    };
}

void RespondEndless(const httplib::Request&, httplib::Response& response) {
    response.set_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
        static const std::string zeros(64 * 1024, '\0');
        // The offset is the number of bytes sent so far, so the signature goes out once and each
        // later call adds 64 KiB of zeros.
        if (offset == 0)
            return sink.write("\x89PNG\r\n\x1a\n", 8);
        return sink.write(zeros.data(), zeros.size());
    });
}

LocalServer::Respond RespondDrip(std::chrono::milliseconds interval) {
    return [interval](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            "image/png", [interval, png = PngBytes()](size_t offset, httplib::DataSink& sink) {
                // The pause comes before every byte, the first included, and holds up only the
                // thread of this connection.
                std::this_thread::sleep_for(interval);
                // The remainder wraps around to the picture's first byte after its last one.
                return sink.write(&png[offset % png.size()], 1);
            });
    };
}

LocalServer::Respond RespondCutOff(std::string body, std::size_t sent) {
    // The minimum keeps resize from lengthening the body with zero bytes: 100 for a body of 40
    // leaves 40.
    body.resize(std::min(sent, body.size()));
    return [body](const httplib::Request&, httplib::Response& response) {
        // A failing provider makes the server close the connection, as if the body ended.
        response.set_content_provider("image/png", [body](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            return false;
        });
    };
}

FullBacklogServer::FullBacklogServer() {
    m_socket = BoundSocket(m_port);
    if (::listen(m_socket, 0) != 0)
        throw std::runtime_error("cannot listen");
    // A backlog of 0 holds one connection; the second and third wait for a place that never
    // comes, and so does every later one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(m_port));
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, since connect would otherwise hang on the first connection that finds the
        // queue full. Its result is ignored because an unfinished attempt is what is wanted.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (s < 0)
            throw std::runtime_error("no socket");
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept open until the destructor, so that the places in the queue stay taken.
        m_waiting.push_back(s);
    }
    // Gives the kernel time to handle these attempts before a test makes its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullBacklogServer::~FullBacklogServer() {
    for (const int s : m_waiting)
        ::close(s);
    ::close(m_socket);
}

QString FullBacklogServer::Base() const {
    return BaseOf(m_port);
}

std::string ImageBytes(const char* format) {
    return Encoded(WhitePixel(), format);
}

std::string TileBytes(const char* format) {
    // Neighbouring pixels differ, so the picture compresses far less than a plain one would. The
    // masks keep each channel within 0 to 255: x = 200 and y = 100 give red 172, green 2700 & 255
    // = 140 and blue 20000 & 255 = 32.
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x ^ y, (x * 7 + y * 13) & 0xff, (x * y) & 0xff));
    return Encoded(image, format);
}

std::string GifBytes() {
    // Qt reads GIF but does not write it: a 1 x 1 GIF89a, white.
    static const unsigned char gif[] = {'G', 'I',  'F',  '8',  '9', 'a', 1, 0,   1, 0, 0x80, 0,
                                        0,   0xff, 0xff, 0xff, 0,   0,   0, ',', 0, 0, 0,    0,
                                        1,   0,    1,    0,    0,   2,   2, 'D', 1, 0, ';'};
    // The size is passed because the array contains zero bytes and has no terminator.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

} // namespace kestrel::test
