/*
 * Maps an errno value to a short German reason, several numbers sharing one text.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace kestrel {

// The number comes as an argument, so a caller has to keep errno before another call can overwrite
// it.
QString SystemErrorReason(int errorNumber) {
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("der Datenträger ist schreibgeschützt");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("der Datenträger ist voll");
    case EEXIST:
    case ENOTDIR:
        return QStringLiteral("ein Teil des Pfades ist eine Datei");
    case ENAMETOOLONG:
        return QStringLiteral("der Pfad ist zu lang");
    case ENOENT:
        return QStringLiteral("der Pfad ist ungültig");
    case ELOOP:
        return QStringLiteral("der Pfad ist eine symbolische Verknüpfung");
    case EISDIR:
        return QStringLiteral("der Pfad ist ein Ordner");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    default:
        // strerror's bytes are in the locale's encoding, hence fromLocal8Bit; the wording follows
        // the process's locale and need not be German.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

} // namespace kestrel
