#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace kestrel::test {

// Reads a Palm database file back from its layout alone (docs/palm-database.md), without the
// writer's code: the header, the record list, the AppInfo block with the field names and types,
// and each record's fields. Anything that does not fit the layout fails the read.
struct PalmDbRecordEntry {
    std::uint32_t offset = 0;
    std::uint8_t attributes = 0;
    std::uint32_t uniqueId = 0;
};

struct PalmDbFieldSpec {
    std::uint8_t type = 0; // 1 double, 2 text
    QByteArray name;       // Windows-1252
};

using PalmDbValue = std::variant<double, QByteArray>; // texts as their Windows-1252 bytes

struct PalmDbContent {
    QByteArray name;        // up to the first zero
    QByteArray namePadding; // the bytes after the name's zero, to the end of the 32
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    std::uint32_t creationDate = 0;
    std::uint32_t modificationDate = 0;
    std::uint32_t backupDate = 0;
    std::uint32_t modificationNumber = 0;
    std::uint32_t appInfoOffset = 0;
    std::uint32_t sortInfoOffset = 0;
    QByteArray type;
    QByteArray creator;
    std::uint32_t uniqueIdSeed = 0;
    std::uint32_t nextRecordListId = 0;
    std::uint16_t gap = 0xFFFF;
    std::vector<PalmDbRecordEntry> entries;
    std::vector<PalmDbFieldSpec> fields;
    std::vector<std::vector<PalmDbValue>> records;
};

// Throws std::runtime_error with what does not fit.
PalmDbContent ReadPalmDb(const QByteArray& bytes);
PalmDbContent ReadPalmDbFile(const QString& path);

// A record's text field as text, a double field as its number: for comparisons in tests.
QString TextField(const PalmDbContent& db, std::size_t record, const char* field);
double NumberField(const PalmDbContent& db, std::size_t record, const char* field);

} // namespace kestrel::test
