// Feeds arbitrary bytes to what reads a server's reply: the line reader from memory and from a
// device in small chunks (the same lines, cut ones a prefix of theirs), the database builder
// taking them as a response file from memory and from a device (the same database), and the
// Overpass reader taking them as a reply of today's endpoint, whose converted form must be
// well-formed XML that the historic check and the builder take. Whatever they accept, the
// database written must read back by its layout, one record per posted node.

#include "PalmDbReader.h"
#include "base/LineReader.h"
#include "poi/HistoricReply.h"
#include "poi/OverpassReply.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QBuffer>
#include <QXmlStreamReader>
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
        const auto db = kestrel::test::ReadPalmDb(*bytes);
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
             .error()
             .isEmpty())
        std::abort();
    return writer;
}

// The lines from a device read in chunks of a few bytes match those from memory.
void CheckLineReader(const QByteArray& bytes) {
    const qsizetype chunk = bytes.isEmpty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 7;
    const qsizetype maxLine = bytes.size() < 2 ? 64 : 1 + static_cast<unsigned char>(bytes[1]);
    for (const qsizetype limit : {kestrel::LineReader::kMaxLineBytes, maxLine}) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        kestrel::LineReader fromMemory(bytes);
        kestrel::LineReader fromDevice(buffer, limit, chunk);
        QByteArrayView whole, part;
        for (;;) {
            const bool more = fromMemory.Next(whole);
            if (more != fromDevice.Next(part))
                std::abort();
            if (!more)
                break;
            if (fromDevice.LineCut()
                    ? (part.size() != limit || !whole.startsWith(part) || whole.size() <= limit)
                    : part != whole)
                std::abort();
        }
    }
}

QByteArray BuiltDatabase(const QByteArray& bytes, bool fromDevice) {
    kestrel::PalmDbWriter writer = OpenWriter();
    kestrel::PoiDatabaseBuilder builder(writer);
    for (const QString& name : {QStringLiteral("Food007.xml"), QStringLiteral("Shop001.xml")}) {
        // A second file: the builder's state carries over from one file to the next.
        if (fromDevice) {
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            builder.AddResponse(name, buffer);
        } else {
            builder.AddResponse(name, bytes);
        }
    }
    CheckDatabase(writer);
    return writer.Serialize().value_or(QByteArray());
}

bool WellFormed(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray input = QByteArray::fromRawData(bytes.data(), bytes.size());
    CheckLineReader(input);
    // Lines longer than a MiB are cut from a device only: inputs are shorter.
    if (BuiltDatabase(input, false) != BuiltDatabase(input, true))
        std::abort();
    (void)kestrel::CheckHistoricReply(bytes);
    const kestrel::Result<QByteArray> reply = kestrel::ToHistoricReply(
        QByteArray::fromRawData(bytes.data(), bytes.size()),
        QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"));
    if (reply) {
        if (!WellFormed(*reply) || !kestrel::CheckHistoricReply(*reply))
            std::abort();
        kestrel::PalmDbWriter writer = OpenWriter();
        kestrel::PoiDatabaseBuilder builder(writer);
        if (!builder.AddResponse(QStringLiteral("Food007.xml"), *reply).isEmpty())
            std::abort();
        CheckDatabase(writer);
    }
    return 0;
}
