/*
 * Cleans one converted folder in a single listing: it notes the set-aside bitmaps and whether a
 * temporary file is there, and acts on both only after the listing is closed. Names are kept as
 * raw bytes for the system calls and decoded only where a Qt string is needed.
 */
#include "Leftovers.h"

#include "base/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

constexpr char kSetAside[] = ".mrl.alt";

bool EndsWithIgnoringCase(const QByteArray& name, const char* suffix) {
    const qsizetype length = static_cast<qsizetype>(std::strlen(suffix));
    // The name must be longer than the suffix: a file called just ".tmp" does not match.
    return name.size() > length && name.right(length).compare(suffix, Qt::CaseInsensitive) == 0;
}

// The earlier bitmap back under its name when that is free; else the newer one stays.
void RecoverSetAside(const QByteArray& alt) {
    // lstat does not follow links, so a symbolic link or a folder of that name is left alone.
    struct stat entry {};
    if (::lstat(alt.constData(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return;
    // Drops ".alt": "17.mrl.alt" becomes "17.mrl".
    const QByteArray bitmap = alt.chopped(4);
    struct stat existing {};
    if (::lstat(bitmap.constData(), &existing) != 0 && errno == ENOENT)
        ::rename(alt.constData(), bitmap.constData());
    else
        ::unlink(alt.constData());
}

} // namespace

bool MayBeTemporaryName(const QByteArray& name) {
    return name.startsWith(".kestrel-") || EndsWithIgnoringCase(name, ".tmp") ||
           EndsWithIgnoringCase(name, ".part");
}

void TidyConvertedFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    DIR* listing = ::opendir(path.constData());
    if (listing == nullptr)
        return;
    QList<QByteArray> setAside;
    bool temporaries = false;
    const qsizetype suffix = static_cast<qsizetype>(std::strlen(kSetAside));
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        // The cheap look at the bytes comes first, so most names are never decoded.
        if (name.size() > suffix && name.endsWith(kSetAside))
            setAside << path + '/' + name;
        else if (MayBeTemporaryName(name) && IsTemporaryFileName(QFile::decodeName(name)))
            temporaries = true;
    }
    ::closedir(listing);
    // Renamed only now, because readdir may or may not report entries changed while it is still
    // listing.
    for (const QByteArray& alt : setAside)
        RecoverSetAside(alt);
    if (temporaries)
        RemoveStaleTemporaryFiles(folder);
}

} // namespace kestrel
