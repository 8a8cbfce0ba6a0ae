#include "Shared/UnitLinuxMutex.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The descriptor of `name` holding its advisory lock, or -1 with errno (EWOULDBLOCK while another
// holder has it). A holder that released between our open and our lock has deleted the file we
// opened; then the name is opened again.
int OpenLocked(const std::string& name)
{
    for (;;) {
        // Never through a link: the update program takes this lock as root in a directory others may write to.
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && stat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
}

} // namespace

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
        handle_ = OpenLocked(name);
        if (handle_ != -1) {
            error = 0;
            break;
        }
        error = errno;
        // Every failed attempt pauses: a holder is waited for, and an error such as a missing
        // directory is tried again a few times, never in a busy loop.
        if (timeoutMs > elapsedMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelay));
    } while (timeoutMs >= elapsedMs());
    locked_ = (error == 0);
    return locked_;
}

void TLinuxMutex::Unlock()
{
    if (!locked_)
        return;
    // Deleted while still locked, so that whoever opened this file meanwhile sees it gone and opens
    // the name afresh.
    unlink(fileName_.c_str());
    close(handle_);
    handle_ = -1;
    locked_ = false;
}
