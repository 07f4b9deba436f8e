// A download run in a process of its own, for the tests that kill it:
//   kestrel_download_driver BASE TILESDIR ZOOM XFIRST YFIRST XLAST YLAST
// runs the tiles of that range from the server BASE into the store below TILESDIR with four
// transfers in flight, printing each count on standard output; exits 0 when every tile came.
#include "download/DownloadRun.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

using namespace kestrel;

class PrintingView final : public RunView {
public:
    bool StopRequested() override { return false; }
    void Progress(qint64 done, qint64 total) override {
        std::printf("%lld/%lld\n", static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(stdout);
    }
    void Item(const QString&, const QString&) override {}
    void Status(const QString&) override {}
    void Picture(const QImage&) override {}
    FailureAnswer Failure(const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return FailureAnswer::GoOn;
    }
    void Message(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void Information(const QString& text, const QString&) override { Message(text); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 8)
        return 2;
    ProgramSettings settings;
    settings.MaxParallelTransfers = 4;
    const TileRange range{std::atoll(argv[4]), std::atoll(argv[5]), std::atoll(argv[6]),
                          std::atoll(argv[7])};
    const DownloadJob job{QString::fromLocal8Bit(argv[2]),
                          QString::fromLocal8Bit(argv[1]),
                          {{std::atoi(argv[3]), range}},
                          settings,
                          QString()};
    Fetcher fetcher(FetchSettings{5, 30, {}});
    PrintingView view;
    const DownloadSummary summary = RunDownload(job, fetcher, view);
    return summary.end == RunEnd::Finished && summary.failed == 0 ? 0 : 1;
}
