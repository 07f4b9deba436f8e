// Feeds arbitrary bytes to what reads an Overpass QL answer: the splitter taking them as the reply
// for two categories, whose files, when it accepts the reply, must be well-formed XML that the
// historic check and the database builder take; the status page's slot reader and the reader of
// an error page's words; and the predicate reader, whose key and value must come out of the
// Overpass QL quoting as one whole string each.

#include "PalmDbReader.h"
#include "poi/HistoricReply.h"
#include "poi/OverpassQlSplit.h"
#include "poi/OverpassQuery.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>

namespace {

bool WellFormed(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

// A quoted string ends only at its last character: every '"' inside is escaped.
void CheckQuoted(const QString& ql) {
    if (!ql.startsWith(QLatin1Char('"')))
        return;
    if (ql.size() < 2 || !ql.endsWith(QLatin1Char('"')))
        std::abort();
    for (qsizetype i = 1; i + 1 < ql.size(); ++i) {
        if (ql[i] == QLatin1Char('\\'))
            ++i;
        else if (ql[i] == QLatin1Char('"') || ql[i] == QLatin1Char('\n'))
            std::abort();
    }
}

void CheckSplit(const QByteArray& input) {
    // On a file system in memory where there is one: every accepted reply is synced.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/kestrel-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kestrel-fuzz-XXXXXX"));
    const std::vector<kestrel::HistoricCategory> categories{
        {QStringLiteral("amenity"), QStringLiteral("restaurant"),
         QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"),
         dir.filePath(QStringLiteral("Food001.xml"))},
        {QStringLiteral("tourism"), QStringLiteral("museum"),
         QStringLiteral("/api/0.5/node[tourism=museum][bbox=6.86,50,7.1,50.2]"),
         dir.filePath(QStringLiteral("Museum002.xml"))}};
    for (const auto& category : categories)
        QFile::remove(category.responseFile);
    QByteArray copy = input;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const kestrel::Result<void> split = kestrel::WriteHistoricReplies(buffer, categories);
    for (const auto& category : categories) {
        QFile file(category.responseFile);
        if (!split) {
            if (file.exists())
                std::abort(); // nothing may land when the reply is refused
            continue;
        }
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray stored = file.readAll();
        if (!WellFormed(stored) || !kestrel::CheckHistoricReply(stored))
            std::abort();
        kestrel::PalmDbWriter writer;
        (void)writer.CreateDatabase(QStringLiteral("f.pdb"), QStringLiteral("QTMX_Table3"),
                                    QStringLiteral("data"), QStringLiteral("QTMX"),
                                    QDateTime(QDate(2024, 7, 1), QTime(12, 0)));
        kestrel::PoiDatabaseBuilder builder(writer);
        if (!builder.AddResponse(QStringLiteral("Food001.xml"), stored).isEmpty())
            std::abort();
        const auto bytes = writer.Serialize();
        if (!bytes || kestrel::test::ReadPalmDb(*bytes).records.size() !=
                          static_cast<std::size_t>(writer.RecordCount()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckSplit(QByteArray(bytes.data(), bytes.size()));
    if (const auto seconds = kestrel::SlotWaitSeconds(bytes); seconds && *seconds < 0)
        std::abort();
    if (kestrel::ServerWords(bytes).size() > 300)
        std::abort();
    if (const auto tag = kestrel::ParseTagPredicate(QString::fromUtf8(bytes))) {
        CheckQuoted(kestrel::QlString(tag->key));
        CheckQuoted(kestrel::QlString(tag->value));
    }
    return 0;
}
