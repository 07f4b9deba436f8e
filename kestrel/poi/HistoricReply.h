#pragma once

#include "OsmReplyReader.h"
#include "base/Result.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace kestrel {

// Whether a reply of the historic endpoint can be used: its first line echoes a request path
// (as an attribute of the root element on that line, or alone on it before the XML, as older
// servers wrote it), and the XML is sound up to its closing </osm> and carries no error remark.
Result<void> CheckHistoricReply(QIODevice& reply, const StopCheck& stopRequested = {});

// CheckHistoricReply while the reply is copied unchanged to responseFile through AtomicFile
// (synced); an older file there is replaced only when the reply is sound.
Result<void> StoreHistoricReply(QIODevice& reply, const QString& responseFile,
                                const StopCheck& stopRequested = {});

// The same check for a reply held in memory.
Result<void> CheckHistoricReply(QByteArrayView reply);

} // namespace kestrel
