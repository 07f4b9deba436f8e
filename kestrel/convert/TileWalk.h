#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace kestrel {

// What the conversion's walk of the tile store found.
struct TileWalk {
    QStringList tiles;           // the files named *.png in any case, in the order of the walk
    QStringList folders;         // every folder walked, the tile root first
    QStringList unreadable;      // folders that cannot be listed or entered: nothing of them
    QStringList withTemporaries; // folders holding names of temporary files (base/AtomicFile.h)
    bool stopped = false;        // the walk was asked to stop and ended early
};

// Walks the tree below tileRoot depth first: each folder's entries in the order the file system
// lists them, the listing complete before its entries are looked at, a subfolder's finds at the
// place the subfolder is met. Symbolic links to folders are followed for reading; a folder met
// again below itself (the same device and inode) is not walked again, so a link back up cannot
// make the walk endless. An entry gone or dangling between the listing and its look is passed
// over. stop is asked before each folder; true ends the walk.
TileWalk WalkTiles(const QString& tileRoot, const std::function<bool()>& stop = {});

} // namespace kestrel
