#include "StopSignals.h"

#include <csignal>
#include <signal.h>

namespace kestrel {

namespace {

volatile std::sig_atomic_t g_received = 0;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

void NoteSignal(int) {
    g_received = 1;
}

} // namespace

StopSignals::StopSignals() {
    g_received = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts go on; the run sees the stop when it next asks.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool StopSignals::Received() {
    return g_received != 0;
}

} // namespace kestrel
