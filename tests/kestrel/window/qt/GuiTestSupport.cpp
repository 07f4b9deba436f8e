/*
 * Helpers that let the GUI tests act as a user would: they answer message boxes, click tabs, lists
 * and folders with simulated mouse input, and save pictures of the window. Helpers that depend on
 * the window's reaction wait for it and return false when it does not come, so callers wrap them
 * in an assertion. Mouse positions are worked out from the widgets' present layout, so the window
 * should be shown first, usually with ShowAndWait.
 */
#include "GuiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

namespace kestrel::test {

void CollectMessages(QtMainWindow& window, std::vector<Message>& messages) {
    // The responder keeps a reference to messages, so the vector must live as long as the window
    // can still raise a message.
    window.SetMessageResponder([&messages](const QString& text, const QString& title,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
        messages.push_back({text, title, icon, buttons});
        return MessageAnswer::Ok;
    });
}

void CollectMessages(QtMainWindow& window, std::vector<Message>& messages,
                     std::deque<MessageAnswer>& answers) {
    window.SetMessageResponder([&messages, &answers](const QString& text, const QString& title,
                                                     QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons) {
        messages.push_back({text, title, icon, buttons});
        // A box without Cancel leaves the queue alone: with one answer queued, an OK box followed
        // by a box with Cancel gives Ok to the first and the queued answer to the second.
        if (!buttons.testFlag(QMessageBox::Cancel) || answers.empty())
            return MessageAnswer::Ok;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

bool ShowAndWait(QtMainWindow& window) {
    window.ShowCentred();
    QWidget* widget = &window.Widget();
    widget->activateWindow();
    // Focus events and keyboard input need the active window; being exposed is not enough.
    return QTest::qWaitForWindowExposed(widget) && QTest::qWaitForWindowActive(widget);
}

QTabBar* TabBar(const QtMainWindow& window) {
    return WidgetOf(window.TabStrip1())->findChild<QTabBar*>();
}

void ClickTab(QtMainWindow& window, const QString& caption) {
    QTabBar* bar = TabBar(window);
    // A caption that no tab bears clicks nothing, and the caller is not told.
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == caption)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}

bool PickFromList(QComboBox* combo, int index) {
    // Six pixels from the right edge lies on the arrow. A click in the middle of an editable box
    // would go to its text field and not open the list.
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 6, combo->height() / 2));
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return false;
    // The list takes no click as quick as a double click after it opened: the release of the
    // opening click must not pick an entry.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex item = view->model()->index(index, combo->modelColumn());
    // Scrolling comes before visualRect, because the rectangle is given in viewport coordinates
    // and a row scrolled out of sight could not be hit.
    view->scrollTo(item);
    const QPoint at = view->visualRect(item).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return QTest::qWaitFor([view] { return !view->isVisible(); });
}

bool OpenFolder(QTreeWidget* tree, const QString& path) {
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == path)
            found = *it;
    // Folders the tree has not loaded yet have no item and are not found.
    if (found == nullptr)
        return false;
    tree->scrollToItem(found);
    const QPoint at = tree->visualItemRect(found).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    return true;
}

void ClickInto(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TempAppDir::TempAppDir() {
    // Without a temporary folder nothing is copied; the caller finds out through IsValid.
    if (!m_dir.isValid())
        return;
    const QDir data(QStringLiteral(KESTREL_DATA_DIR));
    // A data file that does not exist is passed over in silence.
    for (const QString& name : {QStringLiteral("staedte.txt"), QStringLiteral("presets2.txt")})
        if (data.exists(name))
            QFile::copy(data.filePath(name), m_dir.filePath(name));
}

void FillRadii(MainWindow& window) {
    for (const char* radius : {"1km", "2km", "5km", "10km"})
        window.Combo2().AddItem(QString::fromLatin1(radius));
}

QString Combo2Text(const MainWindow& window) {
    // A text that is not in the list has the index -1, as in "7km#-1".
    return window.Combo2().Text() + QLatin1Char('#') + QString::number(window.Combo2().ListIndex());
}

bool SaveScreenshot(QtMainWindow& window, const QString& name) {
    return SaveScreenshot(window.Widget(), name);
}

bool SaveScreenshot(QWidget& window, const QString& name) {
    const QDir folder(QStringLiteral(KESTREL_SCREENSHOT_DIR));
    // mkpath(".") creates the screenshot folder itself with its parents, and succeeds when it
    // already exists.
    return folder.mkpath(QStringLiteral(".")) &&
           window.grab().save(folder.filePath(name + QStringLiteral(".png")), "PNG");
}

} // namespace kestrel::test
