/*
 * Holds the fixed design of the main window as a table and converts its twips measures to pixels.
 * BuildTable makes the rows once, on the first call of FrmDownloadControls, and later calls return
 * a view of the same vector. Each row names its container by text, so the row order and the
 * spelling of the names tie the frames to their children. TwipsToPixels turns a row's place into a
 * rectangle, and Key turns its name and index into the name under which ControlsFile.cpp stores
 * the control's value.
 */
#include "ControlTable.h"

#include <vector>

namespace kestrel {

// Adds half a pixel, 15 / 2 = 7 in whole numbers, before the division cuts off the fraction: 22
// twips give 29 / 15 = 1 pixel, 23 give 30 / 15 = 2. As 15 is odd, no value lies exactly between
// two pixels.
int TwipsToPixel(int twips) {
    const int half = kTwipsPerPixel / 2;
    // Integer division cuts towards zero, so a negative value is rounded as its positive mirror
    // image: -23 gives -((23 + 7) / 15) = -2, where adding 7 directly would give -16 / 15 = -1.
    return twips >= 0 ? (twips + half) / kTwipsPerPixel : -((-twips + half) / kTwipsPerPixel);
}

// Rounds the size by itself and does not derive it from a rounded right or bottom edge, so
// controls of equal width stay equally wide wherever they stand. The far edge can therefore be a
// pixel off: left 22 and width 22 become 1 + 1 = 2, while 44 twips alone round to 3.
QRect TwipsToPixels(const TwipsRect& place) {
    return {TwipsToPixel(place.left), TwipsToPixel(place.top), TwipsToPixel(place.width),
            TwipsToPixel(place.height)};
}

// The settings file uses this text as the entry name, so it must differ for every control whose
// value is stored; two equal keys would share one entry. Renaming a control or changing its index
// leaves its saved value behind under the old key.
QString ControlSpec::Key() const {
    QString key = QString::fromLatin1(name);
    // Only kNoIndex (-1) means no index, so an array member with index 0 would still get its
    // "(0)".
    if (HasIndex())
        key += QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
    return key;
}

namespace {

using K = ControlKind;
// Short name that keeps the table's index column narrow; a row with it has its bare name as key,
// such as "Text1".
constexpr int kNone = ControlSpec::kNoIndex;

// A caption of the table, written in UTF-8.
QString T(const char* utf8) {
    // The captions contain umlauts, which take two bytes each in UTF-8; fromLatin1 would show each
    // of them as two wrong characters.
    return QString::fromUtf8(utf8);
}

// A frame's row must stand before the rows that name it as container: Frame1 follows Frame2, its
// parent, and precedes Drive1, Dir1 and File1. The place of a child counts from its own frame, not
// from the window. Some values hold only until Form::Load runs: it moves Frame3 and Frame4 onto
// Frame2 and replaces the "Zoom13" captions. ListView1, 9975 twips wide, exceeds the 7095 of
// Frame4 here and fits once Load has given that frame the 10695 of Frame2.
std::vector<ControlSpec> BuildTable() {
    // Label12 and Text1 show the same sentence, so it is built once, with the host taken from
    // kMapSiteHost. Form::Load empties Text1 again, and the label keeps the hint visible.
    const QString hint = T("Permalink von ") + QLatin1String(kMapSiteHost) + T(" einfügen");
    // clang-format off
    return {
    //   name            index  kind              frame     left, top, width, height   caption or initial text      flags
        {"TabStrip1",    kNone, K::TabStrip,      nullptr,  {0, 0, 10935, 9375},       {},                          kNoFlags},
        {"Frame2",       kNone, K::Frame,         nullptr,  {120, 360, 10695, 8895},   {},                          kNoFlags},
        {"Frame3",       kNone, K::Frame,         nullptr,  {3960, 3600, 10695, 8895}, {},                          kNoFlags},
        {"Frame4",       kNone, K::Frame,         nullptr,  {1920, 4200, 7095, 5655},  {},                          kNoFlags},
        {"Label12",      kNone, K::Label,         "Frame2", {120, 120, 3855, 255},     hint,                        kNoFlags},
        {"Text1",        kNone, K::TextBox,       "Frame2", {120, 360, 5415, 315},     hint,                        kNoFlags},
        {"Label10",      kNone, K::Label,         "Frame2", {120, 720, 375, 255},      T("oder"),                   kBold},
        {"Label1",       kNone, K::Label,         "Frame2", {600, 720, 1575, 255},     T("Stadt wählen"),           kNoFlags},
        {"Label11",      kNone, K::Label,         "Frame2", {3600, 720, 375, 255},     T("oder"),                   kBold},
        {"Label4",       kNone, K::Label,         "Frame2", {3960, 720, 1695, 255},    T(" Koordinaten eingeben"),  kNoFlags},
        {"Combo1",       kNone, K::ComboBox,      "Frame2", {120, 960, 3375, 315},     T("Stadt wählen"),           kNoFlags},
        {"t_Lat1",       kNone, K::TextBox,       "Frame2", {3720, 960, 855, 285},     T("50,1"),                   kNoFlags},
        {"t_Lon1",       kNone, K::TextBox,       "Frame2", {4680, 960, 855, 285},     T("6,98"),                   kNoFlags},
        {"t_Lat2",       kNone, K::TextBox,       "Frame2", {3720, 1320, 855, 285},    T("Text1"),                  kReadOnly | kInactiveBorder},
        {"t_Lon2",       kNone, K::TextBox,       "Frame2", {4695, 1320, 855, 285},    T("Text2"),                  kReadOnly | kInactiveBorder},
        {"Label2",       kNone, K::Label,         "Frame2", {120, 1560, 1575, 255},    T("Umkreis wählen"),         kNoFlags},
        {"Combo2",       kNone, K::ComboBox,      "Frame2", {120, 1800, 3375, 315},    T("10km"),                   kNoFlags},
        {"Label3",       kNone, K::Label,         "Frame2", {120, 2160, 2775, 255},    T("Download-Server wählen"), kNoFlags},
        {"Combo3",       kNone, K::ComboBox,      "Frame2", {120, 2400, 5415, 315},    T("Server wählen"),          kNoFlags},
        {"Label5",       kNone, K::Label,         "Frame2", {360, 2880, 855, 255},     T("Zoom"),                   kBold},
        {"Check1",       9,     K::CheckBox,      "Frame2", {120, 3240, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       10,    K::CheckBox,      "Frame2", {120, 3600, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       11,    K::CheckBox,      "Frame2", {120, 3960, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       12,    K::CheckBox,      "Frame2", {120, 4320, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       13,    K::CheckBox,      "Frame2", {120, 4680, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       14,    K::CheckBox,      "Frame2", {120, 5040, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       15,    K::CheckBox,      "Frame2", {120, 5400, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       16,    K::CheckBox,      "Frame2", {120, 5760, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Check1",       17,    K::CheckBox,      "Frame2", {120, 6120, 6000, 255},    T("Zoom13"),                 kNoFlags},
        {"Label6",       kNone, K::Label,         "Frame2", {120, 6600, 5895, 375},    T("Label6"),                 kNoFlags},
        {"cmd_Download", kNone, K::CommandButton, "Frame2", {120, 6960, 1695, 495},    T("start"),                  kNoFlags},
        {"Label7",       kNone, K::Label,         "Frame2", {120, 7800, 6015, 495},    T("...."),                   kNoFlags},
        {"ProgressBar1", kNone, K::ProgressBar,   "Frame2", {120, 8400, 6200, 375},    {},                          kNoFlags},
        {"Frame1",       kNone, K::Frame,         "Frame2", {5760, 240, 4815, 4575},   T("Tiles-Dir einstellen"),   kNoFlags},
        {"Drive1",       kNone, K::DriveList,     "Frame1", {120, 240, 4455, 315},     {},                          kNoFlags},
        {"Dir1",         kNone, K::DirList,       "Frame1", {120, 720, 2655, 3690},    {},                          kNoFlags},
        {"File1",        kNone, K::FileList,      "Frame1", {2880, 720, 1695, 3600},   {},                          kNoFlags},
        {"Image1",       kNone, K::Image,         "Frame2", {6600, 4920, 3840, 3840},  {},                          kNoFlags},
        {"cmd_Map",      kNone, K::CommandButton, "Frame2", {6210, 4920, 330, 330},    T("Karte"),                  kMapSymbol},

        {"cmd_Convert",  kNone, K::CommandButton, "Frame3", {240, 360, 1215, 375},     T("start"),                  kNoFlags},
        {"Picture1",     kNone, K::PictureBox,    "Frame3", {240, 840, 3915, 3945},    {},                          kNoFlags},
        {"Label9",       kNone, K::Label,         "Frame3", {1080, 4920, 8295, 375},   {},                          kNoFlags},
        {"Label8",       kNone, K::Label,         "Frame3", {240, 5640, 8415, 375},    {},                          kNoFlags},
        {"ProgressBar2", kNone, K::ProgressBar,   "Frame3", {240, 6120, 10215, 495},   {},                          kNoFlags},
        {"List1",        kNone, K::ListBox,       "Frame3", {180, 6690, 10335, 2010},  {},                          kHidden},

        {"cmd_POI",      kNone, K::CommandButton, "Frame4", {240, 240, 1335, 495},     T("download"),               kNoFlags},
        {"Label13",      kNone, K::Label,         "Frame4", {1680, 360, 4215, 375},    T("choose your POI"),        kNoFlags},
        {"Cmd_Poi2pdb",  kNone, K::CommandButton, "Frame4", {6000, 240, 1095, 495},    T("create pdb"),             kHidden},
        {"ListView1",    kNone, K::ListView,      "Frame4", {240, 720, 9975, 7935},    {},                          kNoFlags},
        {"File2",        kNone, K::FileList,      "Frame4", {4320, 1080, 2535, 4185},  {},                          kHidden},
    };
    // clang-format on
}

} // namespace

// The vector is static because each Control keeps a reference to its ControlSpec, not a copy; a
// table rebuilt on each call would leave those references dangling. It is const, so its rows never
// move, and the returned span stays valid until the program ends.
std::span<const ControlSpec> FrmDownloadControls() {
    static const std::vector<ControlSpec> table = BuildTable();
    return table;
}

} // namespace kestrel
