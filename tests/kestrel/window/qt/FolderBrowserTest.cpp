/*
 * Tests the drive, folder and file lists of the real Qt window against a small folder tree on
 * disk. The fixture builds the tree, makes it the current folder and then creates the window,
 * because the lists take their start from the current folder. The tests set paths through the
 * controls or act on the widgets with the mouse, then compare the controls' values with the
 * widgets' content. Paths are compared in canonical form, built by Root and Sub.
 */
#include "GuiTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStorageInfo>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>

namespace kestrel::test {
namespace {

// A folder with subfolders and files, made the process's current folder before the window
// exists: the folder browser starts there.
class FolderBrowserTest : public ::testing::Test {
protected:
    // The order matters: the folders and files must exist and the current folder must be set
    // before window.emplace(), since the lists are filled when the window is built. The names mix
    // upper and lower case and include hidden ones to test sorting and filtering.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        QDir root(m_root.path());
        for (const char* folder : {"beta", "Alpha", "gamma", ".hidden", "gamma/deep"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        for (const char* file : {"b.txt", "A.png", ".secret", "beta/in-beta.png"}) {
            QFile f(root.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_root.path()));
        window.emplace();
    }
    // The window goes first, then the process leaves the temporary folder. m_root deletes that
    // folder when the fixture is destroyed, by which time it must no longer be the current one.
    void TearDown() override {
        window.reset();
        QDir::setCurrent(m_previous);
    }
    // The temporary path may lead through a symbolic link; the canonical form resolves it, so the
    // comparisons do not depend on where the system keeps its temporary files.
    QString Root() const { return QFileInfo(m_root.path()).canonicalFilePath(); }
    QString Sub(const char* name) const { return Root() + QLatin1Char('/') + QLatin1String(name); }

    // Optional, so that SetUp decides when the window is built and TearDown when it ends.
    std::optional<QtMainWindow> window;

private:
    QTemporaryDir m_root;
    QString m_previous;
};

QStringList Entries(const DirList& dir) {
    QStringList entries;
    for (int i = 0; i < dir.ListCount(); ++i)
        entries.append(dir.List(i));
    return entries;
}

// Reads the names from the list widget itself, so the tests see what the user would see.
QStringList Files(const FileList& files) {
    QStringList names;
    const auto* list = WidgetAs<QListWidget>(files);
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

TEST_F(FolderBrowserTest, StartsAtTheCurrentFolderOfItsVolume) {
    EXPECT_EQ(window->Drive1().Drive(), QStorageInfo(Root()).rootPath());
    EXPECT_EQ(window->Dir1().Path(), Root());
    EXPECT_EQ(Entries(window->Dir1()), (QStringList{Sub("Alpha"), Sub("beta"), Sub("gamma")}))
        << "subfolders in name order, hidden ones left out";
    EXPECT_EQ(window->File1().Path(), Root());
    EXPECT_EQ(Files(window->File1()),
              (QStringList{QStringLiteral("A.png"), QStringLiteral("b.txt")}));
}

TEST_F(FolderBrowserTest, DriveListHoldsTheMountedVolumesWhenOpened) {
    auto* combo = WidgetAs<QComboBox>(window->Drive1());
    const auto listed = [combo] {
        QStringList drives;
        for (int i = 0; i < combo->count(); ++i)
            drives.append(combo->itemData(i).toString());
        return drives;
    };
    // Until the list is opened it holds a single entry, the current drive.
    EXPECT_EQ(listed(), QStringList{window->Drive1().Drive()});

    // Several mounts can report the same root path, so each path is taken once, in the order Qt
    // lists them. The box must show the same order.
    QStringList expected;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !expected.contains(volume.rootPath()))
            expected.append(volume.rootPath());
    ASSERT_TRUE(ShowAndWait(*window));
    combo->showPopup();
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(combo->currentData().toString(), window->Drive1().Drive());
    combo->hidePopup();
}

TEST_F(FolderBrowserTest, TreeShowsTheAncestorsOpenedAndTheSubfoldersBelow) {
    auto* tree = WidgetAs<QTreeWidget>(window->Dir1());
    QStringList chain;
    const QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data(0, Qt::UserRole).toString(), Root());
    // Alpha, beta and gamma; the folder .hidden is not counted.
    EXPECT_EQ(item->childCount(), 3);
    for (; item != nullptr; item = item->parent())
        chain.prepend(item->data(0, Qt::UserRole).toString());
    EXPECT_EQ(chain.first(), QStringLiteral("/"));
    EXPECT_EQ(chain.last(), Root());
    // One item for each slash and one for the folder itself: /tmp/x has two slashes and gives the
    // three items /, /tmp and /tmp/x.
    EXPECT_EQ(chain.size(), Root().count(QLatin1Char('/')) + 1);
}

TEST_F(FolderBrowserTest, DoubleClickOpensAFolderAndChangesOnce) {
    ASSERT_TRUE(ShowAndWait(*window));
    int changes = 0;
    QString seen;
    window->Dir1().Change = [&] {
        ++changes;
        seen = window->Dir1().Path();
    };
    auto* tree = WidgetAs<QTreeWidget>(window->Dir1());
    // OpenFolder sends a single click and then a double click, so a count of 1 also shows that the
    // two together raise Change once.
    ASSERT_TRUE(OpenFolder(tree, Sub("gamma")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, Sub("gamma"));
    EXPECT_EQ(Entries(window->Dir1()), QStringList{Sub("gamma/deep")});

    ASSERT_TRUE(OpenFolder(tree, Sub("gamma"))); // the current folder: no change
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(OpenFolder(tree, Root())); // back up the chain
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(window->Dir1().Path(), Root());
}

TEST_F(FolderBrowserTest, PathsAreCleanedAndUnknownOnesRefused) {
    // Cleaning turns gamma/deep/../ into gamma. The refused paths after it must leave gamma in
    // place, not fall back to the start folder.
    window->Dir1().SetPath(Sub("gamma/deep/../"));
    EXPECT_EQ(window->Dir1().Path(), Sub("gamma"));
    window->Dir1().SetPath(Sub("missing"));
    EXPECT_EQ(window->Dir1().Path(), Sub("gamma"));
    window->Dir1().SetPath(Root() + QStringLiteral("/b.txt"));
    EXPECT_EQ(window->Dir1().Path(), Sub("gamma")) << "a file is no folder";

    window->File1().SetPath(Sub("beta"));
    EXPECT_EQ(Files(window->File1()), QStringList{QStringLiteral("in-beta.png")});
    window->File1().SetPath(Sub("missing"));
    EXPECT_EQ(window->File1().Path(), Sub("beta"));
}

TEST_F(FolderBrowserTest, FolderListIsReadAgainWhenItsPathIsSet) {
    EXPECT_EQ(window->Dir1().ListCount(), 3);
    ASSERT_TRUE(QDir(Root()).mkdir(QStringLiteral("delta")));
    // The new folder is not noticed by itself; setting the path reads the list again, even when
    // the path is the same.
    EXPECT_EQ(window->Dir1().ListCount(), 3);
    window->Dir1().SetPath(Root());
    EXPECT_EQ(Entries(window->Dir1()),
              (QStringList{Sub("Alpha"), Sub("beta"), Sub("delta"), Sub("gamma")}));
    // Four entries have the indexes 0 to 3. An index on either side of that range gives an empty
    // text.
    EXPECT_EQ(window->Dir1().List(4), QString());
    EXPECT_EQ(window->Dir1().List(-1), QString());
}

TEST_F(FolderBrowserTest, PickingTheSameDriveIsNoChange) {
    ASSERT_TRUE(ShowAndWait(*window));
    int changes = 0;
    window->Drive1().Change = [&] { ++changes; };
    auto* combo = WidgetAs<QComboBox>(window->Drive1());
    ASSERT_TRUE(PickFromList(combo, combo->currentIndex()));
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace kestrel::test
