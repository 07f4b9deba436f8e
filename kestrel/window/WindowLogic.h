#pragma once

#include <QString>

namespace kestrel {

// What a toolkit's host calls of the program logic that runs in its window: the load event
// while the window is still invisible, the first activation once it is shown, the unload when it
// closes.
class WindowLogic {
public:
    virtual ~WindowLogic() = default;
    virtual void Load() = 0;
    virtual void Activate() = 0;
    // Returns an error text when something could not be kept (the settings), empty otherwise.
    virtual QString Unload() = 0;
};

} // namespace kestrel
