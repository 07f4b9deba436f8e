/*
 * Deals a single streamed reply out to one response file per category. The files are opened first,
 * and then each element is matched by its tags, turned into a point line at most once and appended
 * to the output of every category that takes it. categories, files and outputs run in step, so one
 * index i names the same category in all three. Nothing is committed before the reader's outcome
 * and the server's remark are known, because either can still condemn the whole reply after its
 * last element.
 */
#include "OverpassQlSplit.h"

#include "ResponseWriter.h"
#include "base/AtomicFile.h"

#include <QHash>
#include <algorithm>
#include <memory>

namespace kestrel {

namespace {

// Divided among the outputs to get flushBytes: 100 categories give 83886 bytes each before the
// clamp, and from 512 on the lower bound of 16 KiB applies.
constexpr qsizetype kAllBuffersBytes = qsizetype{8} << 20;

// The element as one point line, or empty when it has no id or no position.
QByteArray PointOf(const OsmElement& element) {
    const QString* id = FindAttribute(element.attributes, "id");
    if (id == nullptr || id->isEmpty())
        return {};
    QByteArray out;
    if (element.name == QLatin1String("node")) {
        if (FindAttribute(element.attributes, "lat") == nullptr ||
            FindAttribute(element.attributes, "lon") == nullptr)
            return {};
        AppendNode(out, element);
    } else if (!element.centerLat.isEmpty() && !element.centerLon.isEmpty()) {
        // The caller passes only nodes, ways and relations, so what is no way here is a relation.
        // OSM numbers the three kinds separately, and the letter keeps way 12 ("w12") apart from
        // node 12.
        const QChar prefix =
            element.name == QLatin1String("way") ? QLatin1Char('w') : QLatin1Char('r');
        AppendCentre(out, prefix + *id, element);
    }
    return out;
}

} // namespace

Result<void> WriteHistoricReplies(QIODevice& reply, const std::vector<HistoricCategory>& categories,
                                  const StopCheck& stopRequested) {
    // Tag key, then value, to the categories that take it: no text is made per tag.
    QHash<QString, QHash<QString, std::vector<std::size_t>>> byTag;
    // Two categories with the same key and value both end up in the list, and each gets the
    // element.
    for (std::size_t i = 0; i < categories.size(); ++i)
        byTag[categories[i].key][categories[i].value].push_back(i);

    // The buffers of all files together stay within a few MiB, however many categories.
    const qsizetype flushBytes = std::clamp<qsizetype>(
        kAllBuffersBytes / qsizetype(std::max<std::size_t>(categories.size(), 1)),
        qsizetype{16} << 10, kResponseFlushBytes);
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<std::unique_ptr<ResponseOutput>> outputs;
    for (const HistoricCategory& category : categories) {
        // The files are held by pointer so that their addresses stay the same while the vector
        // grows, as each output is built on a reference to its file.
        files.push_back(std::make_unique<AtomicFile>(category.responseFile));
        if (Result<void> opened = files.back()->Open(); !opened)
            return opened;
        outputs.push_back(std::make_unique<ResponseOutput>(*files.back(), flushBytes));
    }

    OsmReadOptions options;
    options.stopRequested = stopRequested;
    OsmReplyReader reader(reply, std::move(options));
    if (Result<void> opened = reader.Open(); !opened)
        return opened;
    for (std::size_t i = 0; i < categories.size(); ++i)
        AppendRootLine(outputs[i]->Bytes(), reader.RootAttributes(), categories[i].requestPath);

    QString remark;
    OsmElement element;
    std::vector<std::size_t> matched;
    while (reader.Next(element)) {
        if (element.name == QLatin1String("remark")) {
            // Kept for after the loop; of several remarks the last one counts.
            remark = RemarkOf(element);
            continue;
        }
        if (element.name != QLatin1String("node") && element.name != QLatin1String("way") &&
            element.name != QLatin1String("relation"))
            continue;
        matched.clear();
        for (const auto& [key, value] : element.tags) {
            const auto values = byTag.constFind(key);
            if (values == byTag.constEnd())
                continue;
            const auto takers = values->constFind(value);
            if (takers == values->constEnd())
                continue;
            // An index can come up twice only when an element repeats the same tag; without the
            // search its point would be written twice into that file.
            for (const std::size_t i : *takers)
                if (std::find(matched.begin(), matched.end(), i) == matched.end())
                    matched.push_back(i);
        }
        if (matched.empty())
            continue;
        const QByteArray point = PointOf(element);
        if (point.isEmpty())
            continue;
        for (const std::size_t i : matched) {
            outputs[i]->Bytes().append(point);
            if (Result<void> flushed = outputs[i]->Flush(); !flushed)
                return flushed;
        }
    }
    // Next gives false at the root's end and on a problem alike, so only this tells a complete
    // reply from a broken or stopped one.
    if (Result<void> outcome = reader.Outcome(); !outcome)
        return outcome;
    if (!remark.isEmpty())
        return ServerRemark(remark);
    // All outputs are finished before the first commit, so a write that fails here replaces no
    // older file.
    for (const std::unique_ptr<ResponseOutput>& output : outputs) {
        AppendEnd(output->Bytes());
        if (Result<void> flushed = output->Flush(true); !flushed)
            return flushed;
    }
    for (const std::unique_ptr<AtomicFile>& file : files)
        if (Result<void> committed = file->Commit(Durability::Synced); !committed)
            return committed;
    return {};
}

} // namespace kestrel
