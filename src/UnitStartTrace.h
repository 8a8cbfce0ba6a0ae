// Where the start of the program spends its time: with ZV_START_TRACE set in the environment, each
// point prints the milliseconds since the process was started and since the point before, and the
// processor time used so far and since the point before, on standard error. Without it a point costs one test of a flag.
#pragma once

namespace zv {

void StartTracePoint(const char* what);

} // namespace zv
