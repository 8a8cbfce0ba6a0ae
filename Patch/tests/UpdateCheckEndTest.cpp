#include "Patch/UnitUpdateAutoUpdate.h"
#include "Patch/tests/PatchTestUtil.h"
#include "Shared/Thread.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitProxySettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace zv::test;

namespace {

// What the driver logs, kept apart from the driver so that it outlives it.
struct LogRecord {
    std::mutex mutex;
    std::vector<std::string> lines;

    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

// The driver as the program has it, with the program directory and the proxy of the test.
class EndingDriver : public TUpdateAutoUpdate {
public:
    EndingDriver(std::string dir, std::shared_ptr<LogRecord> record) : dir_(std::move(dir))
    {
        OnLog = [record](void*, const std::string& m, std::uint8_t) {
            std::lock_guard lock(record->mutex);
            record->lines.push_back(m);
        };
    }

protected:
    std::string ProgramDir() const override { return dir_; }
    void ReadProxySettings(TProxySettings& proxy) const override { proxy.Reset(); }

private:
    std::string dir_;
};

// The GUI queue of the test, counting the calls posted to it: a worker posts its end there once.
class CountingDispatcher : public TQueueDispatcher {
public:
    void Post(std::function<void()> call) override
    {
        ++posted;
        TQueueDispatcher::Post(std::move(call));
    }
    std::atomic<int> posted{0};
};

} // namespace

// The program ends while an update check waits for a server that does not answer: the driver goes
// at once, and when the server answers later, nothing of the check reaches the freed driver.
TEST(UpdateCheckEnd, DriverFreedWhileTheServerStallsIsNeverCalledBack)
{
    CountingDispatcher gui;
    SetGuiDispatcher(&gui);
    ScratchDir app;
    PeerProcess server({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
    const std::string base = "http://127.0.0.1:" + server.FirstLine().substr(5);

    auto record = std::make_shared<LogRecord>();
    auto driver = std::make_unique<EndingDriver>(app.Path(), record);
    driver->UpdateAddress = [base] { return base + "/stall/"; };
    driver->StartUpdate(TUpdateAutoUpdate::umManual);
    ASSERT_TRUE(driver->AutoUpdate && driver->AutoUpdate->IsRunning());
    // The worker's request has reached the server and hangs there.
    ASSERT_EQ(server.NextLine(), "GOT /stall/update.xml");

    driver.reset();
    const std::size_t linesAtEnd = record->Count();

    // The server answers now; a worker still running would go on and log.
    TInternetResult code;
    TInternetIndy().FetchText(nullptr, base + "/release", code, 5, 1);
    ASSERT_EQ(code, iyOK);
    ASSERT_TRUE(gui.DrainUntil([&] { return gui.posted >= 1; }, 20000)) << "the worker never ended";
    gui.Drain();
    EXPECT_EQ(record->Count(), linesAtEnd);
    SetGuiDispatcher(nullptr);
}
