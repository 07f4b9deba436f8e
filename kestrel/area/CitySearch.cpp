/*
 * Matches typed text against city names regardless of case, accents, punctuation and the way
 * umlauts are written. The constructor stores each name in two folded forms, one with umlauts
 * reduced to their base letter and one with them spelled out; the queries fold the typed text too,
 * so plain string comparison is enough. Results are positions in the list of names given to the
 * constructor.
 */
#include "CitySearch.h"

#include <algorithm>
#include <utility>

namespace kestrel {

namespace {

constexpr int kNotFound = -1;

// Must see the name before Fold does: Fold alone makes "Köln" into "koln", with no umlaut left to
// spell out for "koeln".
QString SpellOutUmlauts(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'ä':
        case u'Ä':
            out += QLatin1String("ae");
            break;
        case u'ö':
        case u'Ö':
            out += QLatin1String("oe");
            break;
        case u'ü':
        case u'Ü':
            out += QLatin1String("ue");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Lower is better: "main" ranks 1 in "mainz", 2 in "frankfurt am main" and 3 in "germain". An
// empty folded text would match everything, so callers rule it out first.
int RankIn(const QString& name, const QString& folded) {
    if (name == folded)
        return 0;
    qsizetype at = name.indexOf(folded);
    if (at < 0)
        return kNotFound;
    if (at == 0)
        return 1;
    // A hit inside a word does not settle it, as a later one may begin a word. Hits at 0 have
    // returned above, so at - 1 is a valid index.
    for (; at >= 0; at = name.indexOf(folded, at + 1))
        if (name[at - 1] == QLatin1Char(' '))
            return 2;
    return 3;
}

} // namespace

QString CitySearch::Fold(const QString& text) {
    // Canonical decomposition parts a letter from its accents, which are then dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool gap = false;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (!c.isLetterOrNumber()) {
            // Separators at the start leave no gap and a run of them leaves one blank: "St.-Peter"
            // becomes "st peter".
            gap = !out.isEmpty();
            continue;
        }
        if (gap)
            out += QLatin1Char(' ');
        gap = false;
        // Case folding of a single QChar cannot yield two letters, so this pair is written out by
        // hand.
        if (c == u'ß' || c == u'ẞ')
            out += QLatin1String("ss");
        else
            out += c.toCaseFolded();
    }
    // A blank typed at the end means that a word ends there.
    if (gap)
        out += QLatin1Char(' ');
    return out;
}

CitySearch::CitySearch(const QStringList& names) {
    m_entries.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        // "Halle (Saale)" folds with a blank at its end, from the bracket; trimmed, it can equal a
        // typed "halle saale".
        QString folded = Fold(name).trimmed();
        QString spelledOut = Fold(SpellOutUmlauts(name)).trimmed();
        m_entries.push_back({std::move(folded), std::move(spelledOut)});
    }
}

int CitySearch::Rank(const Entry& entry, const QString& folded) {
    const int plain = RankIn(entry.folded, folded);
    if (entry.spelledOut == entry.folded)
        return plain;
    const int spelled = RankIn(entry.spelledOut, folded);
    if (plain == kNotFound)
        return spelled;
    return spelled == kNotFound ? plain : std::min(plain, spelled);
}

std::vector<int> CitySearch::Find(const QString& typed, int limit) const {
    const QString folded = Fold(typed);
    std::vector<std::pair<int, int>> found; // rank, index
    if (folded.trimmed().isEmpty() || limit <= 0)
        return {};
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (const int rank = Rank(m_entries[i], folded); rank != kNotFound)
            found.emplace_back(rank, static_cast<int>(i));
    const std::size_t kept = std::min(found.size(), static_cast<std::size_t>(limit));
    // Pairs compare by rank and then by index, so names of equal rank keep their list order
    // although partial_sort is not stable.
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept),
                      found.end());
    std::vector<int> indexes;
    indexes.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        indexes.push_back(found[i].second);
    return indexes;
}

int CitySearch::CountMatches(const QString& typed) const {
    const QString folded = Fold(typed);
    if (folded.trimmed().isEmpty())
        return 0;
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return Rank(e, folded) != kNotFound;
    }));
}

// Returns several indexes when names fold alike. The typed text is trimmed here, unlike in Find,
// where a blank at the end counts.
std::vector<int> CitySearch::Equal(const QString& typed) const {
    const QString folded = Fold(typed).trimmed();
    std::vector<int> indexes;
    if (folded.isEmpty())
        return indexes;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].folded == folded || m_entries[i].spelledOut == folded)
            indexes.push_back(static_cast<int>(i));
    return indexes;
}

} // namespace kestrel
