/*
 * Finds the adapter for a control table entry by searching the three adapter tables for its kind,
 * and gets back from a control to its widget.
 */
#include "QtControl.h"

#include <stdexcept>

namespace kestrel {

QWidget* WidgetOf(const Control& control) {
    const auto* qt = dynamic_cast<const QtControl*>(&control);
    return qt != nullptr ? qt->Widget() : nullptr;
}

std::unique_ptr<Control> MakeQtControl(const ControlSpec& spec, QWidget* parent,
                                       EventDispatch& dispatch) {
    for (const std::span<const QtAdapterRow> adapters :
         {kQtSimpleAdapters, kQtTextAdapters, kQtFolderAdapters})
        for (const QtAdapterRow& row : adapters)
            if (row.kind == spec.kind)
                return row.make(spec, parent, dispatch);
    throw std::logic_error("control of an unknown kind: " + spec.Key().toStdString());
}

QString DisplayText(const QString& text) {
    QString shown = text;
    // CR LF must go first; replacing lone CRs before it would turn each CR LF into two line
    // breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace kestrel
