#pragma once

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

class QTabBar;

namespace kestrel {

// Widgets that draw themselves plainly where the style's own drawing would cost the start-up:
// a pool of painter threads at the first paint, or the image format plugins at the first
// picture loaded.

// The tabs along the top and the panel below them; the pages lie over the panel. The panel's
// raised border is drawn here, not by the style's tab panel.
class TabStripWidget : public QWidget {
public:
    TabStripWidget(const QStringList& captions, QWidget* parent);
    QTabBar* Bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTabBar* m_bar;
};

// A frame: an etched border with the caption, if any, set into its top edge; not a QGroupBox,
// whose border the Fusion style loads as a picture.
class FrameWidget : public QWidget {
public:
    FrameWidget(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

// Shows a picture at its own size from the top left corner, cut off at the edges.
class PictureWidget : public QFrame {
public:
    using QFrame::QFrame;
    QImage Picture() const { return m_picture; }
    // The picture is kept as it is, shared, and drawn from there: a pixmap made of each one
    // would copy every tile of a run, though only a few a second are ever painted.
    void SetPicture(const QImage& picture);
    std::function<void()> DoubleClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};

// A progress bar drawn plainly, a sunken groove filled from the left in the highlight colour.
class ProgressWidget : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // QProgressBar::setValue paints the whole window at once whenever it thinks the bar moved
    // far enough since its own paint, which this paintEvent never records: with updates off
    // for the change it only marks the bar for the next paint, as every other control does.
    void SetShown(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tree of folders that are all open: no branch marks to open or close them.
class FolderTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// A small folder, open or closed, drawn rather than taken from the style.
QIcon FolderIcon(bool open);
// A small folded map, for the button that opens the map window.
QIcon MapIcon();

} // namespace kestrel
