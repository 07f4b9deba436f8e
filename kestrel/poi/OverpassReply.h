#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrel {

// Asked about every MiB of a long read; true ends it with Stop().
using StopCheck = std::function<bool()>;

// One child element of the root of an OSM XML reply (a node, way, relation, note, meta or
// remark), with what the readers of a reply use of it.
struct OsmElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // in the reply's order
    std::vector<std::pair<QString, QString>> tags;       // k and v of its tag children, in order
    QString text; // its character data, also that of its children, cut at kMaxTextChars
    // The lat and lon of its center child, which Overpass gives ways and relations for
    // "out center"; empty when it has none.
    QString centerLat;
    QString centerLon;
    qint64 line = 0; // where it begins in the reply's file

    static constexpr qsizetype kMaxTextChars = 4096;
};

// How OsmReplyReader reads.
struct OsmReadOptions {
    // Bytes of the reply already taken from the device, read before it.
    QByteArray prefix;
    // The lines of the file before the first byte read (an echo line), for the line numbers
    // told.
    qint64 lineOffset = 0;
    StopCheck stopRequested;
    // Given every piece read from the device (not the prefix) as it is read; a failure ends
    // the reading with it.
    std::function<Result<void>(QByteArrayView)> copy;
};

// Reads an OSM XML reply from a device a piece at a time with the real XML reader, so that the
// memory stays bounded whatever the reply's size: no markup or text of the reply may run longer
// than kMaxTokenBytes, and no element may hold more than kMaxElementChars of attributes and tags.
// The reply is sound when it is well-formed XML with the root osm and nothing after its end.
class OsmReplyReader {
public:
    static constexpr qint64 kMaxTokenBytes = qint64{1} << 20;
    static constexpr qsizetype kMaxElementChars = qsizetype{4} << 20;

    explicit OsmReplyReader(QIODevice& device, OsmReadOptions options = {});
    ~OsmReplyReader();
    OsmReplyReader(const OsmReplyReader&) = delete;
    OsmReplyReader& operator=(const OsmReplyReader&) = delete;

    // Reads up to the start of the root element. A failure when the reply is no OSM XML.
    Result<void> Open();
    const std::vector<std::pair<QString, QString>>& RootAttributes() const;

    // The next child element of the root into element; false at the root's end or on a problem.
    bool Next(OsmElement& element);
    // After Next gave false: why the reply is not sound (German, naming line and column), or a
    // stop; no failure when the root was closed and nothing but blanks or comments followed.
    Result<void> Outcome() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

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

// One category of an Overpass QL reply: the tag its elements carry, the historic request path
// that names it on line 1 of its file, and that file.
struct HistoricCategory {
    QString key;
    QString value;
    QString requestPath;
    QString responseFile;
};

// Splits an Overpass QL reply ("out center tags") by category into response files of the form
// WriteHistoricReply writes: every node, way or relation that carries a category's tag (key and
// value, exactly) goes into that category's file, an element of several categories into each, a
// way or relation as a node line at its center with its id written "w<id>" or "r<id>"; elements
// without an id or a position are left out. A category without elements gets a file without
// nodes. Read from reply piece by piece; the files replace the older ones (AtomicFile, synced)
// only when the whole reply is sound and carries no error remark, else every older file stays.
Result<void> WriteHistoricReplies(QIODevice& reply, const std::vector<HistoricCategory>& categories,
                                  const StopCheck& stopRequested = {});

// Whether a reply of the historic endpoint can be used: its first line echoes a request path
// (as an attribute of the root element on that line, or alone on it before the XML, as older
// servers wrote it), and the XML is sound up to its closing </osm> and carries no error remark.
Result<void> CheckHistoricReply(QIODevice& reply, const StopCheck& stopRequested = {});

// CheckHistoricReply while the reply is copied unchanged to responseFile through AtomicFile
// (synced); an older file there is replaced only when the reply is sound.
Result<void> StoreHistoricReply(QIODevice& reply, const QString& responseFile,
                                const StopCheck& stopRequested = {});

// The same conversion and check for replies held in memory.
struct HistoricReply {
    QByteArray bytes;
    QString problem; // German, when the reply is not OSM XML or carries the server's error remark
};
HistoricReply ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath);
QString HistoricReplyProblem(QByteArrayView reply);

} // namespace kestrel
