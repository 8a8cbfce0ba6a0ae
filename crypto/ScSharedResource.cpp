/*
 * Implements a recursive lock from a mutex, an owner and a depth, and on top of it a resource that
 * remembers which kind of section was entered last. The mutex guards only the bookkeeping and is
 * not held during a section.
 */
#include "crypto/ScSharedResource.h"

bool TSimpleRWSync::HeldByCurrentThread() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void TSimpleRWSync::Enter()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    released_.wait(lock, [this] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
}

void TSimpleRWSync::Leave()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        lock.unlock();
        released_.notify_one();
    }
}

TScSharedResource::TScSharedResource() : sync_(std::make_unique<TSimpleRWSync>()) {}

TScSharedResource::~TScSharedResource() = default;

void TScSharedResource::WaitToRead()
{
    sync_->BeginRead();
    // Stored after the lock is gained, so a waiting thread cannot change the holder's state.
    state_.store(1, std::memory_order_relaxed);
}

void TScSharedResource::WaitToWrite()
{
    sync_->BeginWrite();
    state_.store(2, std::memory_order_relaxed);
}

void TScSharedResource::Done()
{
    // The state stays set, so in nested sections the outer Done still finds something to leave;
    // each call lowers the depth by one.
    switch (state_.load(std::memory_order_relaxed)) {
    case 1:
        sync_->EndRead();
        break;
    case 2:
        sync_->EndWrite();
        break;
    default:
        break;
    }
}
