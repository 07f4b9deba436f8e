#pragma once

#include "OsmReplyReader.h"
#include "base/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kestrel {

// A reply of Overpass' XAPI compatibility layer (OSM XML in double quotes, indented, without
// the request) in the form the historic XAPI endpoint wrote and the database builder reads: a
// first line with the XML declaration and the root element, which names the request path
// ("<osm version='0.6' generator='…' xmlns:xapi='…' xapi:uri='/api/0.5/node[amenity=restaurant]
// [bbox=…]'>"), then one element per line ending in CR LF, attributes in apostrophes, a node
// without tags as one self-closing element. Only the nodes and their tags are kept. The stored
// file is well-formed XML.
//
// Read from overpassXml and written to responseFile through AtomicFile (synced); an older file
// there is replaced only when the whole reply is sound, else it stays as it is.
Result<void> WriteHistoricReply(QIODevice& overpassXml, const QString& requestPath,
                                const QString& responseFile, const StopCheck& stopRequested = {});

// The same conversion for a reply held in memory; a failure when the reply is not OSM XML or
// carries the server's error remark.
Result<QByteArray> ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath);

} // namespace kestrel
