/*
 * Decodes a Palm database from bytes into a PalmDbContent and checks its layout strictly, throwing
 * std::runtime_error where it does not fit. Bytes does the bounds-checked reading; ReadPalmDb goes
 * through the header, the record list, the field descriptions in the AppInfo block and then the
 * records, whose bytes make sense only with those descriptions. One position runs from the AppInfo
 * block to the end of the file, so gaps, overlaps and leftover bytes are all noticed. TextField
 * and NumberField then look up a record's value by field name.
 */
#include "PalmDbReader.h"

#include <QFile>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrel::test {

namespace {

class Bytes {
public:
    explicit Bytes(const QByteArray& bytes) : m_bytes(bytes) {}

    // Big-endian: the bytes 01 02 read with width 2 give 258. A width of at most 4 fits the
    // result.
    std::uint32_t U(qsizetype at, int width) const {
        Need(at, width);
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[at + i]);
        return value;
    }
    QByteArray Raw(qsizetype at, qsizetype size) const {
        Need(at, size);
        return m_bytes.mid(at, size);
    }
    double Double(qsizetype at) const {
        // The high half comes first in the file. Copying the bits keeps the value exact: 3F F0
        // followed by six zero bytes gives 1.0.
        const std::uint64_t bits = (std::uint64_t{U(at, 4)} << 32) | U(at + 4, 4);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A zero-terminated string from at; at moves past the zero.
    QByteArray Text(qsizetype& at, qsizetype end) const {
        const qsizetype zero = m_bytes.indexOf('\0', at);
        // The zero must lie before end, otherwise the text would run on into the next block or
        // record.
        if (zero < 0 || zero >= end)
            throw std::runtime_error("text without its zero at " + std::to_string(at));
        QByteArray text = m_bytes.mid(at, zero - at);
        at = zero + 1;
        return text;
    }
    qsizetype Size() const { return m_bytes.size(); }

private:
    void Need(qsizetype at, qsizetype size) const {
        if (at < 0 || size < 0 || at + size > m_bytes.size())
            throw std::runtime_error("read beyond the end at " + std::to_string(at));
    }
    // Held by reference, so the array must outlive this reader.
    const QByteArray& m_bytes;
};

} // namespace

PalmDbContent ReadPalmDb(const QByteArray& data) {
    const Bytes b(data);
    PalmDbContent db;
    const QByteArray name = b.Raw(0, 32);
    const qsizetype zero = name.indexOf('\0');
    if (zero < 0)
        throw std::runtime_error("the name has no zero within its 32 bytes");
    db.name = name.left(zero);
    // Keeps what follows the terminating zero, so a test can inspect it: a name of three letters
    // leaves 28 bytes.
    db.namePadding = name.mid(zero + 1);
    db.attributes = static_cast<std::uint16_t>(b.U(32, 2));
    db.version = static_cast<std::uint16_t>(b.U(34, 2));
    db.creationDate = b.U(36, 4);
    db.modificationDate = b.U(40, 4);
    db.backupDate = b.U(44, 4);
    db.modificationNumber = b.U(48, 4);
    db.appInfoOffset = b.U(52, 4);
    db.sortInfoOffset = b.U(56, 4);
    db.type = b.Raw(60, 4);
    db.creator = b.Raw(64, 4);
    db.uniqueIdSeed = b.U(68, 4);
    db.nextRecordListId = b.U(72, 4);
    const std::uint32_t count = b.U(76, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The header takes 78 bytes and each list entry 8: a four-byte offset, one byte of
        // attributes and a three-byte id.
        const qsizetype at = 78 + 8 * static_cast<qsizetype>(i);
        db.entries.push_back(
            {b.U(at, 4), static_cast<std::uint8_t>(b.U(at + 4, 1)), b.U(at + 5, 3)});
    }
    // With two records the gap lies at 78 + 16 = 94, so the AppInfo block has to start at 96.
    const qsizetype gapAt = 78 + 8 * static_cast<qsizetype>(count);
    db.gap = static_cast<std::uint16_t>(b.U(gapAt, 2));
    if (db.appInfoOffset != gapAt + 2)
        throw std::runtime_error("the AppInfo block does not follow the gap");

    // The block has no length of its own: it ends at the first record or, without records, at the
    // end of the data.
    const qsizetype appInfoEnd = count > 0 ? db.entries.front().offset : b.Size();
    qsizetype at = db.appInfoOffset;
    // A two-byte count, then for each field a type byte and a zero-terminated name. A single field
    // called "name" takes 2 + 1 + 5 = 8 bytes.
    const std::uint32_t fields = b.U(at, 2);
    at += 2;
    for (std::uint32_t i = 0; i < fields; ++i) {
        PalmDbFieldSpec spec;
        spec.type = static_cast<std::uint8_t>(b.U(at, 1));
        ++at;
        if (spec.type != 1 && spec.type != 2)
            throw std::runtime_error("unknown field type " + std::to_string(spec.type));
        spec.name = b.Text(at, appInfoEnd);
        db.fields.push_back(spec);
    }
    if (at != appInfoEnd)
        throw std::runtime_error("the AppInfo block does not end where the first record begins");

    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype begin = db.entries[i].offset;
        // A record's length is not stored either; the next entry's offset or the end of the data
        // bounds it.
        const qsizetype end = i + 1 < count ? db.entries[i + 1].offset : b.Size();
        // Here at is still where the previous block ended, so records must lie in list order
        // without space between them.
        if (begin != at)
            throw std::runtime_error("record " + std::to_string(i) +
                                     " does not follow the one before");
        std::vector<PalmDbValue> values;
        for (const PalmDbFieldSpec& spec : db.fields) {
            if (spec.type == 1) {
                // The reader's own check knows only the end of the data; this one keeps a number
                // from reaching into the next record.
                if (at + 8 > end)
                    throw std::runtime_error("a number runs past its record");
                values.emplace_back(b.Double(at));
                at += 8;
            } else {
                values.emplace_back(b.Text(at, end));
            }
        }
        if (at != end)
            throw std::runtime_error("record " + std::to_string(i) + " has bytes after its fields");
        db.records.push_back(std::move(values));
    }
    if (at != b.Size())
        throw std::runtime_error("bytes after the last record");
    return db;
}

PalmDbContent ReadPalmDbFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    return ReadPalmDb(file.readAll());
}

namespace {

// Values are stored in the order of db.fields, so this index also serves within each record. The
// first field with exactly this name wins.
std::size_t FieldIndex(const PalmDbContent& db, const char* field) {
    for (std::size_t i = 0; i < db.fields.size(); ++i)
        if (db.fields[i].name == field)
            return i;
    throw std::runtime_error(std::string("no field ") + field);
}

} // namespace

QString TextField(const PalmDbContent& db, std::size_t record, const char* field) {
    // at() throws for a record number out of range, and std::get throws if the field holds a
    // number instead of text.
    const QByteArray& bytes = std::get<QByteArray>(db.records.at(record).at(FieldIndex(db, field)));
    // The handheld's character set; the test texts hold only Latin-1 letters besides ASCII.
    return QString::fromLatin1(bytes);
}

double NumberField(const PalmDbContent& db, std::size_t record, const char* field) {
    return std::get<double>(db.records.at(record).at(FieldIndex(db, field)));
}

} // namespace kestrel::test
