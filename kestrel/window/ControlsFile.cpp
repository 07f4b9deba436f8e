#include "ControlsFile.h"

#include "base/AppFolders.h"
#include "base/Numbers.h"
#include "base/Paths.h"
#include "base/PrivateProfile.h"
#include "base/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel {

namespace {

// A stored number as the controls take it: the German number format, a fraction rounded half
// to even, within 16 bits.
std::optional<int> ToInt16(const QString& text) {
    if (const auto number = ParseFieldNumber(text))
        return RoundToInt16(*number);
    return std::nullopt;
}

QString ValueOf(const Control& control) {
    switch (control.Kind()) {
    case ControlKind::TextBox:
        return static_cast<const TextBox&>(control).Text();
    case ControlKind::CheckBox:
        return QString::number(static_cast<const CheckBox&>(control).Value());
    case ControlKind::ComboBox:
        return static_cast<const ComboBox&>(control).Text();
    default:
        return {};
    }
}

void Restore(Control& control, const QString& value) {
    switch (control.Kind()) {
    case ControlKind::TextBox:
        static_cast<TextBox&>(control).SetText(value);
        break;
    case ControlKind::CheckBox:
        if (const auto v = ToInt16(value); v && *v >= kUnchecked && *v <= kGreyed)
            static_cast<CheckBox&>(control).SetValue(*v);
        break;
    case ControlKind::ComboBox:
        static_cast<ComboBox&>(control).SetText(value);
        break;
    default:
        break;
    }
}

QString FileName() {
    return QString::fromLatin1(kControlsFileName);
}

// Why the file at path cannot take a save, empty when it can: an entry already there must be a
// regular file that may be written (a read-only one stays as its owner made it), and the folder
// must take the temporary file that replaces it. A missing folder is made here, for the write.
QString WhyNotTarget(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::stat(native.constData(), &entry) == 0) {
        if (!S_ISREG(entry.st_mode))
            return QStringLiteral("sie ist keine gewöhnliche Datei");
        if (::access(native.constData(), W_OK) != 0)
            return SystemErrorReason(errno);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QStringLiteral("der Ordner %1 kann nicht angelegt werden")
            .arg(QDir::toNativeSeparators(folder));
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("im Ordner %1 darf nichts angelegt werden")
            .arg(QDir::toNativeSeparators(folder));
    return {};
}

Failure NotSaved(const QString& path, const QString& reason) {
    return Fail(QStringLiteral("Die Einstellungen konnten nicht in %1 gespeichert werden: %2.")
                    .arg(QDir::toNativeSeparators(path), reason));
}

// Sets an entry in section for every text box, check box and combo box, keyed by the control's
// name ("Check1(13)" for an array member). Controls with an empty value write nothing and keep
// an entry the profile already has. Returns false when an entry could not be set.
bool StoreControls(const std::vector<Control*>& controls, const QString& section,
                   PrivateProfile& profile) {
    bool stored = true;
    for (const Control* control : controls) {
        const QString value = ValueOf(*control);
        if (!value.isEmpty())
            stored = profile.Set(section, control->Spec().Key(), value) && stored;
    }
    return stored;
}

// Gives every control that has a non-empty entry in section its stored value, in the order of
// controls, through the controls' ordinary setters, so that their events run as for the user's
// change. A value that its control cannot take leaves that control unchanged.
void RestoreControls(const std::vector<Control*>& controls, const QString& section,
                     const PrivateProfile& profile) {
    for (Control* control : controls) {
        const QString value = profile.Get(section, control->Spec().Key(), QString());
        if (!value.isEmpty())
            Restore(*control, value);
    }
}

} // namespace

Result<void> LoadControls(const std::vector<Control*>& controls, const QString& section,
                          const QStringList& folders) {
    const QString newest = NewestCopy(folders, FileName());
    if (newest.isEmpty())
        return {};
    const Result<PrivateProfile> profile = PrivateProfile::Read(newest);
    if (!profile)
        return Fail(profile.error() +
                    QStringLiteral(" Die zuletzt gespeicherten Eingaben werden nicht geladen."));
    RestoreControls(controls, section, *profile);
    return {};
}

Result<QString> SaveControls(const std::vector<Control*>& controls, const QString& section,
                             const QStringList& folders) {
    const QString newest = NewestCopy(folders, FileName());
    PrivateProfile profile;
    bool newestRead = false;
    if (!newest.isEmpty()) {
        if (Result<PrivateProfile> read = PrivateProfile::Read(newest)) {
            profile = std::move(*read);
            newestRead = true;
        }
    }
    const bool stored = StoreControls(controls, section, profile);

    // In place first, so that the copy read at the next start is the one written now.
    QStringList targets;
    if (newestRead)
        targets << newest;
    for (const QString& folder : folders)
        if (const QString path = JoinPath(folder, FileName()); !targets.contains(path))
            targets << path;

    if (targets.isEmpty())
        return Fail(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: kein "
                                   "Ordner dafür."));
    QString firstTried;
    QString firstReason;
    for (const QString& target : targets) {
        // What could not be read may hold what the user wants; it is not ours to replace.
        const bool readable = target == newest ? newestRead
                                               : !QFileInfo::exists(target) ||
                                                     PrivateProfile::Read(target).has_value();
        QString reason;
        if (!readable) {
            reason = QStringLiteral("sie kann nicht gelesen werden");
        } else if (reason = WhyNotTarget(target); reason.isEmpty()) {
            const Result<void> saved =
                target == newest && !profile.Changed() ? Result<void>() : profile.SaveTo(target);
            if (saved) {
                if (!stored)
                    return NotSaved(target, QStringLiteral("ein Wert enthält einen Zeilenumbruch"));
                return target;
            }
            reason = saved.error();
        }
        if (firstTried.isEmpty()) {
            firstTried = target;
            firstReason = reason;
        }
    }
    return NotSaved(firstTried, firstReason);
}

} // namespace kestrel
