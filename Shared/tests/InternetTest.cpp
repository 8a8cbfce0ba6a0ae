#include "Shared/UnitInternet.h"
#include "Shared/UnitProgressHandler.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/Streams.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestWatchdog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

// Codes print by name in failure messages.
void PrintTo(TInternetResult r, std::ostream* os)
{
    *os << static_cast<int>(r) << " (" << (r < InternetResultCount ? InternetResultNames[r] : "?") << ")";
}
using zv::test::PeerProcess;
using zv::test::ReadWholeFile;
using zv::test::TestWatchdog;
using zv::test::WriteWholeFile;

namespace {

// No test of a download takes more than a few seconds; one that has run this long waits on a
// request that a removed limit (body cap, deadline, time-out) lets run for minutes.
constexpr std::chrono::seconds TestTimeLimit{30};

// The watchdogs of the tests of a suite that shares one server: when one fires, the server is
// killed, so the request under way ends and the test comes back failing; the next test of the
// suite then starts a fresh server.
class SuiteWatch {
public:
    // `server` is the suite's own pointer, which `restartServer` sets anew.
    void Begin(PeerProcess* const& server, const std::function<void()>& restartServer)
    {
        if (killed_.exchange(false))
            restartServer();
        const pid_t pid = server->Pid();
        watchdog_ = std::make_unique<TestWatchdog>(TestTimeLimit, "download test", [this, pid] {
            killed_ = true;
            kill(pid, SIGKILL);
        });
    }
    void End() { watchdog_.reset(); }

private:
    std::atomic<bool> killed_{false};
    std::unique_ptr<TestWatchdog> watchdog_;
};

// A listening socket on an ephemeral port that accepts nothing and never answers.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

int FreePort()
{
    SilentServer s;
    return s.Port();
}

bool WaitForPort(int port)
{
    for (int i = 0; i < 100; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class RecordingListener : public TProgressHandlerBase {
public:
    void OnRun(void*) override {}
    bool Continue() override { return true; }
    void SetTotalPosition(int) override {}
    void SetTotalText(const std::string&) override {}
    void SetFilePosition(int p) override { positions.push_back(p); }
    void SetFileText(const std::string& t) override { texts.push_back(t); }
    void Run(TMethod m) override { m(this); }
    std::vector<int> positions;
    std::vector<std::string> texts;
};

class InternetTest : public zv::test::ScratchDirTest {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new PeerProcess({"python3", std::string(ZV_TEST_DATA_DIR) + "/http_peer.py"});
        base_ = "http://127.0.0.1:" + peer_->FirstLine();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        watch_.Begin(peer_, [] {
            TearDownTestSuite();
            SetUpTestSuite();
        });
    }
    void TearDown() override { watch_.End(); }

    static std::string Url(const std::string& path) { return base_ + path; }
    static int Hits(const std::string& path)
    {
        TInternetIndy http;
        TInternetResult code;
        return std::stoi(http.FetchText(nullptr, Url("/count" + path), code, 5, 1));
    }

    static PeerProcess* peer_;
    static std::string base_;
    static SuiteWatch watch_;
};
PeerProcess* InternetTest::peer_ = nullptr;
std::string InternetTest::base_;
SuiteWatch InternetTest::watch_;

}  // namespace

TEST(InternetResultTest, EveryListedStatusHasItsCodeAndName)
{
    const long statuses[] = {200, 201, 202, 203, 204, 205, 206, 301, 302, 303, 304, 305, 400, 401, 403, 404, 405,
                             406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 500, 501, 502, 503, 504, 505};
    for (size_t i = 0; i < std::size(statuses); ++i)
        EXPECT_EQ(HttpStatusToInternetResult(statuses[i]), static_cast<TInternetResult>(i)) << statuses[i];
    for (long other : {0L, 100L, 207L, 300L, 402L, 416L, 418L, 506L, 999L, -1L})
        EXPECT_EQ(HttpStatusToInternetResult(other), iyUnknown) << other;
    EXPECT_STREQ(InternetResultNames[iyOK], "iyOK");
    EXPECT_STREQ(InternetResultNames[iyNotFound], "iyNotFound");
    EXPECT_STREQ(InternetResultNames[iyProxy], "iyProxy");
    EXPECT_STREQ(InternetResultNames[iyFailedTargetFileWrite], "iyFailedTargetFileWrite");
    EXPECT_EQ(static_cast<int>(iyFailedTargetFileWrite), 35);
}

TEST_F(InternetTest, FetchTextMapsTheAnswer)
{
    struct Case {
        const char* path;
        TInternetResult code;
        const char* text;
    };
    const Case cases[] = {
        {"/ok", iyOK, "Hallo Welt"},
        {"/created", iyCreated, "created"},
        {"/nocontent", iyNoContent, ""},
        {"/error", iyInternalServerError, ""},
        {"/status/418", iyUnknown, ""},
        {"/redirect/1", iyOK, "Hallo Welt"},
        {"/redirect/5", iyOK, "Hallo Welt"},
        {"/redirect/6", iyMovedTemporarily, ""},
    };
    for (const auto& c : cases) {
        TInternetIndy http;
        TInternetResult code = iyUnknown;
        EXPECT_EQ(http.FetchText(nullptr, Url(c.path), code, 5, 1), c.text) << c.path;
        EXPECT_EQ(code, c.code) << c.path;
        EXPECT_TRUE(http.Answered()) << c.path;
        EXPECT_EQ(http.URL(), Url(c.path));
    }
}

TEST_F(InternetTest, FetchTextRetriesFailuresOnlyUpToTries)
{
    TInternetIndy http;
    TInternetResult code = iyOK;
    int before = Hits("/missing");
    EXPECT_EQ(http.FetchText(nullptr, Url("/missing"), code, 5, 3), "");
    EXPECT_EQ(code, iyNotFound);
    EXPECT_EQ(Hits("/missing") - before, 3);

    // A followed redirect is one successful attempt.
    before = Hits("/redirect/1");
    EXPECT_EQ(http.FetchText(nullptr, Url("/redirect/1"), code, 5, 3), "Hallo Welt");
    EXPECT_EQ(Hits("/redirect/1") - before, 1);
}

TEST_F(InternetTest, CookiesLiveForOneRequestOnly)
{
    TInternetIndy http;
    TInternetResult code;
    EXPECT_EQ(http.FetchText(nullptr, Url("/cookie-set"), code, 5, 1), "cookie");
    EXPECT_EQ(code, iyOK);
    http.FetchText(nullptr, Url("/cookie-check"), code, 5, 1);
    EXPECT_EQ(code, iyForbidden);
}

TEST_F(InternetTest, SendsContentTypeAndOnlyANonBlankUserAgent)
{
    TInternetIndy http;
    TInternetResult code;
    std::string headers = http.FetchText(nullptr, Url("/headers"), code, 5, 1);
    EXPECT_NE(headers.find("Content-Type: text/xml"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("User-Agent"), std::string::npos) << headers;
    http.SetUserAgent("   ");
    headers = http.FetchText(nullptr, Url("/headers"), code, 5, 1);
    EXPECT_EQ(headers.find("User-Agent"), std::string::npos) << headers;
    http.SetUserAgent("Zandrovik/1.0");
    headers = http.FetchText(nullptr, Url("/headers"), code, 5, 1);
    EXPECT_NE(headers.find("User-Agent: Zandrovik/1.0"), std::string::npos) << headers;
}

TEST_F(InternetTest, NoAnswerGivesUnknown)
{
    SilentServer silent;
    TInternetIndy http;
    TInternetResult code = iyOK;
    EXPECT_EQ(http.FetchText(nullptr, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/", code, 1, 2), "");
    EXPECT_EQ(code, iyUnknown);
    EXPECT_FALSE(http.Answered());

    int closedPort = FreePort();
    EXPECT_EQ(http.FetchText(nullptr, "http://127.0.0.1:" + std::to_string(closedPort) + "/", code, 1, 1), "");
    EXPECT_EQ(code, iyUnknown);
    EXPECT_FALSE(http.Answered());

    // Schemes other than HTTP are not fetched.
    WriteWholeFile(dir_ / "local.txt", "secret");
    EXPECT_EQ(http.FetchText(nullptr, "file://" + (dir_ / "local.txt").string(), code, 1, 1), "");
    EXPECT_EQ(code, iyUnknown);
}

TEST_F(InternetTest, AnAnswerThatBreaksOffIsNoSuccess)
{
    // The status line said 200, but the body was cut off or stopped coming: no request reports
    // success, none hands out part of the body, and each such attempt is retried.
    struct Case {
        const char* path;
        int timeoutSeconds;
    };
    for (const Case& c : {Case{"/cut", 5}, Case{"/stall", 1}}) {
        TInternetIndy http;
        TInternetResult code = iyOK;
        const int before = Hits(c.path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(http.FetchText(nullptr, Url(c.path), code, c.timeoutSeconds, 2), "") << c.path;
        // The read time-out counts from the last byte that arrived: the stalled body is given up
        // after about a second per attempt, not when the server ends its ten seconds of silence.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.path;
        EXPECT_EQ(code, iyUnknown) << c.path;
        EXPECT_EQ(Hits(c.path) - before, 2) << c.path;
    }

    TInternetIndy http;
    TMemoryStream stream;
    stream.WriteString("former content");
    EXPECT_EQ(http.DownloadToStream(nullptr, Url("/cut"), stream), iyUnknown);
    EXPECT_EQ(stream.Size(), 0);

    const fs::path target = dir_ / "file.txt";
    WriteWholeFile(target, "old");
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/cut"), target.string()), iyUnknown);
    EXPECT_EQ(ReadWholeFile(target), "old");
}

TEST_F(InternetTest, DownloadToFileWritesOnlyASuccessfulAnswer)
{
    TInternetIndy http;
    const fs::path target = dir_ / "file.txt";

    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/nocontent"), target.string()), iyNoContent);
    EXPECT_FALSE(fs::exists(target));

    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/ok"), target.string()), iyOK);
    EXPECT_EQ(ReadWholeFile(target), "Hallo Welt");

    WriteWholeFile(target, "old");
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/missing"), target.string()), iyNotFound);
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/redirect/6"), target.string()), iyMovedTemporarily);
    EXPECT_EQ(ReadWholeFile(target), "old");

    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/created"), target.string()), iyCreated);
    EXPECT_EQ(ReadWholeFile(target), "created");

    // Nothing but the target is left in the directory.
    EXPECT_EQ(Listing().size(), 1u);
}

TEST_F(InternetTest, DownloadToStreamHoldsOnlyASuccessfulBody)
{
    TInternetIndy http;
    TMemoryStream stream;
    stream.WriteString("former content");
    EXPECT_EQ(http.DownloadToStream(nullptr, Url("/ok"), stream), iyOK);
    EXPECT_EQ(stream.DataString(), "Hallo Welt");
    EXPECT_EQ(http.DownloadToStream(nullptr, Url("/missing"), stream), iyNotFound);
    EXPECT_EQ(stream.Size(), 0);
    // The content type of a text request is not sent with a download.
    EXPECT_EQ(http.DownloadToStream(nullptr, Url("/headers"), stream), iyOK);
    EXPECT_EQ(stream.DataString().find("Content-Type"), std::string::npos);
}

TEST_F(InternetTest, DownloadToFileReportsAFailedWriteAndKeepsTheOldFile)
{
    TInternetIndy http;
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/ok"), (dir_ / "no-such-dir" / "f.txt").string()),
              iyFailedTargetFileWrite);

    // A target that is a directory cannot be replaced; it stays as it was.
    fs::create_directories(dir_ / "taken" / "inner");
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/ok"), (dir_ / "taken").string()), iyFailedTargetFileWrite);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inner"));
    EXPECT_EQ(Listing().size(), 1u);
}

TEST_F(InternetTest, ProgressNamesTheFileAndEndsAt100)
{
    RecordingListener listener;
    TInternetIndy http(&listener);
    const fs::path target = dir_ / "big.bin";
    EXPECT_EQ(http.DownloadToFile(nullptr, Url("/big/300000"), target.string()), iyOK);
    EXPECT_EQ(fs::file_size(target), 300000u);
    EXPECT_EQ(listener.FileMax, 300000);
    ASSERT_EQ(listener.texts, std::vector<std::string>{"300000"});
    ASSERT_GE(listener.positions.size(), 2u);
    EXPECT_EQ(listener.positions[listener.positions.size() - 2], 300000);
    EXPECT_EQ(listener.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(listener.positions.begin(), listener.positions.end() - 1));
}

TEST_F(InternetTest, ProxyWithBasicAuthentication)
{
    // A real forward proxy that lets only the right user through.
    int port = FreePort();
    const fs::path conf = dir_ / "tinyproxy.conf";
    WriteWholeFile(conf, "Port " + std::to_string(port) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                        "BasicAuth zander ge-heim\nLogFile \"" + (dir_ / "tinyproxy.log").string() +
                        "\"\nLogLevel Error\n");
    PeerProcess proxyProcess({"tinyproxy", "-d", "-c", conf.string()}, false);
    ASSERT_TRUE(WaitForPort(port));

    TProxySettings proxy;
    proxy.Reset();
    proxy.UsesProxy = true;
    proxy.Server = "127.0.0.1";
    proxy.Port = port;

    struct Case {
        bool auth;
        const char* user;
        const char* password;
        TInternetResult code;
    };
    const Case cases[] = {
        {true, "zander", "ge-heim", iyOK},
        // This proxy answers a wrong password with 401 instead of 407; either way it is no success.
        {true, "zander", "falsch", iyUnauthorized},
        {false, "zander", "ge-heim", iyProxyAuthenticationRequired},
    };
    for (const auto& c : cases) {
        proxy.NeedsAuthentication = c.auth;
        proxy.UserName = c.user;
        proxy.Password = c.password;
        TInternetIndy http;
        TInternetResult code = iyUnknown;
        std::string text = http.FetchText(&proxy, Url("/ok"), code, 5, 1);
        EXPECT_EQ(code, c.code) << c.password << c.auth;
        EXPECT_EQ(text, c.code == iyOK ? "Hallo Welt" : "");
        EXPECT_EQ(http.DownloadToFile(&proxy, Url("/ok"), (dir_ / "via-proxy.txt").string()), c.code);
    }

    // A proxy that is configured but switched off is not used.
    proxy.UsesProxy = false;
    proxy.Server = "127.0.0.1";
    proxy.Port = FreePort();
    TInternetIndy http;
    TInternetResult code;
    EXPECT_EQ(http.FetchText(&proxy, Url("/ok"), code, 5, 1), "Hallo Welt");
}

namespace {

// Peak resident memory of this process so far, in bytes.
long PeakRss()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return 0;
}

class SlowServer : public zv::test::ScratchDirTest {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new PeerProcess({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
        base_ = "http://127.0.0.1:" + peer_->FirstLine().substr(5);
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        watch_.Begin(peer_, [] {
            TearDownTestSuite();
            SetUpTestSuite();
        });
    }
    void TearDown() override { watch_.End(); }
    static std::string Url(const std::string& path) { return base_ + path; }

    static PeerProcess* peer_;
    static std::string base_;
    static SuiteWatch watch_;
};
PeerProcess* SlowServer::peer_ = nullptr;
std::string SlowServer::base_;
SuiteWatch SlowServer::watch_;

constexpr std::int64_t MiB = 1024 * 1024;

} // namespace

// A server that sends far more than a page may hold: the request ends with its own code and the
// process never holds the flood (300 MB sent, 16 MiB allowed).
TEST_F(SlowServer, AnAnswerLargerThanTheLimitEndsWithTooLargeAndIsNeverHeld)
{
    const long before = PeakRss();
    TInternetIndy http;
    TInternetResult code = iyOK;
    EXPECT_EQ(http.FetchText(nullptr, Url("/flood/300000000"), code, 20, 3), "");
    EXPECT_EQ(code, iyTooLarge);
    TMemoryStream stream;
    EXPECT_EQ(http.DownloadToStream(nullptr, Url("/flood/300000000"), stream), iyTooLarge);
    EXPECT_EQ(stream.Size(), 0);
    // Loosely: the limit and the sanitizers' bookkeeping, never the 300 MB.
    EXPECT_LT(PeakRss() - before, 150 * MiB);

    // Just within the limit is fine; a size announced above it is refused before the body comes.
    EXPECT_EQ(http.FetchText(nullptr, Url("/flood/" + std::to_string(MaxPageBytes)), code, 20, 1).size(),
              std::size_t(MaxPageBytes));
    EXPECT_EQ(code, iyOK);
    http.SetMaxSize(100);
    EXPECT_EQ(http.FetchText(nullptr, Url("/drip/200"), code, 20, 1), "");
    EXPECT_EQ(code, iyTooLarge);
}

// Files stream to disk under the caller's limit; a file over it leaves the former one untouched.
TEST_F(SlowServer, FileDownloadsStreamUnderTheCallersLimit)
{
    const fs::path target = dir_ / "update.bin";
    WriteWholeFile(target, "old");
    TInternetIndy http;
    const struct {
        std::int64_t size;
        std::int64_t limit;
        TInternetResult code;
    } cases[] = {
        {40 * MiB, 64 * MiB, iyOK},        // larger than any page, allowed for this file
        {40 * MiB, 40 * MiB, iyOK},        // exactly the limit
        {40 * MiB + 1, 40 * MiB, iyTooLarge},
        {300000000, 1 * MiB, iyTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteWholeFile(target, "old");
        EXPECT_EQ(http.DownloadToFile(nullptr, Url("/flood/" + std::to_string(c.size)), target.string(), c.limit),
                  c.code);
        EXPECT_EQ(std::int64_t(fs::file_size(target)), c.code == iyOK ? c.size : 3);
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
}

// A server that keeps sending two bytes a second never trips the read time-out; the deadline ends the
// request, and a cancel ends it sooner, from its own thread's stop or the caller's question.
TEST_F(SlowServer, ADrippingServerIsCutOffAtTheDeadlineOrOnACancel)
{
    TInternetIndy http;
    http.SetDeadlineMs(2000);
    TInternetResult code = iyOK;
    EXPECT_EQ(http.FetchText(nullptr, Url("/drip/1000"), code, 5, 3), "");
    EXPECT_EQ(code, iyDeadline);

    TInternetIndy cancelled;
    std::atomic<bool> stop{false};
    cancelled.SetCancel([&] { return stop.load(); });
    std::thread stopper([&] {
        // The request is under way once the server reports it.
        std::string line;
        do
            line = peer_->NextLine();
        while (!line.empty() && line != "GOT /drip/1002");
        stop = true;
    });
    EXPECT_EQ(cancelled.FetchText(nullptr, Url("/drip/1002"), code, 5, 3), "");
    stopper.join();
    EXPECT_EQ(code, iyCancelled);
}
