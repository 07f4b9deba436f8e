#pragma once

#include "EventDispatch.h"
#include "window/Controls.h"

#include <QRect>
#include <memory>

class QWidget;

namespace kestrel {

// A place in twips as pixels of the window's scale unit, each value rounded to nearest.
QRect TwipsToPixels(const TwipsRect& place);

// The Qt widget behind a control of the Qt window. The widget is owned by its Qt parent; the
// control only refers to it and never touches it on destruction.
class QtControl {
public:
    virtual ~QtControl() = default;
    virtual QWidget* Widget() const = 0;
};

// The widget of a control made by MakeQtControl, nullptr for any other control.
QWidget* WidgetOf(const Control& control);

// Makes the Qt control of a control table entry: its widget is a child of parent, placed, captioned
// and flagged as designed, named by its key ("Check1(13)"). Its events go through dispatch.
std::unique_ptr<Control> MakeQtControl(const ControlSpec& spec, QWidget* parent,
                                       EventDispatch& dispatch);

// Column widths of the POI list in twips, in the order of its headers.
inline constexpr int kListView1ColumnTwips[] = {2000, 2000, 2540, 1440};

} // namespace kestrel
