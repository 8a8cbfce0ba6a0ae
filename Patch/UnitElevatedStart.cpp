#include "Patch/UnitElevatedStart.h"

#include "Shared/UnitCmdLineOptions.h"

#include <cstdlib>

namespace zv {

void TakeDisplayFromCommandLine()
{
    const std::string display = GetCmdLineOptionValue("display");
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    const std::string xauth = GetCmdLineOptionValue("xauth");
    if (!xauth.empty())
        setenv("XAUTHORITY", xauth.c_str(), 1);
}

namespace {

// $1: the pid to wait for, $2: the number of words of the way back; then the way back, then the
// elevated start. The way back is cut out of the list by rotating it to the end.
constexpr const char* WatchScript = R"(pid=$1 nback=$2
shift 2
(shift "$nback"; exec "$@")
rc=$?
if [ "$rc" -ne 126 ] && [ "$rc" -ne 127 ]; then exit "$rc"; fi
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
total=$#
i=0
while [ "$i" -lt "$nback" ]; do set -- "$@" "$1"; shift; i=$((i + 1)); done
shift $((total - nback))
exec "$@"
)";

} // namespace

std::vector<std::string> WatchedElevatedStart(const std::vector<std::string>& elevated,
                                              const std::vector<std::string>& back, pid_t pid)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", WatchScript, "sh", std::to_string(pid),
                                     std::to_string(back.size())};
    argv.insert(argv.end(), back.begin(), back.end());
    argv.insert(argv.end(), elevated.begin(), elevated.end());
    return argv;
}

} // namespace zv
