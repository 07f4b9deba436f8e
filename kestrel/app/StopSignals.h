#pragma once

namespace kestrel {

// SIGINT and SIGTERM stop the run under way as the window's stop button does: the handler only
// notes the signal, and the run, which asks its view between items and from inside every
// transfer and wait, ends within 100 ms, leaving nothing partial. While an object of this class
// lives the two signals are caught; afterwards they act as before.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether one of the two signals came since the object was made.
    static bool Received();
};

} // namespace kestrel
