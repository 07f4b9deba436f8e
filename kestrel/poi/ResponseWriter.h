#pragma once

#include "OsmReplyReader.h"
#include "base/AtomicFile.h"
#include "base/Result.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace kestrel {

// The lines of a response file in the form the historic XAPI endpoint wrote (see
// WriteHistoricReply), which the conversion of a whole reply and its split by category share.
inline constexpr qsizetype kResponseFlushBytes = qsizetype{256} << 10;

// Where a converted reply goes: a text in memory, or a file in pieces of kResponseFlushBytes.
class ResponseOutput {
public:
    explicit ResponseOutput(QByteArray& memory) : m_out(&memory) {}
    explicit ResponseOutput(AtomicFile& file, qsizetype flushBytes = kResponseFlushBytes)
        : m_file(&file), m_out(&m_buffer), m_flushBytes(flushBytes) {
        m_buffer.reserve(flushBytes + flushBytes / 4);
    }

    QByteArray& Bytes() { return *m_out; }

    Result<void> Flush(bool always = false) {
        if (!m_file || m_buffer.isEmpty() || (!always && m_buffer.size() < m_flushBytes))
            return {};
        Result<void> written = m_file->Write(m_buffer);
        m_buffer.resize(0); // keeps its capacity
        return written;
    }

private:
    AtomicFile* m_file = nullptr;
    QByteArray m_buffer;
    QByteArray* m_out;
    qsizetype m_flushBytes = kResponseFlushBytes;
};

// Line 1 as the historic servers wrote it: the declaration and the root, which names the
// request. The builder takes the category from the first "/0.5/node[" of the line, so the
// attributes copied from the reply write their brackets as references.
void AppendRootLine(QByteArray& out, const std::vector<std::pair<QString, QString>>& attributes,
                    const QString& requestPath);

// The value of the attribute name, or null when the element has none.
const QString* FindAttribute(const std::vector<std::pair<QString, QString>>& attributes,
                             const char* name);

// A node with its tags, id, lat and lon first.
void AppendNode(QByteArray& out, const OsmElement& node);

// A way or relation as the builder takes a point: a node line at its center.
void AppendCentre(QByteArray& out, const QString& id, const OsmElement& element);

// The closing line of a response file.
inline void AppendEnd(QByteArray& out) {
    out.append("</osm>\r\n");
}

// The text of a remark element, simplified and cut, for ServerRemark.
QString RemarkOf(const OsmElement& remark);
Failure ServerRemark(const QString& remark);

} // namespace kestrel
