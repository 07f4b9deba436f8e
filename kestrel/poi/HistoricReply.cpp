/*
 * Judges a reply of the historic endpoint in one pass and, if wanted, stores it on the way. The
 * first line is read by hand, as it must name a request and may not be XML; the bytes read for it
 * then become the prefix of an OsmReplyReader, whose elements are run through to find faults and a
 * remark. The copy becomes the response file only after the check has passed.
 */
#include "HistoricReply.h"

#include "PoiDatabaseBuilder.h"
#include "ResponseWriter.h"
#include "base/AtomicFile.h"
#include "base/LineReader.h"
#include "base/TextUtil.h"

#include <QBuffer>

namespace kestrel {

namespace {

// The historic check; with copy, every byte of the reply is handed on as it is read.
Result<void> Check(QIODevice& reply, const StopCheck& stopRequested,
                   const std::function<Result<void>(QByteArrayView)>& copy) {
    // The first line, read whole, but no more than a line may hold.
    QByteArray first;
    qsizetype lineEnd = -1;
    bool atEnd = false;
    for (;;) {
        const qsizetype from = first.size();
        first.resize(from + OsmReplyReader::kReadBytes);
        const qint64 n = reply.read(first.data() + from, OsmReplyReader::kReadBytes);
        if (n < 0)
            return Fail(QStringLiteral("die Antwort konnte nicht gelesen werden (%1)")
                            .arg(reply.errorString()));
        first.resize(from + n);
        atEnd = n == 0;
        for (qsizetype i = from; i < first.size() && lineEnd < 0; ++i)
            if (first[i] == '\r' || first[i] == '\n')
                lineEnd = i;
        // A CR last of what is read may begin a CR LF.
        if (atEnd || (lineEnd >= 0 && lineEnd + 1 < first.size()) ||
            first.size() > LineReader::kMaxLineBytes)
            break;
    }
    // A reply that ends without a line end is not too long: all of it is the first line.
    if (lineEnd < 0 && !atEnd)
        return Fail(QStringLiteral("die erste Zeile der Antwort ist länger als %1 MiB")
                        .arg(LineReader::kMaxLineBytes >> 20));
    const QByteArrayView line = QByteArrayView(first).first(lineEnd >= 0 ? lineEnd : first.size());
    if (!CategoryOfFirstLine(line))
        return Fail(QStringLiteral("die Antwort nennt in ihrer ersten Zeile keine Abfrage"));
    // This hands on all bytes read so far, also those beyond the first line. The reader copies
    // what it reads from the source but not its prefix, so no byte is written twice.
    if (copy)
        if (Result<void> copied = copy(first); !copied)
            return copied;

    // Older servers wrote the request alone on the first line, before the XML.
    OsmReadOptions options;
    options.stopRequested = stopRequested;
    options.copy = copy;
    const QByteArrayView trimmed = TrimBlanks(line);
    if (!trimmed.isEmpty() && trimmed.front() == '<') {
        options.prefix = first;
    } else if (lineEnd >= 0) {
        // With CR LF at 40 and 41 the XML begins at 42; with a lone LF at 40 it begins at 41. The
        // XML reader counts from there, so lineOffset adds the line cut off.
        const qsizetype next = lineEnd + (first[lineEnd] == '\r' && lineEnd + 1 < first.size() &&
                                                  first[lineEnd + 1] == '\n'
                                              ? 2
                                              : 1);
        options.prefix = first.sliced(next);
        options.lineOffset = 1;
    }
    OsmReplyReader reader(reply, std::move(options));
    QString remark;
    OsmElement element;
    while (reader.Next(element))
        if (element.name == QLatin1String("remark"))
            remark = RemarkOf(element);
    // A fault in the XML outranks a remark; of several remarks the last counts.
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    return {};
}

} // namespace

Result<void> CheckHistoricReply(QIODevice& reply, const StopCheck& stopRequested) {
    return Check(reply, stopRequested, {});
}

Result<void> StoreHistoricReply(QIODevice& reply, const QString& responseFile,
                                const StopCheck& stopRequested) {
    AtomicFile file(responseFile);
    if (Result<void> opened = file.Open(); !opened)
        return opened;
    if (Result<void> checked = Check(reply, stopRequested,
                                     [&file](QByteArrayView bytes) { return file.Write(bytes); });
        !checked)
        return checked;
    return file.Commit(Durability::Synced);
}

Result<void> CheckHistoricReply(QByteArrayView reply) {
    // The array refers to the caller's bytes without copying them, which is enough as the buffer
    // is gone when this returns.
    QByteArray source = QByteArray::fromRawData(reply.data(), reply.size());
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    return Check(buffer, {}, {});
}

} // namespace kestrel
