/*
 * Works out which scroll bars a window needs in the room its frame leaves, then sizes the client
 * area and centres the framed window.
 */
#include "ScreenFit.h"

#include <algorithm>

namespace kestrel {

ScreenFit FitOnScreen(QSize designed, QMargins frame, QRect available, int scrollBar) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    bool across = designed.width() > room.width();
    bool down = designed.height() > room.height();
    // A scroll bar takes its width from the other direction, which may then need one too.
    for (int pass = 0; pass < 2; ++pass) {
        // With room 800 x 600, a design of 790 x 700 and a bar of 17, down is already true and 790
        // + 17 = 807 exceeds 800, so across becomes true too.
        across = across || (down && designed.width() + scrollBar > room.width());
        down = down || (across && designed.height() + scrollBar > room.height());
    }

    ScreenFit fit{designed, {}, across || down};
    if (fit.scrolled)
        fit.client = QSize(
            std::clamp(designed.width() + (down ? scrollBar : 0), 1, std::max(room.width(), 1)),
            std::clamp(designed.height() + (across ? scrollBar : 0), 1,
                       std::max(room.height(), 1)));
    const QSize outer = fit.client.grownBy(frame);
    // A frame larger than the area gives a negative difference, which counts as 0.
    fit.frameTop = QPoint(available.left() + std::max((available.width() - outer.width()) / 2, 0),
                          available.top() + std::max((available.height() - outer.height()) / 2, 0));
    return fit;
}

} // namespace kestrel
