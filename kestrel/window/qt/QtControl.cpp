#include "QtControl.h"

#include <stdexcept>

namespace kestrel {

QWidget* WidgetOf(const Control& control) {
    const auto* qt = dynamic_cast<const QtControl*>(&control);
    return qt != nullptr ? qt->Widget() : nullptr;
}

std::unique_ptr<Control> MakeQtControl(const ControlSpec& spec, QWidget* parent,
                                       EventDispatch& dispatch) {
    switch (spec.kind) {
    case ControlKind::TabStrip:
        return MakeQtTabStrip(spec, parent, dispatch);
    case ControlKind::Frame:
        return MakeQtFrame(spec, parent, dispatch);
    case ControlKind::Label:
        return MakeQtLabel(spec, parent, dispatch);
    case ControlKind::TextBox:
        return MakeQtTextBox(spec, parent, dispatch);
    case ControlKind::ComboBox:
        return MakeQtComboBox(spec, parent, dispatch);
    case ControlKind::CheckBox:
        return MakeQtCheckBox(spec, parent, dispatch);
    case ControlKind::CommandButton:
        return MakeQtCommandButton(spec, parent, dispatch);
    case ControlKind::Image:
    case ControlKind::PictureBox:
        return MakeQtPicture(spec, parent, dispatch);
    case ControlKind::ProgressBar:
        return MakeQtProgressBar(spec, parent, dispatch);
    case ControlKind::DriveList:
        return MakeQtDriveList(spec, parent, dispatch);
    case ControlKind::DirList:
        return MakeQtDirList(spec, parent, dispatch);
    case ControlKind::FileList:
        return MakeQtFileList(spec, parent, dispatch);
    case ControlKind::ListBox:
        return MakeQtListBox(spec, parent, dispatch);
    case ControlKind::ListView:
        return MakeQtListView(spec, parent, dispatch);
    }
    throw std::logic_error("control of an unknown kind: " + spec.Key().toStdString());
}

QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace kestrel
