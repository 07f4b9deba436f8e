/*
 * Carries control values between runs through one section of an ini file. Saving turns a control's
 * value into text with ValueOf; loading passes the stored text to Restore, which parses it and
 * calls the control's setter. The two switch over the same kinds, so a kind added to one needs its
 * counterpart in the other. An empty string means "nothing to store" on the way out and "nothing
 * stored" on the way in.
 */
#include "Settings.h"

#include "Numbers.h"
#include "PrivateProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <optional>

namespace kestrel {

namespace {

const QString kFileName = QStringLiteral("Controls.ini");

// A stored number as the controls take it: the German number format, a fraction rounded half
// to even, within 16 bits.
std::optional<int> ToInt16(const QString& text) {
    if (const auto number = ParseFieldNumber(text))
        return RoundToInt16(*number);
    return std::nullopt;
}

// The words are tried first, English and German alike, so a file written under either language
// reads back; any other text must be a number, where 0 is false and the rest true.
std::optional<bool> ToBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Wahr"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Falsch"), Qt::CaseInsensitive) == 0)
        return false;
    if (const auto number = ParseFieldNumber(t))
        return *number != 0;
    return std::nullopt;
}

// The casts are unchecked and rely on Kind() naming the control's real interface.
QString ValueOf(const Control& control) {
    switch (control.Kind()) {
    case ControlKind::TextBox:
        return static_cast<const TextBox&>(control).Text();
    case ControlKind::ScrollBar:
        return QString::number(static_cast<const ScrollBar&>(control).Value());
    case ControlKind::OptionButton:
        return static_cast<const OptionButton&>(control).Value() ? QStringLiteral("True")
                                                                 : QStringLiteral("False");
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
    case ControlKind::ScrollBar:
        if (const auto v = ToInt16(value))
            static_cast<ScrollBar&>(control).SetValue(*v);
        break;
    case ControlKind::OptionButton:
        if (const auto v = ToBoolean(value))
            static_cast<OptionButton&>(control).SetValue(*v);
        break;
    case ControlKind::CheckBox:
        // A number outside kUnchecked to kGreyed is dropped here, before the setter sees it.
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

} // namespace

QString SettingsFileName(const QString& appDir) {
    const QFileInfo inAppDir(QDir(appDir).filePath(kFileName));
    // An existing file is judged by its own permission, not the folder's: a read-only Controls.ini
    // in a writable folder still sends the settings to the user's configuration folder.
    const bool appDirUsable =
        inAppDir.exists() ? inAppDir.isWritable() : QFileInfo(appDir).isWritable();
    if (appDirUsable)
        return inAppDir.filePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("kestrel/") + kFileName);
}

bool SaveControls(const std::vector<Control*>& controls, const QString& section,
                  const QString& iniFileName) {
    PrivateProfile profile(iniFileName);
    bool saved = true;
    for (const Control* control : controls) {
        const QString value = ValueOf(*control);
        // Set stands left of && so that it runs for later controls even after one entry has
        // failed.
        if (!value.isEmpty())
            saved = profile.Set(section, control->Spec().Key(), value) && saved;
    }
    // Save comes first for the same reason: the entries that were set still reach the file when
    // another one failed.
    return profile.Save() && saved;
}

void LoadControls(const std::vector<Control*>& controls, const QString& section,
                  const QString& iniFileName) {
    const PrivateProfile profile(iniFileName);
    // Setters can raise events whose handlers change other controls; an entry restored later in
    // the list overrides such a change.
    for (Control* control : controls) {
        const QString value = profile.Get(section, control->Spec().Key(), QString());
        if (!value.isEmpty())
            Restore(*control, value);
    }
}

} // namespace kestrel
