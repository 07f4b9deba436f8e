/*
 * Builds the text sent to an Overpass server and reads the plain facts out of what it answers.
 * ParseTagPredicate and OverpassBoundingBox check and convert the inputs, OverpassQlQuery joins
 * them into one query, and OverpassQlPostFields wraps that for the POST. The functions share no
 * state beyond regular expressions that are built once. OverpassQlQuery quotes the tags itself but
 * inserts the box as it gets it, so the box has to come from OverpassBoundingBox.
 */
#include "OverpassQuery.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

constexpr qsizetype kMaxWordsChars = 300;

bool IsPlainWord(const QString& text) {
    // The empty test must come first, as text[0] needs a character. The ranges are spelled out
    // because QChar's own letter test would also accept letters such as 'ß', which have to be
    // quoted.
    if (text.isEmpty() || (text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
    });
}

bool IsNumber(const QString& text) {
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && std::isfinite(number);
}

} // namespace

Result<TagPredicate> ParseTagPredicate(const QString& predicate) {
    const QString text = predicate.trimmed();
    const auto refused = [&predicate] {
        return Fail(
            QStringLiteral("„%1“ ist kein Prädikat der Form [Schlüssel=Wert]").arg(predicate));
    };
    if (text.size() < 2 || !text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        return refused();
    const QString inner = text.mid(1, text.size() - 2);
    const qsizetype equals = inner.indexOf(QLatin1Char('='));
    // One comparison covers both a missing '=' (-1) and an empty key (0). As the first '='
    // divides, "[name=a=b]" gives the key "name" and the value "a=b"; an empty value is accepted.
    if (equals <= 0 || inner.contains(QLatin1Char('[')) || inner.contains(QLatin1Char(']')))
        return refused();
    return TagPredicate{inner.left(equals), inner.mid(equals + 1)};
}

QString QlString(const QString& text) {
    if (IsPlainWord(text))
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            quoted += QLatin1String("\\\"");
            break;
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

Result<QString> OverpassBoundingBox(const QString& xapiBox) {
    const QString prefix = QStringLiteral("[bbox=");
    if (!xapiBox.startsWith(prefix) || !xapiBox.endsWith(QLatin1Char(']')))
        return Fail(QStringLiteral("das Gebiet %1 ist kein Rechteck aus vier Zahlen").arg(xapiBox));
    const QStringList edges =
        xapiBox.mid(prefix.size(), xapiBox.size() - prefix.size() - 1).split(QLatin1Char(','));
    // The count is tested before the edges are indexed below. They are passed on as the texts they
    // were, so no digits are lost by a conversion to double and back.
    if (edges.size() != 4 || !std::all_of(edges.begin(), edges.end(), IsNumber))
        return Fail(QStringLiteral("das Gebiet %1 ist kein Rechteck aus vier Zahlen").arg(xapiBox));
    // west, south, east, north to south, west, north, east
    return QStringList{edges[1], edges[0], edges[3], edges[2]}.join(QLatin1Char(','));
}

QString OverpassQlQuery(const QString& overpassBox, const std::vector<TagPredicate>& tags,
                        int timeoutSeconds, qint64 maxBytes) {
    QString query = QStringLiteral("[out:xml][timeout:%1][maxsize:%2][bbox:%3];(")
                        .arg(timeoutSeconds)
                        .arg(maxBytes)
                        .arg(overpassBox);
    // Both texts go into one arg call, which fills the places in a single pass; with two calls, a
    // "%2" inside a key would be taken for the place of the value.
    for (const TagPredicate& tag : tags)
        query += QStringLiteral("nwr[%1=%2];").arg(QlString(tag.key), QlString(tag.value));
    return query + QStringLiteral(");out center tags;");
}

QByteArray OverpassQlPostFields(const QString& query) {
    // Characters such as '&', '=' and '+' are encoded too, so none of them can end the form field
    // or turn into a blank: '&' becomes %26.
    return "data=" + QUrl::toPercentEncoding(query);
}

std::optional<qint64> SlotWaitSeconds(QByteArrayView statusPage) {
    const QString page = QString::fromUtf8(statusPage);
    static const QRegularExpression now(QStringLiteral("\\bslots? available now"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Asked first, since a page can name a free slot and also list others that are still taken.
    if (now.match(page).hasMatch())
        return 0;
    // The match cannot leave its line, and nine digits at most always fit the conversion below.
    static const QRegularExpression slot(
        QStringLiteral("Slot available after:[^\\n]*?in (-?\\d{1,9}) seconds?"),
        QRegularExpression::CaseInsensitiveOption);
    std::optional<qint64> least;
    for (auto it = slot.globalMatch(page); it.hasNext();) {
        // A time already past counts as no wait: lines with 30 and 12 seconds give 12, and one
        // with -3 gives 0.
        const qint64 seconds = std::max<qint64>(0, it.next().captured(1).toLongLong());
        least = least ? std::min(*least, seconds) : seconds;
    }
    return least;
}

QString ServerWords(QByteArrayView body) {
    QString text = QString::fromUtf8(body);
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    static const QRegularExpression head(QStringLiteral("<head>.*</head>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    // The head goes as a whole before the single tags do, otherwise the text of its title would
    // stay behind.
    text.remove(head);
    text.remove(markup);
    text = text.simplified();
    // Entities are decoded only after the markup is gone, so that an escaped "&lt;b&gt;" stays as
    // readable text. "&amp;" comes last, so that "&amp;lt;" becomes "&lt;" and is not decoded
    // twice.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.left(kMaxWordsChars);
}

} // namespace kestrel
