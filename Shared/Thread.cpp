#include "Shared/Thread.h"

#include "Shared/Exceptions.h"

#include <atomic>
#include <chrono>
#include <future>

namespace {
std::atomic<TGuiDispatcher*> gDispatcher{nullptr};

// The terminate flag of the TThread running in this thread, if any.
thread_local const std::atomic<bool>* tTerminated = nullptr;

std::mutex gParkedMutex;
std::deque<std::function<void()>> gParked;
} // namespace

void SetGuiDispatcher(TGuiDispatcher* dispatcher)
{
    gDispatcher.store(dispatcher);
}

TGuiDispatcher* GuiDispatcher()
{
    return gDispatcher.load();
}

void ParkForGuiThread(std::function<void()> call)
{
    std::lock_guard lock(gParkedMutex);
    gParked.push_back(std::move(call));
}

bool CurrentThreadTerminated()
{
    return tTerminated && tTerminated->load();
}

bool TCallbackGate::Pass(const std::function<void()>& call)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return false;
    call();
    return true;
}

void TCallbackGate::Close()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool TCallbackGate::IsOpen()
{
    std::lock_guard lock(mutex_);
    return open_;
}

int RunParkedCalls()
{
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(gParkedMutex);
            if (gParked.empty())
                return ran;
            call = std::move(gParked.front());
            gParked.pop_front();
        }
        call();
        ++ran;
    }
}

void TQueueDispatcher::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    posted_.notify_all();
}

int TQueueDispatcher::Drain()
{
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                return ran;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
        ++ran;
    }
}

int TQueueDispatcher::WaitAndDrain(int timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !calls_.empty(); });
    }
    return Drain();
}

bool TQueueDispatcher::DrainUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Drain();
    while (!pred()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        {
            std::unique_lock lock(mutex_);
            posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)),
                               [this] { return !calls_.empty(); });
        }
        Drain();
    }
    return true;
}

// Shared between the thread object, its running thread and the termination call posted to the
// GUI thread, so that the call can tell whether the object still exists.
struct TThread::State {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool started = false;
    bool finished = false;
    std::atomic<bool> terminated{false};
    std::atomic<bool> alive{true};
};

TThread::TThread() : state_(std::make_shared<State>()) {}

TThread::~TThread()
{
    state_->alive = false;
    state_->terminated = true;
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void TThread::Start()
{
    std::lock_guard lock(state_->mutex);
    if (state_->started)
        return;
    if (!GuiDispatcher())
        throw EInvalidOperation("TThread.Start: no GUI dispatcher installed");
    // Started only once the thread exists: a thread that could not be created must not be waited for.
    thread_ = std::thread([this] { Run(); });
    state_->started = true;
}

void TThread::Terminate()
{
    state_->terminated = true;
}

bool TThread::Terminated() const
{
    return state_->terminated;
}

bool TThread::Finished() const
{
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void TThread::WaitFor()
{
    std::unique_lock lock(state_->mutex);
    if (!state_->started)
        return;
    state_->finishedChanged.wait(lock, [this] { return state_->finished; });
}

void TThread::Run()
{
    std::shared_ptr<State> state = state_;
    tTerminated = &state->terminated;
    try {
        if (!state_->terminated)
            Execute();
    } catch (const std::exception& e) {
        fatal_ = std::current_exception();
        fatalText_ = ExceptionClassName(e) + ": " + e.what();
    } catch (...) {
        fatal_ = std::current_exception();
        fatalText_ = "Exception: unknown";
    }
    tTerminated = nullptr;
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->finishedChanged.notify_all();
    // Nothing of this object is touched after the post: the GUI thread may delete it at once.
    auto terminated = [this, state] {
        if (state->alive)
            TerminatedInGuiThread();
    };
    // Without a dispatcher the termination event is kept for the GUI thread all the same: an owner
    // waiting for it would wait for ever, and a thread that frees itself would never be freed.
    if (TGuiDispatcher* dispatcher = GuiDispatcher())
        dispatcher->Post(std::move(terminated));
    else
        ParkForGuiThread(std::move(terminated));
}

void TThread::TerminatedInGuiThread()
{
    // A termination event that fails still ends the thread's life: the failure goes on to whoever
    // runs the GUI loop, the object does not stay behind with a thread nobody joins.
    struct FreeAfterEvent {
        TThread* thread;
        ~FreeAfterEvent()
        {
            if (thread->freeOnTerminate_)
                delete thread;
        }
    } freeAfterEvent{this};
    if (OnTerminate)
        OnTerminate(this);
}

void TThread::Queue(std::function<void()> call)
{
    TGuiDispatcher* dispatcher = GuiDispatcher();
    if (!dispatcher)
        throw EInvalidOperation("TThread.Queue: no GUI dispatcher installed");
    dispatcher->Post(std::move(call));
}

void TThread::Synchronize(std::function<void()> call)
{
    TGuiDispatcher* dispatcher = GuiDispatcher();
    if (!dispatcher)
        throw EInvalidOperation("TThread.Synchronize: no GUI dispatcher installed");
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    dispatcher->Post([call = std::move(call), done] {
        try {
            call();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    result.get();
}
