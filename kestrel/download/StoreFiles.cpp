/*
 * Creates folders and reads the state of files on disk for the tile store. Both ways of looking,
 * by whole path or by tile number, fill the same state; whatever cannot be looked at or is no
 * regular file comes back as the default, empty state. The tile lookup keeps one column folder
 * open between calls, so it pays off when tiles are asked for column by column.
 */
#include "StoreFiles.h"

#include "base/Paths.h"
#include "base/SystemError.h"
#include "base/TileStore.h"

#include <QDir>
#include <QFile>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrel {

namespace {

FileState StateOf(const struct stat& info) {
    FileState state;
    if (S_ISREG(info.st_mode)) {
        state.regular = true;
        state.size = qint64(info.st_size);
        state.inode = qint64(info.st_ino);
        state.modified = qint64(info.st_mtime);
    }
    return state;
}

} // namespace

Result<void> CreateFolder(const QString& folder) {
    if (FolderExists(folder))
        return {};
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error && FolderExists(folder))
        return {};
    // No error was reported, yet the path is still no folder; the message needs a reason all the
    // same.
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return Fail(QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2.")
                    .arg(QDir::toNativeSeparators(folder), SystemErrorReason(error.value())));
}

FileState StatFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return StateOf(info);
}

FileState ColumnFiles::Stat(int zoom, qint64 x, qint64 y) {
    // A column counts as open even when its folder could not be opened, so a missing column costs
    // one attempt and not one per tile.
    if (!m_open || zoom != m_zoom || x != m_x) {
        Close();
        m_zoom = zoom;
        m_x = x;
        m_open = true;
        m_folder = ::open(QFile::encodeName(TileColumnFolder(m_tilesDir, zoom, x)).constData(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folder < 0)
        return {};
    // A 64-bit number takes at most 20 characters; five bytes stay reserved for ".png" and its
    // terminating zero.
    char name[32];
    char* end = std::to_chars(name, name + sizeof name - 5, y).ptr;
    std::memcpy(end, ".png", 5);
    struct stat info {};
    if (::fstatat(m_folder, name, &info, 0) != 0)
        return {};
    return StateOf(info);
}

void ColumnFiles::Close() {
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    m_open = false;
}

} // namespace kestrel
