/*
 * Replaces text in a single pass from left to right, building a new string.
 */
#include "TextUtil.h"

namespace kestrel {

QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement) {
    if (pattern.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype p = 0;
    while (p < text.size()) {
        // A match moves p past the whole pattern: "aaa" with "aa" replaced by "b" gives "ba".
        if (QStringView(text).sliced(p).startsWith(pattern, Qt::CaseSensitive)) {
            result += replacement;
            p += pattern.size();
        } else {
            result += text[p];
            ++p;
        }
    }
    return result;
}

} // namespace kestrel
