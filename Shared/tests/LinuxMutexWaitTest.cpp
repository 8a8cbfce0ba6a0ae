// Waiting for a lock that another holder keeps: the waiter pauses between attempts instead of spinning.
// The wait is observed through the CPU time it costs, which does not depend on how the lock is taken.
#include "Shared/UnitLinuxMutex.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

class LinuxMutexWait : public zv::test::ScratchDirTest {};

TEST_F(LinuxMutexWait, AWaitForAHeldLockCostsAlmostNoProcessorTime)
{
    const std::string name = Path("ZvMUTEX");
    TLinuxMutex holder;
    ASSERT_TRUE(holder.Lock(0, name));

    TLinuxMutex waiter;
    const double before = ThreadCpuMs();
    EXPECT_FALSE(waiter.Lock(1000, name));
    const double spent = ThreadCpuMs() - before;
    // Five or six attempts 200 ms apart cost microseconds; a waiter that tries again at once spends
    // the whole second of the time-out on the processor, or as much of it as the machine gives it.
    EXPECT_LT(spent, 100) << "ms of processor time for a 1000 ms wait";
}

} // namespace
