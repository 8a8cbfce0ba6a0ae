// The lock that certificate storage wraps around every access to its list: read and write entry points
// over one recursive mutual-exclusion lock, so readers exclude each other as well and the thread that
// holds the lock may enter it again (validation searches the store from inside a locked section).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// A read-write synchroniser whose read and write sections share one lock. The lock is recursive: each
// entry by the holding thread is left by one end call. An end call from a thread that does not hold the
// lock does nothing, so a stray one cannot release another thread's section.
class TSimpleRWSync {
public:
    TSimpleRWSync() = default;
    TSimpleRWSync(const TSimpleRWSync&) = delete;
    TSimpleRWSync& operator=(const TSimpleRWSync&) = delete;

    void BeginRead() { Enter(); }
    void EndRead() { Leave(); }
    void BeginWrite() { Enter(); }
    void EndWrite() { Leave(); }
    // True when the calling thread holds the lock.
    bool HeldByCurrentThread() const;

private:
    void Enter();
    void Leave();

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

class TScSharedResource {
public:
    TScSharedResource();
    ~TScSharedResource();
    TScSharedResource(const TScSharedResource&) = delete;
    TScSharedResource& operator=(const TScSharedResource&) = delete;

    // Enter the read or the write section; State becomes 1 or 2.
    void WaitToRead();
    void WaitToWrite();
    // Leaves the section that State names (nothing when State is 0). State is not reset.
    void Done();

    std::int32_t State() const { return state_.load(std::memory_order_relaxed); }

private:
    // Set only by the holder of the lock; atomic so that a stray reader of it is no data race.
    std::atomic<std::int32_t> state_{0};
    std::unique_ptr<TSimpleRWSync> sync_;
};

namespace zv {

// A read or write section of the lock for one scope.
class TScLockSection {
public:
    TScLockSection(TScSharedResource& Lock, bool Write) : lock_(Lock)
    {
        if (Write)
            lock_.WaitToWrite();
        else
            lock_.WaitToRead();
    }
    ~TScLockSection() { lock_.Done(); }
    TScLockSection(const TScLockSection&) = delete;
    TScLockSection& operator=(const TScLockSection&) = delete;

private:
    TScSharedResource& lock_;
};

} // namespace zv
