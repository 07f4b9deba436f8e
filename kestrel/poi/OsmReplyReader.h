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
    // How much is read from a reply's device at a time.
    static constexpr qint64 kReadBytes = qint64{64} << 10;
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

} // namespace kestrel
