/*
 * Connects the window's controls with each other. The constructor sets the event handlers, so they
 * already work while Load prepares the controls; after that the events drive everything. A new
 * drive sets the folder list's path, and that list's own Change then passes the folder on to the
 * file list.
 */
#include "Form.h"

#include "kestrel/Version.h"

#include <utility>

namespace kestrel {

namespace {

const char* const kRadiusEntries[] = {"1km",  "2km",  "5km",  "10km", "15km",
                                      "20km", "25km", "50km", "100km"};

} // namespace

Form::Form(MainWindow& window, QString appDir) : m_window(window), m_appDir(std::move(appDir)) {
    BindEvents();
}

// The handlers capture this, so the Form must stay at its address for as long as the window can
// raise these events.
void Form::BindEvents() {
    MainWindow& w = m_window;
    w.TabStrip1().Click = [this] { ShowSelectedTab(); };
    w.Drive1().Change = [this] { FollowDrive(); };
    w.Dir1().Change = [this] { FollowDir(); };
}

void Form::Load() {
    MainWindow& w = m_window;
    w.SetCaption(QStringLiteral("Kestrel %1.%2.%3")
                     .arg(kVersionMajor)
                     .arg(kVersionMinor)
                     .arg(kVersionRevision));

    // Frame3 is designed as large as Frame2 and only moves; Frame4 is designed smaller and takes
    // the size too.
    const QRect page = w.Frame2().Geometry();
    w.Frame3().SetVisible(false);
    w.Frame3().SetGeometry(QRect(page.topLeft(), w.Frame3().Geometry().size()));
    w.Frame4().SetVisible(false);
    w.Frame4().SetGeometry(page);

    for (const char* entry : kRadiusEntries)
        w.Combo2().AddItem(QString::fromLatin1(entry));

    for (m_state.WorkIndex = MainWindow::kFirstZoom; m_state.WorkIndex <= MainWindow::kLastZoom;
         ++m_state.WorkIndex)
        w.Check1(m_state.WorkIndex).SetCaption(QStringLiteral("zoom %1").arg(m_state.WorkIndex));

    m_state.Pi = kPi;

    // Removes the designed hint, so that the box starts empty for a pasted permalink.
    w.Text1().SetText(QString());
    w.ListView1().SetReportView();
}

void Form::Activate() {}

QString Form::Unload() {
    return {};
}

void Form::ShowSelectedTab() {
    // All pages are hidden first, so an index outside 1 to 3 leaves none showing.
    MainWindow& w = m_window;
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

void Form::FollowDrive() {
    m_window.Dir1().SetPath(m_window.Drive1().Drive());
}

void Form::FollowDir() {
    m_window.File1().SetPath(m_window.Dir1().Path());
}

void Form::Report(const QString& errorText) {
    if (!errorText.isEmpty())
        m_window.MsgBox(errorText);
}

} // namespace kestrel
