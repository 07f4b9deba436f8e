#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrel {

// Finds places in a list of names by what the user types: the text may stand anywhere in a
// name, and case, accents and punctuation do not count ("koln" finds "Köln", "burg" finds
// "Freiburg", "baden b" finds "Baden-Baden"); an umlaut may also be typed as its two letters
// ("koeln", "strasse"). The list is read once, when the search is made.
class CitySearch {
public:
    explicit CitySearch(const QStringList& names);

    // The indexes in the list of the names the text finds, best first: the name that equals
    // the text, then names that begin with it, then names with a word that begins with it, then
    // names that hold it elsewhere; names of one kind in list order. At most limit of them.
    std::vector<int> Find(const QString& typed, int limit) const;
    // How many names the text finds.
    int CountMatches(const QString& typed) const;
    // The names that equal the text, case, accents and punctuation aside.
    std::vector<int> Equal(const QString& typed) const;

    // The text as the search compares it: lower case, accents dropped, "ß" as "ss", every run of
    // characters other than letters and digits one blank, no blank in front.
    static QString Fold(const QString& text);

private:
    struct Entry {
        QString folded;     // Fold of the name
        QString spelledOut; // the same with ä, ö, ü written ae, oe, ue
    };
    // 0 equal, 1 begins with, 2 a word begins with, 3 holds it elsewhere; -1 not found.
    static int Rank(const Entry& entry, const QString& folded);

    std::vector<Entry> m_entries;
};

} // namespace kestrel
