// The POI database builder over response files of 200,000 nodes in all, against the floor of
// reading the same files line by line and doing nothing else. Prints the median of each.
//   poi_bench <work folder> [runs] [files of 10,000 nodes, 20 unless given]

#include "Median.h"
#include "base/LineReader.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kNodesPerFile = 10000;

// Files in the form the Overpass reader stores: one element per line, CR LF, UTF-8 names.
void WriteResponses(const QString& poiDir, int files) {
    static const char* const kNames[] = {"Zum Hirschen", "L\xC3\xB6wenbr\xC3\xA4u",
                                         "\xC5\x81\xC3\xB3"
                                         "d\xC5\xBA",
                                         "Caf\xC3\xA9 am Markt", "Zum Ochsen &#38; L\xC3\xB6wen"};
    for (int f = 0; f < files; ++f) {
        QByteArray out =
            QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]\r\n").toUtf8();
        out +=
            "<?xml version='1.0' encoding='UTF-8'?>\r\n<osm version='0.6' generator='bench'>\r\n";
        for (int n = 0; n < kNodesPerFile; ++n) {
            const int id = f * kNodesPerFile + n;
            out += "  <node id='" + QByteArray::number(id) + "' lat='" +
                   QByteArray::number(50.0 + (id % 1000) * 0.0002, 'f', 7) + "' lon='" +
                   QByteArray::number(6.86 + (id % 997) * 0.0002, 'f', 7) +
                   "' version='3' user='mapper'>\r\n";
            out += "    <tag k='amenity' v='restaurant'/>\r\n";
            out += "    <tag k='name' v='" + QByteArray(kNames[id % 5]) + "'/>\r\n";
            out += "    <tag k='cuisine' v='regional'/>\r\n";
            out += "    <tag k='opening_hours' v='Mo-Su 11:00-23:00'/>\r\n";
            out += "  </node>\r\n";
        }
        out += "</osm>\r\n";
        QFile file(QDir(poiDir).filePath(
            QStringLiteral("Food%1.xml").arg(f + 1, 3, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
            std::exit(1);
    }
}

// The floor: every file of the folder in name order, read and split into lines.
qint64 ReadLines(const QString& poiDir) {
    qint64 lines = 0;
    for (const QFileInfo& info :
         QDir(poiDir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            std::exit(1);
        const QByteArray bytes = file.readAll();
        LineReader reader(bytes);
        QByteArrayView line;
        while (reader.Next(line))
            ++lines;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: poi_bench <work folder> [runs] [files]\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const QString poiDir = QDir(work).filePath(QStringLiteral("poi"));
    QDir().mkpath(poiDir);
    WriteResponses(poiDir, files);

    std::vector<double> floor, build;
    qint64 lines = 0;
    PoiBuildReport report;
    for (int i = 0; i < runs + 1; ++i) { // the first round warms the page cache
        QElapsedTimer timer;
        timer.start();
        lines = ReadLines(poiDir);
        const double floorMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        report = BuildPoiDatabase(poiDir, work);
        const double buildMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!report.written)
            return 1;
        if (i > 0) {
            floor.push_back(floorMs);
            build.push_back(buildMs);
        }
    }
    const double f = Median(floor), b = Median(build);
    std::printf("nodes %d in %d files, %lld lines; records stored %d, refused %d (database full)\n",
                files * kNodesPerFile, files, static_cast<long long>(lines), report.records,
                report.refusedRecords);
    std::printf("read lines: %.1f ms, builder: %.1f ms, builder / read lines = %.2f (goal <= 3)\n",
                f, b, b / f);
    return 0;
}
