/*
 * Keeps the body of a server's reply in an unnamed temporary file, which the fetch layer fills and
 * the conversion then reads. Open comes first; the sink then writes at the file's position, and
 * Rewind must come between the last piece and the first read. Clear readies the same file for a
 * repeated request.
 */
#include "ReplyFile.h"

#include <QDir>
#include <QFile>

namespace kestrel {

Result<void> ReplyFile::Open(const QString& folder) {
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("der Ordner %1 kann nicht angelegt werden")
                        .arg(QDir::toNativeSeparators(folder)));
    m_file.setFileTemplate(QDir(folder).filePath(QStringLiteral(".kestrel-reply-XXXXXX")));
    if (!m_file.open())
        return Fail(QStringLiteral("in %1 kann keine Zwischendatei angelegt werden (%2)")
                        .arg(QDir::toNativeSeparators(folder), m_file.errorString()));
    // The open handle keeps the data; without a name nothing is left behind by a crash.
    QFile::remove(m_file.fileName());
    m_file.setAutoRemove(false);
    return {};
}

// The sink holds this object's address, so it must not be called once the ReplyFile is gone. A
// short write counts as failure.
BodySink ReplyFile::Sink() {
    return [this](QByteArrayView piece) -> Result<void> {
        if (m_file.write(piece.data(), piece.size()) != piece.size())
            return Fail(QStringLiteral("die Antwort kann nicht zwischengespeichert werden (%1)")
                            .arg(m_file.errorString()));
        return {};
    };
}

Result<void> ReplyFile::Rewind() {
    // Writes are buffered, so a full disk may first show here.
    if (!m_file.flush() || !m_file.seek(0))
        return Fail(
            QStringLiteral("die zwischengespeicherte Antwort kann nicht gelesen werden (%1)")
                .arg(m_file.errorString()));
    return {};
}

Result<void> ReplyFile::Clear() {
    // Without this, a second reply would follow the remains of the first.
    if (!m_file.resize(0) || !m_file.seek(0))
        return Fail(QStringLiteral("die Zwischendatei kann nicht geleert werden (%1)")
                        .arg(m_file.errorString()));
    return {};
}

} // namespace kestrel
