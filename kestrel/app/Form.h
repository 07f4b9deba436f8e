#pragma once

#include "AreaControls.h"
#include "MapControls.h"
#include "base/AppFolders.h"
#include "base/ProgramSettings.h"
#include "download/Fetch.h"
#include "window/AppState.h"
#include "window/MainWindow.h"
#include "window/WindowLogic.h"

#include <QString>
#include <memory>

namespace kestrel {

// The program logic of the main window: the start-up sequence, the first activation, the save
// at unload, and one handler per event of the window's controls. It runs against any
// MainWindow, the Qt one or a test double.
class Form final : public WindowLogic {
public:
    // programFolder is the folder of the kestrel binary; Load finds the other folders from it.
    Form(MainWindow& window, QString programFolder);

    // The window's load event: runs while the window is still invisible.
    void Load() override;
    // The window's first activation, once it is visible.
    void Activate() override;
    // The window's unload event: saves the control values. Returns an error text when they
    // could not be saved, empty otherwise; the unload goes on either way.
    QString Unload() override;

    AppState& State() { return m_state; }
    // The program settings of kestrel.ini, read once by Load.
    const ProgramSettings& KestrelIni() const { return m_kestrelIni; }
    // The map window's controls; made by Load.
    const MapControls& Map() const { return *m_map; }

    static constexpr const char* kControlsSection = "Controls Form1";

private:
    void BindEvents();
    void ShowSelectedTab();
    void RunUpdateArea();
    // The area's inputs that update it at once: a pasted link, the map; the map follows.
    void ApplyPermalink();
    void FollowArea(std::optional<int> linkZoom = {});
    void OpenMap();
    // The one fetcher of the tiles and the points of interest, so that runs reuse connections.
    Fetcher& SharedFetcher();
    // The runs as the window starts them: the job read from the controls, the run told to its
    // window view, the closing texts from its summary.
    void RunPreview();
    void StartDownload();
    void StartConversion();
    void StartPoiQuery();
    // Shows a routine's error text in a message box titled with the program's name; an empty
    // text shows nothing.
    void Report(const QString& errorText);
    // The same for the area and its estimates, but a message is not repeated while the fields
    // stay wrong in the same way.
    void ReportAreaError(const QString& errorText);

    MainWindow& m_window;
    QString m_programFolder;
    // Where the program's files are; found once by Load.
    AppFolders m_folders;
    QString m_kestrelIniFileName; // the kestrel.ini read, named in messages
    bool m_stateKept = false;     // kestrel.ini could be read: [State] may be written into it
    AppState m_state;
    ProgramSettings m_kestrelIni;
    std::unique_ptr<Fetcher> m_fetcher; // one connection for the program's life
    QString m_lastAreaError;
    CityProposals m_cities{m_state.CityTable};
    std::unique_ptr<MapControls> m_map; // made by Load
};

} // namespace kestrel
