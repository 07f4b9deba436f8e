#pragma once

#include "window/qt/QtControl.h"
#include "window/qt/QtMainWindow.h"

#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <ostream>
#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class QComboBox;
class QTabBar;
class QTreeWidget;
class QWidget;

namespace kestrel::test {

// A message box that the window would have shown.
struct Message {
    QString text;
    QString title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Answers the window's message boxes with OK and keeps what they said.
void CollectMessages(QtMainWindow& window, std::vector<Message>& messages);
// The same, but a box that offers "Abbrechen" takes the next of answers (OK when none is left).
void CollectMessages(QtMainWindow& window, std::vector<Message>& messages,
                     std::deque<MessageAnswer>& answers);

// Shows the window and waits until it is exposed and active.
bool ShowAndWait(QtMainWindow& window);

// The widget of a control, as its Qt class; nullptr when it is of another class.
template <typename W>
W* WidgetAs(const Control& control) {
    return qobject_cast<W*>(WidgetOf(control));
}

QTabBar* TabBar(const QtMainWindow& window);
// Clicks the tab with the given caption.
void ClickTab(QtMainWindow& window, const QString& caption);

// Opens the combo box's list with a click on its arrow and clicks the entry at index.
// Returns false when the list did not open or close as a user would see it.
bool PickFromList(QComboBox* combo, int index);

// Double-clicks the folder with the given full path in the folder tree, as the user opens it.
// Returns false when the tree does not show the folder.
bool OpenFolder(QTreeWidget* tree, const QString& path);

// Clicks into a widget, in its middle.
void ClickInto(QWidget* widget);

// An application folder in a temporary folder with the data files beside the program.
class TempAppDir {
public:
    TempAppDir();
    bool IsValid() const { return m_dir.isValid(); }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Appends the radii 1km, 2km, 5km and 10km to Combo2.
void FillRadii(MainWindow& window);
// Combo2's text and list index, as "5km#2".
QString Combo2Text(const MainWindow& window);

// Saves a picture of the window under name in the build tree's screenshot folder.
bool SaveScreenshot(QtMainWindow& window, const QString& name);
bool SaveScreenshot(QWidget& window, const QString& name);

} // namespace kestrel::test
