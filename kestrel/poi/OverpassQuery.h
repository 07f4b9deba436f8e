#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace kestrel {

// A category's tag as an Overpass QL query asks for it and a reply's elements carry it.
struct TagPredicate {
    QString key;
    QString value;
};

// The tag of a preset's XAPI predicate "[key=value]": key before the first '=', value after it.
// A predicate of another form (no brackets around it, no '=', an empty key, a bracket inside)
// fails with a German reason.
Result<TagPredicate> ParseTagPredicate(const QString& predicate);

// A key or value as Overpass QL takes it: a plain word (letters, digits, '_', not beginning with
// a digit) as it is, anything else in double quotes with '"', '\' and control characters escaped,
// so that no text of a preset can end the string and add to the query.
QString QlString(const QString& text);

// The XAPI box "[bbox=west,south,east,north]" as the numbers of Overpass' "[bbox:south,west,
// north,east]": "50,6.86,50.2,7.1". Fails when the box is not of that form.
Result<QString> OverpassBoundingBox(const QString& xapiBox);

// The one request for all categories:
// "[out:xml][timeout:T][maxsize:M][bbox:S,W,N,E];(nwr[k1=v1];nwr[k2=v2];…);out center tags;"
QString OverpassQlQuery(const QString& overpassBox, const std::vector<TagPredicate>& tags,
                        int timeoutSeconds, qint64 maxBytes);

// The POST body that carries the query: "data=" and the query, percent-encoded.
QByteArray OverpassQlPostFields(const QString& query);

// The seconds until the next free slot that the server's /api/status page names: 0 when it
// says slots are available now, else the least "in N seconds" of its "Slot available after"
// lines. Nothing when the page names neither.
std::optional<qint64> SlotWaitSeconds(QByteArrayView statusPage);

// The server's own words from an error reply's body: markup dropped, blanks folded, at most 300
// characters; empty when it has none.
QString ServerWords(QByteArrayView body);

} // namespace kestrel
