#pragma once

#include <QRect>
#include <QString>
#include <span>

namespace kestrel {

// The kinds of control the main window is built from.
enum class ControlKind {
    TabStrip,
    Frame,
    Label,
    TextBox,
    ComboBox,
    CheckBox,
    CommandButton,
    Image,
    PictureBox,
    ProgressBar,
    DriveList,
    DirList,
    FileList,
    ListBox,
    ListView,
};

// Left, top, width and height in twips (1440 to the inch, 15 to a pixel at 96 dpi), relative to
// the container.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

constexpr int kTwipsPerPixel = 15;

// Twips as pixels of the window's scale unit, rounded to nearest; a place as pixels, each value
// rounded so.
int TwipsToPixel(int twips);
QRect TwipsToPixels(const TwipsRect& place);

enum ControlFlag : unsigned {
    kNoFlags = 0,
    kBold = 1u << 0,
    kReadOnly = 1u << 1,       // text box the user cannot edit
    kHidden = 1u << 2,         // not visible in the design
    kInactiveBorder = 1u << 3, // background in the colour of inactive window borders
    kMapSymbol = 1u << 4,      // button showing a small map; its caption names it on hover
};

// One control of the window as designed: what the toolkit layer builds and what the settings
// routines walk. Controls come in definition order; a container comes before its children.
struct ControlSpec {
    const char* name;
    int index; // index in a control array, or kNoIndex
    ControlKind kind;
    const char* container; // name of the enclosing frame, nullptr for the window itself
    TwipsRect place;
    QString caption; // caption or initial text; empty where the control shows none
    unsigned flags;

    static constexpr int kNoIndex = -1;
    bool HasIndex() const { return index != kNoIndex; }
    // "Check1(13)" for an array member, the bare name otherwise.
    QString Key() const;
};

// The window frmDownload: its size in twips and its controls in definition order.
constexpr TwipsRect kFormPlace{0, 0, 10920, 9375};
std::span<const ControlSpec> FrmDownloadControls();

// Captions of the tab strip's tabs and the column headers of the POI list view.
inline constexpr const char* kTabCaptions[] = {"download", "convert", "POI"};
inline constexpr const char* kListView1Columns[] = {"Group", "Name", "key", "value"};

// The host of the map web site whose permalinks the window accepts.
inline constexpr const char* kMapSiteHost = "www.openstreetmap.org";

} // namespace kestrel
