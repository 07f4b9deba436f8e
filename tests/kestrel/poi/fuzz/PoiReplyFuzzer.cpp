// Feeds arbitrary bytes to what reads a server's reply: the database builder takes them as a
// response file, the Overpass reader as a reply of today's endpoint (whose converted form the
// builder then reads too). Whatever they accept, the database written must read back by its
// layout, one record per posted node.

#include "PalmDbReader.h"
#include "poi/OverpassReply.h"
#include "poi/PoiDatabaseBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void CheckDatabase(const kestrel::PalmDbWriter& writer) {
    const auto bytes = writer.Serialize();
    if (!bytes)
        std::abort();
    try {
        const auto db = kestrel::testing::ReadPalmDb(*bytes);
        if (db.records.size() != static_cast<std::size_t>(writer.RecordCount()))
            std::abort();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database does not read back: %s\n", e.what());
        std::abort();
    }
}

kestrel::PalmDbWriter OpenWriter() {
    kestrel::PalmDbWriter writer;
    if (!writer
             .CreateDatabase(QStringLiteral("f.pdb"), QStringLiteral("QTMX_Table3"),
                             QStringLiteral("data"), QStringLiteral("QTMX"),
                             QDateTime(QDate(2024, 7, 1), QTime(12, 0)))
             .isEmpty())
        std::abort();
    return writer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        kestrel::PalmDbWriter writer = OpenWriter();
        kestrel::PoiDatabaseBuilder builder(writer);
        builder.AddResponse(QStringLiteral("Food007.xml"), bytes);
        // A second file: the builder's state carries over from one file to the next.
        builder.AddResponse(QStringLiteral("Shop001.xml"), bytes);
        CheckDatabase(writer);
    }
    const kestrel::HistoricReply reply = kestrel::ToHistoricReply(
        QByteArray::fromRawData(bytes.data(), bytes.size()),
        QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"));
    if (reply.problem.isEmpty()) {
        if (!kestrel::HistoricReplyProblem(reply.bytes).isEmpty())
            std::abort();
        kestrel::PalmDbWriter writer = OpenWriter();
        kestrel::PoiDatabaseBuilder builder(writer);
        if (!builder.AddResponse(QStringLiteral("Food007.xml"), reply.bytes).isEmpty())
            std::abort();
        CheckDatabase(writer);
    } else if (!reply.bytes.isEmpty()) {
        std::abort();
    }
    return 0;
}
