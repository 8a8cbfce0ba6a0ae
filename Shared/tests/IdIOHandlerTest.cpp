#include "Shared/IdIOHandler.h"

#include "Shared/Thread.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A resolver that answers 127.0.0.1 for every name, or, stalled, only once it is released: a name
// server that does not answer.
struct TestResolver {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool stall = false;
    static inline bool entered = false;
    static inline bool released = false;
    static inline bool returned = false;

    static void Reset(bool stalls)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stall = stalls;
        entered = released = returned = false;
    }
    static int Lookup(const char*, const char* service, const addrinfo* hints, addrinfo** result)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [] { return !stall || released; });
        }
        const int rc = ::getaddrinfo("127.0.0.1", service, hints, result);
        const std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
        return rc;
    }
    static int Unknown(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }
    // Waits (boundedly) until condition holds; false when it did not.
    static bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }
    static void Release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Puts a resolver in for one test and the system's back afterwards.
class IdIOHandlerLookup : public ::testing::Test {
protected:
    void SetUp() override { previous_ = SetAddrInfoLookup(&TestResolver::Lookup); }
    void TearDown() override { SetAddrInfoLookup(previous_); }

private:
    TAddrInfoLookup previous_ = nullptr;
};

// A listening socket on 127.0.0.1, on a port of its own.
struct Listener {
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

class Connector : public TThread {
public:
    Connector(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    int error = -1;
    bool connected = false;

protected:
    void Execute() override
    {
        TIdIOHandlerSocket socket;
        try {
            socket.ConnectClient(host_, port_, 5000);
            connected = socket.Connected();
        } catch (const EIdSocketError& e) {
            error = e.LastError();
        }
    }

private:
    std::string host_;
    std::uint16_t port_;
};

} // namespace

// A name is looked up by the resolver in place and connects to what it answers; a name it does not
// know fails as an unknown host.
TEST_F(IdIOHandlerLookup, ANameConnectsToItsAddressOrFailsAsUnknown)
{
    Listener listener;
    TestResolver::Reset(false);
    TIdIOHandlerSocket socket;
    socket.ConnectClient("server.invalid", listener.port, 5000);
    EXPECT_TRUE(socket.Connected());
    EXPECT_TRUE(TestResolver::entered);

    SetAddrInfoLookup(&TestResolver::Unknown);
    try {
        socket.ConnectClient("nobody.invalid", listener.port, 5000);
        FAIL() << "an unknown host connected";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 0);
        EXPECT_NE(std::string(e.what()).find("Host nobody.invalid nicht gefunden"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(socket.Connected());
}

// A worker whose name lookup hangs on a name server that never answers gives the lookup up as soon as
// it is told to stop, with a cancelled socket error; the lookup, answering later, frees its answer by
// itself.
TEST_F(IdIOHandlerLookup, AStalledLookupEndsWhenItsWorkerIsToldToStop)
{
    TQueueDispatcher gui;
    SetGuiDispatcher(&gui);
    Listener listener;
    TestResolver::Reset(true);
    Connector connector("stalled.invalid", listener.port);
    connector.Start();
    ASSERT_TRUE(TestResolver::WaitUntil([] { return TestResolver::entered; }, std::chrono::seconds(30)));

    connector.Terminate();
    // The resolver stays stalled until the worker has ended: only a lookup that can be given up lets
    // it end at all; the bound is far beyond the wait slices and only keeps a failure from hanging.
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = connector.Finished();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TestResolver::Release();
    connector.WaitFor();
    EXPECT_TRUE(ended) << "the worker was still waiting for the lookup 30 s after it was told to stop";
    EXPECT_FALSE(connector.connected);
    EXPECT_EQ(connector.error, ECANCELED);
    // The abandoned lookup finishes beside the test and frees its answer; it must not be left running
    // into the next test's resolver.
    EXPECT_TRUE(TestResolver::WaitUntil([] { return TestResolver::returned; }, std::chrono::seconds(30)));
    gui.Drain();
    SetGuiDispatcher(nullptr);
}
