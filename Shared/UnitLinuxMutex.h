// The single-instance lock: a file held with an advisory lock (flock) for as long as its holder
// keeps it open; releasing it deletes and closes the file. The system drops the advisory lock of a
// process that ends in any way, so a file left behind by a crash is taken over at once. Used from one
// thread.
#pragma once

#include <string>

class TLinuxMutex {
public:
    TLinuxMutex() = default;
    ~TLinuxMutex();
    TLinuxMutex(const TLinuxMutex&) = delete;
    TLinuxMutex& operator=(const TLinuxMutex&) = delete;

    // Takes the lock on the file `name`, retrying until `timeoutMs` has passed (pausing RetryDelay
    // after every failed attempt). True when taken; false at once when this object already holds a lock.
    // Never raises: file-system errors only make the attempt fail.
    bool Lock(int timeoutMs, const std::string& name);
    // Releases the lock when held (closes and deletes the file); does nothing otherwise, so an object
    // that never took the lock never deletes another holder's file.
    void Unlock();

    bool Locked() const { return locked_; }
    int Handle() const { return handle_; }
    const std::string& FileName() const { return fileName_; }

    int RetryDelay = 200;  // milliseconds between attempts

private:
    bool locked_ = false;
    int handle_ = -1;
    std::string fileName_;
};
