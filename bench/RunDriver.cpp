// The window-less driver of bench/cli.sh: the runs of the command line, called directly with a
// view that shows nothing, so that the command line's own cost is what kestrel adds to it.
//   run_driver download BASE DIR      the download of bench/cli.sh's area (centre 50.1 / 6.98,
//                                     8.5 km, zoom 16: 2024 tiles) from BASE into DIR
//   run_driver convert DIR MARLCONV   the conversion of the tile store below DIR
#include "area/Area.h"
#include "convert/ConversionRun.h"
#include "download/DownloadRun.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

using namespace kestrel;

class SilentView final : public RunView {
public:
    bool StopRequested() override { return false; }
    void Progress(qint64, qint64) override {}
    void Item(const QString&, const QString&) override {}
    void Status(const QString&) override {}
    void Picture(const QImage&) override {}
    FailureAnswer Failure(const QString& text) override {
        ++failures;
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return FailureAnswer::GoOn;
    }
    void Message(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void Information(const QString&, const QString&) override {}

    int failures = 0;
};

int Download(const QString& base, const QString& folder) {
    const Result<AreaEstimate> area = EstimateArea(50.1, 6.98, 8.5, kPi);
    if (!area)
        return 1;
    DownloadJob job;
    job.tilesDir = folder;
    job.serverPrefix = base;
    job.levels.push_back({16, area->zooms[16].range});
    Fetcher fetcher(FetchSettingsFor(job.settings));
    SilentView view;
    const DownloadSummary summary = RunDownload(job, fetcher, view);
    std::printf("%lld tiles in %lld ms\n", static_cast<long long>(summary.done),
                static_cast<long long>(summary.elapsedMs));
    return summary.end == RunEnd::Finished && view.failures == 0 ? 0 : 1;
}

int Convert(const QString& folder, const QString& marlconv) {
    ConversionJob job;
    job.tilesDir = folder;
    job.converter = marlconv;
    SilentView view;
    const ConversionSummary summary = RunConversion(job, view);
    std::printf("%lld tiles in %lld ms\n", static_cast<long long>(summary.converted),
                static_cast<long long>(summary.elapsedMs));
    return summary.end == RunEnd::Finished && view.failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // As the command line: no display.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("download"))
        return Download(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("convert"))
        return Convert(args[2], args[3]);
    std::fputs("usage: run_driver download BASE DIR | convert DIR MARLCONV\n", stderr);
    return 2;
}
