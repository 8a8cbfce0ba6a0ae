/*
 * Starts a worker thread that synchronizes a call and then ends, while the main thread pumps Qt
 * events until the termination handler has recorded which thread each callback ran in.
 */
#include "Shared/Qt/QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Worker : public TThread {
public:
    std::atomic<bool> inGuiThread{false};

protected:
    void Execute() override
    {
        Synchronize([this] { inGuiThread = QThread::currentThread() == qApp->thread(); });
    }
};

// Processes events for up to five seconds; the final call decides, so a condition met in the last
// pass still counts.
bool SpinUntil(const std::function<bool()>& pred)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace

TEST(QtGuiDispatcher, WorkerCallsAndTerminationRunInTheGuiThread)
{
    // The base library's test program has no event loop of its own.
    int argc = 1;
    char name[] = "SharedTests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TQtGuiDispatcherScope scope;
    auto* worker = new Worker;
    worker->SetFreeOnTerminate(true);
    bool terminatedInGui = false;
    bool sawSynchronized = false;
    bool done = false;
    worker->OnTerminate = [&](TThread* sender) {
        terminatedInGui = QThread::currentThread() == qApp->thread();
        // Copied here because a worker that frees itself must not be read once the wait is over.
        sawSynchronized = static_cast<Worker*>(sender)->inGuiThread;
        done = true;
    };
    worker->Start();
    ASSERT_TRUE(SpinUntil([&] { return done; }));
    EXPECT_TRUE(terminatedInGui);
    EXPECT_TRUE(sawSynchronized);
}
