#pragma once

#include "EventDispatch.h"
#include "window/Controls.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>
#include <span>

namespace kestrel {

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

// A text as labels and message boxes show it: the program ends a line with CR LF or a lone CR,
// Qt with LF.
QString DisplayText(const QString& text);

// The parts every Qt control shares: the widget, placed and named as its control table entry says,
// and its own visibility flag, which is what the program sets (the widget is only really visible
// once the window and every enclosing frame are).
template <typename Interface, typename WidgetType>
class QtControlOf : public Interface, public QtControl {
public:
    QtControlOf(const ControlSpec& spec, WidgetType* widget, EventDispatch& dispatch)
        : Interface(spec), m_widget(widget), m_dispatch(dispatch),
          m_visible((spec.flags & kHidden) == 0) {
        m_widget->setObjectName(spec.Key());
        m_widget->setGeometry(TwipsToPixels(spec.place));
        if ((spec.flags & kBold) != 0) {
            QFont font = m_widget->font();
            font.setBold(true);
            m_widget->setFont(font);
        }
        m_widget->setVisible(m_visible);
    }

    QWidget* Widget() const override { return m_widget; }
    bool IsVisible() const override { return m_visible; }
    void SetVisible(bool visible) override {
        m_visible = visible;
        m_widget->setVisible(visible);
    }

protected:
    void Raise(const Event& event) { m_dispatch.Raise(event); }

    WidgetType* const m_widget;

private:
    EventDispatch& m_dispatch;
    bool m_visible;
};

// Which adapter a kind of control gets: one row per kind, in the table of the file that defines
// the adapter beside its like.
struct QtAdapterRow {
    ControlKind kind;
    std::unique_ptr<Control> (*make)(const ControlSpec&, QWidget*, EventDispatch&);
};

template <typename Adapter>
std::unique_ptr<Control> MakeQtAdapter(const ControlSpec& spec, QWidget* parent,
                                       EventDispatch& dispatch) {
    return std::make_unique<Adapter>(spec, parent, dispatch);
}

// QtSimpleControls.cpp: tab strip, frame, check box, button, pictures, progress bar, list box,
// list view.
extern const std::span<const QtAdapterRow> kQtSimpleAdapters;
// QtTextControls.cpp: label, text box, combo box.
extern const std::span<const QtAdapterRow> kQtTextAdapters;
// QtFolderControls.cpp: drive, folder and file lists.
extern const std::span<const QtAdapterRow> kQtFolderAdapters;

} // namespace kestrel
