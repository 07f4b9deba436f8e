/*
 * Collects the records of a Palm database in memory and writes the whole file when it is closed.
 * The calls run CreateDatabase, then NewRecord, the setters and PostRecord for each record, then
 * CloseDatabase or Serialize. A field comes into being when it is first set and keeps its place,
 * which indexes both m_fields and m_current. PostRecord packs the values in that order into
 * m_arena, and records posted before a later field appeared are filled up only in WriteLayout.
 * FileSize and WriteLayout must count the same bytes, so a change to the layout belongs in both.
 */
#include "PalmDbWriter.h"

#include "CodePage.h"
#include "base/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace kestrel {

namespace {

// The sum of what WriteLayout puts ahead of the record list: 32 bytes of name, two 16-bit and six
// 32-bit numbers, type and creator with 4 each, two more 32-bit numbers and the 16-bit record
// count.
constexpr qsizetype kHeaderBytes = 78;
// A 32-bit offset, one attribute byte and a 24-bit record number.
constexpr qsizetype kRecordEntryBytes = 8;
constexpr qsizetype kGapBytes = 2;
constexpr qsizetype kNameBytes = 32;
constexpr qsizetype kWriteBytes = qsizetype{256} << 10;

enum FieldType : unsigned char { kDoubleField = 1, kTextField = 2 };

// The big-endian fields are written through a pointer into a buffer sized beforehand.
char* PutU8(char* out, unsigned value) {
    *out = static_cast<char>(value & 0xFF);
    // The place after the byte is returned, so that calls can be nested and the inner one writes
    // first.
    return out + 1;
}

char* PutU16(char* out, std::uint32_t value) {
    // The high byte goes first, so 0x1234 becomes 12 34. PutU8 masks its value, which is why no
    // caller cuts off the upper bits.
    return PutU8(PutU8(out, value >> 8), value);
}

char* PutU24(char* out, std::uint32_t value) {
    return PutU16(PutU8(out, value >> 16), value);
}

char* PutU32(char* out, std::uint32_t value) {
    return PutU16(PutU16(out, value >> 16), value);
}

char* PutDouble(char* out, double value) {
    // The bits are taken as an integer and shifted out from the top, which makes the result
    // independent of the host's byte order: 1.0 becomes 3F F0 and six zero bytes.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out = PutU8(out, static_cast<unsigned>(bits >> (56 - 8 * i)));
    return out;
}

char* PutBytes(char* out, QByteArrayView bytes) {
    // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.isEmpty())
        std::memcpy(out, bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out + bytes.size();
}

// Four ASCII characters, as type and creator are.
std::optional<QByteArray> FourCharCode(const QString& text) {
    if (text.size() != 4)
        return std::nullopt;
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return std::nullopt;
    return text.toLatin1();
}

bool SameText(const QString& a, const QString& b) {
    // Strings that share their data are equal without a look at their characters; the full
    // comparison runs only for the others.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

PalmDbWriter::PalmDbWriter(QString folder) : m_folder(std::move(folder)) {}

std::uint32_t PalmDbWriter::PalmTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    if (!local.isValid())
        return 0;
    // Seconds since the start of 1904 by the local clock. Days are counted by the calendar, so
    // changes to summer time do not shift the result: 00:00:10 on 2 January 1904 gives 86410.
    // Times before 1904, or too late for 32 bits (from 2040 on), give 0 like an invalid time.
    const std::int64_t seconds = QDate(1904, 1, 1).daysTo(local.date()) * std::int64_t{86400} +
                                 local.time().msecsSinceStartOfDay() / 1000;
    if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return static_cast<std::uint32_t>(seconds);
}

Result<void> PalmDbWriter::CreateDatabase(const QString& fileName, const QString& name,
                                          const QString& type, const QString& creator,
                                          const QDateTime& created) {
    // Everything of the previous database is dropped before the arguments are checked. After a
    // failure the writer is therefore closed: NewRecord does nothing and CloseDatabase reports
    // that no database is open.
    m_open = false;
    m_fields.clear();
    m_arena.clear();
    m_records.clear();
    m_current.clear();
    m_begun = false;

    const QByteArray encodedName = ToHandheldText(name);
    const auto encodedType = FourCharCode(type);
    const auto encodedCreator = FourCharCode(creator);
    // The length is that of the encoded bytes; 31 of them leave room for the terminating zero in
    // the 32-byte name.
    if (encodedName.isEmpty() || encodedName.size() >= kNameBytes)
        return Fail(
            QStringLiteral("Der Datenbankname „%1“ muss 1 bis 31 Zeichen lang sein.").arg(name));
    if (!encodedType || !encodedCreator)
        return Fail(
            QStringLiteral("Typ und Hersteller der Datenbank müssen je vier Zeichen lang sein."));
    if (fileName.isEmpty())
        return Fail(QStringLiteral("Die Datenbank braucht einen Dateinamen."));

    // An absolute file name is taken as it is, even when a folder is set.
    m_path = m_folder.isEmpty() || QDir::isAbsolutePath(fileName)
                 ? fileName
                 : QDir(m_folder).filePath(fileName);
    m_name = encodedName;
    m_type = *encodedType;
    m_creator = *encodedCreator;
    m_created = PalmTime(created);
    m_open = true;
    return {};
}

void PalmDbWriter::NewRecord() {
    if (!m_open)
        return;
    // Only the kind is reset, so the texts and buffers of the last record remain for reuse. A
    // field not set again is posted as empty text or 0.0. Values of a record begun but not posted
    // are lost here.
    for (CurrentValue& value : m_current)
        value.kind = CurrentValue::Kind::Unset;
    m_begun = true;
}

// Finds the place for a field's value and adds the field when its name is new. Null means that no
// record is begun or that the field already has the other type. The pointer holds only until the
// next call, since a new field can move m_current.
PalmDbWriter::CurrentValue* PalmDbWriter::Slot(const QString& field, bool text) {
    if (!m_begun)
        return nullptr;
    // Callers set the fields in the same order record after record, often with the same
    // string literals: the field after the last one set is tried first, by its data first.
    std::size_t index = m_nextField < m_fields.size() ? m_nextField : 0;
    const auto matches = [&](std::size_t i) { return SameText(m_fields[i].name, field); };
    if (index >= m_fields.size() || !matches(index)) {
        // The guess failed, so all fields are searched from the first. With three fields set in
        // order, the guess after the third wraps to 0 and finds the first field again without a
        // search.
        index = 0;
        while (index < m_fields.size() && !matches(index))
            ++index;
    }
    m_nextField = index + 1;
    if (index == m_fields.size()) {
        // The first value decides the type for the whole database. New fields must go to the end,
        // as records already posted are laid out by the places before them.
        m_fields.push_back({field, ToHandheldText(field), text, {}, {}});
        m_current.resize(m_fields.size());
    } else if (m_fields[index].text != text) {
        return nullptr;
    }
    return &m_current[index];
}

bool PalmDbWriter::SetField(const QString& field, const PalmField& value) {
    if (const double* number = std::get_if<double>(&value))
        return SetNumberField(field, *number);
    return SetTextField(field, std::get<QString>(value));
}

bool PalmDbWriter::SetNumberField(const QString& field, double value) {
    CurrentValue* slot = Slot(field, false);
    if (!slot)
        return false;
    slot->kind = CurrentValue::Kind::Number;
    slot->number = value;
    return true;
}

bool PalmDbWriter::SetTextField(const QString& field, const QString& value) {
    CurrentValue* slot = Slot(field, true);
    if (!slot)
        return false;
    slot->kind = CurrentValue::Kind::Text;
    // Records mostly repeat the text of the one before (the key, the group): no copy then.
    if (slot->text.constData() != value.constData() || slot->text.size() != value.size())
        slot->text = value;
    return true;
}

bool PalmDbWriter::SetUtf8Field(const QString& field, QByteArrayView utf8) {
    CurrentValue* slot = Slot(field, true);
    if (!slot)
        return false;
    // This text bypasses the field's cache of the last encoded text and leaves it untouched, so a
    // later SetTextField can still profit from it.
    slot->kind = CurrentValue::Kind::Encoded;
    slot->encoded.resize(0); // keeps its capacity
    AppendHandheldTextFromUtf8(slot->encoded, utf8);
    return true;
}

// The bytes of a text field in the handheld's encoding, empty when it was not set. The view points
// into the value's or the field's own buffer and holds only until that buffer is filled again.
QByteArrayView PalmDbWriter::EncodedText(std::size_t index) {
    const CurrentValue& value = m_current[index];
    if (value.kind == CurrentValue::Kind::Encoded)
        return value.encoded;
    if (value.kind != CurrentValue::Kind::Text)
        return {};
    FieldSpec& spec = m_fields[index];
    // Shared data is recognised first, then equal characters; only a really different text is
    // encoded anew. The second call for the same record in PostRecord thus costs two comparisons.
    if (value.text.constData() != spec.lastText.constData() ||
        value.text.size() != spec.lastText.size()) {
        if (value.text != spec.lastText) {
            spec.lastEncoded.resize(0); // keeps its capacity
            AppendHandheldText(spec.lastEncoded, value.text);
        }
        // Shared from now on, so that the next record's same text is known by its data.
        spec.lastText = value.text;
    }
    return spec.lastEncoded;
}

PostOutcome PalmDbWriter::PostRecord() {
    if (!m_begun)
        return PostOutcome::NoRecord;
    // The record is used up even when it is refused below, and the next one needs NewRecord again.
    m_begun = false;
    if (m_records.size() >= static_cast<std::size_t>(kMaxRecords))
        return PostOutcome::DatabaseFull;
    qsizetype size = 0;
    // A text takes its bytes and a zero, a number 8 bytes: "Bonn" and one number make 5 + 8 = 13.
    // The writing loop below has no bounds check and relies on this sum.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        size += m_fields[i].text ? EncodedText(i).size() + 1 : 8;
    // Tested before the arena grows, so a refused record leaves no bytes behind.
    if (size > kMaxRecordBytes)
        return PostOutcome::RecordTooLarge;
    const qsizetype offset = m_arena.size();
    // Doubling the capacity keeps the copying low over many records.
    if (offset + size > m_arena.capacity())
        m_arena.reserve(std::max(2 * m_arena.capacity(), offset + size));
    m_arena.resize(offset + size);
    // Taken only after the resize, which may have moved the data.
    char* out = m_arena.data() + offset;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const CurrentValue& value = m_current[i];
        if (m_fields[i].text) {
            out = PutBytes(out, EncodedText(i));
            out = PutU8(out, 0);
        } else {
            out = PutDouble(out, value.kind == CurrentValue::Kind::Number ? value.number : 0.0);
        }
    }
    // The number of fields known now is kept, as it later tells which ones this record lacks.
    m_records.push_back({offset, size, m_fields.size()});
    return PostOutcome::Posted;
}

std::optional<qsizetype> PalmDbWriter::FileSize() const {
    // The last 2 bytes are the field count that begins the AppInfo block; each field then adds its
    // type byte, its name and a zero.
    std::uint64_t total = kHeaderBytes + kRecordEntryBytes * m_records.size() + kGapBytes + 2;
    for (const FieldSpec& field : m_fields)
        total += 1 + static_cast<std::uint64_t>(field.encodedName.size()) + 1;
    for (const PostedRecord& record : m_records)
        total += static_cast<std::uint64_t>(record.size) + MissingBytes(record);
    // Record offsets in the file have 32 bits, and the size must also fit a QByteArray's length.
    if (total > std::numeric_limits<std::uint32_t>::max() ||
        total > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    return static_cast<qsizetype>(total);
}

std::uint64_t PalmDbWriter::MissingBytes(const PostedRecord& record) const {
    // A record posted before a field first appeared lacks it; new fields come last, so what it
    // lacks is appended.
    std::uint64_t bytes = 0;
    // A record posted with two fields, after which a text and a number were added, lacks 1 + 8 = 9
    // bytes.
    for (std::size_t i = record.fields; i < m_fields.size(); ++i)
        bytes += m_fields[i].text ? 1 : 8;
    return bytes;
}

bool PalmDbWriter::WriteLayout(const std::function<bool(QByteArrayView)>& write) const {
    qsizetype appInfoBytes = 2;
    for (const FieldSpec& field : m_fields)
        appInfoBytes += 1 + field.encodedName.size() + 1;
    const std::size_t count = m_records.size();
    const std::uint64_t appInfoOffset = kHeaderBytes + kRecordEntryBytes * count + kGapBytes;

    // The header, the record list and the AppInfo block in one piece.
    QByteArray head(static_cast<qsizetype>(appInfoOffset) + appInfoBytes, Qt::Uninitialized);
    // The buffer starts uninitialized, so every byte of it has to be put, zeros included; the
    // assertion after the field list checks that the end is met exactly.
    char* out = head.data();
    const QByteArrayView name =
        QByteArrayView(m_name).first(std::min(m_name.size(), kNameBytes - 1));
    out = PutBytes(out, name);
    // At least one zero follows the name, as it was cut to 31 bytes at most.
    for (qsizetype i = name.size(); i < kNameBytes; ++i)
        out = PutU8(out, 0);
    out = PutU16(out, kAttrBackup);
    out = PutU16(out, 1);         // version
    out = PutU32(out, m_created); // creation date
    out = PutU32(out, m_created); // modification date
    out = PutU32(out, 0);         // backup date: never backed up
    out = PutU32(out, 0);         // modification number
    out = PutU32(out, static_cast<std::uint32_t>(appInfoOffset));
    out = PutU32(out, 0); // no SortInfo block
    out = PutBytes(out, m_type);
    out = PutBytes(out, m_creator);
    // The handheld numbers the records it adds from here on.
    out = PutU32(out, static_cast<std::uint32_t>(count + 1));
    out = PutU32(out, 0); // nextRecordListID: the record list is not continued
    out = PutU16(out, static_cast<std::uint32_t>(count));

    // The records begin right behind the AppInfo block. With two records and one text field
    // "Name", the block lies at 78 + 16 + 2 = 96 and takes 8 bytes, so the first record is at 104;
    // if it has 5 bytes, the second is at 109.
    std::uint64_t offset = appInfoOffset + static_cast<std::uint64_t>(appInfoBytes);
    for (std::size_t i = 0; i < count; ++i) {
        out = PutU32(out, static_cast<std::uint32_t>(offset));
        out = PutU8(out, 0); // attributes
        out = PutU24(out, static_cast<std::uint32_t>(i + 1));
        // The filling counts too, otherwise all later offsets would point too far forward in the
        // file.
        offset += static_cast<std::uint64_t>(m_records[i].size) + MissingBytes(m_records[i]);
    }
    out = PutU16(out, 0); // the gap that Palm OS leaves after the record list

    out = PutU16(out, static_cast<std::uint32_t>(m_fields.size()));
    for (const FieldSpec& field : m_fields) {
        // The fields are listed in the order in which each record holds their values.
        out = PutU8(out, field.text ? kTextField : kDoubleField);
        out = PutBytes(out, field.encodedName);
        out = PutU8(out, 0);
    }
    Q_ASSERT(out == head.data() + head.size());
    if (!write(head))
        return false;

    // The records lie one after the other in the arena: a run of them that lacks no field is
    // written in one piece.
    qsizetype runBegin = 0, runEnd = 0;
    char missing[8];
    for (const PostedRecord& record : m_records) {
        runEnd = record.offset + record.size;
        if (record.fields == m_fields.size())
            continue;
        // The run up to and including this record goes out first, so that the filling lands right
        // behind it. With three records of 10 bytes of which only the first lacks a field, bytes 0
        // to 10 are written, then the filling, then 10 to 30 after the loop.
        if (!write(QByteArrayView(m_arena).sliced(runBegin, runEnd - runBegin)))
            return false;
        runBegin = runEnd;
        for (std::size_t i = record.fields; i < m_fields.size(); ++i) {
            // The returned pointer gives the length: one zero byte for an empty text, eight for
            // 0.0.
            const char* end = m_fields[i].text ? PutU8(missing, 0) : PutDouble(missing, 0.0);
            if (!write(QByteArrayView(missing, end - missing)))
                return false;
        }
    }
    // What is left after the last filled record; without records, or when the last one was filled,
    // there is nothing to write.
    return runEnd == runBegin || write(QByteArrayView(m_arena).sliced(runBegin, runEnd - runBegin));
}

std::optional<QByteArray> PalmDbWriter::Serialize() const {
    const std::optional<qsizetype> size = FileSize();
    if (!size)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(*size);
    // The result needs no check, since this callback never refuses a piece.
    WriteLayout([&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    Q_ASSERT(bytes.size() == *size);
    return bytes;
}

Result<void> PalmDbWriter::CloseDatabase() {
    if (!m_open)
        return Fail(QStringLiteral("Es ist keine Datenbank geöffnet."));
    // Closed from here on, whether or not the writing succeeds; a second call fails at the top.
    m_open = false;
    m_begun = false;
    const QString shown = QDir::toNativeSeparators(m_path);
    // Must come before WriteLayout, which cuts the offsets to 32 bits without checking them.
    if (!FileSize())
        return Fail(
            QStringLiteral("Die Datenbank %1 wäre größer als 4 GB und wurde nicht geschrieben.")
                .arg(shown));
    AtomicFile file(m_path);
    Result<void> written = file.Open();
    // Small pieces are gathered, so that a database of short records costs few writes.
    QByteArray pending;
    const auto flush = [&] {
        // written keeps the first error, and after one nothing more is sent to the file.
        if (written && !pending.isEmpty())
            written = file.Write(pending);
        pending.resize(0);
        return bool(written);
    };
    // WriteLayout's own result can be ignored, because a refused piece always leaves its error in
    // written.
    if (written)
        WriteLayout([&](QByteArrayView piece) {
            // What is pending goes out before a piece that no longer fits, which keeps the order:
            // with 200 KiB pending, a piece of 100 KiB first causes a flush and is then gathered
            // itself. A piece of 256 KiB or more is written directly, without a copy.
            if (pending.size() + piece.size() > kWriteBytes && !flush())
                return false;
            if (piece.size() >= kWriteBytes)
                return bool(written = file.Write(piece));
            pending.append(piece);
            return true;
        });
    // The rest still pending has to be written before the commit, and a failure at either step
    // leaves its reason for the message below.
    if (written && flush())
        written = file.Commit(Durability::Synced);
    if (!written)
        return Fail(QStringLiteral("Die Datenbank %1 konnte nicht geschrieben werden: %2")
                        .arg(shown, written.error()));
    return {};
}

} // namespace kestrel
