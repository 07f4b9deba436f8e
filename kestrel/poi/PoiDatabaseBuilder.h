#pragma once

#include "PalmDbWriter.h"
#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class LineReader;

// The database the handheld's POI program reads.
inline constexpr const char* kPoiDatabaseFile = "QTMX_Table3.pdb";
inline constexpr const char* kPoiDatabaseName = "QTMX_Table3";

// The category of a response file, from the request path its first line echoes
// ("/api/0.5/node[amenity=restaurant][bbox=…]", alone or as the xapi:uri of the root element):
// the text after the first "/0.5/node[" up to the next "]", its character references decoded,
// without blanks, split at its first "=". Nothing when the line holds no such path.
struct PoiCategory {
    QString key;
    QString value;
};
std::optional<PoiCategory> CategoryOfFirstLine(QByteArrayView line);

// Turns XAPI response files into database records, one per node: "Lat", "Lon", "key", "value",
// "group", "name". Each line is trimmed of blanks (spaces only) and matters by its beginning:
// "<node id=" begins a record, "<tag k=" adds the tag's value to the name unless it is the
// category's value, "</node>" posts the record. Attributes are found by their whole name (lat,
// lon, v), their values in apostrophes or quotes with their character references decoded. The
// name collected so far carries over from one file to the next until a node ends; a first tag
// value of one character is replaced by the next one, not joined to it. Tab, CR and LF in the
// texts become blanks: the handheld shows a text on one line.
class PoiDatabaseBuilder {
public:
    explicit PoiDatabaseBuilder(PalmDbWriter& writer) : m_writer(writer) {}

    // Reads the response file fileName (a name such as "Food007.xml": the group and the three
    // digits of its row), from its bytes or line by line from a device, so that the memory stays
    // bounded whatever the file's size. Returns why the file was skipped or not read to its end
    // (German), empty when it was read.
    QString AddResponse(const QString& fileName, QByteArrayView bytes);
    QString AddResponse(const QString& fileName, QIODevice& device);

    int NodesWithoutPosition() const { return m_nodesWithoutPosition; }
    int RefusedRecords() const { return m_refusedRecords; }

private:
    QString Read(const QString& fileName, LineReader& reader);
    void BeginNode(QByteArrayView line);
    void AddTag(QByteArrayView line, bool cut);
    void EndNode();

    PalmDbWriter& m_writer;
    QString m_group;
    QString m_key;
    QString m_value;
    std::optional<QByteArray> m_valueAsRead; // the category value as file bytes, when it has them
    std::string m_name; // the tag values collected, as the file holds them (UTF-8)
    QByteArray m_scratch;
    bool m_skipping = false; // inside a node without a usable position
    bool m_tooLarge = false; // inside a node with a tag too long to read
    int m_nodesWithoutPosition = 0;
    int m_refusedRecords = 0;
};

struct PoiSkippedFile {
    QString fileName;
    QString reason;
};

struct PoiBuildReport {
    QString databasePath;
    int records = 0;
    int nodesWithoutPosition = 0;
    int refusedRecords = 0;
    std::vector<PoiSkippedFile> skipped;
    // Whether the database was written; the counts above hold either way.
    Result<void> written;
};

// Builds the database from every regular file of poiDir (hidden ones left out), in name order,
// and writes it into databaseFolder as QTMX_Table3.pdb, replacing an older one in one step.
// created is the database's time stamp, in the handheld's local time.
PoiBuildReport BuildPoiDatabase(const QString& poiDir, const QString& databaseFolder,
                                const QDateTime& created);
// The same, made now.
PoiBuildReport BuildPoiDatabase(const QString& poiDir, const QString& databaseFolder);

// The German message about what the build left out, empty when it left nothing out.
QString SkippedMessage(const PoiBuildReport& report, const QString& poiDir);

} // namespace kestrel
