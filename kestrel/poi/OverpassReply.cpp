/*
 * Rewrites a reply in the historic form, either into a file or into memory. Both entry points run
 * the same Convert, which pulls elements from an OsmReplyReader and appends lines to a
 * ResponseOutput; they differ only in what stands behind that output. Output is produced before
 * the reply is known to be sound, so it may be used only when Convert succeeds.
 */
#include "OverpassReply.h"

#include "ResponseWriter.h"
#include "base/AtomicFile.h"

#include <QBuffer>

namespace kestrel {

namespace {

Result<void> Convert(QIODevice& overpassXml, const QString& requestPath, ResponseOutput& output,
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
            if (FindAttribute(element.attributes, "id"))
                AppendNode(output.Bytes(), element);
        } else if (element.name == QLatin1String("remark")) {
            // Only noted here, because the reader must reach the end before the reply can be
            // judged; a later remark replaces an earlier one.
            remark = RemarkOf(element);
        }
        if (Result<void> flushed = output.Flush(); !flushed)
            return flushed;
    }
    // A broken reply is reported ahead of a remark, and the closing line is written only when
    // there is neither.
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    AppendEnd(output.Bytes());
    return output.Flush(true);
}

} // namespace

Result<void> WriteHistoricReply(QIODevice& overpassXml, const QString& requestPath,
                                const QString& responseFile, const StopCheck& stopRequested) {
    AtomicFile file(responseFile);
    if (Result<void> opened = file.Open(); !opened)
        return opened;
    ResponseOutput output(file);
    // Returning without Commit leaves an older file in place.
    if (Result<void> converted = Convert(overpassXml, requestPath, output, stopRequested);
        !converted)
        return converted;
    return file.Commit(Durability::Synced);
}

Result<QByteArray> ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath) {
    QByteArray source = overpassXml; // shared, not copied: QBuffer wants a QByteArray it may hold
    // The buffer works on source itself, which is therefore declared first and outlives it.
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QByteArray out;
    ResponseOutput output(out);
    // On failure the part already converted in out is dropped with it. No stop check is passed, so
    // this conversion runs to its end.
    if (Result<void> converted = Convert(buffer, requestPath, output, {}); !converted)
        return converted.failure();
    return out;
}

} // namespace kestrel
