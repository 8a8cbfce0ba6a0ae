#include "src/UnitStartTrace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

double Milliseconds(const timespec& t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The moment the process was created, on the clock of the boot time (the kernel counts it in ticks
// since boot, so it is as exact as a tick).
double ProcessStart()
{
    std::ifstream in("/proc/self/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The name in parentheses may hold blanks: the fields are counted after its closing one.
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return 0;
    // Field 22, the start time, is the 20th after the name.
    for (int field = 0; field < 20 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    if (at == std::string::npos)
        return 0;
    return double(std::strtoull(stat.c_str() + at + 1, nullptr, 10)) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

struct Trace {
    bool on = std::getenv("ZV_START_TRACE") != nullptr;
    double start = on ? ProcessStart() : 0;
    double last = start;
    double lastCpu = 0;
};

// Processor time of the process so far, all its threads, user and system.
double CpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Trace& TheTrace()
{
    static Trace trace;
    return trace;
}

bool (*pauseRelease)() = nullptr;

bool PausesAt(const char* what)
{
    const char* points = std::getenv("ZV_START_PAUSE_POINTS");
    if (!points)
        return false;
    const std::string list = std::string(";") + points + ";";
    return list.find(std::string(";") + what + ";") != std::string::npos;
}

void Pause(const char* what)
{
    std::fprintf(stderr, "start paused at %s\n", what);
    std::fflush(stderr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!pauseRelease() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

void zv::StartTracePoint(const char* what)
{
    if (pauseRelease && PausesAt(what))
        Pause(what);
    Trace& trace = TheTrace();
    if (!trace.on)
        return;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ms = Milliseconds(now);
    const double cpu = CpuMilliseconds();
    std::fprintf(stderr, "start %-34s %8.1f ms %+8.1f ms cpu %8.1f ms %+8.1f ms\n", what, ms - trace.start,
                 ms - trace.last, cpu, cpu - trace.lastCpu);
    trace.last = ms;
    trace.lastCpu = cpu;
}

void zv::SetStartPauseRelease(bool (*released)())
{
    pauseRelease = released;
}
