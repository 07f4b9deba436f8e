/*
 * Reads an OSM reply as a stream and gives the children of its root one at a time, so that memory
 * holds one element and not the whole reply. Bytes pass from the prefix and then the source
 * through BoundedDevice, which applies limits, stop and copy, into a QXmlStreamReader, whose
 * tokens Impl gathers into an OsmElement. Open reads up to the root's start tag; Next calls it
 * when needed and gives elements until it returns false. Outcome then tells the reply's end from a
 * failure, of which the first is kept.
 */
#include "OsmReplyReader.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <optional>

namespace kestrel {

namespace {

constexpr qint64 kReadBytes = OsmReplyReader::kReadBytes;
constexpr qint64 kStopCheckBytes = qint64{1} << 20;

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
        // Unbuffered, as QIODevice would otherwise read ahead into a buffer of its own and the
        // counts below would run ahead of what the XML reader asked for.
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
    // Bytes the XML reader has already taken in beyond its last token are forgotten here, so the
    // limit on a token is kept to within about one read.
    void TokenRead() { m_sinceToken = 0; }
    const std::optional<ControlCharacter>& Control() const { return m_control; }
    Interruption Why() const { return m_why; }
    const Failure& CopyFailure() const { return m_copyFailure; }
    QString SourceError() const { return m_source.errorString(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // An interruption is final: later reads fail too, and the first reason stays.
        if (m_why != Interruption::None)
            return -1;
        // Tested before a read, so the count may pass the limit by the size of one read.
        if (m_sinceToken > OsmReplyReader::kMaxTokenBytes)
            return Interrupt(Interruption::TooLong);
        // The count starts at zero and covers prefix and source, so a reply shorter than 1 MiB is
        // read without asking.
        if (m_sinceStopCheck >= kStopCheckBytes) {
            m_sinceStopCheck = 0;
            if (m_options.stopRequested && m_options.stopRequested())
                return Interrupt(Interruption::Stopped);
        }
        qint64 n = 0;
        const QByteArray& prefix = m_options.prefix;
        // A read never mixes prefix and source; a short read is fine for the reader. The prefix is
        // not copied: whoever read it from the source has to hand it on.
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
        // Only the first control character is reported, so the position need not be followed once
        // it is found.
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

    // To the XML reader the -1 looks like an early end of the reply; the true reason is kept for
    // FailFromReader.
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
    // Asked first, because after the root's end the position of the fault says more than the XML
    // reader's own message.
    if (rootClosed)
        return QStringLiteral("nach dem schließenden </osm> folgt weiterer Inhalt");
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return rootSeen ? QStringLiteral("sie endet vor dem schließenden </osm>")
                        : QStringLiteral("sie endet, bevor ein Element beginnt");
    return xml.errorString();
}

} // namespace

struct OsmReplyReader::Impl {
    // The device must get the member this->options: the parameter of the same name has been moved
    // from by then.
    Impl(QIODevice& source, OsmReadOptions options)
        : options(std::move(options)), device(source, this->options), xml(&device) {
        // Historic replies use the prefix xapi without declaring it.
        xml.setNamespaceProcessing(false);
    }

    // Tokens are taken from the XML reader only through here; a direct readNext would leave the
    // device's count running over several tokens.
    QXmlStreamReader::TokenType Read() {
        const QXmlStreamReader::TokenType token = xml.readNext();
        device.TokenRead();
        return token;
    }

    qint64 Line() const { return xml.lineNumber() + options.lineOffset; }

    // Later failures are mostly consequences of the first, so they are dropped. The result is
    // always false, for callers to return directly.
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
        // The device is asked first: after an interruption the XML reader itself knows only of a
        // premature end.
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
        // Offset 0 means that not one character arrived. A reply of mere blanks goes on to the
        // general message below.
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

    // Expects the reader on the element's start tag and reads up to its matching end tag. The
    // limit on tokens does not bound an element with very many small tags, so the characters of
    // attributes, center and tags are summed here as well.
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
        // Depth 1 is the element itself, 2 its direct children. For a way with one tag it runs 1,
        // 2, 1, 0, and 0 ends the element. Center and tags are taken at depth 2 only; the same
        // names further down are passed over.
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
                // Text from every depth is joined and cut at the limit. It is bounded by that, so
                // it stays out of the sum.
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
        // Set before reading on, so that a fault from here is reported as content after the
        // closing tag.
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
        // After the root's end a failed read looks like a regular end of the document, so a stop
        // or a failed copy may show only here.
        if (device.Why() != Interruption::None)
            FailFromReader();
    }

    // The order of these three matters: the device refers to options and the XML reader to the
    // device, so each is built after what it uses and destroyed before it.
    OsmReadOptions options;
    BoundedDevice device;
    QXmlStreamReader xml;
    std::vector<std::pair<QString, QString>> root;
    bool opened = false;
    bool rootSeen = false;
    bool rootClosed = false;
    // Set at the reply's end as well as after a failure; failed tells the two apart.
    bool done = false;
    bool failed = false;
    Failure failure;
};

// The device is held by reference and must outlive the reader.
OsmReplyReader::OsmReplyReader(QIODevice& device, OsmReadOptions options)
    : m_impl(std::make_unique<Impl>(device, std::move(options))) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
OsmReplyReader::~OsmReplyReader() = default;

Result<void> OsmReplyReader::Open() {
    Impl& d = *m_impl;
    // A repeated call reads nothing and gives the outcome so far.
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
    // When Open was called before and failed, done ends the call below.
    if (!d.opened && !Open())
        return false;
    if (d.done)
        return false;
    for (;;) {
        switch (d.Read()) {
        case QXmlStreamReader::StartElement:
            // The caller may pass the same element again, so nothing of the last one may remain.
            // If reading then fails, it is left partly filled.
            element = OsmElement();
            element.name = d.xml.qualifiedName().toString();
            element.line = d.Line();
            if (d.ReadElement(element))
                return true;
            d.done = true;
            return false;
        // ReadElement consumes the end tag of each child, so an end seen at this level can belong
        // to nothing else.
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

// Success is final only once Next has returned false; before that it means no failure so far.
Result<void> OsmReplyReader::Outcome() const {
    if (m_impl->failed)
        return m_impl->failure;
    return {};
}

} // namespace kestrel
