#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestrel {

// Where a window of a designed client size goes on a screen, and whether its content must
// scroll to get there.
struct ScreenFit {
    QSize client;    // the client area's size
    QPoint frameTop; // the top-left corner of the window's frame
    bool scrolled{}; // the content is shown in a scroll area of the client's size

    friend bool operator==(const ScreenFit&, const ScreenFit&) = default;
};

// A window whose framed designed size fits the available area keeps that size and is centred
// in it. One that does not fit gets a client area as large as the area allows, at most the
// designed size plus the scroll bars its content then needs (scrollBar wide), and its frame's
// corner never lies left of or above the area, so the title bar stays within reach.
ScreenFit FitOnScreen(QSize designed, QMargins frame, QRect available, int scrollBar);

} // namespace kestrel
