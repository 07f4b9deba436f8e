/*
 * Finds a table index for a typed city name by comparing folded texts. FindCity folds the input
 * once and each table name in two forms, then prefers equal names to names that begin with the
 * text. Several candidates at either stage give a failure that lists them, not a guess. Only when
 * both stages find nothing does the slower likeness search run, and its hits are offered in the
 * message, never picked.
 */
#include "CityByName.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

constexpr int kMaxNamesShown = 10;
// Longer texts are compared with no name for likeness: the edits cost length times length.
constexpr qsizetype kMaxComparedLength = 100;

// The form in which names are compared: case-folded, accents dropped, ß as "ss"; with
// transliterate, the German umlauts as "ae", "oe", "ue" instead.
QString FoldedCityName(const QString& name, bool transliterate) {
    // Composing first (form C) turns a "u" with a separate umlaut mark into one "ü", which the
    // comparisons below need to see. Form D afterwards splits the remaining accents off so that
    // they can be dropped: "Düsseldorf" gives "dusseldorf", or "duesseldorf" with transliterate.
    QString folded;
    for (const QChar c :
         name.normalized(QString::NormalizationForm_C).simplified().toCaseFolded()) {
        if (c == QChar(0x00DF)) // ß
            folded += QStringLiteral("ss");
        else if (transliterate && c == QChar(0x00E4))
            folded += QStringLiteral("ae");
        else if (transliterate && c == QChar(0x00F6))
            folded += QStringLiteral("oe");
        else if (transliterate && c == QChar(0x00FC))
            folded += QStringLiteral("ue");
        else
            folded += c;
    }
    QString plain;
    for (const QChar c : folded.normalized(QString::NormalizationForm_D))
        if (!c.isMark())
            plain += c;
    return plain;
}

// The two forms of a city's name that a typed text is compared with.
struct Keys {
    QString plain;
    QString transliterated;

    bool Equals(const QString& text) const { return plain == text || transliterated == text; }
    bool BeginsWith(const QString& text) const {
        return plain.startsWith(text) || transliterated.startsWith(text);
    }
    bool Contains(const QString& text) const {
        return plain.contains(text) || transliterated.contains(text);
    }
};

// The typed text is folded without transliteration, so "Düsseldorf" meets the plain form and
// "Duesseldorf" the transliterated one.
Keys KeysOf(const QString& name) {
    return {FoldedCityName(name, false), FoldedCityName(name, true)};
}

// Edits from a to b: characters put in, left out, changed, or two neighbours swapped.
int EditDistance(const QString& a, const QString& b) {
    const auto n = static_cast<std::size_t>(b.size());
    // Three rows of the distance table suffice: current for i characters of a, previous for i - 1
    // and before for i - 2, which only the swap step reads. The start row says that making j
    // characters from none costs j.
    std::vector<int> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j)
        previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const qsizetype k = static_cast<qsizetype>(j);
            const int changed = a[i - 1] == b[k - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + changed});
            // Two crossed neighbours cost one edit on top of the cell two rows and two columns
            // back: "frut" to "furt" is 1, where two changes would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[k - 2] && a[i - 2] == b[k - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // The rows rotate: the finished row becomes previous, and the oldest one is overwritten in
        // the next round. So the result is in previous after the loop, also when a is empty.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

QString NameList(const CityTable& table, const std::vector<int>& entries) {
    QString list;
    const int shown = std::min<int>(kMaxNamesShown, static_cast<int>(entries.size()));
    for (int i = 0; i < shown; ++i)
        list += QStringLiteral("\n  ") + table.CityName[static_cast<std::size_t>(entries[i])];
    // Twelve entries give ten names and "… und 2 weitere".
    if (static_cast<int>(entries.size()) > shown)
        list += QStringLiteral("\n  … und %1 weitere").arg(entries.size() - shown);
    return list;
}

Failure Ambiguous(const CityTable& table, const QString& name, const std::vector<int>& entries) {
    return Fail(QStringLiteral("„%1“ ist nicht eindeutig; gemeint ist eine dieser Städte:%2")
                    .arg(name, NameList(table, entries)));
}

// The names nearest to the typed text: those that hold it, then those a few edits away.
std::vector<int> SimilarNames(const CityTable& table, const QString& folded) {
    if (folded.size() > kMaxComparedLength)
        return {};
    // The tolerance grows with the text: 2 edits up to 8 characters, 3 from 9, 4 from 12.
    const int allowed = std::max<int>(2, static_cast<int>(folded.size()) / 3);
    std::vector<std::pair<int, int>> scored; // (distance, entry)
    for (int i = 0; i < table.Count; ++i) {
        const Keys keys = KeysOf(table.CityName[static_cast<std::size_t>(i)]);
        if (keys.Contains(folded)) {
            scored.emplace_back(0, i);
            continue;
        }
        // A name is also near when its beginning is: "Frankfrut" for "Frankfurt am Main".
        int distance =
            std::min(EditDistance(folded, keys.plain), EditDistance(folded, keys.transliterated));
        // The extra 1 ranks a near beginning behind an equally near whole name. "frankfrut" is 1
        // edit from "frankfurt", the first nine characters of "frankfurt am main", so it scores 2
        // and stays within its limit of 3.
        distance = std::min(distance, 1 + EditDistance(folded, keys.plain.left(folded.size())));
        if (distance <= allowed)
            scored.emplace_back(distance, i);
    }
    // Pairs sort by distance and then by entry, so equally near names stay in table order and
    // names that contain the text come first.
    std::stable_sort(scored.begin(), scored.end());
    std::vector<int> entries;
    for (const auto& [distance, entry] : scored)
        entries.push_back(entry);
    return entries;
}

} // namespace

Result<int> FindCity(const CityTable& table, const QString& name) {
    const QString folded = FoldedCityName(name, false);
    // An empty text must stop here, because every name begins with it.
    if (folded.isEmpty())
        return Fail(QStringLiteral("Der Name der Stadt ist leer."));
    std::vector<int> exact;
    std::vector<int> beginning;
    // The loop runs to the end even after an equal name, so that a name held twice is reported as
    // ambiguous.
    for (int i = 0; i < table.Count; ++i) {
        const Keys keys = KeysOf(table.CityName[static_cast<std::size_t>(i)]);
        if (keys.Equals(folded))
            exact.push_back(i);
        else if (keys.BeginsWith(folded))
            beginning.push_back(i);
    }
    // A single equal name wins however many longer names begin with it: "Halle" would be picked
    // even beside a "Halle Westfalen".
    if (exact.size() == 1)
        return exact.front();
    if (exact.size() > 1)
        return Ambiguous(table, name.trimmed(), exact);
    if (beginning.size() == 1)
        return beginning.front();
    if (beginning.size() > 1)
        return Ambiguous(table, name.trimmed(), beginning);
    const std::vector<int> similar = SimilarNames(table, folded);
    if (similar.empty())
        return Fail(QStringLiteral("„%1“ steht nicht in der Städteliste.").arg(name.trimmed()));
    return Fail(QStringLiteral("„%1“ steht nicht in der Städteliste. Ähnliche Namen:%2")
                    .arg(name.trimmed(), NameList(table, similar)));
}

} // namespace kestrel
