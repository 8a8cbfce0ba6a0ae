// A time-out of a test of its own: a test that waits on a server (a download, a stalled answer)
// fails when a regression makes it wait far longer than it ever should, instead of running for
// minutes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zv::test {

class TestWatchdog {
public:
    // After `limit` the running test fails with a message naming `what`, and `unblock` runs (on the
    // watchdog's thread): it ends what the test waits on, typically by killing its server, so that
    // the test comes back and its own checks fail as well. A test still running half the limit
    // later (it waits on something else too) ends the test program: a hang is never the outcome.
    TestWatchdog(std::chrono::seconds limit, std::string what, std::function<void()> unblock)
        : thread_([this, limit, what = std::move(what), unblock = std::move(unblock)] {
              std::unique_lock lock(mutex_);
              if (wake_.wait_for(lock, limit, [this] { return done_; }))
                  return;
              fired_ = true;
              lock.unlock();
              ADD_FAILURE() << what << ": still running after " << limit.count() << " s; the watchdog ended it";
              unblock();
              lock.lock();
              if (wake_.wait_for(lock, limit / 2, [this] { return done_; }))
                  return;
              std::fprintf(stderr, "%s: still running after the watchdog ended it; the test program stops\n",
                           what.c_str());
              std::fflush(stderr);
              std::abort();
          })
    {
    }
    ~TestWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    bool Fired()
    {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: it starts once the members it uses are there
};

} // namespace zv::test
