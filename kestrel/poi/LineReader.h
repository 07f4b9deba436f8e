#pragma once

#include <QByteArrayView>

namespace kestrel {

// The lines of a text file's bytes, one after the other, without their line ends. A line ends
// at CR LF, at a lone CR or at a lone LF (the files of Unix servers). Text after the last line
// end is one more line; nothing after it is none.
class LineReader {
public:
    explicit LineReader(QByteArrayView bytes) : m_bytes(bytes) {}

    // The next line into line; false at the end of the bytes. line points into the bytes.
    bool Next(QByteArrayView& line) {
        if (m_pos >= m_bytes.size())
            return false;
        const char* begin = m_bytes.data() + m_pos;
        const char* end = m_bytes.data() + m_bytes.size();
        const char* p = begin;
        while (p != end && *p != '\r' && *p != '\n')
            ++p;
        line = QByteArrayView(begin, p - begin);
        if (p != end && *p == '\r' && p + 1 != end && p[1] == '\n')
            ++p;
        m_pos = (p == end ? p : p + 1) - m_bytes.data();
        ++m_line;
        return true;
    }

    // The number of the line Next gave last, counted from 1.
    int LineNumber() const { return m_line; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    int m_line = 0;
};

} // namespace kestrel
