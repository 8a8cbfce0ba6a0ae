// Where the start of the program spends its time: with ZV_START_TRACE set in the environment, each
// point prints the milliseconds since the process was started and since the point before, and the
// processor time used so far and since the point before, on standard error. Without it a point costs one test of a flag.
#pragma once

namespace zv {

void StartTracePoint(const char* what);

// For tests that end the program at a chosen moment of its start: ZV_START_PAUSE_POINTS in the
// environment names points (separated by ';') at which the start says "start paused at <point>" on
// standard error and then waits, handling no events, until released() is true (or a minute has
// passed): as a step that takes long on a busy machine. Without a released function set, no point
// pauses.
void SetStartPauseRelease(bool (*released)());

} // namespace zv
