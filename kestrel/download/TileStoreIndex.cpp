/*
 * Remembers in SQLite what the server said of stored tiles and which file each row describes. Open
 * makes the object and lets Prepare set up the table and three statements, which Find, LoadLevel
 * and Put reuse by resetting and binding them anew. The first Put after a commit begins a
 * transaction; Commit ends it, and the destructor commits one still open. They share one
 * connection, so Find also sees rows not yet committed.
 */
#include "TileStoreIndex.h"

#include "base/Paths.h"
#include "base/TileStore.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace kestrel {

namespace {

// Kept in the file's user_version, which is 0 in a new database. It has to change with the
// columns: CREATE TABLE IF NOT EXISTS leaves an existing table as it is.
constexpr int kSchemaVersion = 1;
// Another run on the same store holds the write lock for one batch at most.
constexpr int kBusyTimeoutMs = 5000;

// z leads the key, so LoadLevel reads one zoom level as a range and filters it by source. The key
// holds no source: a tile put from another source replaces the row.
const char* const kSchema = "CREATE TABLE IF NOT EXISTS tile ("
                            " z INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL,"
                            " source TEXT NOT NULL, etag BLOB NOT NULL,"
                            " last_modified BLOB NOT NULL, expires INTEGER NOT NULL,"
                            " size INTEGER NOT NULL, inode INTEGER NOT NULL,"
                            " PRIMARY KEY (z, x, y)) WITHOUT ROWID";

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Copies the bytes, as SQLite's pointer ends with the next step or reset. A zero-length value
// gives a null pointer and length 0, hence an empty array.
QByteArray Column(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}

// Other codes, such as a busy database, say nothing about the content, so Open keeps the file for
// them.
bool IsNotOurs(int code) {
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

} // namespace

QString TileStoreIndexPath(const QString& tilesDir) {
    return JoinPath(TileStoreFolder(tilesDir), QStringLiteral(".kestrel-store.sqlite"));
}

QString TileStoreIndex::Failure(const char* what) const {
    return QStringLiteral("Der Index des Kachelspeichers %1 kann nicht %2 werden (%3).")
        .arg(QDir::toNativeSeparators(m_path), QString::fromUtf8(what),
             m_db != nullptr ? QString::fromUtf8(sqlite3_errmsg(m_db))
                             : QStringLiteral("kein Speicher"));
}

Result<std::shared_ptr<TileStoreIndex>> TileStoreIndex::Open(const QString& tilesDir) {
    const QString path = TileStoreIndexPath(tilesDir);
    for (int attempt = 0;; ++attempt) {
        std::shared_ptr<TileStoreIndex> index(new TileStoreIndex);
        index->m_path = path;
        // No symbolic link is followed: the index is written where the store is, nowhere else.
        const int opened = sqlite3_open_v2(
            Native(path).constData(), &index->m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
        // SQLite reads the file's header only when first needed, so a file of another kind can
        // pass the open and fail in Prepare.
        Result<void> ready =
            opened == SQLITE_OK ? index->Prepare() : Fail(index->Failure("geöffnet"));
        if (ready)
            return index;
        const int code = index->m_db != nullptr ? sqlite3_errcode(index->m_db) : opened;
        if (attempt > 0 || !IsNotOurs(code))
            return ready.failure();
        // Closes the database before its files are removed. A second failure is returned whatever
        // its code, so the loop ends after two rounds at most.
        index.reset();
        // Not a database of ours: it held nothing but what the next requests bring again.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    }
}

Result<void> TileStoreIndex::Prepare() {
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A write-ahead log: a commit costs no sync, and a killed process loses at most the batch
    // it had not committed.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"})
        if (sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(Failure("geöffnet"));
    sqlite3_stmt* version = nullptr;
    // Stays -1 when the version cannot be read; 0 is a new file. A version of 2, say, loses its
    // table below and gets an empty one marked 1.
    int schema = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
        sqlite3_step(version) == SQLITE_ROW)
        schema = sqlite3_column_int(version, 0);
    sqlite3_finalize(version);
    if (schema < 0)
        return Fail(Failure("gelesen"));
    if (schema != 0 && schema != kSchemaVersion) {
        // A later release's index: this one keeps its own beside nothing it does not know.
        sqlite3_exec(m_db, "DROP TABLE IF EXISTS tile", nullptr, nullptr, nullptr);
    }
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, setVersion.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(Failure("angelegt"));
    if (sqlite3_prepare_v2(m_db,
                           "SELECT source, etag, last_modified, expires, size, inode FROM tile "
                           "WHERE z = ?1 AND x = ?2 AND y = ?3",
                           -1, &m_find, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db,
                           "INSERT OR REPLACE INTO tile (z, x, y, source, etag, last_modified, "
                           "expires, size, inode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                           -1, &m_put, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db,
                           "SELECT x, y, size, inode, expires FROM tile WHERE z = ?1 AND "
                           "source = ?2",
                           -1, &m_level, nullptr) != SQLITE_OK)
        return Fail(Failure("gelesen"));
    return {};
}

// The statements go before the connection, which sqlite3_close would otherwise refuse to close.
// Null is accepted throughout, so an index whose Prepare failed midway is released too.
TileStoreIndex::~TileStoreIndex() {
    if (m_inTransaction)
        (void)Commit();
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_put);
    sqlite3_finalize(m_level);
    sqlite3_close(m_db);
}

std::optional<TileRecord> TileStoreIndex::Find(int zoom, qint64 x, qint64 y) {
    sqlite3_reset(m_find);
    sqlite3_bind_int(m_find, 1, zoom);
    sqlite3_bind_int64(m_find, 2, x);
    sqlite3_bind_int64(m_find, 3, y);
    if (sqlite3_step(m_find) != SQLITE_ROW)
        return std::nullopt;
    TileRecord record;
    record.source = QString::fromUtf8(Column(m_find, 0));
    record.etag = Column(m_find, 1);
    record.lastModified = Column(m_find, 2);
    record.expires = sqlite3_column_int64(m_find, 3);
    record.size = sqlite3_column_int64(m_find, 4);
    record.inode = sqlite3_column_int64(m_find, 5);
    // Ends the read; a statement left on its row would keep its snapshot open.
    sqlite3_reset(m_find);
    return record;
}

TileStoreIndex::Level TileStoreIndex::LoadLevel(int zoom, const QString& source) {
    Level level;
    const QByteArray text = source.toUtf8();
    sqlite3_reset(m_level);
    sqlite3_bind_int(m_level, 1, zoom);
    sqlite3_bind_text(m_level, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    // An error ends the loop as the last row does. The key joins both numbers: x 3 and y 5 give 3
    // * 4294967296 + 5 = 12884901893.
    while (sqlite3_step(m_level) == SQLITE_ROW)
        level[LevelKey(sqlite3_column_int64(m_level, 0), sqlite3_column_int64(m_level, 1))] = {
            sqlite3_column_int64(m_level, 2), sqlite3_column_int64(m_level, 3),
            sqlite3_column_int64(m_level, 4)};
    sqlite3_reset(m_level);
    return level;
}

Result<void> TileStoreIndex::Put(int zoom, qint64 x, qint64 y, const TileRecord& record) {
    if (!m_inTransaction) {
        // IMMEDIATE takes the write lock here, waiting up to 5 s for another run. The flag is set
        // only on success, so after a failure the next Put tries again.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(Failure("geschrieben"));
        m_inTransaction = true;
    }
    const QByteArray source = record.source.toUtf8();
    sqlite3_reset(m_put);
    sqlite3_bind_int(m_put, 1, zoom);
    sqlite3_bind_int64(m_put, 2, x);
    sqlite3_bind_int64(m_put, 3, y);
    sqlite3_bind_text(m_put, 4, source.constData(), int(source.size()), SQLITE_TRANSIENT);
    // constData is not null even for an empty array, so an absent header is stored as a
    // zero-length blob and satisfies NOT NULL.
    sqlite3_bind_blob(m_put, 5, record.etag.constData(), int(record.etag.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(m_put, 6, record.lastModified.constData(), int(record.lastModified.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_put, 7, record.expires);
    sqlite3_bind_int64(m_put, 8, record.size);
    sqlite3_bind_int64(m_put, 9, record.inode);
    const int stepped = sqlite3_step(m_put);
    sqlite3_reset(m_put);
    if (stepped != SQLITE_DONE)
        return Fail(Failure("geschrieben"));
    return {};
}

Result<void> TileStoreIndex::Commit() {
    if (!m_inTransaction)
        return {};
    // Cleared whatever the outcome: a failed batch is rolled back, and the next Put begins a new
    // one.
    m_inTransaction = false;
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Fail(Failure("geschrieben"));
    }
    return {};
}

} // namespace kestrel
