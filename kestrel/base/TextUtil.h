#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kestrel {

// Every occurrence of pattern in text replaced by replacement, left to right, never overlapping;
// the replacement is not scanned again. An empty pattern leaves text as it is.
QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement);

// text without the characters at either end for which isBlank holds; for every view of
// characters that is made from a pointer and a length (QStringView, QByteArrayView,
// std::string_view).
template <typename View, typename IsBlank>
View TrimWhere(View text, IsBlank isBlank) {
    decltype(text.size()) begin = 0;
    auto end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return View(text.data() + begin, end - begin);
}

// text without the spaces at either end; only the space counts, as Basic's Trim has it (a path
// typed into the window, a line or value of a response file).
inline QStringView TrimBlanks(QStringView text) {
    return TrimWhere(text, [](QChar c) { return c == u' '; });
}
inline QByteArrayView TrimBlanks(QByteArrayView text) {
    return TrimWhere(text, [](char c) { return c == ' '; });
}

} // namespace kestrel
