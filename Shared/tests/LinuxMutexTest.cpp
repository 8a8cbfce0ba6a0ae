/*
 * Checks a lock that exists as a file: taking it creates the file, releasing it deletes the file,
 * and a second holder is kept out until then. Most tests let two mutex objects in one process
 * compete for the same path; one forks a child so that a holder can die without cleaning up.
 * Waiting is judged by elapsed time, with limits chosen around the default pause of 200 ms.
 */
#include "Shared/UnitLinuxMutex.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so the lock path is worked out anew every
// time.
class LinuxMutexTest : public zv::test::ScratchDirTest {
protected:
    // Milliseconds that `lock` takes.
    template <class F>
    static double Timed(F&& f)
    {
        // The steady clock does not jump when the system time is set.
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    const std::string lockName_ = Path("ZvMUTEX");
};

TEST_F(LinuxMutexTest, LockCreatesAnEmptyFileOnlyItsOwnerCanOpenAndUnlockDeletesIt)
{
    TLinuxMutex mutex;
    EXPECT_FALSE(mutex.Locked());
    EXPECT_EQ(mutex.Handle(), -1);
    EXPECT_EQ(mutex.RetryDelay, 200);
    ASSERT_TRUE(mutex.Lock(1000, lockName_));
    EXPECT_TRUE(mutex.Locked());
    EXPECT_NE(mutex.Handle(), -1);
    EXPECT_EQ(mutex.FileName(), lockName_);
    struct stat st{};
    ASSERT_EQ(stat(lockName_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // The mask also covers the set-id and sticky bits, so nothing beyond read and write for the
    // owner may be set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    mutex.Unlock();
    EXPECT_FALSE(mutex.Locked());
    EXPECT_EQ(mutex.Handle(), -1);
    EXPECT_FALSE(fs::exists(lockName_));
}

TEST_F(LinuxMutexTest, SecondHolderWaitsAboutTheTimeOutThenFails)
{
    TLinuxMutex first;
    TLinuxMutex second;
    double ms = Timed([&] { EXPECT_TRUE(first.Lock(1000, lockName_)); });
    // Less than one pause, so a free lock is taken without waiting.
    EXPECT_LT(ms, 150);
    // The two objects exclude each other although they belong to the same process.
    ms = Timed([&] { EXPECT_FALSE(second.Lock(1000, lockName_)); });
    // Five or six pauses of 200 ms; generous upper bound for loaded machines.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 2500);
    EXPECT_FALSE(second.Locked());
    EXPECT_EQ(second.Handle(), -1);

    // The one that failed never deletes the holder's file.
    second.Unlock();
    EXPECT_TRUE(fs::exists(lockName_));

    first.Unlock();
    // A mutex that timed out can be used again, and time-out 0 is enough once the file is free.
    EXPECT_TRUE(second.Lock(0, lockName_));
}

TEST_F(LinuxMutexTest, ReleaseDuringTheWaitLetsTheWaiterIn)
{
    TLinuxMutex waiter;
    {
        TLinuxMutex holder;
        ASSERT_TRUE(holder.Lock(0, lockName_));
        // A short pause lets several attempts fit into the 50 ms.
        waiter.RetryDelay = 20;
        EXPECT_FALSE(waiter.Lock(50, lockName_));
    } // destruction releases
    EXPECT_TRUE(waiter.Lock(50, lockName_));
}

TEST_F(LinuxMutexTest, TimeOutZeroMakesExactlyOneAttemptWithoutPause)
{
    TLinuxMutex holder;
    ASSERT_TRUE(holder.Lock(0, lockName_));
    TLinuxMutex other;
    const double ms = Timed([&] { EXPECT_FALSE(other.Lock(0, lockName_)); });
    // A single pause of 200 ms would already break this limit.
    EXPECT_LT(ms, 150);
}

// A holder in another process keeps the lock while it lives; once it is killed, the file it left
// behind is taken over at the first attempt.
TEST_F(LinuxMutexTest, LockOfAKilledProcessIsTakenAtOnce)
{
    // Through the pipe the child reports that it has tried the lock. Without it the parent could
    // probe before the child holds anything.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TLinuxMutex held;
        const char ok = held.Lock(0, lockName_) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &ok, 1);
        // The child must never return into the test runner, nor destroy its mutex, which would
        // release the lock.
        for (;;)
            pause();
    }
    // With the parent's write end closed, read returns 0 if the child dies early instead of
    // blocking for ever.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    TLinuxMutex mutex;
    EXPECT_FALSE(mutex.Lock(0, lockName_));
    kill(child, SIGKILL);
    int status = 0;
    // Only after waitpid is the child certainly gone and its open files closed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(lockName_));
    EXPECT_TRUE(mutex.Lock(0, lockName_));
    mutex.Unlock();
    EXPECT_FALSE(fs::exists(lockName_));
}

TEST_F(LinuxMutexTest, MissingDirectoryCostsTheWholeTimeOut)
{
    TLinuxMutex mutex;
    const std::string name = (dir_ / "missing" / "ZvMUTEX").string();
    const double ms = Timed([&] { EXPECT_FALSE(mutex.Lock(100, name)); });
    // A file that cannot be created is retried like a held lock, so the call fails only when the
    // time is up.
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 1500);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LinuxMutexTest, AHeldLockIsNotTakenAgainUnderAnyName)
{
    TLinuxMutex mutex;
    ASSERT_TRUE(mutex.Lock(0, lockName_));
    // Remembered to show that the refused calls neither reopen nor replace the file.
    const int handle = mutex.Handle();
    const std::string other = (dir_ / "Other").string();
    EXPECT_FALSE(mutex.Lock(0, other));
    EXPECT_FALSE(mutex.Lock(0, lockName_));
    EXPECT_TRUE(mutex.Locked());
    EXPECT_EQ(mutex.Handle(), handle);
    EXPECT_EQ(mutex.FileName(), lockName_);
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(LinuxMutexTest, UnlockTwiceOrUnlockThenDestroyDeletesOnlyOnce)
{
    TLinuxMutex later;
    {
        TLinuxMutex first;
        ASSERT_TRUE(first.Lock(0, lockName_));
        first.Unlock();
        ASSERT_TRUE(later.Lock(0, lockName_));
        // The path now belongs to another holder, so this second Unlock must not delete by name
        // alone.
        first.Unlock();
        EXPECT_TRUE(fs::exists(lockName_));
    }
    // The destructor of first has run by now and must have left the file as well.
    EXPECT_TRUE(fs::exists(lockName_));
    EXPECT_TRUE(later.Locked());
}

} // namespace
