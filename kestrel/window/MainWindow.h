#pragma once

#include "Controls.h"
#include "MapWindow.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kestrel {

// How the user closed a message box that offers OK and "Abbrechen".
enum class MessageAnswer { Ok, Cancel };

// The window frmDownload as the program logic sees it: the window's own operations and every
// control by its name. A toolkit layer (Qt, or the test double) derives from it, implements the
// window operations and supplies the controls through BuildControls.
class MainWindow {
public:
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual bool IsVisible() const = 0;
    virtual void Repaint() = 0; // paint now, before the caller goes on

    // For the long runs, which keep the window's thread: handles the input and paints that are
    // pending, waiting up to maxWaitMs for some to arrive, then returns.
    virtual void ProcessEvents(int maxWaitMs) = 0;
    // While locked, no control but except takes input (clicks, typing, focus).
    virtual void SetInputLocked(bool locked, const Control* except) = 0;
    // The user pressed Escape anywhere in the window.
    Event EscapePressed;

    // Modal message boxes. MsgBox has an OK button and is titled with the program's name;
    // MsgBoxInfo carries the information icon, an OK button and the given title.
    virtual void MsgBox(const QString& text) = 0;
    virtual void MsgBoxInfo(const QString& text, const QString& title) = 0;
    // Titled like MsgBox, with OK (the default, Return) and "Abbrechen" (Escape): a long run shows
    // the failure of one item so, and goes on only when the answer is Ok.
    virtual MessageAnswer MsgBoxOkCancel(const QString& text) = 0;

    // The map window, made when it is first asked for and kept as long as this window; it is
    // shown by its Show. While the input is locked it takes none either.
    virtual kestrel::MapWindow& Map() = 0;

    static constexpr const char* kProgramTitle = "Kestrel";
    static constexpr const char* kCancelCaption = "Abbrechen";

    // Every control in definition order, containers before their children.
    const std::vector<Control*>& Controls() const { return m_order; }

    TabStrip& TabStrip1() const { return Get<TabStrip>("TabStrip1"); }
    Frame& Frame1() const { return Get<Frame>("Frame1"); }
    Frame& Frame2() const { return Get<Frame>("Frame2"); }
    Frame& Frame3() const { return Get<Frame>("Frame3"); }
    Frame& Frame4() const { return Get<Frame>("Frame4"); }
    Label& Label1() const { return Get<Label>("Label1"); }
    Label& Label2() const { return Get<Label>("Label2"); }
    Label& Label3() const { return Get<Label>("Label3"); }
    Label& Label4() const { return Get<Label>("Label4"); }
    Label& Label5() const { return Get<Label>("Label5"); }
    Label& Label6() const { return Get<Label>("Label6"); }
    Label& Label7() const { return Get<Label>("Label7"); }
    Label& Label8() const { return Get<Label>("Label8"); }
    Label& Label9() const { return Get<Label>("Label9"); }
    Label& Label10() const { return Get<Label>("Label10"); }
    Label& Label11() const { return Get<Label>("Label11"); }
    Label& Label12() const { return Get<Label>("Label12"); }
    Label& Label13() const { return Get<Label>("Label13"); }
    TextBox& Text1() const { return Get<TextBox>("Text1"); }
    TextBox& t_Lat1() const { return Get<TextBox>("t_Lat1"); }
    TextBox& t_Lon1() const { return Get<TextBox>("t_Lon1"); }
    TextBox& t_Lat2() const { return Get<TextBox>("t_Lat2"); }
    TextBox& t_Lon2() const { return Get<TextBox>("t_Lon2"); }
    ComboBox& Combo1() const { return Get<ComboBox>("Combo1"); }
    ComboBox& Combo2() const { return Get<ComboBox>("Combo2"); }
    ComboBox& Combo3() const { return Get<ComboBox>("Combo3"); }
    CheckBox& Check1(int zoom) const; // zoom 9 to 17
    CommandButton& cmd_Download() const { return Get<CommandButton>("cmd_Download"); }
    CommandButton& cmd_Map() const { return Get<CommandButton>("cmd_Map"); }
    CommandButton& cmd_Convert() const { return Get<CommandButton>("cmd_Convert"); }
    CommandButton& cmd_POI() const { return Get<CommandButton>("cmd_POI"); }
    CommandButton& Cmd_Poi2pdb() const { return Get<CommandButton>("Cmd_Poi2pdb"); }
    ProgressBar& ProgressBar1() const { return Get<ProgressBar>("ProgressBar1"); }
    ProgressBar& ProgressBar2() const { return Get<ProgressBar>("ProgressBar2"); }
    DriveList& Drive1() const { return Get<DriveList>("Drive1"); }
    DirList& Dir1() const { return Get<DirList>("Dir1"); }
    FileList& File1() const { return Get<FileList>("File1"); }
    FileList& File2() const { return Get<FileList>("File2"); }
    PictureControl& Image1() const { return Get<PictureControl>("Image1"); }
    PictureControl& Picture1() const { return Get<PictureControl>("Picture1"); }
    ListBox& List1() const { return Get<ListBox>("List1"); }
    ListView& ListView1() const { return Get<ListView>("ListView1"); }

protected:
    MainWindow() = default;

    // Makes one control for its spec; container is the enclosing frame's control, or nullptr
    // for a control placed on the window itself.
    using ControlFactory =
        std::function<std::unique_ptr<Control>(const ControlSpec& spec, Control* container)>;

    // Builds the controls of frmDownload's table in its order. Derived classes call this once
    // from their constructor, after their own window exists.
    void BuildControls(const ControlFactory& make);

private:
    template <typename T>
    T& Get(const char* name, int index = ControlSpec::kNoIndex) const {
        if (auto* control = dynamic_cast<T*>(&Find(name, index)))
            return *control;
        WrongKind(name);
    }
    Control& Find(const char* name, int index) const;
    [[noreturn]] static void WrongKind(const char* name);

    std::vector<std::unique_ptr<Control>> m_controls;
    std::vector<Control*> m_order;
};

} // namespace kestrel
