/*
 * Walks a folder tree recursively and sorts what it finds into the lists of one TileWalk, which
 * all levels of the recursion fill through the same reference. A folder must pass the checks for
 * stopping, opening, identity and access before it counts as walked. Its listing is read whole and
 * closed before a subfolder is entered, so even a deep tree holds one directory open at a time.
 * Paths travel in pairs: bytes for the system calls, QString for the results.
 */
#include "TileWalk.h"

#include "Leftovers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

struct Entry {
    QByteArray name;
    unsigned char type;
};

bool EndsWithIgnoringCase(const QByteArray& name, const char* suffix) {
    const qsizetype length = static_cast<qsizetype>(std::strlen(suffix));
    // The name must be longer than the suffix: ".png" alone has 4 characters, not more than 4, and
    // is no tile, while "7.PNG" is one.
    return name.size() > length && name.right(length).compare(suffix, Qt::CaseInsensitive) == 0;
}

// Only *.png is a tile: "500.png.bmp" and "1386.png.old" are not.
bool IsTile(const QByteArray& name) {
    return EndsWithIgnoringCase(name, ".png");
}

class Walker {
public:
    Walker(TileWalk& walk, const std::function<bool()>& stop) : m_walk(walk), m_stop(stop) {}

    void Walk(const QByteArray& path, const QString& shown) {
        // Once stopped is set, stop is not asked again while the recursion unwinds.
        if (m_walk.stopped || (m_stop && m_stop())) {
            m_walk.stopped = true;
            return;
        }
        DIR* folder = ::opendir(path.constData());
        if (folder == nullptr) {
            m_walk.unreadable << QDir::toNativeSeparators(shown);
            return;
        }
        struct stat self {};
        if (::fstat(::dirfd(folder), &self) != 0) {
            ::closedir(folder);
            m_walk.unreadable << QDir::toNativeSeparators(shown);
            return;
        }
        const FolderId id{self.st_dev, self.st_ino};
        // Only the folders on the way down to this one are compared, so a folder linked from two
        // siblings is walked twice and its tiles are listed under both paths.
        for (const FolderId& above : m_above)
            if (above == id) {
                ::closedir(folder);
                return;
            }
        // A folder that can be listed but not entered gives names whose files cannot be read.
        if (::access(path.constData(), R_OK | X_OK) != 0) {
            ::closedir(folder);
            m_walk.unreadable << QDir::toNativeSeparators(shown);
            return;
        }
        std::vector<Entry> entries;
        while (const dirent* entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            entries.push_back({QByteArray(entry->d_name), entry->d_type});
        }
        ::closedir(folder);
        m_walk.folders << shown;

        m_above.push_back(id);
        bool temporaries = false;
        for (const Entry& entry : entries) {
            const QByteArray childPath = path + '/' + entry.name;
            bool isFolder = entry.type == DT_DIR;
            // Some file systems report no type, and a link's type says nothing of its target; stat
            // follows the link and settles both.
            if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
                struct stat target {};
                if (::stat(childPath.constData(), &target) != 0)
                    continue;
                isFolder = S_ISDIR(target.st_mode);
            }
            if (isFolder)
                Walk(childPath, shown + QDir::separator() + QFile::decodeName(entry.name));
            else if (IsTile(entry.name))
                m_walk.tiles << shown + QDir::separator() + QFile::decodeName(entry.name);
            else if (MayBeTemporaryName(entry.name))
                temporaries = true;
        }
        m_above.pop_back();
        // Added after the subfolders, so here a folder stands behind those below it, whereas
        // folders lists it before them.
        if (temporaries)
            m_walk.withTemporaries << shown;
    }

private:
    TileWalk& m_walk;
    const std::function<bool()>& m_stop;
    std::vector<FolderId> m_above;
};

} // namespace

TileWalk WalkTiles(const QString& tileRoot, const std::function<bool()>& stop) {
    TileWalk walk;
    Walker(walk, stop).Walk(QFile::encodeName(tileRoot), tileRoot);
    return walk;
}

} // namespace kestrel
