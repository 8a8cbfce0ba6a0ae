/*
 * Exercises the life of a TThread from start to release, with the test's own thread playing the
 * GUI thread. Workers hand their calls to a queueing dispatcher, and these run only when the test
 * drains it, so each test decides when a termination event or a synchronized call happens. Values
 * touched by two threads at once are atomic; plain flags are written in the draining thread or
 * read after the worker has finished.
 */
#include "Shared/Thread.h"

#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Installs a hand-drained dispatcher for one test.
class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { SetGuiDispatcher(&gui); }
    void TearDown() override
    {
        // Calls still waiting run while the dispatcher is installed and the fixture is alive; only
        // then is it taken out, before the member is destroyed.
        gui.Drain();
        SetGuiDispatcher(nullptr);
    }
    TQueueDispatcher gui;
};

// Runs a function as the thread body, passing the thread itself so that the body can poll
// Terminated or call Queue and Synchronize, which are made public here. The optional flag outlives
// the object and tells a test that it was deleted.
class FnThread : public TThread {
public:
    explicit FnThread(std::function<void(FnThread&)> body, bool* destroyed = nullptr)
        : body_(std::move(body)), destroyed_(destroyed)
    {
    }
    ~FnThread() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }
    using TThread::Queue;
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(FnThread&)> body_;
    bool* destroyed_;
};

} // namespace

TEST_F(ThreadTest, FreeOnTerminateThreadRunsItsEventThenDeletesItselfInTheDrainingThread)
{
    bool destroyed = false;
    std::thread::id eventThread;
    // The object has to come from the heap because it deletes itself; after Start the test must
    // not touch the pointer again.
    auto* t = new FnThread([](FnThread&) {}, &destroyed);
    t->SetFreeOnTerminate(true);
    t->OnTerminate = [&](TThread*) { eventThread = std::this_thread::get_id(); };
    t->Start();
    ASSERT_TRUE(gui.DrainUntil([&] { return destroyed; }, 5000));
    EXPECT_EQ(eventThread, std::this_thread::get_id());
}

TEST_F(ThreadTest, OwnerDeletingAThreadBeforeItsEventRanSkipsTheEvent)
{
    bool eventRan = false;
    {
        FnThread t([](FnThread&) {});
        t.OnTerminate = [&](TThread*) { eventRan = true; };
        t.Start();
        // Waiting here does not drain the queue, so the thread is finished while its termination
        // event is still pending. The closing brace then destroys the object first.
        t.WaitFor();
        EXPECT_TRUE(t.Finished());
    }
    gui.Drain(); // the posted termination call finds the object gone
    EXPECT_FALSE(eventRan);
}

TEST_F(ThreadTest, TerminateAsksARunningThreadToStopAndWaitForWaitsForIt)
{
    std::atomic<bool> running{false};
    std::atomic<bool> sawTerminate{false};
    FnThread t([&](FnThread& self) {
        running = true;
        while (!self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawTerminate = true;
    });
    t.Start();
    // Without this wait Terminate could come before the body has begun, and the check that the
    // thread is not finished would prove little.
    while (!running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(t.Finished());
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(sawTerminate);
    EXPECT_TRUE(t.Finished());
}

TEST_F(ThreadTest, QueuedAndSynchronizedCallsRunInTheGuiThreadInOrder)
{
    // A plain vector is enough, as both calls append to it in the draining thread.
    std::vector<int> order;
    std::atomic<bool> synchronizedReturned{false};
    FnThread t([&](FnThread& self) {
        self.Queue([&] { order.push_back(1); });
        self.Synchronize([&] { order.push_back(2); });
        synchronizedReturned = true;
    });
    t.Start();
    // Synchronize blocks the worker until its call has run here. Calling WaitFor first would leave
    // the two threads waiting for each other.
    ASSERT_TRUE(gui.DrainUntil([&] { return synchronizedReturned.load(); }, 5000));
    t.WaitFor();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ThreadTest, FailuresInExecuteAndSynchronizeAreCaughtAndReported)
{
    bool raisedInWorker = false;
    // Two paths are covered: an exception from a synchronized call comes back to the worker, which
    // can catch it, and one that leaves the body is kept as text with its class name.
    FnThread t([&](FnThread& self) {
        try {
            self.Synchronize([] { throw EConvertError("bad"); });
        } catch (const EConvertError&) {
            raisedInWorker = true;
        }
        throw ERangeError("out of range");
    });
    t.Start();
    ASSERT_TRUE(gui.DrainUntil([&] { return t.Finished(); }, 5000));
    EXPECT_TRUE(raisedInWorker);
    EXPECT_TRUE(t.HasFatalException());
    EXPECT_EQ(t.FatalExceptionText(), "ERangeError: out of range");
}

TEST(ThreadWithoutDispatcher, StartRaises)
{
    SetGuiDispatcher(nullptr);
    FnThread t([](FnThread&) {});
    EXPECT_THROW(t.Start(), EInvalidOperation);
}

TEST_F(ThreadTest, AFailingTerminationEventStillFreesTheThread)
{
    bool destroyed = false;
    auto* t = new FnThread([](FnThread&) {}, &destroyed);
    t->SetFreeOnTerminate(true);
    t->OnTerminate = [](TThread*) { throw EConvertError("event failed"); };
    t->Start();
    // The failure reaches the loop that delivered the event.
    EXPECT_THROW(gui.DrainUntil([&] { return destroyed; }, 5000), EConvertError);
    EXPECT_TRUE(destroyed);
}

// The dispatcher went away while the thread ran (its owner ended first): the termination event is
// kept, and the next waiting loop of the GUI thread runs it and frees the thread.
TEST_F(ThreadTest, ATerminationWithoutDispatcherIsParkedForTheGuiThread)
{
    bool destroyed = false;
    bool eventRan = false;
    // Holds the worker until the dispatcher is gone, so that its termination cannot be posted the
    // normal way.
    std::atomic<bool> release{false};
    auto* t = new FnThread(
        [&](FnThread&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        &destroyed);
    t->SetFreeOnTerminate(true);
    t->OnTerminate = [&](TThread*) { eventRan = true; };
    t->Start();
    SetGuiDispatcher(nullptr);
    release = true;
    // RunParkedCalls returns how many calls it ran; zero means the worker has not parked its
    // termination yet, so the loop tries again, within a limit.
    for (int i = 0; i < 5000 && RunParkedCalls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(eventRan);
    EXPECT_TRUE(destroyed);
    // Nothing may have reached the old queue, or the event would be delivered twice.
    EXPECT_EQ(gui.Drain(), 0);
}
