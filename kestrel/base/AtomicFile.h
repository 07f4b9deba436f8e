#pragma once

#include "Result.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kestrel {

// How hard a finished file is pushed to the disk before it replaces its target.
enum class Durability {
    // Not synced: after a power cut the target may be empty or old. For files the next run
    // makes again (tiles, the BMP that lives only while marlconv reads it).
    Refillable,
    // The data is synced before the rename and the folder after it: the target holds the old
    // or the whole new content whatever happens. For what the user keeps (settings, the POI
    // answers, the database).
    Synced,
};

// A file written under a temporary name beside its target and renamed over the target in one
// step when complete, so that the target never holds a part. The temporary file is created new
// (O_CREAT | O_EXCL, never through a symbolic link) with a unique name
// ".kestrel-<pid>-<n><suffix>" in the target's folder: a planted link or FIFO of that name
// cannot redirect or block the write. Not committed, it is removed when the object goes.
class AtomicFile {
public:
    explicit AtomicFile(QString target, QString suffix = QStringLiteral(".part"));
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. The failure names the folder and the reason, in German.
    Result<void> Open();
    Result<void> Write(QByteArrayView bytes);
    // The modification time the target gets at Commit (seconds since the epoch).
    void SetModificationTime(qint64 secondsSinceEpoch) { m_modified = secondsSinceEpoch; }
    // Closes the temporary file and renames it over the target; an existing target's
    // permissions are kept. On failure the target stays as it was and the temporary file goes.
    Result<void> Commit(Durability durability);
    // Closes the temporary file without renaming it: for a file that another program reads
    // under its temporary name (the BMP for marlconv). It is still removed when the object goes.
    Result<void> Close();
    // Removes the temporary file now.
    void Discard();

    const QString& Target() const { return m_target; }
    // Empty until Open succeeded.
    const QString& TemporaryPath() const { return m_temporary; }
    qint64 BytesWritten() const { return m_written; }

private:
    Result<void> Failed(const QString& what, int errorNumber);

    QString m_target;
    QString m_suffix;
    QString m_temporary;
    int m_handle = -1;
    qint64 m_written = 0;
    std::optional<qint64> m_modified;
    bool m_committed = false;
};

// Writes bytes to path in one step (AtomicFile: temporary file, rename).
Result<void> WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability);

// True for a name of a temporary file that kestrel (".kestrel-<pid>-<n>…") or marlconv
// ("<destination>.<pid>.<n>.tmp") makes beside a target, and for the fixed BMP name
// "<row>.bmp.part" of kestrel's earlier releases. pid receives the process number when the name
// holds one.
bool IsTemporaryFileName(const QString& fileName, std::optional<qint64>* pid = nullptr);

// Removes the temporary files in folder (not below it) that a process left which no longer
// runs, and those of earlier releases. Returns how many were removed.
int RemoveStaleTemporaryFiles(const QString& folder);

} // namespace kestrel
