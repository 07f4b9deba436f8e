#include "PalmDbWriter.h"

#include "CodePage.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace kestrel {

namespace {

constexpr qsizetype kHeaderBytes = 78;
constexpr qsizetype kRecordEntryBytes = 8;
constexpr qsizetype kGapBytes = 2;
constexpr qsizetype kNameBytes = 32;
constexpr std::int64_t kSeconds1904To1970 = 2082844800;

enum FieldType : unsigned char { kDoubleField = 1, kTextField = 2 };

void PutU8(QByteArray& out, unsigned value) {
    out.append(static_cast<char>(value & 0xFF));
}

void PutU16(QByteArray& out, std::uint32_t value) {
    PutU8(out, value >> 8);
    PutU8(out, value);
}

void PutU24(QByteArray& out, std::uint32_t value) {
    PutU8(out, value >> 16);
    PutU16(out, value);
}

void PutU32(QByteArray& out, std::uint32_t value) {
    PutU16(out, value >> 16);
    PutU16(out, value);
}

void PutDouble(QByteArray& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
    out.append(bytes, 8);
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

bool IsText(const PalmField& value) {
    return std::holds_alternative<QString>(value);
}

} // namespace

PalmDbWriter::PalmDbWriter(QString folder) : m_folder(std::move(folder)) {}

std::uint32_t PalmDbWriter::PalmTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const std::int64_t seconds = now.toSecsSinceEpoch() + now.offsetFromUtc() + kSeconds1904To1970;
    if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return static_cast<std::uint32_t>(seconds);
}

QString PalmDbWriter::CreateDatabase(const QString& fileName, const QString& name,
                                     const QString& type, const QString& creator) {
    m_open = false;
    m_fields.clear();
    m_arena.clear();
    m_records.clear();
    m_current.clear();
    m_begun = false;

    const QByteArray encodedName = ToHandheldText(name);
    const auto encodedType = FourCharCode(type);
    const auto encodedCreator = FourCharCode(creator);
    if (encodedName.isEmpty() || encodedName.size() >= kNameBytes)
        return QStringLiteral("Der Datenbankname „%1“ muss 1 bis 31 Zeichen lang sein.").arg(name);
    if (!encodedType || !encodedCreator)
        return QStringLiteral("Typ und Hersteller der Datenbank müssen je vier Zeichen lang sein.");
    if (fileName.isEmpty())
        return QStringLiteral("Die Datenbank braucht einen Dateinamen.");

    m_path = m_folder.isEmpty() || QDir::isAbsolutePath(fileName)
                 ? fileName
                 : QDir(m_folder).filePath(fileName);
    m_name = encodedName;
    m_type = *encodedType;
    m_creator = *encodedCreator;
    created = PalmTimeNow();
    m_open = true;
    return {};
}

void PalmDbWriter::NewRecord() {
    if (!m_open)
        return;
    for (auto& value : m_current)
        value.reset();
    m_begun = true;
}

bool PalmDbWriter::SetField(const QString& field, const PalmField& value) {
    if (!m_begun)
        return false;
    // Callers set the fields in the same order record after record, often with the same
    // string literals: the field after the last one set is tried first, by its data first.
    std::size_t index = m_nextField < m_fields.size() ? m_nextField : 0;
    const auto matches = [&](std::size_t i) {
        const QString& name = m_fields[i].name;
        return (name.constData() == field.constData() && name.size() == field.size()) ||
               name == field;
    };
    if (index >= m_fields.size() || !matches(index)) {
        index = 0;
        while (index < m_fields.size() && !matches(index))
            ++index;
    }
    m_nextField = index + 1;
    if (index == m_fields.size()) {
        m_fields.push_back({field, ToHandheldText(field), IsText(value), {}, {}});
        m_current.resize(m_fields.size());
    } else if (m_fields[index].text != IsText(value)) {
        return false;
    }
    m_current[index] = value;
    return true;
}

void PalmDbWriter::AppendField(QByteArray& out, std::size_t index,
                               const std::optional<PalmField>* value) {
    FieldSpec& spec = m_fields[index];
    if (!spec.text) {
        PutDouble(out, value && *value ? std::get<double>(**value) : 0.0);
        return;
    }
    if (value && *value) {
        const QString& text = std::get<QString>(**value);
        if (text == spec.lastText) {
            out.append(spec.lastEncoded);
        } else {
            AppendHandheldText(out, text);
            spec.lastText = text;
            spec.lastEncoded.resize(0); // keeps its capacity
            AppendHandheldText(spec.lastEncoded, text);
        }
    }
    out.append('\0');
}

void PalmDbWriter::AppendMissingFields(QByteArray& out, std::size_t from) const {
    for (std::size_t i = from; i < m_fields.size(); ++i) {
        if (m_fields[i].text)
            out.append('\0');
        else
            PutDouble(out, 0.0);
    }
}

PostOutcome PalmDbWriter::PostRecord() {
    if (!m_begun)
        return PostOutcome::NoRecord;
    m_begun = false;
    if (m_records.size() >= static_cast<std::size_t>(kMaxRecords))
        return PostOutcome::DatabaseFull;
    const qsizetype offset = m_arena.size();
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        AppendField(m_arena, i, &m_current[i]);
    const qsizetype size = m_arena.size() - offset;
    if (size > kMaxRecordBytes) {
        m_arena.truncate(offset);
        return PostOutcome::RecordTooLarge;
    }
    m_records.push_back({offset, size, m_fields.size()});
    return PostOutcome::Posted;
}

std::optional<QByteArray> PalmDbWriter::Serialize() const {
    QByteArray appInfo;
    PutU16(appInfo, static_cast<std::uint32_t>(m_fields.size()));
    for (const FieldSpec& field : m_fields) {
        PutU8(appInfo, field.text ? kTextField : kDoubleField);
        appInfo.append(field.encodedName);
        appInfo.append('\0');
    }

    // A record posted before a field first appeared lacks it; new fields come last, so what it
    // lacks is appended.
    const auto missingBytes = [this](const PostedRecord& record) {
        std::uint64_t bytes = 0;
        for (std::size_t i = record.fields; i < m_fields.size(); ++i)
            bytes += m_fields[i].text ? 1 : 8;
        return bytes;
    };
    const std::size_t count = m_records.size();
    const std::uint64_t appInfoOffset = kHeaderBytes + kRecordEntryBytes * count + kGapBytes;
    std::uint64_t total = appInfoOffset + static_cast<std::uint64_t>(appInfo.size());
    for (const PostedRecord& record : m_records)
        total += static_cast<std::uint64_t>(record.size) + missingBytes(record);
    if (total > std::numeric_limits<std::uint32_t>::max() ||
        total > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;

    QByteArray out;
    out.reserve(static_cast<qsizetype>(total));
    QByteArray name = m_name.left(kNameBytes - 1);
    name.resize(kNameBytes, '\0');
    out.append(name);
    PutU16(out, kAttrBackup);
    PutU16(out, 1);       // version
    PutU32(out, created); // creation date
    PutU32(out, created); // modification date
    PutU32(out, 0);       // backup date: never backed up
    PutU32(out, 0);       // modification number
    PutU32(out, static_cast<std::uint32_t>(appInfoOffset));
    PutU32(out, 0); // no SortInfo block
    out.append(m_type);
    out.append(m_creator);
    // The handheld numbers the records it adds from here on.
    PutU32(out, static_cast<std::uint32_t>(count + 1));
    PutU32(out, 0); // nextRecordListID: the record list is not continued
    PutU16(out, static_cast<std::uint32_t>(count));

    std::uint64_t offset = appInfoOffset + static_cast<std::uint64_t>(appInfo.size());
    for (std::size_t i = 0; i < count; ++i) {
        PutU32(out, static_cast<std::uint32_t>(offset));
        PutU8(out, 0); // attributes
        PutU24(out, static_cast<std::uint32_t>(i + 1));
        offset += static_cast<std::uint64_t>(m_records[i].size) + missingBytes(m_records[i]);
    }
    PutU16(out, 0); // the gap that Palm OS leaves after the record list
    out.append(appInfo);
    for (const PostedRecord& record : m_records) {
        out.append(QByteArrayView(m_arena).sliced(record.offset, record.size));
        AppendMissingFields(out, record.fields);
    }
    return out;
}

QString PalmDbWriter::CloseDatabase() {
    if (!m_open)
        return QStringLiteral("Es ist keine Datenbank geöffnet.");
    m_open = false;
    m_begun = false;
    const auto bytes = Serialize();
    if (!bytes)
        return QStringLiteral("Die Datenbank %1 wäre größer als 4 GB und wurde nicht geschrieben.")
            .arg(QDir::toNativeSeparators(m_path));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        return QStringLiteral("Die Datenbank %1 konnte nicht geschrieben werden: %2")
            .arg(QDir::toNativeSeparators(m_path), file.errorString());
    return {};
}

} // namespace kestrel
