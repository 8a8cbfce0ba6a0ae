// A bound for calls that could hang: a test that waits for ever is no test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace zv::test {

// Runs call in this thread (the GUI thread of the test). Nothing can interrupt a call that waits for
// ever, so a call that has not returned within ms ends the test program with a message instead of
// leaving it hanging.
inline void ReturnsWithin(int ms, const std::function<void()>& call, const char* what)
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!returned.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; })) {
            std::fprintf(stderr, "%s has not returned after %d ms\n", what, ms);
            std::_Exit(1);
        }
    });
    struct Release {
        std::mutex& mutex;
        std::condition_variable& returned;
        bool& done;
        std::thread& watchdog;
        ~Release()
        {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            returned.notify_all();
            watchdog.join();
        }
    } release{mutex, returned, done, watchdog};
    call();
}

} // namespace zv::test
