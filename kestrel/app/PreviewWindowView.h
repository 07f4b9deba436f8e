#pragma once

#include "WindowRunView.h"
#include "download/PreviewTile.h"
#include "window/StopPoll.h"

#include <optional>
#include <vector>

namespace kestrel {

// The preview tile in the window: Image1 shows it, Label7 names its address. The window stays
// usable while the tile is fetched (paints, tabs, fields): Escape or closing the window ends the
// fetch, and so does a pick in the city or the server box or a click on a run's button, which is
// then served once the preview has ended (a new pick fetches its own preview). Nothing else is
// locked: what the other controls do touches no fetch.
class PreviewWindowView final : public WindowRunView {
public:
    explicit PreviewWindowView(MainWindow& window) : WindowRunView(window, nullptr) {}
    ~PreviewWindowView() override;
    PreviewWindowView(const PreviewWindowView&) = delete;
    PreviewWindowView& operator=(const PreviewWindowView&) = delete;

    // Before the fetch: Image1 empty, and the window painted so that the user sees it.
    void Clear();
    // Serves the window; the first call puts the stop wiring in place.
    bool StopRequested() override;
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;
    // After it: the window painted, the controls' own handlers back, and the pick or click that
    // ended the preview served.
    void Finish(const PreviewSummary& summary);

private:
    // A control's handler while the preview runs, and the handler it replaced.
    struct Held {
        Event* slot;
        Event own;
    };
    void Wire();
    void Hold(Event& slot, bool serveAfter);
    void Unwire();

    std::vector<Held> m_held;
    std::optional<StopPoll> m_poll; // from the first question on, when the wiring is in place
    Event* m_next = nullptr;        // the slot whose event ended the preview
};

} // namespace kestrel
