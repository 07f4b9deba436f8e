#include "PrivateProfile.h"

#include "AnsiCodePage.h"
#include "AtomicFile.h"
#include "FileRead.h"
#include "LineReader.h"
#include "TextUtil.h"

#include <QFileInfo>
#include <QStringList>
#include <optional>
#include <utility>

namespace kestrel {

namespace {

constexpr qsizetype kMaxValueLength = 255;

// A hand-edited INI file may hold tabs, vertical tabs or form feeds around its names and values:
// here they are blanks too, where the rest of the program trims spaces only.
QStringView TrimProfileBlanks(QStringView text) {
    return TrimWhere(text,
                     [](QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; });
}

bool HasLineBreak(QStringView text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line starting with '[' heads a section; the name ends at the first ']'.
std::optional<QStringView> SectionName(QStringView line) {
    const QStringView text = TrimProfileBlanks(line);
    if (!text.startsWith(u'['))
        return std::nullopt;
    QStringView name = text.sliced(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0)
        name = name.first(close);
    return TrimProfileBlanks(name);
}

bool IsComment(QStringView line) {
    return TrimProfileBlanks(line).startsWith(u';');
}

struct Entry {
    QStringView key;
    QStringView value;
};

// "key=value", split at the first '='.
std::optional<Entry> ParseEntry(QStringView line) {
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return Entry{TrimProfileBlanks(line.first(equals)), TrimProfileBlanks(line.sliced(equals + 1))};
}

// The code page gives one character per byte and keeps CR and LF, so the lines of the bytes are
// those of the text.
QStringList DecodeLines(QByteArrayView bytes) {
    QStringList lines;
    LineReader reader(bytes);
    QByteArrayView line;
    while (reader.Next(line))
        lines.append(DecodeAnsi(line));
    return lines;
}

struct Location {
    qsizetype section = -1;  // header of the first section with the name
    qsizetype insertAt = -1; // behind that section's last line that is no comment or blank
    qsizetype entry = -1;    // the key's first entry in any section with the name
};

Location Locate(const QStringList& lines, QStringView section, QStringView key) {
    enum class Where { Outside, FirstSection, LaterSection };
    Location at;
    Where where = Where::Outside;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (const auto name = SectionName(line)) {
            if (!SameName(*name, section)) {
                where = Where::Outside;
            } else if (at.section < 0) {
                where = Where::FirstSection;
                at.section = i;
                at.insertAt = i + 1;
            } else {
                where = Where::LaterSection;
            }
            continue;
        }
        if (where == Where::Outside)
            continue;
        if (where == Where::FirstSection && !IsComment(line) && !TrimProfileBlanks(line).isEmpty())
            at.insertAt = i + 1;
        if (at.entry < 0) {
            const auto entry = ParseEntry(line);
            if (entry && SameName(entry->key, key))
                at.entry = i;
        }
    }
    return at;
}

// Windows hands a value enclosed in double quotes back without them.
QStringView Unquoted(QStringView value) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.sliced(1, value.size() - 2);
    return value;
}

// A section or key name that could not be read back as written, or a value that would end its
// line, is refused rather than written.
bool CanBeWritten(QStringView section, QStringView key, QStringView value) {
    if (section.isEmpty() || HasLineBreak(section) || section.contains(u']'))
        return false;
    if (key.isEmpty() || HasLineBreak(key) || key.contains(u'=') || key.startsWith(u'[') ||
        key.startsWith(u';'))
        return false;
    return !HasLineBreak(value);
}

// Names as the file holds them: trimmed, and with what the code page lacks already turned into
// '?', so that a name written once is found again.
QString NameInFile(QStringView name) {
    return DecodeAnsi(EncodeAnsi(TrimProfileBlanks(name)));
}

} // namespace

PrivateProfile::PrivateProfile(QByteArrayView bytes)
    : m_lines(DecodeLines(bytes)), m_bytes(bytes.toByteArray()) {}

Result<PrivateProfile> PrivateProfile::Read(const QString& fileName) {
    // A dangling link counts as missing, as it does for every other reader of the file.
    if (!QFileInfo::exists(fileName))
        return PrivateProfile();
    Result<QByteArray> bytes = ReadWholeFile(fileName, kMaxSettingsFileBytes);
    if (!bytes)
        return bytes.failure();
    return PrivateProfile(*bytes);
}

QString PrivateProfile::Get(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const Location at = Locate(m_lines, NameInFile(section), NameInFile(key));
    if (at.entry < 0)
        return defaultValue;
    const QStringView value = Unquoted(ParseEntry(m_lines[at.entry])->value);
    return value.first(qMin(value.size(), kMaxValueLength)).toString();
}

bool PrivateProfile::Set(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = NameInFile(section);
    const QString keyName = NameInFile(key);
    if (!CanBeWritten(sectionName, keyName, value))
        return false;

    const Location at = Locate(m_lines, sectionName, keyName);
    if (at.entry >= 0) {
        // The key keeps the spelling the file has.
        const QString fileKey = ParseEntry(m_lines[at.entry])->key.toString();
        m_lines[at.entry] = fileKey + u'=' + value;
    } else if (at.section >= 0) {
        m_lines.insert(at.insertAt, keyName + u'=' + value);
    } else {
        m_lines.append(u'[' + sectionName + u']');
        m_lines.append(keyName + u'=' + value);
    }
    return true;
}

QByteArray PrivateProfile::Bytes() const {
    QByteArray bytes;
    for (const QString& line : m_lines)
        bytes += EncodeAnsi(line) + "\r\n";
    return bytes;
}

Result<void> PrivateProfile::SaveTo(const QString& fileName) const {
    return WriteFileAtomically(fileName, Bytes(), Durability::Synced);
}

} // namespace kestrel
