#pragma once

#include "OsmReplyReader.h"
#include "base/Result.h"

#include <QIODevice>
#include <QString>
#include <vector>

namespace kestrel {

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

} // namespace kestrel
