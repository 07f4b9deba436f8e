#pragma once

#include "WindowRunView.h"
#include "download/PreviewTile.h"

namespace kestrel {

// The preview tile in the window: Image1 shows it, Label7 names its address. It cannot be
// stopped; the window is painted before the fetch and after it.
class PreviewWindowView final : public WindowRunView {
public:
    explicit PreviewWindowView(MainWindow& window) : WindowRunView(window, nullptr) {}

    // Before the fetch: Image1 empty, and the window painted so that the user sees it.
    void Clear();
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;
    // After it: the window painted.
    void Finish(const PreviewSummary& summary);
};

} // namespace kestrel
