#include "Shared/UnitLinuxMutex.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

TLinuxMutex::~TLinuxMutex()
{
    Unlock();
}

bool TLinuxMutex::Lock(int timeoutMs, const std::string& name)
{
    if (locked_)
        return false;
    fileName_ = name;
    // A monotonic clock: a clock change while waiting must neither cut the wait short nor stretch it.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    int error = 0;
    do {
        handle_ = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0);
        if (handle_ != -1) {
            error = 0;
            break;
        }
        error = errno;
        // Only a file that exists is worth waiting for; other errors (no such directory) are
        // retried at once until the time is up.
        if (error == EEXIST && timeoutMs > elapsedMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelay));
    } while (timeoutMs >= elapsedMs());
    locked_ = (error == 0);
    return locked_;
}

void TLinuxMutex::Unlock()
{
    if (!locked_)
        return;
    close(handle_);
    unlink(fileName_.c_str());
    handle_ = -1;
    locked_ = false;
}
