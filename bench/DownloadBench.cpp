// The programs of bench/download.sh:
//   download_bench serve PORTFILE TILE.bmp [DELAYMS]
//                                 a tile server on 127.0.0.1 that sends TILE as a PNG for every
//                                 address, DELAYMS after the request came (default 0), and
//                                 counts the TCP connections and requests (GET /__stats answers
//                                 and resets the counts)
//   download_bench list BASE FOLDER
//                                 the curl configuration for the run's 2000 tiles
//   download_bench run BASE FOLDER [TILES [PARALLEL]]
//                                 the download run of 2000 (or 500 or 10000) tiles in the Qt
//                                 window, as its start button runs it, with PARALLEL transfers
//                                 in flight (default 4); prints the closing text and the run's
//                                 own time in ms
//   download_bench decode FOLDER  every file below FOLDER decoded once by Qt's reader
//   download_bench walk FOLDER [sizes]
//                                 lists every file below FOLDER (a directory walk, as find does;
//                                 with sizes their sizes too, as ls -lR); prints the count and
//                                 the time in ms
#include "app/DownloadWindowView.h"
#include "app/JobsFromControls.h"
#include "area/ZoomEstimate.h"
#include "base/Numbers.h"
#include "window/qt/QtMainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace kestrel;

// An area of columns x rows tiles at zoom 16 (2000: 40 x 50, 500: 20 x 25, 10000: 100 x 100):
// centre and corner a quarter tile off whole tile numbers, so that rounding cannot move an edge.
constexpr int kZoom = 16;
constexpr double kCentreColumn = 34000.25;
constexpr double kCentreRow = 22200.25;

double Longitude(double column) {
    return column / std::ldexp(1.0, kZoom) * 360 - 180;
}

double Latitude(double row) {
    return std::atan(std::sinh(kPi * (1 - 2 * row / std::ldexp(1.0, kZoom)))) * 180 / kPi;
}

struct Area {
    explicit Area(int tiles = 2000) {
        const int columns = tiles == 500 ? 20 : tiles == 10000 ? 100 : 40;
        const int rows = tiles / columns;
        lat2 = Latitude(kCentreRow - rows / 2.0);
        lon2 = Longitude(kCentreColumn + columns / 2.0);
    }
    double lat1 = Latitude(kCentreRow), lon1 = Longitude(kCentreColumn);
    double lat2 = 0, lon2 = 0;
};

int Serve(const char* portFile, const char* tileFile, int delayMs) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImage(QString::fromLocal8Bit(tileFile)).save(&buffer, "PNG"))
        return std::fprintf(stderr, "download_bench: cannot read %s\n", tileFile), 1;
    const std::string tile = png.toStdString();

    std::mutex mutex;
    std::set<int> ports;
    long requests = 0;
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        if (delayMs > 0 && request.path != "/__stats")
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::lock_guard lock(mutex);
        if (request.path == "/__stats") {
            response.set_content("connections=" + std::to_string(ports.size()) +
                                     " requests=" + std::to_string(requests) + "\n",
                                 "text/plain");
            ports.clear();
            requests = 0;
            return;
        }
        ports.insert(request.remote_port);
        ++requests;
        response.set_content(tile, "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return std::fprintf(stderr, "download_bench: cannot bind\n"), 1;
    QFile out(QString::fromLocal8Bit(portFile));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::number(port));
    out.close();
    return server.listen_after_bind() ? 0 : 1;
}

int List(const char* base, const char* folder) {
    const Area a;
    const auto estimate = EstimateZoom(kZoom, a.lat1, a.lon1, a.lat2, a.lon2, kPi);
    const TileRange r = estimate->range;
    for (qint64 x = r.XFirst + 1; x <= r.XLast; ++x)
        for (qint64 y = r.YFirst + 1; y <= r.YLast; ++y)
            std::printf("url = \"%s%d/%lld/%lld.png\"\noutput = \"%s/tile/%d/%lld/%lld.png\"\n",
                        base, kZoom, static_cast<long long>(x), static_cast<long long>(y), folder,
                        kZoom, static_cast<long long>(x), static_cast<long long>(y));
    return 0;
}

int Run(int argc, char** argv, int tiles, int parallel) {
    QApplication app(argc, argv);
    QtMainWindow window;
    int messages = 0;
    window.SetMessageResponder([&messages](const QString& text, const QString&, auto) {
        ++messages;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    window.ShowCentred();
    const Area a(tiles);
    window.t_Lat1().SetText(FormatFieldNumber(a.lat1));
    window.t_Lon1().SetText(FormatFieldNumber(a.lon1));
    window.t_Lat2().SetText(FormatFieldNumber(a.lat2));
    window.t_Lon2().SetText(FormatFieldNumber(a.lon2));
    window.Combo3().SetText(QString::fromLocal8Bit(argv[2]));
    window.Dir1().SetPath(QString::fromLocal8Bit(argv[3]));
    window.Check1(kZoom).SetValue(kChecked);

    AppState state;
    state.Pi = kPi;
    Fetcher fetcher(FetchSettings{});
    ProgramSettings settings;
    settings.MaxParallelTransfers = parallel;
    QElapsedTimer timer;
    timer.start();
    const Result<DownloadJob> job = DownloadJobFromControls(window, state, settings, QString());
    if (!job)
        return std::fprintf(stderr, "%s\n", qPrintable(job.error())), 1;
    DownloadWindowView view(window);
    view.Finish(RunDownload(*job, fetcher, view));
    std::printf("%s in %lld ms, %d messages\n", qPrintable(window.Label7().Caption()),
                static_cast<long long>(timer.elapsed()), messages);
    return window.Label7().Caption().startsWith(QStringLiteral("Download beendet %1").arg(tiles)) &&
                   messages == 0
               ? 0
               : 1;
}

// With sizes, each file's size is asked for too (a stat, as ls -lR does).
int Walk(const char* folder, bool sizes) {
    QElapsedTimer timer;
    timer.start();
    int files = 0;
    qint64 bytes = 0;
    QDirIterator it(QString::fromLocal8Bit(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (sizes)
            bytes += it.fileInfo().size();
        ++files;
    }
    std::printf("%d files (%lld bytes) in %lld ms\n", files, static_cast<long long>(bytes),
                static_cast<long long>(timer.elapsed()));
    return 0;
}

int Decode(const char* folder) {
    int decoded = 0;
    QDirIterator it(QString::fromLocal8Bit(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        decoded += QImageReader(it.next()).read().isNull() ? 0 : 1;
    std::printf("%d decoded\n", decoded);
    return decoded == 2000 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && (argc == 4 || argc == 5))
        return Serve(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 0);
    if (mode == "list" && argc == 4)
        return List(argv[2], argv[3]);
    if (mode == "run" && argc >= 4 && argc <= 6)
        return Run(argc, argv, argc >= 5 ? std::atoi(argv[4]) : 2000,
                   argc >= 6 ? std::atoi(argv[5]) : 4);
    if (mode == "walk" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "sizes")))
        return Walk(argv[2], argc == 4);
    if (mode == "decode" && argc == 3)
        return Decode(argv[2]);
    std::fprintf(stderr,
                 "usage: download_bench serve PORTFILE TILE [DELAYMS] | list BASE FOLDER | "
                 "run BASE FOLDER [TILES [PARALLEL]] | decode FOLDER | walk FOLDER [sizes]\n");
    return 2;
}
