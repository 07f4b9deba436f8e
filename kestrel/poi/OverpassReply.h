#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrel {

// A reply of Overpass' XAPI compatibility layer (OSM XML in double quotes, indented, without
// the request) in the form the historic XAPI endpoint wrote and the database builder reads:
// a first line with the request path ("/api/0.5/node[amenity=restaurant][bbox=…]"), then one
// element per line ending in CR LF, attributes in apostrophes, a node without tags as one
// self-closing element. Only the nodes and their tags are kept.
struct HistoricReply {
    QByteArray bytes;
    QString problem; // German, when the reply is not OSM XML or carries the server's error remark
};

HistoricReply ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath);

// Why a reply of the historic endpoint cannot be used, empty when it can: its first line does
// not echo a request path, or it holds no OSM XML after it.
QString HistoricReplyProblem(QByteArrayView reply);

} // namespace kestrel
