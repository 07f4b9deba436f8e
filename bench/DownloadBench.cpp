// The programs of bench/download.sh:
//   download_bench serve PORTFILE TILE.bmp  a tile server on 127.0.0.1 that sends TILE as a PNG
//                                           for every address and counts the TCP connections
//                                           (GET /__stats answers and resets the counts)
//   download_bench list BASE FOLDER         the curl configuration for the run's 2000 tiles
//   download_bench run BASE FOLDER          the download run of those tiles in the Qt window, as
//                                           its start button runs it
//   download_bench decode FOLDER            every file below FOLDER decoded once by Qt's reader
#include "app/DownloadWindowView.h"
#include "app/JobsFromControls.h"
#include "area/ZoomEstimate.h"
#include "window/Numbers.h"
#include "window/qt/QtMainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace kestrel;

// An area of 40 x 50 tiles at zoom 16: centre and corner a quarter tile off whole tile numbers,
// so that rounding cannot move an edge.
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
    double lat1 = Latitude(kCentreRow), lon1 = Longitude(kCentreColumn);
    double lat2 = Latitude(kCentreRow - 25), lon2 = Longitude(kCentreColumn + 20);
};

int Serve(const char* portFile, const char* tileFile) {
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

int Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QtMainWindow window;
    int messages = 0;
    window.SetMessageResponder([&messages](const QString& text, const QString&, auto) {
        ++messages;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    window.ShowCentred();
    const Area a;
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
    const ProgramSettings settings;
    QElapsedTimer timer;
    timer.start();
    const Result<DownloadJob> job = DownloadJobFromControls(window, state, settings, QString());
    if (!job)
        return std::fprintf(stderr, "%s\n", qPrintable(job.error())), 1;
    DownloadWindowView view(window);
    view.Finish(RunDownload(*job, fetcher, view));
    std::printf("%s in %lld ms, %d messages\n", qPrintable(window.Label7().Caption()),
                static_cast<long long>(timer.elapsed()), messages);
    return window.Label7().Caption() == QStringLiteral("Download beendet 2000") && messages == 0
               ? 0
               : 1;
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
    if (mode == "serve" && argc == 4)
        return Serve(argv[2], argv[3]);
    if (mode == "list" && argc == 4)
        return List(argv[2], argv[3]);
    if (mode == "run" && argc == 4)
        return Run(argc, argv);
    if (mode == "decode" && argc == 3)
        return Decode(argv[2]);
    std::fprintf(stderr, "usage: download_bench serve PORTFILE TILE | list BASE FOLDER | run BASE "
                         "FOLDER | decode FOLDER\n");
    return 2;
}
