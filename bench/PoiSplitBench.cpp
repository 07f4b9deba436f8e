// The database build from the files that the split of one Overpass QL reply of 200,000 elements
// makes, against the build from XAPI files of the same points (the floor), in interleaved rounds
// whose order changes every round. Prints the medians of the per-round ratios: the build alone
// (goal <= 1.2) and the split with the build.
//   poi_split_bench <work folder> [rounds]

#include "Median.h"
#include "poi/OverpassQlSplit.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kCategories = 20;
// Elements are dealt out by n % kCategories, so each category gets exactly this many of the
// kCategories * kPerCategory = 200,000.
constexpr int kPerCategory = 10000;

// UTF-8 bytes with the ampersand already escaped, because Tags pastes a name into the XML
// unchanged. ElementAt picks by n % 5, so that modulus has to follow the number of entries.
const char* const kNames[] = {"Zum Hirschen", "L\xC3\xB6wenbr\xC3\xA4u", "Caf\xC3\xA9 am Markt",
                              "Zum Ochsen &amp; L\xC3\xB6wen", "Altes Zollhaus"};

// Fixed notation with seven decimals, so 50.0002 becomes "50.0002000" and never takes an exponent.
QByteArray Coordinate(double value) {
    return QByteArray::number(value, 'f', 7);
}

QString Value(int category) {
    return QStringLiteral("kind%1").arg(category);
}

// Goes into a category's XAPI file as its xapi:uri and into the category list given to the split,
// so both sides name the same request.
QString RequestPath(int category) {
    return QStringLiteral("/api/0.5/node[amenity=%1][bbox=6.86,50,7.1,50.2]").arg(Value(category));
}

// Counts from 1 with three digits: category 0 gives Cat001.xml, category 19 Cat020.xml. The
// padding keeps name order equal to category order, in both folders.
QString FileName(int category) {
    return QStringLiteral("Cat%1.xml").arg(category + 1, 3, 10, QLatin1Char('0'));
}

// Element n of the reply: a node, way or relation (3 : 2 : 1) of category n % kCategories.
struct Element {
    const char* kind;
    QByteArray id;
    QByteArray lat, lon;
    int category;
    const char* name;
};

Element ElementAt(int n) {
    // Since kCategories is even, n and its category are both even or both odd: even categories get
    // two nodes to each way, odd ones a node, a way and a relation in turn.
    static const char* const kKinds[] = {"node", "node", "node", "way", "way", "relation"};
    return {kKinds[n % 6],
            QByteArray::number(n + 1),
            Coordinate(50.0 + (n % 1000) * 0.0002),
            Coordinate(6.86 + (n % 997) * 0.0002),
            n % kCategories,
            kNames[n % 5]};
}

// The caller chooses the quote character, so the double-quoted reply and the single-quoted XAPI
// files carry the same four tags.
QByteArray Tags(const Element& e, const char* quote) {
    const QByteArray q(quote);
    return "    <tag k=" + q + "amenity" + q + " v=" + q + Value(e.category).toLatin1() + q +
           "/>\r\n    <tag k=" + q + "name" + q + " v=" + q + e.name + q + "/>\r\n    <tag k=" + q +
           "cuisine" + q + " v=" + q + "regional" + q + "/>\r\n    <tag k=" + q + "opening_hours" +
           q + " v=" + q + "Mo-Su 11:00-23:00" + q + "/>\r\n";
}

// Ends the program on a failed open or short write, so that no round is timed on incomplete input.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::exit(1);
}

// The reply as Overpass writes it for "out center tags".
void WriteReply(const QString& path) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" "
                     "generator=\"Overpass API\">\n";
    for (int n = 0; n < kCategories * kPerCategory; ++n) {
        const Element e = ElementAt(n);
        out += QByteArray("  <") + e.kind + " id=\"" + e.id + "\"";
        // A node carries its position in its own attributes, a way or relation in a center child,
        // so the split meets both forms.
        if (std::strcmp(e.kind, "node") == 0)
            out += " lat=\"" + e.lat + "\" lon=\"" + e.lon + "\">\n";
        else
            out += ">\n    <center lat=\"" + e.lat + "\" lon=\"" + e.lon + "\"/>\n";
        out += Tags(e, "\"") + "  </" + e.kind + ">\n";
    }
    Write(path, out + "</osm>\n");
}

// The same points as XAPI files, every element a node.
void WriteXapiFiles(const QString& dir) {
    std::vector<QByteArray> files(kCategories);
    for (int c = 0; c < kCategories; ++c)
        files[std::size_t(c)] = "<?xml version='1.0' encoding='UTF-8'?><osm version='0.6' "
                                "xapi:uri='" +
                                RequestPath(c).toLatin1() + "'>\r\n";
    // One pass over n fills all the files in memory, and each keeps its elements in the order they
    // have in the reply.
    for (int n = 0; n < kCategories * kPerCategory; ++n) {
        const Element e = ElementAt(n);
        files[std::size_t(e.category)] += "  <node id='" + e.id + "' lat='" + e.lat + "' lon='" +
                                          e.lon + "'>\r\n" + Tags(e, "'") + "  </node>\r\n";
    }
    for (int c = 0; c < kCategories; ++c)
        Write(QDir(dir).filePath(FileName(c)), files[std::size_t(c)] + "</osm>\r\n");
}

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: poi_split_bench <work folder> [rounds]\n");
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    // At least one round is measured, even for text that atoi turns into 0, because Median indexes
    // into its values and must not get an empty list.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const QString xapiDir = work.filePath(QStringLiteral("xapi"));
    const QString splitDir = work.filePath(QStringLiteral("split"));
    const QString reply = work.filePath(QStringLiteral("reply.xml"));
    QDir().mkpath(xapiDir);
    QDir().mkpath(splitDir);
    WriteReply(reply);
    WriteXapiFiles(xapiDir);
    std::vector<HistoricCategory> categories;
    // The position in the list is the category number: entry 3 pairs kind3 with Cat004.xml in the
    // split folder.
    for (int c = 0; c < kCategories; ++c)
        categories.push_back({QStringLiteral("amenity"), Value(c), RequestPath(c),
                              QDir(splitDir).filePath(FileName(c))});

    std::vector<double> buildRatio, wholeRatio, xapiMs, splitMs, splitBuildMs;
    // The fixed seed gives the same sequence of orders on every run of the program.
    std::mt19937 order(1);
    PoiBuildReport fromXapi, fromSplit;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms the page cache
        double x = 0, s = 0, b = 0;
        const auto xapi = [&] {
            QElapsedTimer timer;
            timer.start();
            fromXapi = BuildPoiDatabase(xapiDir, work.path());
            x = Ms(timer);
        };
        // Opening and splitting the reply count towards s; the restart then times the build alone
        // as b.
        const auto split = [&] {
            QElapsedTimer timer;
            timer.start();
            QFile file(reply);
            if (!file.open(QIODevice::ReadOnly) || !WriteHistoricReplies(file, categories))
                std::exit(1);
            s = Ms(timer);
            timer.restart();
            fromSplit = BuildPoiDatabase(splitDir, work.path());
            b = Ms(timer);
        };
        // Drawn anew for each round, so neither side always profits from running second; two
        // rounds in a row may still share an order.
        if (order() % 2 == 0) {
            xapi();
            split();
        } else {
            split();
            xapi();
        }
        // The times are comparable only if both builds stored the same number of records. Round 0
        // is checked too.
        if (!fromXapi.written || !fromSplit.written || fromXapi.records != fromSplit.records)
            return 1;
        if (round == 0)
            continue;
        xapiMs.push_back(x);
        splitMs.push_back(s);
        splitBuildMs.push_back(b);
        // Each ratio pairs times from the same round, so a machine slow for that whole round
        // largely cancels out. With x = 100, s = 40 and b = 110 the build ratio is 1.1 and the
        // whole ratio 1.5.
        buildRatio.push_back(b / x);
        wholeRatio.push_back((s + b) / x);
    }
    std::printf("elements %d (nodes, ways, relations 3:2:1) in %d categories; records %d, "
                "refused %d (database full)\n",
                kCategories * kPerCategory, kCategories, fromSplit.records,
                fromSplit.refusedRecords);
    std::printf("build from XAPI files: %.1f ms; split: %.1f ms; build from the split files: "
                "%.1f ms\n",
                Median(xapiMs), Median(splitMs), Median(splitBuildMs));
    // These are medians of ratios, so they can differ slightly from the quotients of the median
    // times printed above. The goal is only printed: missing it leaves the exit code at 0.
    std::printf("build from split files / from XAPI files = %.2f (goal <= 1.2); split and build / "
                "build from XAPI files = %.2f\n",
                Median(buildRatio), Median(wholeRatio));
    return 0;
}
