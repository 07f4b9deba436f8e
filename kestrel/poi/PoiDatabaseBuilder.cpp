#include "PoiDatabaseBuilder.h"

#include "CodePage.h"
#include "XmlReferences.h"
#include "base/AnsiCodePage.h"
#include "base/FileRead.h"
#include "base/LineReader.h"
#include "base/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kestrel {

namespace {

constexpr char kNodeMarker[] = "<node id=";
constexpr char kTagMarker[] = "<tag k=";
constexpr char kNodeEnd[] = "</node>";
constexpr qsizetype kSuffixLength = 7; // three digits and ".xml"
constexpr qsizetype kElementName = 5;  // "<node"
constexpr qsizetype kTagName = 4;      // "<tag"

template <std::size_t N>
bool StartsWith(QByteArrayView text, const char (&prefix)[N]) {
    return text.size() >= qsizetype{N - 1} && std::memcmp(text.data(), prefix, N - 1) == 0;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The values of the attributes first and second of an element's line, found by their whole
// name: the line is read as XML writes attributes (name, "=", a value in apostrophes or quotes,
// white space between them), from just after the element's name on, up to the first thing
// that is not an attribute (the tag's end, or what a cut line leaves). The values are trimmed of
// blanks.
struct AttributePair {
    std::optional<QByteArrayView> first;
    std::optional<QByteArrayView> second;
};

template <std::size_t N1, std::size_t N2>
AttributePair Attributes(QByteArrayView line, qsizetype from, const char (&first)[N1],
                         const char (&second)[N2]) {
    AttributePair found;
    const char* p = line.data() + from;
    const char* const end = line.data() + line.size();
    for (;;) {
        if (p == end || !IsXmlSpace(*p))
            return found;
        while (p != end && IsXmlSpace(*p))
            ++p;
        const char* const name = p;
        while (p != end && *p != '=' && !IsXmlSpace(*p) && *p != '>' && *p != '/')
            ++p;
        const qsizetype nameLength = p - name;
        while (p != end && IsXmlSpace(*p))
            ++p;
        if (nameLength == 0 || p == end || *p != '=')
            return found;
        ++p;
        while (p != end && IsXmlSpace(*p))
            ++p;
        if (p == end || (*p != '\'' && *p != '"'))
            return found;
        const char quote = *p++;
        const void* close = std::memchr(p, quote, static_cast<std::size_t>(end - p));
        if (!close)
            return found;
        const auto valueEnd = static_cast<const char*>(close);
        const QByteArrayView value = TrimBlanks(QByteArrayView(p, valueEnd - p));
        if (nameLength == qsizetype{N1 - 1} && std::memcmp(name, first, N1 - 1) == 0) {
            if (!found.first)
                found.first = value;
        } else if (nameLength == qsizetype{N2 - 1} && std::memcmp(name, second, N2 - 1) == 0) {
            if (!found.second)
                found.second = value;
        }
        if (found.first && found.second)
            return found;
        p = valueEnd + 1;
    }
}

// Tab, CR and LF, which a decoded reference may bring into a text, as blanks.
void BlankLineBreaks(char* text, std::size_t size) {
    for (char* p = text; p != text + size; ++p)
        if (*p == '\t' || *p == '\r' || *p == '\n')
            *p = ' ';
}

QString BlankLineBreaks(QString text) {
    for (QChar& ch : text)
        if (ch == u'\t' || ch == u'\r' || ch == u'\n')
            ch = u' ';
    return text;
}

// The value with its references decoded; the value itself when it has none, as most have.
QByteArrayView Decoded(QByteArrayView value, QByteArray& scratch) {
    if (value.isEmpty() || !std::memchr(value.data(), '&', static_cast<std::size_t>(value.size())))
        return value;
    scratch.resize(0); // keeps its capacity
    AppendDecodedXmlReferences(scratch, value);
    return scratch;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A coordinate as the field conversion reads it once its points have become commas: an optional
// sign, digits with one optional decimal point or comma, an optional exponent. Whether text is
// one; its value into *value unless value is null.
bool ReadReplyCoordinate(QByteArrayView text, double* value) {
    while (!text.isEmpty() && IsSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsSpace(text.back()))
        text.chop(1);
    char buffer[64];
    if (text.isEmpty() || text.size() >= qsizetype{sizeof buffer})
        return false;
    qsizetype i = 0, n = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-')
            buffer[n++] = '-';
        ++i;
    }
    bool digits = false, separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            digits = true;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            break;
        }
        buffer[n++] = c == ',' ? '.' : c;
    }
    if (!digits)
        return false;
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        exponent = true;
        buffer[n++] = text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            buffer[n++] = text[i++];
        bool exponentDigits = false;
        for (; i < text.size() && IsDigit(text[i]); ++i, exponentDigits = true)
            buffer[n++] = text[i];
        if (!exponentDigits)
            return false;
    }
    if (i != text.size())
        return false;
    // Fewer than 64 characters without an exponent are always a finite number, neither too
    // large nor too small.
    if (!value && !exponent)
        return true;
    double number = 0;
    const auto result = std::from_chars(buffer, buffer + n, number);
    if (result.ec != std::errc() || result.ptr != buffer + n || !std::isfinite(number))
        return false;
    if (value)
        *value = number;
    return true;
}

} // namespace

std::optional<PoiCategory> CategoryOfFirstLine(QByteArrayView line) {
    // The marker and the bracket are ASCII, so they are found in the bytes as in the text that
    // FromUtf8 makes of the line as the ANSI reader decoded it.
    constexpr char kMarker[] = "/0.5/node[";
    const qsizetype start = line.indexOf(kMarker);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + qsizetype{sizeof kMarker - 1};
    const qsizetype close = line.indexOf(']', from);
    if (close < 0)
        return std::nullopt;
    // On a root element's line the path is an attribute's value, with its references.
    QByteArray bytes;
    AppendDecodedXmlReferences(bytes, line.sliced(from, close - from));
    const QString text = BytesToText(bytes, kUtf8CodePage, 0);
    const QStringView predicate = TrimBlanks(text);
    const qsizetype equals = predicate.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return PoiCategory{predicate.first(equals).toString(), predicate.sliced(equals + 1).toString()};
}

QString PoiDatabaseBuilder::AddResponse(const QString& fileName, QByteArrayView bytes) {
    LineReader reader(bytes);
    return Read(fileName, reader);
}

QString PoiDatabaseBuilder::AddResponse(const QString& fileName, QIODevice& device) {
    LineReader reader(device);
    return Read(fileName, reader);
}

QString PoiDatabaseBuilder::Read(const QString& fileName, LineReader& reader) {
    if (fileName.size() < kSuffixLength)
        return QStringLiteral("der Name ist kürzer als sieben Zeichen");
    const auto unreadable = [&reader] {
        return QStringLiteral("die Datei ist ab Zeile %1 nicht lesbar")
            .arg(reader.LineNumber() + 1);
    };
    QByteArrayView line;
    if (!reader.Next(line))
        return reader.ReadFailed() ? unreadable() : QStringLiteral("die Datei ist leer");
    const auto category = CategoryOfFirstLine(line);
    if (!category)
        return QStringLiteral("die erste Zeile nennt keine Abfrage der Form /api/0.5/node[…=…]");
    if (!reader.Next(line))
        return reader.ReadFailed() ? unreadable() : QStringLiteral("die Datei hat nur eine Zeile");

    m_group = BlankLineBreaks(fileName.first(fileName.size() - kSuffixLength));
    m_key = BlankLineBreaks(category->key);
    m_value = BlankLineBreaks(category->value);
    // Tag values are compared with the category value as the file holds them, before they are
    // decoded as UTF-8; a value outside the ANSI code page can match none.
    const QByteArray asRead = EncodeAnsi(category->value);
    m_valueAsRead.reset();
    if (DecodeAnsi(asRead) == category->value)
        m_valueAsRead = asRead;

    do {
        // Only the blanks before a marker matter: none of the searches of a line can end in
        // the blanks after its last attribute.
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        line = line.sliced(indent);
        if (line.size() < 2 || line[0] != '<')
            continue;
        if (line[1] == 'n' && StartsWith(line, kNodeMarker))
            BeginNode(line);
        else if (line[1] == '/' && StartsWith(line, kNodeEnd))
            EndNode();
        else if (line[1] == 't' && StartsWith(line, kTagMarker))
            AddTag(line, reader.LineCut());
    } while (reader.Next(line));
    return reader.ReadFailed() ? unreadable() : QString();
}

void PoiDatabaseBuilder::BeginNode(QByteArrayView line) {
    // A record begun before and not posted is dropped here, also when this node is skipped.
    m_writer.NewRecord();
    m_tooLarge = false;
    const AttributePair position = Attributes(line, kElementName, "lat", "lon");
    // A full database takes no more records, so only whether the node has a position counts;
    // the fields are all known by then.
    const bool full = m_writer.IsFull();
    double lat = 0, lon = 0;
    m_skipping = !position.first ||
                 !ReadReplyCoordinate(Decoded(*position.first, m_scratch), full ? nullptr : &lat) ||
                 !position.second ||
                 !ReadReplyCoordinate(Decoded(*position.second, m_scratch), full ? nullptr : &lon);
    if (m_skipping) {
        ++m_nodesWithoutPosition;
        return;
    }
    if (full)
        return;
    m_writer.SetNumberField(QStringLiteral("Lat"), lat);
    m_writer.SetNumberField(QStringLiteral("Lon"), lon);
    m_writer.SetTextField(QStringLiteral("key"), m_key);
    m_writer.SetTextField(QStringLiteral("value"), m_value);
    m_writer.SetTextField(QStringLiteral("group"), m_group);
}

void PoiDatabaseBuilder::AddTag(QByteArrayView line, bool cut) {
    // The name of a node that no record can take is not collected.
    if (m_skipping || m_tooLarge || m_writer.IsFull())
        return;
    const auto raw = Attributes(line, kTagName, "v", "k").first;
    if (!raw) {
        // A value cut with its line is longer than any record can hold.
        m_tooLarge = cut;
        return;
    }
    const QByteArrayView value = Decoded(*raw, m_scratch);
    if (m_valueAsRead && value == *m_valueAsRead)
        return;
    if (m_name.size() >= 2)
        m_name += ';';
    else
        m_name.clear(); // keeps its capacity
    const std::size_t at = m_name.size();
    m_name.append(value.data(), static_cast<std::size_t>(value.size()));
    BlankLineBreaks(m_name.data() + at, m_name.size() - at);
}

void PoiDatabaseBuilder::EndNode() {
    if (m_skipping || m_tooLarge) {
        if (m_tooLarge)
            ++m_refusedRecords;
        m_skipping = false;
        m_tooLarge = false;
        m_name.clear();
        return;
    }
    if (!m_writer.IsFull())
        m_writer.SetUtf8Field(QStringLiteral("name"),
                              QByteArrayView(m_name.data(), static_cast<qsizetype>(m_name.size())));
    m_name.clear();
    const PostOutcome outcome = m_writer.PostRecord();
    if (outcome == PostOutcome::DatabaseFull || outcome == PostOutcome::RecordTooLarge)
        ++m_refusedRecords;
}

PoiBuildReport BuildPoiDatabase(const QString& poiDir, const QString& databaseFolder,
                                const QDateTime& created) {
    PoiBuildReport report;
    PalmDbWriter writer(databaseFolder);
    report.written =
        writer.CreateDatabase(QLatin1String(kPoiDatabaseFile), QLatin1String(kPoiDatabaseName),
                              QStringLiteral("data"), QStringLiteral("QTMX"), created);
    report.databasePath = writer.FilePath();
    if (!report.written)
        return report;

    PoiDatabaseBuilder builder(writer);
    const QFileInfoList files =
        QDir(poiDir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : files) {
        QFile file;
        QString reason;
        // A FIFO or a device (also behind a link) would block the build or never end.
        if (!info.isFile())
            reason = QStringLiteral("die Datei ist keine gewöhnliche Datei");
        else if (OpenRegularFile(info.filePath(), file).has_value())
            reason = QStringLiteral("die Datei ist nicht lesbar");
        else
            reason = builder.AddResponse(info.fileName(), file);
        if (!reason.isEmpty())
            report.skipped.push_back({info.fileName(), reason});
    }
    report.nodesWithoutPosition = builder.NodesWithoutPosition();
    report.refusedRecords = builder.RefusedRecords();
    report.records = writer.RecordCount();
    report.written = writer.CloseDatabase();
    return report;
}

PoiBuildReport BuildPoiDatabase(const QString& poiDir, const QString& databaseFolder) {
    return BuildPoiDatabase(poiDir, databaseFolder, QDateTime::currentDateTime());
}

QString SkippedMessage(const PoiBuildReport& report, const QString& poiDir) {
    QStringList parts;
    if (!report.skipped.empty()) {
        QString list = QStringLiteral("Diese Dateien in %1 enthalten keine POI-Antwort und "
                                      "wurden übergangen:")
                           .arg(QDir::toNativeSeparators(poiDir));
        for (const PoiSkippedFile& file : report.skipped)
            list += QStringLiteral("\n%1: %2").arg(file.fileName, file.reason);
        parts << list;
    }
    if (report.nodesWithoutPosition > 0)
        parts << QStringLiteral("%1 Punkte ohne lesbare Koordinaten wurden übergangen.")
                     .arg(report.nodesWithoutPosition);
    if (report.refusedRecords > 0)
        parts << QStringLiteral("%1 Punkte fanden keinen Platz: die Datenbank fasst höchstens "
                                "%2 Einträge zu je höchstens %3 Bytes.")
                     .arg(report.refusedRecords)
                     .arg(PalmDbWriter::kMaxRecords)
                     .arg(PalmDbWriter::kMaxRecordBytes);
    if (parts.isEmpty())
        return {};
    parts << QStringLiteral("Die Datenbank enthält die übrigen %1 Punkte.").arg(report.records);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace kestrel
