/*
 * Presents the drives, folders and files of the file system in Qt widgets, as the drive, folder
 * and file lists of the program. Each list starts at the process's current directory, keeps its
 * own path and hands it out with the platform's separators. The lists do not know each other: a
 * new drive or folder raises Change, and passing the path on to the next list is left to the
 * handler. State and display are updated before Change is raised, so that a handler reads the new
 * values.
 */
#include "PaintedWidgets.h"
#include "QtControl.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStorageInfo>
#include <QTreeWidget>
#include <functional>

namespace kestrel {

namespace {

class DriveCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Runs before the popup opens, so that the rows it adds or removes are in place when Qt lays
    // the popup out.
    std::function<void()> BeforePopup;

protected:
    void showPopup() override {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

// The mounted volumes; the drive is a volume's root path. Until the user opens the list it holds
// the current drive alone: asking every volume for its state may take long (a network volume
// that does not answer), and the list is read again at every opening anyway, so that a volume
// mounted meanwhile shows up.
class QtDriveList : public QtControlOf<DriveList, DriveCombo> {
public:
    QtDriveList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new DriveCombo(parent), dispatch),
          m_drive(DriveList::VolumeOf(QDir::currentPath())) {
        ShowDrive();
        m_widget->BeforePopup = [this] { ListVolumes(); };
        // activated comes from a choice of the user, not from setCurrentIndex, so ShowDrive cannot
        // raise Change through it. It also comes when the current row is chosen again, hence the
        // comparison with m_drive.
        QObject::connect(m_widget, &QComboBox::activated, m_widget, [this](int index) {
            const QString drive = m_widget->itemData(index).toString();
            if (drive == m_drive)
                return;
            if (DriveList::VolumeOf(drive) != drive) { // gone since the list was read
                // Reading the volumes again puts the selection back on m_drive, which has not
                // changed, so no event is raised.
                ListVolumes();
                return;
            }
            m_drive = drive;
            Raise(Change);
        });
    }
    QString Drive() const override { return QDir::toNativeSeparators(m_drive); }
    void SetDrive(const QString& drive) override {
        // The path is reduced to its volume's root first, so a folder on the current drive counts
        // as no change.
        const QString root = DriveList::VolumeOf(drive);
        if (root.isEmpty() || root == m_drive)
            return;
        m_drive = root;
        ShowDrive();
        Raise(Change);
    }

private:
    // A root /media/usb with the name DATA is shown as "/media/usb  [DATA]"; without a name the
    // path stands alone.
    static QString Shown(const QString& root, const QString& name) {
        const QString path = QDir::toNativeSeparators(root);
        return name.isEmpty() ? path : path + QStringLiteral("  [") + name + QLatin1Char(']');
    }

    // Selects m_drive and adds a row for it when the list has none, as at the start or when the
    // last reading did not report it. With an empty m_drive the index stays -1 and nothing is
    // selected.
    void ShowDrive() {
        int index = m_widget->findData(m_drive);
        if (index < 0 && !m_drive.isEmpty()) {
            m_widget->addItem(Shown(m_drive, QStorageInfo(m_drive).name()), m_drive);
            index = m_widget->count() - 1;
        }
        m_widget->setCurrentIndex(index);
    }

    void ListVolumes() {
        m_widget->clear();
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            // The same root can be reported more than once, when one volume is mounted over
            // another; the first row stands.
            if (!volume.isValid() || !volume.isReady() ||
                m_widget->findData(volume.rootPath()) >= 0)
                continue;
            m_widget->addItem(Shown(volume.rootPath(), volume.name()), volume.rootPath());
        }
        ShowDrive();
    }

    QString m_drive;
};

// The folder tree: the current folder's ancestors from the root down, opened, then the current
// folder's subfolders. A double click or Enter on a folder makes it the current one.
class QtDirList : public QtControlOf<DirList, FolderTree> {
public:
    QtDirList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new FolderTree(parent), dispatch) {
        QTreeWidget* tree = m_widget;
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setRootIsDecorated(false);
        // The user can neither open nor close a row; Load opens the tree as a whole.
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setIndentation(10);
        Load(DirList::CleanFolder(QDir::currentPath()));
        QObject::connect(tree, &QTreeWidget::itemActivated, tree,
                         [this](QTreeWidgetItem* item, int) {
                             // The path is copied out first, because Load clears the tree and
                             // deletes the item.
                             const QString path = item->data(0, Qt::UserRole).toString();
                             if (path == m_path || !QFileInfo(path).isDir())
                                 return;
                             Load(path);
                             Raise(Change);
                         });
    }
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    // The same path again reads the folder again, but is no change.
    void SetPath(const QString& path) override {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QString clean = DirList::CleanFolder(path);
        const bool changed = clean != m_path;
        Load(clean);
        if (changed)
            Raise(Change);
    }
    // Counts the subfolders alone; the ancestors shown above them in the tree are not part of the
    // list.
    int ListCount() const override { return static_cast<int>(m_subfolders.size()); }
    QString List(int index) const override {
        return index >= 0 && index < m_subfolders.size()
                   ? QDir::toNativeSeparators(m_subfolders.at(index))
                   : QString();
    }

private:
    // Rebuilds the tree for path without raising an event; the callers decide whether the move is
    // a change. For /srv/maps/de the chain becomes /, /srv, /srv/maps, /srv/maps/de: each parent
    // is put in front until cdUp finds none.
    void Load(const QString& path) {
        m_path = path;
        m_subfolders = SubfoldersOf(path);

        QStringList chain;
        for (QDir up(path);;) {
            chain.prepend(up.absolutePath());
            if (!up.cdUp())
                break;
        }
        QTreeWidget* tree = m_widget;
        tree->clear();
        static const QIcon open = FolderIcon(true);
        static const QIcon closed = FolderIcon(false);
        QTreeWidgetItem* parent = nullptr;
        for (const QString& folder : chain) {
            auto* item =
                parent == nullptr ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
            // A root has no file name, so its path is shown instead.
            const QString name = QFileInfo(folder).fileName();
            item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(folder) : name);
            item->setIcon(0, open);
            item->setData(0, Qt::UserRole, folder);
            parent = item;
        }
        // The chain holds at least the folder itself, so parent is now the current folder's item
        // and not null.
        for (const QString& folder : m_subfolders) {
            auto* item = new QTreeWidgetItem(parent);
            item->setText(0, QFileInfo(folder).fileName());
            item->setIcon(0, closed);
            item->setData(0, Qt::UserRole, folder);
        }
        // Items start collapsed, so they are opened once they are all in the tree.
        tree->expandAll();
        tree->setCurrentItem(parent);
        tree->scrollToItem(parent);
    }

    QString m_path;
    QStringList m_subfolders;
};

// The files of one folder. Setting the same path again reads the folder again; no event is raised
// in either case.
class QtFileList : public QtControlOf<FileList, QListWidget> {
public:
    QtFileList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QListWidget(parent), dispatch) {
        m_widget->setUniformItemSizes(true);
        Load(DirList::CleanFolder(QDir::currentPath()));
    }
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    void SetPath(const QString& path) override {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        Load(DirList::CleanFolder(path));
    }

private:
    void Load(const QString& path) {
        m_path = path;
        m_widget->clear();
        m_widget->addItems(FilesOf(path));
    }

    QString m_path;
};

constexpr QtAdapterRow kAdapters[] = {
    {ControlKind::DriveList, MakeQtAdapter<QtDriveList>},
    {ControlKind::DirList, MakeQtAdapter<QtDirList>},
    {ControlKind::FileList, MakeQtAdapter<QtFileList>},
};

} // namespace

// Refers to kAdapters, which lives as long as the program, so the span stays valid.
const std::span<const QtAdapterRow> kQtFolderAdapters = kAdapters;

} // namespace kestrel
