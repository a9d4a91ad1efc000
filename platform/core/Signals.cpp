/*
 * Turns termination signals into a value the program can poll: the handler stores the number, and
 * quitSignal() returns it, 0 until a signal arrives.
 */
#include "platform/core/Signals.h"

#include <csignal>
#include <initializer_list>

namespace tq {

namespace {

volatile std::sig_atomic_t received = 0;

// Just a sig_atomic_t store, because a handler may interrupt code that holds a lock or is
// allocating.
extern "C" void onQuitSignal(int signal) { received = signal; }

}  // namespace

void installQuitSignals() {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next one takes the default action and ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

int quitSignal() { return received; }

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace tq
