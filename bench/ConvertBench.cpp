// The conversion run of kestrel for bench/convert.sh, in the real window under the offscreen
// platform:
//   convert_bench store <tiles dir> <count> <sample.bmp>  makes <tiles dir>/tile/14/x/y.png
//   convert_bench run <tiles dir> <marlconv> <jobs> [all]
// "run" converts them as the "start" button does, with ConverterJobs=<jobs> (0: the cores) and,
// with "all", ConvertAll=1. It prints the run's own time as "run_ms <milliseconds>" and its own
// CPU seconds (its children's excluded) as "self_cpu <seconds>", and fails when the run showed
// any message.
#include "app/ConversionWindowView.h"
#include "app/JobsFromControls.h"
#include "window/qt/QtMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <sys/resource.h>

namespace {

double SelfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Tiles that differ from one another: the sample tile scrolled by a different offset each.
int MakeStore(const QString& tilesDir, int count, const QString& sample) {
    const QImage tile(sample);
    if (tile.isNull())
        return 1;
    for (int k = 0; k < count; ++k) {
        const int column = 8000 + k / 100;
        const QString folder = QStringLiteral("%1/tile/14/%2").arg(tilesDir).arg(column);
        QDir().mkpath(folder);
        const int dx = (k * 37) % tile.width();
        const int dy = (k * 91) % tile.height();
        QImage shifted(tile.size(), QImage::Format_RGB32);
        QPainter painter(&shifted);
        for (int ox : {-dx, tile.width() - dx})
            for (int oy : {-dy, tile.height() - dy})
                painter.drawImage(ox, oy, tile);
        painter.end();
        if (!shifted.save(QStringLiteral("%1/%2.png").arg(folder).arg(5000 + k % 100), "PNG"))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == QLatin1String("store"))
        return MakeStore(args[2], args[3].toInt(), args[4]);
    const bool all = args.size() == 6 && args[5] == QLatin1String("all");
    if ((args.size() != 5 && !all) || args[1] != QLatin1String("run")) {
        std::fputs("usage: convert_bench store <tiles dir> <count> <sample.bmp>\n"
                   "       convert_bench run <tiles dir> <marlconv> <jobs> [all]\n",
                   stderr);
        return 2;
    }
    kestrel::ProgramSettings settings;
    settings.ConverterJobs = args[4].toInt();
    settings.ConvertAll = all ? 1 : 0;
    kestrel::QtMainWindow window;
    int messages = 0;
    window.SetMessageResponder([&messages](const QString& text, const QString&, auto) {
        ++messages;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    window.ShowCentred();
    window.ProcessEvents(0);
    window.Dir1().SetPath(args[2]);
    const kestrel::ConversionJob job =
        kestrel::ConversionJobFromControls(window, args[3], settings);
    kestrel::ConversionWindowView view(window, job.tilesDir);
    const kestrel::ConversionSummary summary = kestrel::RunConversion(job, view);
    view.Finish(summary);
    std::printf("run_ms %lld\n", static_cast<long long>(summary.elapsedMs));
    std::printf("self_cpu %.3f\n", SelfCpuSeconds());
    return messages == 0 ? 0 : 1;
}
