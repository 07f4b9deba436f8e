/*
 * Connects the window's controls to the area calculation, the preview, the map and the three long
 * runs. Handlers are bound on construction, Load then fills the controls from the settings and
 * data files, Activate computes the first area and preview, and Unload saves what is to be
 * remembered. A run's handler turns the controls into a job, gives it to the run together with a
 * view that lives for that one call, and passes the summary to the view. The area state, the
 * settings and one fetcher are shared between the handlers.
 */
#include "Form.h"

#include "AreaControls.h"
#include "ConversionWindowView.h"
#include "DownloadWindowView.h"
#include "JobsFromControls.h"
#include "PoiControls.h"
#include "PoiWindowView.h"
#include "PreviewWindowView.h"
#include "TileServerBox.h"
#include "area/CityList.h"
#include "base/Paths.h"
#include "base/PrivateProfile.h"
#include "base/ProgramState.h"
#include "kestrel/Version.h"
#include "poi/PoiPresets.h"
#include "window/ControlsFile.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace kestrel {

namespace {

const char* const kRadiusEntries[] = {"1km",  "2km",  "5km",  "10km", "15km",
                                      "20km", "25km", "50km", "100km"};

} // namespace

Form::Form(MainWindow& window, QString programFolder)
    : m_window(window), m_programFolder(std::move(programFolder)) {
    BindEvents();
}

// The handlers hold this, so the Form has to stay where it is while the window can raise events.
// They are bound before Load, whose own changes to controls can already trigger them; that is why
// they test m_map, which Load creates later.
void Form::BindEvents() {
    MainWindow& w = m_window;
    w.TabStrip1().Click = [this] { ShowSelectedTab(); };
    w.Text1().Change = [this] { ApplyPermalink(); };
    w.Text1().GotFocus = [this] {
        // Selects the whole link, so that pasting another one replaces it.
        m_window.Text1().SetSelection(0, m_window.Text1().Text().size());
    };
    w.Combo1().Click = [this] {
        const Result<void> area = SelectCity(m_window, m_state);
        ReportAreaError(area.error());
        if (area)
            FollowArea();
        // Run even when the area failed: the preview is then at least cleared of the previous
        // city's tile.
        RunPreview();
    };
    w.Combo1().Proposals = [this](const QString& typed) { return m_cities.For(typed); };
    w.Combo1().EnterPressed = [this] { m_cities.ChooseTyped(m_window); };
    for (TextBox* centre : {&w.t_Lat1(), &w.t_Lon1()}) {
        centre->Click = [this] { RunUpdateArea(); };
        centre->LostFocus = [this] { RunUpdateArea(); };
        centre->EnterPressed = [this] { RunUpdateArea(); };
    }
    w.Combo2().Click = [this] { RunUpdateArea(); };
    w.Combo2().EnterPressed = [this] { RunUpdateArea(); };
    w.Combo2().LostFocus = [this] { RunUpdateArea(); };
    w.Combo3().Click = [this] {
        RunPreview();
        if (m_map)
            m_map->Refresh();
    };
    w.cmd_Map().Click = [this] { OpenMap(); };
    w.Image1().DoubleClick = [this] { OpenMap(); };
    w.cmd_Download().Click = [this] { StartDownload(); };
    // z is captured by value, because each handler needs the zoom of its own box after the loop
    // has moved on.
    for (int z = kFirstZoom; z <= kLastZoom; ++z)
        w.Check1(z).Click = [this, z] {
            ReportAreaError(UpdateZoomEstimate(m_window, m_state, z).error());
            if (m_map)
                m_map->Refresh();
        };
    // Drive, folder and file list form a chain in which each handler sets just the next control.
    w.Drive1().Change = [this] { m_window.Dir1().SetPath(m_window.Drive1().Drive()); };
    w.Dir1().Change = [this] { m_window.File1().SetPath(m_window.Dir1().Path()); };
    w.cmd_Convert().Click = [this] { StartConversion(); };
    w.cmd_POI().Click = [this] { StartPoiQuery(); };
}

// The order matters: the folders are needed to find every file, the settings before the map and
// the server box, and the boxes get their entries before the saved controls are applied. Problems
// are shown as they come up and do not end the loading.
void Form::Load() {
    MainWindow& w = m_window;
    w.SetCaption(QStringLiteral("Kestrel %1.%2.%3")
                     .arg(kVersionMajor)
                     .arg(kVersionMinor)
                     .arg(kVersionRevision));

    // The tabs share Frame2's place. Frame3 keeps its own size and takes only the corner; Frame4
    // takes the whole rectangle.
    const QRect page = w.Frame2().Geometry();
    w.Frame3().SetVisible(false);
    w.Frame3().SetGeometry(QRect(page.topLeft(), w.Frame3().Geometry().size()));
    w.Frame4().SetVisible(false);
    w.Frame4().SetGeometry(page);

    m_folders = FindAppFolders(m_programFolder);
    const QString citiesProblem =
        LoadCityList(JoinPath(m_folders.dataFiles, QStringLiteral("staedte.txt")), m_state);
    // Filled before the problem is reported, so the message appears over a box that already holds
    // whatever could be read.
    FillCityBox(w.Combo1(), m_state.CityTable);
    Report(citiesProblem);

    for (const char* entry : kRadiusEntries)
        w.Combo2().AddItem(QString::fromLatin1(entry));

    // The counter lives in the shared state and is left one past kLastZoom.
    for (m_state.WorkIndex = kFirstZoom; m_state.WorkIndex <= kLastZoom; ++m_state.WorkIndex)
        w.Check1(m_state.WorkIndex).SetCaption(QStringLiteral("zoom %1").arg(m_state.WorkIndex));

    m_state.Pi = kPi;

    m_kestrelIniFileName = ProgramSettingsFileName(m_folders);
    ProgramSettingsRead read = ReadProgramSettings(m_kestrelIniFileName);
    // Only the settings are moved out; read.problems stays usable for the report below.
    m_kestrelIni = std::move(read.settings);
    // [State] is written into the kestrel.ini that was read, in place: a copy elsewhere would be
    // the newer one at the next start and hide the settings. So nothing is remembered when that
    // file cannot be read (it is named once, here) or its folder takes no file.
    m_stateKept = PrivateProfile::Read(m_kestrelIniFileName).has_value() &&
                  QFileInfo(QFileInfo(m_kestrelIniFileName).absolutePath()).isWritable();
    m_state.Coverage = m_kestrelIni.TileCoverage;
    m_map = std::make_unique<MapControls>(m_window, m_state, m_kestrelIni, m_kestrelIniFileName,
                                          m_folders.cacheFolder);
    // A centre taken from the map goes through the same update as one typed into the fields, error
    // message included.
    m_map->ApplyCentre = [this] { RunUpdateArea(); };
    Report(read.problems.join(QStringLiteral("\r\n")));
    Report(FillTileServerBox(w.Combo3(), m_kestrelIni, m_kestrelIniFileName));

    // Comes after the boxes are filled, so that a saved choice has entries to be matched with.
    Report(LoadControls(w.Controls(), QLatin1String(kControlsSection), m_folders.settingsFolders)
               .error());

    // Done after the saved controls are applied, so the link field starts empty whatever they
    // held.
    w.Text1().SetText(QString());
    // Every start writes its preview there.
    QDir().mkpath(m_folders.dataFolder);
    // The folder chosen last; else, for an installed program, which has no folder of its own for
    // the tiles to start in, one in the user's data folder.
    if (const std::optional<QString> last = ReadProgramState(m_kestrelIniFileName).tilesFolder;
        last && FolderExists(*last))
        w.Dir1().SetPath(*last);
    else if (!m_folders.tilesStartFolder.isEmpty() && QDir().mkpath(m_folders.tilesStartFolder))
        w.Dir1().SetPath(m_folders.tilesStartFolder);
    w.ListView1().SetReportView();

    std::vector<PoiPreset> presets;
    const QString presetsProblem =
        LoadPoiPresets(JoinPath(m_folders.dataFiles, QStringLiteral("presets2.txt")), presets);
    FillPoiList(w.ListView1(), m_state, presets);
    Report(presetsProblem);
}

void Form::Activate() {
    // The area comes first because the preview job is built from the state it updates. Previews
    // triggered during Load end at the visibility test, so the first one needs the window to be
    // visible by now.
    RunUpdateArea();
    RunPreview();
}

// Returns the errors instead of showing them. A failure to save the controls does not keep the
// program state from being saved; if both fail, the two texts are joined by a line break.
QString Form::Unload() {
    QString error = SaveControls(m_window.Controls(), QLatin1String(kControlsSection),
                                 m_folders.settingsFolders)
                        .error();
    if (!m_stateKept)
        return error;
    ProgramState state;
    state.tilesFolder = m_window.Dir1().Path();
    // Without a map, as when Load never ran, the placement stays unset.
    if (m_map)
        state.mapPlacement = m_map->Placement();
    if (const Result<void> saved = SaveProgramState(m_kestrelIniFileName, state); !saved)
        error += (error.isEmpty() ? QString() : QStringLiteral("\r\n")) + saved.error();
    return error;
}

// The settings are taken as they stand at the first use, so Load has to have read them by then.
// Preview, download and POI query all get this one object.
Fetcher& Form::SharedFetcher() {
    // Made when first used: the start-up fetches nothing, and libcurl's set-up would cost it
    // time before the window shows.
    if (!m_fetcher)
        m_fetcher = std::make_unique<Fetcher>(FetchSettingsFor(m_kestrelIni));
    return *m_fetcher;
}

void Form::RunPreview() {
    // The preview does nothing while the window is invisible (start-up selects a server), and
    // the fetcher would be made too early.
    if (!m_window.IsVisible())
        return;
    PreviewWindowView view(m_window);
    // Cleared before the job is built, so that a field without a valid coordinate leaves an empty
    // preview and not the tile of the former place.
    view.Clear();
    const Result<PreviewJob> job =
        PreviewJobFromControls(m_window, m_state, m_kestrelIni, m_kestrelIniFileName,
                               JoinPath(m_folders.dataFolder, QStringLiteral("test.png")));
    // A field that holds no coordinate is reported by the area's own handler.
    if (!job)
        return;
    view.Finish(ShowPreviewTile(*job, SharedFetcher(), view));
}

void Form::StartDownload() {
    const Result<DownloadJob> job =
        DownloadJobFromControls(m_window, m_state, m_kestrelIni, m_kestrelIniFileName);
    // An unusable field ends here with its message, before a view exists that could touch the
    // window.
    if (!job)
        return Report(job.error());
    DownloadWindowView view(m_window);
    view.Finish(RunDownload(*job, SharedFetcher(), view));
}

void Form::StartConversion() {
    // This job comes without an error to test, and the run takes no fetcher. The view gets the
    // tiles folder from the job because it points Dir1 elsewhere during the run and has to put it
    // back.
    const ConversionJob job =
        ConversionJobFromControls(m_window, m_folders.converter, m_kestrelIni);
    ConversionWindowView view(m_window, job.tilesDir);
    view.Finish(RunConversion(job, view));
}

void Form::StartPoiQuery() {
    // Worked out once, so that the query and the view use the same folders.
    const PoiFolders folders = PoiFoldersIn(m_folders.dataFolder);
    const Result<PoiJob> job = PoiJobFromControls(m_window, m_kestrelIni, folders);
    if (!job)
        return Report(job.error());
    PoiWindowView view(m_window, folders.poiDir);
    view.Finish(RunPoiQuery(*job, SharedFetcher(), view));
}

void Form::ShowSelectedTab() {
    MainWindow& w = m_window;
    // All three are hidden first, so at most one is visible afterwards. The index counts from 1;
    // any other value leaves the page empty.
    w.Frame2().SetVisible(false);
    w.Frame3().SetVisible(false);
    w.Frame4().SetVisible(false);
    switch (w.TabStrip1().SelectedIndex()) {
    case 1:
        w.Frame2().SetVisible(true);
        break;
    case 2:
        w.Frame3().SetVisible(true);
        break;
    case 3:
        w.Frame4().SetVisible(true);
        break;
    default:
        break;
    }
}

void Form::RunUpdateArea() {
    const Result<void> area = UpdateArea(m_window, m_state);
    ReportAreaError(area.error());
    // After an error the map stays on the last area that worked.
    if (area)
        FollowArea();
}

void Form::ApplyPermalink() {
    const LinkApplied link = ParsePermalink(m_window, m_state);
    // This runs on each change of the text, so a link that is still incomplete is passed over
    // without a message.
    if (!link.centreSet)
        return;
    ReportAreaError(link.area.error());
    if (!link.area)
        return;
    // The link's zoom goes along to the map; the other callers of FollowArea give none.
    FollowArea(link.zoom);
    RunPreview();
}

void Form::FollowArea(std::optional<int> linkZoom) {
    if (m_map)
        m_map->AreaChanged(linkZoom);
}

void Form::OpenMap() {
    if (m_map)
        m_map->Open();
}

void Form::ReportAreaError(const QString& errorText) {
    // The centre fields run the area on every click and every exit, so a field the user is
    // about to correct would bring the same message again and again: say it once.
    if (errorText.isEmpty() || errorText != m_lastAreaError)
        Report(errorText);
    // A success stores the empty text, so callers report successes too. With the results A, A,
    // success, A the message appears at the first and the fourth.
    m_lastAreaError = errorText;
}

void Form::Report(const QString& errorText) {
    // An empty text means no error, which lets callers pass a result's error on without testing
    // it.
    if (!errorText.isEmpty())
        m_window.MsgBox(errorText);
}

} // namespace kestrel
