// What the handler tests share: a home directory of their own (settings, watch list), the fake
// marketplace with the process-wide parameters read from its parameter file, a hand-drained GUI
// queue, a recorder of the handlers' events and a capture of the log.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/Thread.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Threads/UnitThreadHandler.h"
#include "Threads/UnitThreads.h"
#include "testsupport/FakeMarketplace.h"
#include "testsupport/ReturnsWithin.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::test {

struct FinishedEvent {
    std::int32_t hits;
    std::uint8_t state;
    std::uint8_t status;
    bool operator==(const FinishedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FinishedEvent& e)
{
    return os << "{hits " << e.hits << ", state " << int(e.state) << ", status " << int(e.status) << "}";
}

// Records what a handler reports.
struct EventLog {
    int starts = 0;
    std::vector<FinishedEvent> finished;

    TThreadHandlerNotifyEvent Start()
    {
        return [this](void*) { ++starts; };
    }
    TThreadHandlerFinishedEvent Finished()
    {
        return [this](void*, std::int32_t hits, std::uint8_t state, std::uint8_t status) {
            finished.push_back({hits, state, status});
        };
    }
};

// The program clock stands still at a known local time while the object lives (set it before
// workers start: they read the clock while parsing).
class PinnedClock {
public:
    explicit PinnedClock(TDateTime now) : now_(now) { ExactTime().SetClock([now] { return now; }); }
    ~PinnedClock() { ExactTime().SetClock({}); }
    TDateTime Now() const { return now_; }

private:
    TDateTime now_;
};

// A port that accepts connections (the kernel completes them) but never answers.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("silent server");
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class HandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new FakeMarketplace; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zvhandlerXXXXXX").string();
        home = mkdtemp(tmpl.data());
        Environment().HomeDir = home.string() + "/";
        std::filesystem::create_directories(Environment().GetDataDir());
        previousDispatcher = GuiDispatcher();
        SetGuiDispatcher(&gui);
        SetPageSize(50);
        LoadParams({});
        zv::SetLoggingSwitch(true);
        Logging().Mode = 1;
        zv::SetLoggingThread(&log);
    }

    void TearDown() override
    {
        // Whatever a test left running ends before the objects it uses go.
        TThreadAuctionBase::SetPageReadTimeout(0);
        zv::SetLoggingThread(nullptr);
        zv::SetLoggingSwitch(false);
        FreeLogging();
        if (MarketPlaceParamsExist())
            FreeMarketPlaceParams();
        FreePreferences();
        FreeEnvironment();
        SetGuiDispatcher(previousDispatcher);
        std::filesystem::remove_all(home);
    }

    static void SetPageSize(int size) { Preferences().WriteInteger("ZvOptions", "ClusterSize", size); }

    // The parameters of the fake marketplace, with texts of the file replaced (other paths, other
    // ports, answers held back).
    void LoadParams(const std::vector<std::pair<std::string, std::string>>& replacements)
    {
        if (MarketPlaceParamsExist())
            FreeMarketPlaceParams();
        const std::string fileName = server->WriteParameterFile((home / "params.xml").string(), replacements);
        ASSERT_TRUE(CreateMarketPlaceParams(fileName, nullptr, nullptr, "").ParamsLoaded());
    }

    // The product data with the API endpoint at that address (free it in the test's TearDown).
    void ProductData(const std::string& endpoint)
    {
        const std::string file = (home / "Zandrovik.xml").string();
        std::ofstream(file) << "<Zandrovik><URLs/><API><APIActive>1</APIActive><APIServerProduction>" << endpoint
                            << "</APIServerProduction><APIAuthorizationToken>TOKEN-1</APIAuthorizationToken>"
                               "<APIDevID>dev-id</APIDevID><APIAppID>app-id</APIAppID><APICertID>cert-id</APICertID>"
                               "</API><Trackers/><Application/></Zandrovik>";
        CreateZandrovikDat(file, "");
    }

    // The queued log lines, each the level followed by the text.
    std::vector<std::string> LogLines()
    {
        TStringList taken = log.TakeMessages();
        std::vector<std::string> lines;
        for (int i = 0; i < taken.Count(); ++i)
            lines.push_back(taken[i]);
        return lines;
    }
    bool Logged(const std::string& line)
    {
        for (const std::string& l : LogLines())
            if (l == line)
                return true;
        return false;
    }

    bool DrainUntil(const std::function<bool()>& pred, int ms = 10000) { return gui.DrainUntil(pred, ms); }

    // Lets the worker whose request the fake marketplace receives after the mark end while no
    // dispatcher is installed, then delivers its parked end here and installs the queue again.
    void EndWorkerWithoutDispatcher(std::size_t mark)
    {
        for (int i = 0; i < 500 && RequestsSince(mark).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SetGuiDispatcher(nullptr);
        for (int i = 0; i < 5000 && events.finished.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            RunParkedCalls();
        }
        SetGuiDispatcher(&gui);
    }

    // The requests the fake marketplace received since the mark.
    std::vector<std::string> RequestsSince(std::size_t mark) const
    {
        auto all = server->Requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    std::size_t RequestMark() const { return server->Requests().size(); }
    std::string Base() const { return server->BaseURL(); }

    static inline FakeMarketplace* server = nullptr;
    std::filesystem::path home;
    TQueueDispatcher gui;
    TGuiDispatcher* previousDispatcher = nullptr;
    TLoggingThread log;
    EventLog events;
};

} // namespace zv::test
