#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <cstring>
#include <limits>

namespace kestrel {

// The length of the line end that begins at p: 2 for CR LF, 1 for a lone CR or LF, 0 for none.
// A CR just before end counts as lone.
inline int LineEndLength(const char* p, const char* end) {
    if (p == end || (*p != '\r' && *p != '\n'))
        return 0;
    return *p == '\r' && p + 1 != end && p[1] == '\n' ? 2 : 1;
}

// The lines of a text file's bytes, one after the other, without their line ends. A line ends
// at CR LF, at a lone CR or at a lone LF (the files of Unix servers). Text after the last line
// end is one more line; nothing after it is none.
//
// The bytes are either all in memory or read from a device a chunk at a time. From a device the
// memory stays bounded whatever the file's size: a line longer than maxLine is given cut to its
// first maxLine bytes (LineCut tells), and the rest of it up to its line end is passed over.
class LineReader {
public:
    static constexpr qsizetype kMaxLineBytes = qsizetype{1} << 20;
    static constexpr qsizetype kChunkBytes = qsizetype{256} << 10;

    explicit LineReader(QByteArrayView bytes)
        : m_pos(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    // chunk is how much is read at a time; tests make it small to cut lines and CR LF apart.
    explicit LineReader(QIODevice& device, qsizetype maxLine = kMaxLineBytes,
                        qsizetype chunk = kChunkBytes)
        : m_device(&device), m_maxLine(maxLine < 1 ? 1 : maxLine), m_chunk(chunk < 1 ? 1 : chunk),
          m_eof(false) {}

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line into line; false at the end of the bytes or when the device failed
    // (ReadFailed). line points into the reader's bytes and stays valid until the next call.
    bool Next(QByteArrayView& line) {
        m_cut = false;
        if (m_skipRest && !SkipRestOfLine())
            return false;
        for (;;) {
            // The next LF is looked for once and kept, so that lines ending at a lone CR do not
            // make every line scan to the end of the buffer.
            if (!m_lfKnown || m_lf < m_pos) {
                const void* lf =
                    m_pos == m_end ? nullptr : std::memchr(m_pos, '\n', Size(m_pos, m_end));
                m_lf = lf ? static_cast<const char*>(lf) : m_end;
                m_lfKnown = true;
            }
            const void* cr = m_pos == m_lf ? nullptr : std::memchr(m_pos, '\r', Size(m_pos, m_lf));
            const char* stop = cr ? static_cast<const char*>(cr) : m_lf;
            if (stop - m_pos > m_maxLine) {
                line = QByteArrayView(m_pos, m_maxLine);
                m_pos += m_maxLine;
                m_cut = true;
                m_skipRest = true;
                ++m_line;
                return true;
            }
            if (stop != m_end) {
                // A CR at the end of what is read may be the first half of a CR LF.
                if (*stop == '\r' && stop + 1 == m_end && !m_eof) {
                    if (!Refill())
                        return false;
                    continue;
                }
                line = QByteArrayView(m_pos, stop - m_pos);
                m_pos = stop + LineEndLength(stop, m_end);
                ++m_line;
                return true;
            }
            if (m_eof) {
                if (m_pos == m_end)
                    return false;
                line = QByteArrayView(m_pos, m_end - m_pos);
                m_pos = m_end;
                ++m_line;
                return true;
            }
            if (!Refill())
                return false;
        }
    }

    // The number of the line Next gave last, counted from 1.
    qint64 LineNumber() const { return m_line; }
    // Whether the line Next gave last was longer than maxLine and is only its beginning.
    bool LineCut() const { return m_cut; }
    // Whether reading the device failed; Next then gave false before the end of the file.
    bool ReadFailed() const { return m_failed; }

private:
    static std::size_t Size(const char* from, const char* to) {
        return static_cast<std::size_t>(to - from);
    }

    // Keeps the bytes not given yet, reads the next chunk behind them. False when the device
    // failed; at its end m_eof is set and true returned.
    bool Refill() {
        const qsizetype kept = m_end - m_pos;
        const qsizetype lf = m_lfKnown && m_lf >= m_pos ? m_lf - m_pos : -1;
        // The bytes kept are found by their place, as growing the buffer may move it.
        const qsizetype at = kept > 0 ? m_pos - m_buffer.constData() : 0;
        if (m_buffer.size() < kept + m_chunk)
            m_buffer.resize(kept + m_chunk);
        char* data = m_buffer.data();
        if (kept > 0 && at != 0)
            std::memmove(data, data + at, static_cast<std::size_t>(kept));
        qint64 read = m_device->read(data + kept, m_chunk);
        if (read < 0) {
            m_failed = true;
            m_eof = true;
            read = 0;
        } else if (read == 0) {
            m_eof = true;
        }
        m_pos = data;
        m_end = data + kept + read;
        // An LF known to come later stays known; "none up to the end" has to look again.
        m_lfKnown = lf >= 0 && lf < kept;
        m_lf = m_lfKnown ? data + lf : data;
        return !m_failed;
    }

    // Passes over the rest of a cut line and its line end.
    bool SkipRestOfLine() {
        for (;;) {
            const char* p = m_pos;
            while (p != m_end && *p != '\r' && *p != '\n')
                ++p;
            m_pos = p;
            if (p != m_end) {
                if (*p == '\r' && p + 1 == m_end && !m_eof) {
                    if (!Refill())
                        return false;
                    continue;
                }
                m_pos = p + LineEndLength(p, m_end);
                m_skipRest = false;
                return true;
            }
            if (m_eof) {
                m_skipRest = false;
                return true;
            }
            if (!Refill())
                return false;
        }
    }

    QIODevice* m_device = nullptr;
    QByteArray m_buffer;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    const char* m_lf = nullptr; // the next LF at or after m_pos, or m_end for none; once known
    bool m_lfKnown = false;
    qsizetype m_maxLine = std::numeric_limits<qsizetype>::max(); // no limit for bytes in memory
    qsizetype m_chunk = 0;
    qint64 m_line = 0;
    bool m_eof = true;
    bool m_cut = false;
    bool m_skipRest = false;
    bool m_failed = false;
};

} // namespace kestrel
