#pragma once
// SIGTERM, SIGINT and SIGHUP ask the game to quit: the frame loop sees the request and ends
// the run the way the window's close button does (exit report, last commit). A second
// signal of the same kind ends the process at once, for a run that no longer answers.
namespace tq {

// Before the first window or audio device opens, so their libraries keep ours.
void installQuitSignals();
// The signal that asked to quit, or 0.
int quitSignal();
// The signal's name for the log ("SIGTERM").
const char* signalName(int signal);

}  // namespace tq
