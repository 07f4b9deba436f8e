#include "PoiDatabaseBuilder.h"

#include "CodePage.h"
#include "LineReader.h"
#include "XmlReferences.h"
#include "window/AnsiCodePage.h"

#include <QDir>
#include <QFile>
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

// The first what in text from from on: memchr for its first byte, then a compare of a length
// the compiler knows.
template <std::size_t N>
qsizetype Find(QByteArrayView text, const char (&what)[N], qsizetype from = 0) {
    constexpr qsizetype length = N - 1;
    const char* const begin = text.data();
    const char* p = begin + from;
    const char* const last = begin + text.size() - length; // the last place what can begin
    while (p <= last) {
        p = static_cast<const char*>(
            std::memchr(p, what[0], static_cast<std::size_t>(last - p + 1)));
        if (!p)
            return -1;
        if (std::memcmp(p + 1, what + 1, length - 1) == 0)
            return p - begin;
        ++p;
    }
    return -1;
}

template <std::size_t N>
bool StartsWith(QByteArrayView text, const char (&prefix)[N]) {
    return text.size() >= qsizetype{N - 1} && std::memcmp(text.data(), prefix, N - 1) == 0;
}

QByteArrayView TrimBlanks(QByteArrayView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.sliced(begin, end - begin);
}

// The text after the first marker up to the next apostrophe, trimmed of blanks.
template <std::size_t N>
std::optional<QByteArrayView> Attribute(QByteArrayView line, const char (&marker)[N]) {
    const qsizetype at = Find(line, marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + qsizetype{N - 1};
    const void* end =
        std::memchr(line.data() + start, '\'', static_cast<std::size_t>(line.size() - start));
    if (!end)
        return std::nullopt;
    return TrimBlanks(line.sliced(start, static_cast<const char*>(end) - line.data() - start));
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
bool ReadCoordinate(QByteArrayView text, double* value) {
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
    // FromUtf8 of the line as the ANSI reader decoded it is the line's bytes decoded as UTF-8.
    const QString text = BytesToText(line, kUtf8CodePage, 0);
    const QLatin1String marker("/0.5/node[");
    const qsizetype start = text.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + marker.size();
    const qsizetype close = text.indexOf(QLatin1Char(']'), from);
    if (close < 0)
        return std::nullopt;
    QStringView predicate = QStringView(text).sliced(from, close - from);
    while (!predicate.isEmpty() && predicate.front() == u' ')
        predicate = predicate.sliced(1);
    while (!predicate.isEmpty() && predicate.back() == u' ')
        predicate.chop(1);
    const qsizetype equals = predicate.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return PoiCategory{predicate.first(equals).toString(), predicate.sliced(equals + 1).toString()};
}

QString PoiDatabaseBuilder::AddResponse(const QString& fileName, QByteArrayView bytes) {
    if (fileName.size() < kSuffixLength)
        return QStringLiteral("der Name ist kürzer als sieben Zeichen");
    LineReader reader(bytes);
    QByteArrayView line;
    if (!reader.Next(line))
        return QStringLiteral("die Datei ist leer");
    const auto category = CategoryOfFirstLine(line);
    if (!category)
        return QStringLiteral("die erste Zeile nennt keine Abfrage der Form /api/0.5/node[…=…]");
    if (!reader.Next(line))
        return QStringLiteral("die Datei hat nur eine Zeile");

    m_group = fileName.first(fileName.size() - kSuffixLength);
    m_key = category->key;
    m_value = category->value;
    // Tag values are compared with the category value as the file holds them, before they are
    // decoded as UTF-8; a value outside the ANSI code page can match none.
    const QByteArray asRead = EncodeAnsi(m_value);
    m_valueAsRead.reset();
    if (DecodeAnsi(asRead) == m_value)
        m_valueAsRead = asRead;

    do {
        // Only the blanks before a marker matter: none of the searches of a line can end in
        // the blanks after its last apostrophe.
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
            AddTag(line);
    } while (reader.Next(line));
    return {};
}

void PoiDatabaseBuilder::BeginNode(QByteArrayView line) {
    // A record begun before and not posted is dropped here, also when this node is skipped.
    m_writer.NewRecord();
    const auto latText = Attribute(line, "lat='");
    const auto lonText = Attribute(line, "lon='");
    // A full database takes no more records, so only whether the node has a position counts;
    // the fields are all known by then.
    const bool full = m_writer.IsFull();
    double lat = 0, lon = 0;
    m_skipping = !latText || !ReadCoordinate(Decoded(*latText, m_scratch), full ? nullptr : &lat) ||
                 !lonText || !ReadCoordinate(Decoded(*lonText, m_scratch), full ? nullptr : &lon);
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

void PoiDatabaseBuilder::AddTag(QByteArrayView line) {
    // The name of a node that no record can take is not collected.
    if (m_skipping || m_writer.IsFull())
        return;
    const auto raw = Attribute(line, "v='");
    if (!raw)
        return;
    const QByteArrayView value = Decoded(*raw, m_scratch);
    if (m_valueAsRead && value == *m_valueAsRead)
        return;
    if (m_name.size() >= 2)
        m_name += ';';
    else
        m_name.clear(); // keeps its capacity
    m_name.append(value.data(), static_cast<std::size_t>(value.size()));
}

void PoiDatabaseBuilder::EndNode() {
    if (m_skipping) {
        m_skipping = false;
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
    report.error =
        writer.CreateDatabase(QLatin1String(kPoiDatabaseFile), QLatin1String(kPoiDatabaseName),
                              QStringLiteral("data"), QStringLiteral("QTMX"), created);
    report.databasePath = writer.FilePath();
    if (!report.error.isEmpty())
        return report;

    PoiDatabaseBuilder builder(writer);
    const QFileInfoList files =
        QDir(poiDir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        QString reason;
        if (!file.isOpen() || file.error() != QFileDevice::NoError)
            reason = QStringLiteral("die Datei ist nicht lesbar");
        else
            reason = builder.AddResponse(info.fileName(), bytes);
        if (!reason.isEmpty())
            report.skipped.push_back({info.fileName(), reason});
    }
    report.nodesWithoutPosition = builder.NodesWithoutPosition();
    report.refusedRecords = builder.RefusedRecords();
    report.records = writer.RecordCount();
    report.error = writer.CloseDatabase();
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

void Cmd_Poi2pdb_Click(MainWindow& window, const QString& poiDir, const QString& databaseFolder) {
    window.File2().SetPath(poiDir);
    const PoiBuildReport report = BuildPoiDatabase(poiDir, databaseFolder);
    if (!report.error.isEmpty()) {
        window.MsgBox(report.error);
        return;
    }
    const QString skipped = SkippedMessage(report, poiDir);
    if (!skipped.isEmpty())
        window.MsgBox(skipped);
    window.MsgBoxInfo(QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"),
                      QStringLiteral("Information"));
}

} // namespace kestrel
