// Worker threads and the road from them to the GUI thread.
//
// Worker threads never touch the GUI. What they have to say reaches the GUI thread through the
// process's dispatcher: `Queue` posts a call, `Synchronize` posts it and waits until it ran, and the
// termination event `OnTerminate` always runs there. The program installs a dispatcher over its event
// loop at start; tests install a `TQueueDispatcher` and drain it by hand.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TThread;

// Runs calls in the GUI thread, in the order they were posted.
class TGuiDispatcher {
public:
    virtual ~TGuiDispatcher() = default;
    virtual void Post(std::function<void()> call) = 0;
};

// Installs the process's dispatcher (not owned; nullptr removes it) and fetches it.
void SetGuiDispatcher(TGuiDispatcher* dispatcher);
TGuiDispatcher* GuiDispatcher();

// A call for the GUI thread that found no dispatcher to take it (the one installed went away while a
// thread ran): it is kept until a waiting loop of the GUI thread runs it with RunParkedCalls.
void ParkForGuiThread(std::function<void()> call);
// Runs the parked calls in the calling thread, which must be the GUI thread; returns how many ran.
int RunParkedCalls();

// True in a TThread's Execute once Terminate was called for it; false in every other thread. Long
// waits deep below Execute (a download) look at it, so that Terminate ends them without every layer
// in between passing a flag down.
bool CurrentThreadTerminated();

// The road from a thread back to an object that does not wait for the thread: calls pass while the
// gate is open; the owner closes it before it goes. Close waits for a call in progress, and no call
// passes afterwards, so a thread that runs on never reaches the freed owner.
class TCallbackGate {
public:
    // Runs call when the gate is open; false (and call not run) when it is closed.
    bool Pass(const std::function<void()>& call);
    void Close();
    bool IsOpen();

private:
    std::recursive_mutex mutex_;
    bool open_ = true;
};

// A dispatcher whose calls run when the owner drains it: the GUI loop of tests and of programs
// without an event loop.
class TQueueDispatcher : public TGuiDispatcher {
public:
    void Post(std::function<void()> call) override;
    // Runs every call queued so far (and those they queue); returns how many ran.
    int Drain();
    // Waits up to timeoutMs for a call, then drains; returns how many ran.
    int WaitAndDrain(int timeoutMs);
    // Drains until pred() holds or timeoutMs passed; returns pred().
    bool DrainUntil(const std::function<bool()>& pred, int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> calls_;
};

// A thread that runs `Execute` once and ends when Execute returns. Every thread is created suspended
// and runs from `Start`: a base constructor that started it could run Execute before the subclass
// exists. With FreeOnTerminate the object deletes itself in the GUI thread after its OnTerminate ran;
// without, its owner stops it (Terminate, WaitFor) before deleting it: a subclass's members are gone
// before the base destructor could wait, so the base destructor only guards against a stray thread.
class TThread {
public:
    using TNotifyEvent = std::function<void(TThread* sender)>;

    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; a second call does nothing. Raises EInvalidOperation without a dispatcher.
    void Start();
    // Asks Execute to stop; it looks at Terminated() when it can.
    void Terminate();
    bool Terminated() const;
    // Execute has returned.
    bool Finished() const;
    // Blocks until Execute has returned (not from inside the thread).
    void WaitFor();

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool on) { freeOnTerminate_ = on; }

    // What escaped Execute, if anything: the class name and message for the log.
    const std::string& FatalExceptionText() const { return fatalText_; }
    bool HasFatalException() const { return static_cast<bool>(fatal_); }

    // Runs in the GUI thread after Execute returned.
    TNotifyEvent OnTerminate;

protected:
    virtual void Execute() = 0;
    // Posts call to the GUI thread and returns at once.
    static void Queue(std::function<void()> call);
    // Posts call to the GUI thread and waits until it ran; a failure in call is raised here.
    static void Synchronize(std::function<void()> call);

private:
    struct State;
    void Run();
    void TerminatedInGuiThread();

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool freeOnTerminate_ = false;
    std::exception_ptr fatal_;
    std::string fatalText_;
};
