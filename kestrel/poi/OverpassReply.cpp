#include "OverpassReply.h"

#include "PoiDatabaseBuilder.h"
#include "XmlReferences.h"
#include "base/AtomicFile.h"
#include "base/LineReader.h"
#include "base/TextUtil.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <optional>

namespace kestrel {

namespace {

constexpr qint64 kReadBytes = qint64{64} << 10;
constexpr qint64 kStopCheckBytes = qint64{1} << 20;
constexpr qsizetype kFlushBytes = qsizetype{256} << 10;
constexpr qsizetype kMaxRemarkChars = 300;
constexpr qsizetype kAllBuffersBytes = qsizetype{8} << 20;

// What ended a reading before the XML reader saw the end of the reply.
enum class Interruption { None, TooLong, ReadFailed, CopyFailed, Stopped };

// The device the XML reader reads through: the prefix first, then the source. It counts the
// bytes read since the reader's last token and ends the reply when one token runs longer than
// the limit (the XML reader keeps a whole token in memory), asks about a stop every MiB, and
// hands what it reads from the source to the copy.
class BoundedDevice : public QIODevice {
public:
    BoundedDevice(QIODevice& source, OsmReadOptions& options)
        : m_source(source), m_options(options) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // The first control character that XML allows nowhere, where it stands (counted as the XML
    // reader counts: lines from 1, columns in characters from 1).
    struct ControlCharacter {
        unsigned char byte = 0;
        qint64 line = 0;
        qint64 column = 0;
    };

    bool isSequential() const override { return true; }
    void TokenRead() { m_sinceToken = 0; }
    const std::optional<ControlCharacter>& Control() const { return m_control; }
    Interruption Why() const { return m_why; }
    const Failure& CopyFailure() const { return m_copyFailure; }
    QString SourceError() const { return m_source.errorString(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_why != Interruption::None)
            return -1;
        if (m_sinceToken > OsmReplyReader::kMaxTokenBytes)
            return Interrupt(Interruption::TooLong);
        if (m_sinceStopCheck >= kStopCheckBytes) {
            m_sinceStopCheck = 0;
            if (m_options.stopRequested && m_options.stopRequested())
                return Interrupt(Interruption::Stopped);
        }
        qint64 n = 0;
        const QByteArray& prefix = m_options.prefix;
        if (m_prefixDone < prefix.size()) {
            n = std::min<qint64>(maxSize, prefix.size() - m_prefixDone);
            std::memcpy(data, prefix.constData() + m_prefixDone, static_cast<std::size_t>(n));
            m_prefixDone += n;
        } else {
            n = m_source.read(data, std::min(maxSize, kReadBytes));
            if (n < 0)
                return Interrupt(Interruption::ReadFailed);
            if (n > 0 && m_options.copy) {
                if (Result<void> copied = m_options.copy(QByteArrayView(data, n)); !copied) {
                    m_copyFailure = copied.failure();
                    return Interrupt(Interruption::CopyFailed);
                }
            }
        }
        m_sinceToken += n;
        m_sinceStopCheck += n;
        if (!m_control)
            FindControl(QByteArrayView(data, n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void FindControl(QByteArrayView bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\n') {
                if (!m_afterCr)
                    ++m_line;
                m_column = 0;
            } else if (byte == '\r') {
                ++m_line;
                m_column = 0;
            } else if (byte < 0x20 && byte != '\t') {
                m_control = ControlCharacter{byte, m_line, m_column + 1};
                return;
            } else if ((byte & 0xC0) != 0x80) { // not a UTF-8 continuation byte
                ++m_column;
            }
            m_afterCr = byte == '\r';
        }
    }

    qint64 Interrupt(Interruption why) {
        m_why = why;
        return -1;
    }

    QIODevice& m_source;
    OsmReadOptions& m_options;
    qint64 m_prefixDone = 0;
    qint64 m_sinceToken = 0;
    qint64 m_sinceStopCheck = 0;
    Interruption m_why = Interruption::None;
    Failure m_copyFailure;
    qint64 m_line = 1;
    qint64 m_column = 0;
    bool m_afterCr = false;
    std::optional<ControlCharacter> m_control;
};

// What is wrong, in German for the usual faults of a cut or garbled reply, else in Qt's own
// words.
QString XmlErrorText(const QXmlStreamReader& xml, bool rootSeen, bool rootClosed) {
    if (rootClosed)
        return QStringLiteral("nach dem schließenden </osm> folgt weiterer Inhalt");
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return rootSeen ? QStringLiteral("sie endet vor dem schließenden </osm>")
                        : QStringLiteral("sie endet, bevor ein Element beginnt");
    return xml.errorString();
}

} // namespace

struct OsmReplyReader::Impl {
    Impl(QIODevice& source, OsmReadOptions options)
        : options(std::move(options)), device(source, this->options), xml(&device) {
        // Historic replies use the prefix xapi without declaring it.
        xml.setNamespaceProcessing(false);
    }

    QXmlStreamReader::TokenType Read() {
        const QXmlStreamReader::TokenType token = xml.readNext();
        device.TokenRead();
        return token;
    }

    qint64 Line() const { return xml.lineNumber() + options.lineOffset; }

    bool SetFailure(Failure why) {
        if (!failed) {
            failed = true;
            failure = std::move(why);
        }
        return false;
    }

    // The failure after the XML reader gave Invalid: what interrupted the reading, else the
    // reply's own fault.
    bool FailFromReader() {
        switch (device.Why()) {
        case Interruption::Stopped:
            return SetFailure(Stop());
        case Interruption::CopyFailed:
            return SetFailure(device.CopyFailure());
        case Interruption::ReadFailed:
            return SetFailure(Fail(QStringLiteral("die Antwort konnte nicht gelesen werden (%1)")
                                       .arg(device.SourceError())));
        case Interruption::TooLong:
            return SetFailure(
                Fail(QStringLiteral("die Antwort enthält ab Zeile %1 mehr als %2 MiB in "
                                    "einem Stück (ein Tag oder ein Text ohne Ende)")
                         .arg(Line())
                         .arg(kMaxTokenBytes >> 20)));
        case Interruption::None:
            break;
        }
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !rootSeen &&
            xml.characterOffset() == 0)
            return SetFailure(
                Fail(options.lineOffset == 0
                         ? QStringLiteral("die Antwort ist leer")
                         : QStringLiteral("die Antwort enthält nach ihrer ersten Zeile nichts")));
        const QString invalid =
            QStringLiteral("die Antwort ist kein gültiges XML (Zeile %1, Spalte "
                           "%2: %3)");
        // Qt's message leaves out the character ("Unexpected ''"): it is named by its number.
        const auto& control = device.Control();
        if (control &&
            (control->line < xml.lineNumber() ||
             (control->line == xml.lineNumber() && control->column <= xml.columnNumber())))
            return SetFailure(Fail(invalid.arg(control->line + options.lineOffset)
                                       .arg(control->column)
                                       .arg(QStringLiteral("Steuerzeichen U+") +
                                            QStringLiteral("%1")
                                                .arg(uint{control->byte}, 4, 16, QLatin1Char('0'))
                                                .toUpper())));
        return SetFailure(Fail(invalid.arg(Line())
                                   .arg(xml.columnNumber())
                                   .arg(XmlErrorText(xml, rootSeen, rootClosed))));
    }

    bool ReadElement(OsmElement& element) {
        qsizetype chars = 0;
        const auto count = [&](QStringView text) {
            chars += text.size();
            return chars <= kMaxElementChars;
        };
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            element.attributes.emplace_back(attribute.qualifiedName().toString(),
                                            attribute.value().toString());
            if (!count(element.attributes.back().first) || !count(element.attributes.back().second))
                return TooLarge(element);
        }
        int depth = 1;
        for (;;) {
            switch (Read()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (depth == 2 && xml.qualifiedName() == QLatin1String("center")) {
                    const QXmlStreamAttributes center = xml.attributes();
                    element.centerLat = center.value(QLatin1String("lat")).toString();
                    element.centerLon = center.value(QLatin1String("lon")).toString();
                    if (!count(element.centerLat) || !count(element.centerLon))
                        return TooLarge(element);
                }
                if (depth == 2 && xml.qualifiedName() == QLatin1String("tag")) {
                    const QXmlStreamAttributes tag = xml.attributes();
                    element.tags.emplace_back(tag.value(QLatin1String("k")).toString(),
                                              tag.value(QLatin1String("v")).toString());
                    if (!count(element.tags.back().first) || !count(element.tags.back().second))
                        return TooLarge(element);
                }
                break;
            case QXmlStreamReader::EndElement:
                if (--depth == 0)
                    return true;
                break;
            case QXmlStreamReader::Characters:
                if (element.text.size() < OsmElement::kMaxTextChars)
                    element.text.append(
                        xml.text().left(OsmElement::kMaxTextChars - element.text.size()));
                break;
            case QXmlStreamReader::Invalid:
                return FailFromReader();
            default:
                break;
            }
        }
    }

    bool TooLarge(const OsmElement& element) {
        return SetFailure(
            Fail(QStringLiteral("die Antwort enthält in Zeile %1 ein Element mit mehr "
                                "als %2 MiB an Attributen und Tags")
                     .arg(element.line)
                     .arg(kMaxElementChars >> 20)));
    }

    // After the root's end: nothing may follow but blanks, comments and processing
    // instructions.
    void Finish() {
        rootClosed = true;
        for (;;) {
            const QXmlStreamReader::TokenType token = Read();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::Invalid) {
                FailFromReader();
                return;
            }
        }
        // The copy gets the whole reply, also what the XML reader had no need to read.
        char rest[4096];
        while (device.read(rest, sizeof rest) > 0) {
        }
        if (device.Why() != Interruption::None)
            FailFromReader();
    }

    OsmReadOptions options;
    BoundedDevice device;
    QXmlStreamReader xml;
    std::vector<std::pair<QString, QString>> root;
    bool opened = false;
    bool rootSeen = false;
    bool rootClosed = false;
    bool done = false;
    bool failed = false;
    Failure failure;
};

OsmReplyReader::OsmReplyReader(QIODevice& device, OsmReadOptions options)
    : m_impl(std::make_unique<Impl>(device, std::move(options))) {}

OsmReplyReader::~OsmReplyReader() = default;

Result<void> OsmReplyReader::Open() {
    Impl& d = *m_impl;
    if (d.opened)
        return Outcome();
    d.opened = true;
    for (;;) {
        const QXmlStreamReader::TokenType token = d.Read();
        if (token == QXmlStreamReader::Invalid) {
            d.FailFromReader();
            break;
        }
        if (token == QXmlStreamReader::StartElement) {
            d.rootSeen = true;
            if (d.xml.qualifiedName() != QLatin1String("osm")) {
                d.SetFailure(Fail(QStringLiteral("die Antwort ist keine OSM-Antwort")));
                break;
            }
            for (const QXmlStreamAttribute& attribute : d.xml.attributes())
                d.root.emplace_back(attribute.qualifiedName().toString(),
                                    attribute.value().toString());
            break;
        }
    }
    if (d.failed)
        d.done = true;
    return Outcome();
}

const std::vector<std::pair<QString, QString>>& OsmReplyReader::RootAttributes() const {
    return m_impl->root;
}

bool OsmReplyReader::Next(OsmElement& element) {
    Impl& d = *m_impl;
    if (!d.opened && !Open())
        return false;
    if (d.done)
        return false;
    for (;;) {
        switch (d.Read()) {
        case QXmlStreamReader::StartElement:
            element = OsmElement();
            element.name = d.xml.qualifiedName().toString();
            element.line = d.Line();
            if (d.ReadElement(element))
                return true;
            d.done = true;
            return false;
        case QXmlStreamReader::EndElement: // the root's
            d.Finish();
            d.done = true;
            return false;
        case QXmlStreamReader::Invalid:
            d.FailFromReader();
            d.done = true;
            return false;
        default:
            break;
        }
    }
}

Result<void> OsmReplyReader::Outcome() const {
    if (m_impl->failed)
        return m_impl->failure;
    return {};
}

namespace {

// Where a converted reply goes: a text in memory, or a file in pieces of kFlushBytes.
class Output {
public:
    explicit Output(QByteArray& memory) : m_out(&memory) {}
    explicit Output(AtomicFile& file, qsizetype flushBytes = kFlushBytes)
        : m_file(&file), m_out(&m_buffer), m_flushBytes(flushBytes) {
        m_buffer.reserve(flushBytes + flushBytes / 4);
    }

    QByteArray& Bytes() { return *m_out; }

    Result<void> Flush(bool always = false) {
        if (!m_file || m_buffer.isEmpty() || (!always && m_buffer.size() < m_flushBytes))
            return {};
        Result<void> written = m_file->Write(m_buffer);
        m_buffer.resize(0); // keeps its capacity
        return written;
    }

private:
    AtomicFile* m_file = nullptr;
    QByteArray m_buffer;
    QByteArray* m_out;
    qsizetype m_flushBytes = kFlushBytes;
};

void AppendAttribute(QByteArray& out, const QString& name, const QString& value) {
    out.append(' ');
    out.append(name.toUtf8());
    out.append("='");
    out.append(EscapeXmlAttribute(value));
    out.append('\'');
}

// Attributes of the reply that are copied: those of a namespace are not, so that the file
// declares every prefix it uses (only xapi) and none collides with the request's xapi:uri.
bool Kept(const QString& name) {
    return !name.contains(QLatin1Char(':')) && name != QLatin1String("xmlns");
}

// The namespace of the xapi attributes, so that readers that check namespaces take the file.
constexpr char kXapiNamespace[] = "https://wiki.openstreetmap.org/wiki/Xapi";

// Line 1 as the historic servers wrote it: the declaration and the root, which names the
// request. The builder takes the category from the first "/0.5/node[" of the line, so the
// attributes copied from the reply write their brackets as references.
void AppendRootLine(QByteArray& out, const std::vector<std::pair<QString, QString>>& attributes,
                    const QString& requestPath) {
    out.append("<?xml version='1.0' encoding='UTF-8'?><osm");
    for (const auto& [name, value] : attributes) {
        if (!Kept(name))
            continue;
        QByteArray attribute;
        AppendAttribute(attribute, name, value);
        attribute.replace("[", "&#91;");
        out.append(attribute);
    }
    out.append(" xmlns:xapi='");
    out.append(kXapiNamespace);
    out.append('\'');
    AppendAttribute(out, QStringLiteral("xapi:uri"), requestPath);
    out.append(">\r\n");
}

const QString* Find(const std::vector<std::pair<QString, QString>>& attributes, const char* name) {
    for (const auto& [key, value] : attributes)
        if (key == QLatin1String(name))
            return &value;
    return nullptr;
}

// The rest of a node line with tags, its tag lines and its end.
void AppendTags(QByteArray& out, const std::vector<std::pair<QString, QString>>& tags) {
    out.append(">\r\n");
    for (const auto& [key, value] : tags) {
        out.append("    <tag");
        AppendAttribute(out, QStringLiteral("k"), key);
        AppendAttribute(out, QStringLiteral("v"), value);
        out.append("/>\r\n");
    }
    out.append("  </node>\r\n");
}

void AppendNode(QByteArray& out, const OsmElement& node) {
    out.append("  <node");
    for (const char* first : {"id", "lat", "lon"})
        if (const QString* value = Find(node.attributes, first))
            AppendAttribute(out, QLatin1String(first), *value);
    for (const auto& [name, value] : node.attributes)
        if (Kept(name) && name != QLatin1String("id") && name != QLatin1String("lat") &&
            name != QLatin1String("lon"))
            AppendAttribute(out, name, value);
    if (node.tags.empty()) {
        out.append("/>\r\n");
        return;
    }
    AppendTags(out, node.tags);
}

QString RemarkOf(const OsmElement& remark) {
    const QString text = remark.text.simplified();
    return text.isEmpty() ? QStringLiteral("ohne Text") : text.left(kMaxRemarkChars);
}

Failure ServerRemark(const QString& remark) {
    return Fail(QStringLiteral("der Server meldet: %1").arg(remark));
}

Result<void> Convert(QIODevice& overpassXml, const QString& requestPath, Output& output,
                     const StopCheck& stopRequested) {
    OsmReadOptions options;
    options.stopRequested = stopRequested;
    OsmReplyReader reader(overpassXml, std::move(options));
    if (Result<void> opened = reader.Open(); !opened)
        return opened;
    AppendRootLine(output.Bytes(), reader.RootAttributes(), requestPath);

    QString remark;
    OsmElement element;
    while (reader.Next(element)) {
        if (element.name == QLatin1String("node")) {
            // Without an id the builder would take the node's tags for those of the one before.
            if (Find(element.attributes, "id"))
                AppendNode(output.Bytes(), element);
        } else if (element.name == QLatin1String("remark")) {
            remark = RemarkOf(element);
        }
        if (Result<void> flushed = output.Flush(); !flushed)
            return flushed;
    }
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    output.Bytes().append("</osm>\r\n");
    return output.Flush(true);
}

// A way or relation as the builder takes a point: a node line at its center.
void AppendCentre(QByteArray& out, const QString& id, const OsmElement& element) {
    out.append("  <node");
    AppendAttribute(out, QStringLiteral("id"), id);
    AppendAttribute(out, QStringLiteral("lat"), element.centerLat);
    AppendAttribute(out, QStringLiteral("lon"), element.centerLon);
    if (element.tags.empty()) {
        out.append("/>\r\n");
        return;
    }
    AppendTags(out, element.tags);
}

// The element as one point line, or empty when it has no id or no position.
QByteArray PointOf(const OsmElement& element) {
    const QString* id = Find(element.attributes, "id");
    if (id == nullptr || id->isEmpty())
        return {};
    QByteArray out;
    if (element.name == QLatin1String("node")) {
        if (Find(element.attributes, "lat") == nullptr ||
            Find(element.attributes, "lon") == nullptr)
            return {};
        AppendNode(out, element);
    } else if (!element.centerLat.isEmpty() && !element.centerLon.isEmpty()) {
        const QChar prefix =
            element.name == QLatin1String("way") ? QLatin1Char('w') : QLatin1Char('r');
        AppendCentre(out, prefix + *id, element);
    }
    return out;
}

// The historic check; with copy, every byte of the reply is handed on as it is read.
Result<void> Check(QIODevice& reply, const StopCheck& stopRequested,
                   const std::function<Result<void>(QByteArrayView)>& copy) {
    // The first line, read whole, but no more than a line may hold.
    QByteArray first;
    qsizetype lineEnd = -1;
    bool atEnd = false;
    for (;;) {
        const qsizetype from = first.size();
        first.resize(from + kReadBytes);
        const qint64 n = reply.read(first.data() + from, kReadBytes);
        if (n < 0)
            return Fail(QStringLiteral("die Antwort konnte nicht gelesen werden (%1)")
                            .arg(reply.errorString()));
        first.resize(from + n);
        atEnd = n == 0;
        for (qsizetype i = from; i < first.size() && lineEnd < 0; ++i)
            if (first[i] == '\r' || first[i] == '\n')
                lineEnd = i;
        // A CR last of what is read may begin a CR LF.
        if (atEnd || (lineEnd >= 0 && lineEnd + 1 < first.size()) ||
            first.size() > LineReader::kMaxLineBytes)
            break;
    }
    if (lineEnd < 0 && !atEnd)
        return Fail(QStringLiteral("die erste Zeile der Antwort ist länger als %1 MiB")
                        .arg(LineReader::kMaxLineBytes >> 20));
    const QByteArrayView line = QByteArrayView(first).first(lineEnd >= 0 ? lineEnd : first.size());
    if (!CategoryOfFirstLine(line))
        return Fail(QStringLiteral("die Antwort nennt in ihrer ersten Zeile keine Abfrage"));
    if (copy)
        if (Result<void> copied = copy(first); !copied)
            return copied;

    // Older servers wrote the request alone on the first line, before the XML.
    OsmReadOptions options;
    options.stopRequested = stopRequested;
    options.copy = copy;
    const QByteArrayView trimmed = TrimBlanks(line);
    if (!trimmed.isEmpty() && trimmed.front() == '<') {
        options.prefix = first;
    } else if (lineEnd >= 0) {
        const qsizetype next = lineEnd + (first[lineEnd] == '\r' && lineEnd + 1 < first.size() &&
                                                  first[lineEnd + 1] == '\n'
                                              ? 2
                                              : 1);
        options.prefix = first.sliced(next);
        options.lineOffset = 1;
    }
    OsmReplyReader reader(reply, std::move(options));
    QString remark;
    OsmElement element;
    while (reader.Next(element))
        if (element.name == QLatin1String("remark"))
            remark = RemarkOf(element);
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    return {};
}

} // namespace

Result<void> WriteHistoricReply(QIODevice& overpassXml, const QString& requestPath,
                                const QString& responseFile, const StopCheck& stopRequested) {
    AtomicFile file(responseFile);
    if (Result<void> opened = file.Open(); !opened)
        return opened;
    Output output(file);
    if (Result<void> converted = Convert(overpassXml, requestPath, output, stopRequested);
        !converted)
        return converted;
    return file.Commit(Durability::Synced);
}

Result<void> WriteHistoricReplies(QIODevice& reply, const std::vector<HistoricCategory>& categories,
                                  const StopCheck& stopRequested) {
    // Tag key, then value, to the categories that take it: no text is made per tag.
    QHash<QString, QHash<QString, std::vector<std::size_t>>> byTag;
    for (std::size_t i = 0; i < categories.size(); ++i)
        byTag[categories[i].key][categories[i].value].push_back(i);

    // The buffers of all files together stay within a few MiB, however many categories.
    const qsizetype flushBytes = std::clamp<qsizetype>(
        kAllBuffersBytes / qsizetype(std::max<std::size_t>(categories.size(), 1)),
        qsizetype{16} << 10, kFlushBytes);
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<std::unique_ptr<Output>> outputs;
    for (const HistoricCategory& category : categories) {
        files.push_back(std::make_unique<AtomicFile>(category.responseFile));
        if (Result<void> opened = files.back()->Open(); !opened)
            return opened;
        outputs.push_back(std::make_unique<Output>(*files.back(), flushBytes));
    }

    OsmReadOptions options;
    options.stopRequested = stopRequested;
    OsmReplyReader reader(reply, std::move(options));
    if (Result<void> opened = reader.Open(); !opened)
        return opened;
    for (std::size_t i = 0; i < categories.size(); ++i)
        AppendRootLine(outputs[i]->Bytes(), reader.RootAttributes(), categories[i].requestPath);

    QString remark;
    OsmElement element;
    std::vector<std::size_t> matched;
    while (reader.Next(element)) {
        if (element.name == QLatin1String("remark")) {
            remark = RemarkOf(element);
            continue;
        }
        if (element.name != QLatin1String("node") && element.name != QLatin1String("way") &&
            element.name != QLatin1String("relation"))
            continue;
        matched.clear();
        for (const auto& [key, value] : element.tags) {
            const auto values = byTag.constFind(key);
            if (values == byTag.constEnd())
                continue;
            const auto takers = values->constFind(value);
            if (takers == values->constEnd())
                continue;
            for (const std::size_t i : *takers)
                if (std::find(matched.begin(), matched.end(), i) == matched.end())
                    matched.push_back(i);
        }
        if (matched.empty())
            continue;
        const QByteArray point = PointOf(element);
        if (point.isEmpty())
            continue;
        for (const std::size_t i : matched) {
            outputs[i]->Bytes().append(point);
            if (Result<void> flushed = outputs[i]->Flush(); !flushed)
                return flushed;
        }
    }
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    for (const std::unique_ptr<Output>& output : outputs) {
        output->Bytes().append("</osm>\r\n");
        if (Result<void> flushed = output->Flush(true); !flushed)
            return flushed;
    }
    for (const std::unique_ptr<AtomicFile>& file : files)
        if (Result<void> committed = file->Commit(Durability::Synced); !committed)
            return committed;
    return {};
}

Result<void> CheckHistoricReply(QIODevice& reply, const StopCheck& stopRequested) {
    return Check(reply, stopRequested, {});
}

Result<void> StoreHistoricReply(QIODevice& reply, const QString& responseFile,
                                const StopCheck& stopRequested) {
    AtomicFile file(responseFile);
    if (Result<void> opened = file.Open(); !opened)
        return opened;
    if (Result<void> checked = Check(reply, stopRequested,
                                     [&file](QByteArrayView bytes) { return file.Write(bytes); });
        !checked)
        return checked;
    return file.Commit(Durability::Synced);
}

HistoricReply ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath) {
    QByteArray source = overpassXml; // shared, not copied: QBuffer wants a QByteArray it may hold
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QByteArray out;
    Output output(out);
    if (Result<void> converted = Convert(buffer, requestPath, output, {}); !converted)
        return {{}, converted.error()};
    return {out, {}};
}

QString HistoricReplyProblem(QByteArrayView reply) {
    QByteArray source = QByteArray::fromRawData(reply.data(), reply.size());
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    return Check(buffer, {}, {}).error();
}

} // namespace kestrel
