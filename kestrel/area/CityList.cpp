#include "CityList.h"

#include "base/AnsiCodePage.h"
#include "base/FileRead.h"
#include "base/LineReader.h"
#include "base/Numbers.h"
#include "base/TextUtil.h"

#include <optional>
#include <string_view>

namespace kestrel {

namespace {

// The shipped list is some 260 KB; this leaves room for any real gazetteer.
constexpr qint64 kMaxCityListBytes = qint64(64) << 20;

// Reads the comma- and line-separated items of the file one after the other. The delimiters
// are ASCII, so the Windows-1252 bytes are read as they are and only the names decoded.
class ItemReader {
public:
    explicit ItemReader(std::string_view text) : m_text(text) {}

    // Skips blanks and empty lines up to the next record; false at the end of the text.
    bool NextRecord() {
        while (m_pos < m_text.size() && (IsBlank(m_text[m_pos]) || IsLineEnd(m_text[m_pos])))
            ++m_pos;
        return m_pos < m_text.size();
    }

    std::size_t Position() const { return m_pos; }

    // The line of `position`, counted from 1; a CR LF pair is one line end. Counted only where a
    // fault is reported, so positions must not go back from one call to the next.
    int LineAt(std::size_t position) {
        for (; m_counted < position; ++m_counted) {
            const char c = m_text[m_counted];
            if (c == '\n' ||
                (c == '\r' && (m_counted + 1 >= m_text.size() || m_text[m_counted + 1] != '\n')))
                ++m_line;
        }
        return m_line;
    }

    // The next item, or nothing when the text ends first (inside an unclosed quote, too). The
    // view points into the text.
    std::optional<std::string_view> NextItem() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return std::nullopt;

        std::string_view item;
        if (m_text[m_pos] == '"') {
            const std::size_t close = m_text.find('"', m_pos + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            item = m_text.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            while (m_pos < m_text.size() && !IsDelimiter(m_text[m_pos]))
                ++m_pos;
        } else {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && !IsDelimiter(m_text[m_pos]))
                ++m_pos;
            item = TrimWhere(m_text.substr(start, m_pos - start), IsBlank);
        }
        if (m_pos < m_text.size() && m_text[m_pos] == ',')
            ++m_pos;
        else
            m_pos += static_cast<std::size_t>(
                LineEndLength(m_text.data() + m_pos, m_text.data() + m_text.size()));
        return item;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
    static bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
    static bool IsDelimiter(char c) { return c == ',' || IsLineEnd(c); }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_counted = 0; // Line() has counted the line ends before this position
    int m_line = 1;
};

QString Decode(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Windows-1252 is Latin-1 but for the bytes 0x80 to 0x9F; without them Qt's fast Latin-1
    // conversion gives the same text.
    for (const char c : bytes)
        if (static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x80) < 0x20)
            return DecodeAnsi(view);
    return QString::fromLatin1(view);
}

// LeadingNumber, with a short way for what the list holds almost always: an optional sign, up
// to 15 digits with at most one point among them, nothing else. Such a number is a whole
// number below 2^53 divided by a power of ten up to 10^15, both exact as doubles, so the one
// correctly rounded division gives what the full conversion gives.
double ItemNumber(std::string_view item) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const auto isDigit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    const char* p = item.data();
    const char* const end = p + item.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    const char* const first = p;
    std::uint64_t mantissa = 0; // may wrap with too many digits, which are not taken then
    while (p != end && isDigit(*p))
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    const char* const point = p;
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const fractionStart = ++p;
        while (p != end && isDigit(*p))
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        fraction = p - fractionStart;
        if (fraction == 0)
            return LeadingNumber(item);
    }
    if (p != end || point == first || (point - first) + fraction > 15)
        return LeadingNumber(item);
    const double value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    return negative ? -value : value;
}

} // namespace

CityListContent ParseCityList(QByteArrayView bytes) {
    CityListContent content;
    ItemReader reader(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    while (reader.NextRecord()) {
        const std::size_t start = reader.Position();
        std::optional<std::string_view> items[4];
        for (auto& item : items)
            if (!(item = reader.NextItem()))
                break;
        if (!items[3]) {
            content.problems << QStringLiteral("Zeile %1: der Eintrag „%2“ ist unvollständig.")
                                    .arg(reader.LineAt(start))
                                    .arg(Decode(items[0].value_or(std::string_view())));
            break;
        }
        if (!RoundToInt16(ItemNumber(*items[3])))
            content.problems << QStringLiteral("Zeile %1: die Zahl „%2“ ist zu groß.")
                                    .arg(reader.LineAt(start))
                                    .arg(Decode(*items[3]));
        content.records.push_back(
            {Decode(*items[0]), ItemNumber(*items[1]), ItemNumber(*items[2])});
    }
    return content;
}

QString LoadCityList(const QString& fileName, AppState& state) {
    const Result<QByteArray> bytes = ReadWholeFile(fileName, kMaxCityListBytes);
    if (!bytes)
        return QStringLiteral("Die Städteliste fehlt oder ist nicht lesbar: %1 Die Auswahl der "
                              "Städte bleibt leer.")
            .arg(bytes.error());

    CityListContent content = ParseCityList(*bytes);
    CityTable& table = state.CityTable;
    if (content.records.size() > static_cast<std::size_t>(CityTable::kCapacity))
        content.problems << QStringLiteral("Sie enthält %1 Einträge; nur die ersten %2 werden "
                                           "geladen.")
                                .arg(content.records.size())
                                .arg(CityTable::kCapacity);

    for (state.WorkIndex = 0; state.WorkIndex < CityTable::kCapacity &&
                              static_cast<std::size_t>(state.WorkIndex) < content.records.size();
         ++state.WorkIndex) {
        const CityRecord& city = content.records[static_cast<std::size_t>(state.WorkIndex)];
        table.CityName[state.WorkIndex] = city.name;
        table.CityLon[state.WorkIndex] = city.lon;
        table.CityLat[state.WorkIndex] = city.lat;
    }
    table.Count = state.WorkIndex;

    if (content.problems.isEmpty())
        return {};
    QString message = QStringLiteral("Die Städteliste %1 ist fehlerhaft:\n%2")
                          .arg(fileName, content.problems.first());
    if (content.problems.size() > 1)
        message += QStringLiteral("\n(und %1 weitere Fehler)").arg(content.problems.size() - 1);
    message += QStringLiteral("\n%1 Städte wurden geladen.").arg(table.Count);
    return message;
}

} // namespace kestrel
