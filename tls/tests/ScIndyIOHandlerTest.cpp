// The secure I/O handler under the HTTP client over real sockets: Python's ssl module in front of the
// fake eBay API, small Python peers for the awkward cases, `openssl s_server`, and a tunnelling
// proxy. Keys and certificates are made by `openssl req` at test time.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "testsupport/FakeEbayApi.h"
#include "testsupport/TestPki.h"
#include "tls/ScIndyIOHandler.h"
#include "tls/tests/SocketTestUtil.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

using namespace zv::test;

namespace {

std::string ItemBody(const std::string& id)
{
    return "<?xml version=\"1.0\"?><GetItemRequest><ItemID>" + id + "</ItemID></GetItemRequest>";
}

struct Peer {
    PeerProcess process;
    int port;
    explicit Peer(const std::vector<std::string>& argv) : process(argv), port(PortOf(process)) {}
};

std::unique_ptr<Peer> HandlerPeer(const std::string& mode, const std::string& extra = "")
{
    const TestPki& pki = TestPki::Get();
    std::vector<std::string> argv{"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/tls_handler_peer.py",
                                  pki.Cert("localhost"), pki.Key("localhost"), mode};
    if (!extra.empty())
        argv.push_back(extra);
    return std::make_unique<Peer>(argv);
}

std::string Text(const void* data, int size) { return std::string(static_cast<const char*>(data), std::size_t(size)); }

} // namespace

TEST(IndyIOHandler, HttpsPostsWithTheDefaultConfigurationTakeASelfSignedServer)
{
    // No storage and no validation event: the self-signed certificate of the authority serves.
    const TestPki& pki = TestPki::Get();
    FakeEbayApi api(pki.Cert("ca"), pki.Key("ca"));
    TScIndySSLIOHandlerSocket handler;
    int established = 0;
    handler.OnSSLEstablished = [&](TScIndySSLIOHandlerSocket* sender, TScVersion version, TScCipherSuite) {
        EXPECT_EQ(sender, &handler);
        EXPECT_EQ(version, TScVersion::scTLS1);
        ++established;
    };
    TIdHTTP http;
    http.ReadTimeout = 20000;
    http.ContentType = "text/xml";
    http.SetIOHandler(&handler);

    TMemoryStream item;
    EXPECT_EQ(http.Post(api.URL("/api/item"), ItemBody("300000007"), item), 200);
    EXPECT_NE(item.DataString().find("<Title>Kamera 8 aktualisiert</Title>"), std::string::npos);
    EXPECT_FALSE(handler.Connected());

    // A page of 200 articles spans many records; the same handler serves the next request.
    TMemoryStream page;
    const std::string search = "<GetSearchResultsRequest><Query>kamera</Query><Pagination><EntriesPerPage>200"
                               "</EntriesPerPage><PageNumber>2</PageNumber></Pagination></GetSearchResultsRequest>";
    EXPECT_EQ(http.Post(api.URL("/api/search"), search, page), 200);
    const std::string answer = page.DataString();
    EXPECT_GT(answer.size(), 60000u);
    EXPECT_NE(answer.find("<ItemID>300000200</ItemID>"), std::string::npos);
    EXPECT_NE(answer.find("<ItemID>300000399</ItemID>"), std::string::npos);
    EXPECT_NE(answer.find("</GetSearchResultsResponse>"), std::string::npos);
    EXPECT_EQ(established, 2);

    const std::vector<ApiRequest> requests = api.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/item");
    EXPECT_EQ(requests[0].body, ItemBody("300000007"));
    EXPECT_EQ(requests[1].body, search);
}

TEST(IndyIOHandler, ADonatedSessionIsResumedWithoutTheServerCertificate)
{
    // A server that keeps its sessions across connections, speaking TLS 1.0 with RC4-SHA.
    const TestPki& pki = TestPki::Get();
    Peer server({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/ssl3_server.py", pki.Cert("localhost"),
                 pki.Key("localhost"), "0005", "echo", "tls1"});
    TScIndySSLIOHandlerSocket first, second;
    int certificates = 0;
    for (TScIndySSLIOHandlerSocket* h : {&first, &second})
        h->SetOnCertificateValidate([&](TScSecureClient*, TScX509Certificate*, bool&) { ++certificates; });
    second.OnBeforeConnection = [&](TScIndySSLIOHandlerSocket* sender, TScIndySSLIOHandlerSocket*& source) {
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(sender, &second);
        source = &first;
    };
    for (TScIndySSLIOHandlerSocket* h : {&first, &second}) {
        h->SetPassthrough(false);
        h->ConnectClient("127.0.0.1", std::uint16_t(server.port), 10000);
        ASSERT_TRUE(h->SecureClient().Active());
        ASSERT_EQ(h->Send("echo\n", 5), 5);
        char buffer[16];
        ASSERT_TRUE(h->Readable(5000));
        EXPECT_EQ(Text(buffer, h->Recv(buffer, sizeof buffer)), "echo\n");
        h->Close();
    }
    // Only the first connection saw the certificate; the second took up the first one's session.
    EXPECT_EQ(certificates, 1);
    EXPECT_EQ(second.SecureClient().Version(), TScVersion::scTLS1);
}

TEST(IndyIOHandler, ARecordReadInSmallPiecesComesFromTheHandlerAfterTheFirst)
{
    auto peer = HandlerPeer("block", "4096");
    TScIndySSLIOHandlerSocket handler;
    handler.SetPassthrough(false);
    handler.ConnectClient("127.0.0.1", std::uint16_t(peer->port), 10000);
    ASSERT_TRUE(handler.SecureClient().Active());
    std::string got;
    char buffer[100];
    ASSERT_TRUE(handler.Readable(5000));
    ASSERT_EQ(handler.Recv(buffer, 100), 100);
    got += Text(buffer, 100);
    // The rest of the record waits in the handler: readable at once, served without the socket.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(handler.Readable(0)) << i;
        const int n = handler.Recv(buffer, 100);
        ASSERT_EQ(n, i < 39 ? 100 : 96) << i;
        got += Text(buffer, n);
    }
    // Nothing is left, and the peer sends nothing more.
    EXPECT_FALSE(handler.Readable(200));
    ASSERT_EQ(got.size(), 4096u);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::uint8_t(got[i]), i % 251) << i;
    handler.Close();
    EXPECT_FALSE(handler.Connected());
}

TEST(IndyIOHandler, SendWithoutASessionSendsNothing)
{
    TScIndySSLIOHandlerSocket handler;
    EXPECT_EQ(handler.Send("x", 1), 0);
    // A peer that closes during the handshake leaves the handler connected without a session:
    // nothing goes out in the clear, and a read ends as at a closed connection.
    auto peer = HandlerPeer("hangup");
    handler.SetPassthrough(false);
    handler.ConnectClient("127.0.0.1", std::uint16_t(peer->port), 10000);
    EXPECT_FALSE(handler.SecureClient().Active());
    EXPECT_EQ(handler.Send("secret", 6), 0);
    char buffer[16];
    EXPECT_EQ(handler.Recv(buffer, sizeof buffer), 0);
}

TEST(IndyIOHandler, TheServersCloseAlertEndsTheReadAtOnce)
{
    // The peer keeps its socket open after the alert: the read must not wait for the time-out.
    auto peer = HandlerPeer("notify");
    TScIndySSLIOHandlerSocket handler;
    handler.SetPassthrough(false);
    handler.ConnectClient("127.0.0.1", std::uint16_t(peer->port), 10000);
    ASSERT_TRUE(handler.SecureClient().Active());
    char buffer[16];
    ASSERT_TRUE(handler.Readable(5000));
    EXPECT_EQ(Text(buffer, handler.Recv(buffer, sizeof buffer)), "bye\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(handler.Readable(5000));
    EXPECT_EQ(handler.Recv(buffer, sizeof buffer), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(handler.SecureClient().Active());
}

TEST(IndyIOHandler, OpenEndsARunningSessionWithACloseAlertAndCloseEndsItSilently)
{
    struct Case {
        const char* name;
        bool open;
        const char* seen;  // what the peer saw at the end
    };
    for (const Case& c : {Case{"Open, then Close", true, "CLOSE_NOTIFY"}, Case{"Close alone", false, "EOF"}}) {
        auto peer = HandlerPeer("closing");
        TScIndySSLIOHandlerSocket handler;
        handler.SetPassthrough(false);
        handler.ConnectClient("127.0.0.1", std::uint16_t(peer->port), 10000);
        ASSERT_TRUE(handler.SecureClient().Active()) << c.name;
        char buffer[16];
        ASSERT_TRUE(handler.Readable(5000)) << c.name;
        EXPECT_EQ(Text(buffer, handler.Recv(buffer, sizeof buffer)), "hallo\n") << c.name;
        if (c.open) {
            handler.Open();
            EXPECT_FALSE(handler.SecureClient().Active()) << c.name;
        }
        handler.Close();
        EXPECT_EQ(peer->process.NextLine(), c.seen) << c.name;
    }
}

TEST(IndyIOHandler, AfterAcceptRunsTheHandshakeOnAnAcceptedConnection)
{
    // The peer dials in and takes the server's part, as the secure client speaks only the client's.
    int port = 0;
    const int listener = ListenOnLoopback(port);
    auto peer = HandlerPeer("dial", std::to_string(port));
    const int fd = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(fd, 0);

    TScIndySSLIOHandlerSocket handler;
    handler.SetReadTimeout(10000);
    int established = 0;
    handler.OnSSLEstablished = [&](TScIndySSLIOHandlerSocket*, TScVersion version, TScCipherSuite) {
        EXPECT_EQ(version, TScVersion::scTLS1);
        ++established;
    };
    handler.SetPassthrough(false);
    handler.AdoptHandle(fd);
    handler.AfterAccept();
    EXPECT_EQ(established, 1);
    ASSERT_TRUE(handler.SecureClient().Active());
    const std::string line = "angenommen\n";
    ASSERT_EQ(handler.Send(line.data(), int(line.size())), int(line.size()));
    std::string echo;
    char buffer[64];
    while (echo.size() < line.size()) {
        ASSERT_TRUE(handler.Readable(10000));
        const int n = handler.Recv(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        echo += Text(buffer, n);
    }
    EXPECT_EQ(echo, line);
}

TEST(IndyIOHandler, PassthroughEndsTheSessionSilentlyAndTheNextHandshakeRunsOnTheSameConnection)
{
    auto peer = HandlerPeer("switch");
    TScIndySSLIOHandlerSocket handler;
    int established = 0;
    handler.OnSSLEstablished = [&](TScIndySSLIOHandlerSocket*, TScVersion, TScCipherSuite) { ++established; };
    handler.SetPassthrough(false);
    handler.ConnectClient("127.0.0.1", std::uint16_t(peer->port), 10000);
    ASSERT_TRUE(handler.SecureClient().Active());
    ASSERT_EQ(handler.Send("plain\n", 6), 6);

    // No close alert comes before the plain bytes: the peer reads exactly what is sent.
    handler.SetPassthrough(true);
    ASSERT_EQ(handler.Send("ping\n", 5), 5);
    char buffer[64];
    ASSERT_TRUE(handler.Readable(5000));
    EXPECT_EQ(Text(buffer, handler.Recv(buffer, sizeof buffer)), "pong\n");

    handler.SetPassthrough(false);
    ASSERT_TRUE(handler.SecureClient().Active());
    EXPECT_TRUE(handler.SecureClient().Enabled());
    ASSERT_EQ(handler.Send("wieder sicher\n", 14), 14);
    std::string echo;
    while (echo.find('\n') == std::string::npos) {
        ASSERT_TRUE(handler.Readable(5000));
        const int n = handler.Recv(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        echo += Text(buffer, n);
    }
    EXPECT_EQ(echo, "wieder sicher\n");
    EXPECT_EQ(established, 2);
}

TEST(IndyIOHandler, SilentAndVanishingServersEndThePostInTime)
{
    const TestPki& pki = TestPki::Get();
    FakeEbayApi api(pki.Cert("localhost"), pki.Key("localhost"));
    struct Case {
        const char* name;
        std::string mode;        // a handler peer, or empty for the fake API's stalling answer
        int httpTimeout;         // the HTTP client's read time-out
        int handlerTimeout;      // the handler's own ReadTimeout
        const char* expected;    // the exception's class
    };
    const std::vector<Case> cases = {
        // The handshake as a whole is bounded by the time-out the HTTP client gives the connect.
        {"silent during the handshake", "silent", 700, 0, "EIdConnectTimeout"},
        {"empty handshake records every 2 s", "drip", 3000, 0, "EIdConnectTimeout"},
        {"silent during the handshake, handler time-out", "silent", 0, 700, "EIdReadTimeout"},
        // A record header and a few bytes, then nothing: the record read is bounded too.
        {"silent in the middle of a record", "", 700, 0, "EIdReadTimeout"},
        {"closed during the handshake", "hangup", 700, 0, "EIdConnClosedGracefully"},
        // An answer that runs until the close, cut within a record and without a close alert.
        {"closed in the middle of a record", "cut", 3000, 0, "EIdConnClosedGracefully"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Peer> peer;
        std::string url = api.URL("/api/stall");
        if (!c.mode.empty()) {
            peer = HandlerPeer(c.mode);
            url = "https://127.0.0.1:" + std::to_string(peer->port) + "/api/item";
        }
        TScIndySSLIOHandlerSocket handler;
        handler.SetReadTimeout(c.handlerTimeout);
        TIdHTTP http;
        http.ReadTimeout = c.httpTimeout;
        http.SetIOHandler(&handler);
        TMemoryStream response;
        const auto start = std::chrono::steady_clock::now();
        std::string raised = "nothing";
        try {
            http.Post(url, ItemBody("300000001"), response);
        } catch (const Exception& e) {
            raised = e.ClassName();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(raised, c.expected) << c.name;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.name;
        EXPECT_FALSE(handler.Connected()) << c.name;
    }
}

TEST(IndyIOHandler, StatusPageOfOpensslSServer)
{
    const TestPki& pki = TestPki::Get();
    PeerProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", pki.Cert("localhost"), "-key",
                        pki.Key("localhost"), "-tls1", "-cipher", "ALL:@SECLEVEL=0", "-www", "-naccept", "1"});
    const int port = OpenSslServerPort(server);

    TScIndySSLIOHandlerSocket handler;
    TScVersion version = TScVersion::scSSL2;
    TScCipherSuite suite = -1;
    handler.OnSSLEstablished = [&](TScIndySSLIOHandlerSocket*, TScVersion v, TScCipherSuite s) {
        version = v;
        suite = s;
    };
    handler.SetPassthrough(false);
    handler.ConnectClient("127.0.0.1", std::uint16_t(port), 10000);
    EXPECT_EQ(version, TScVersion::scTLS1);
    EXPECT_EQ(suite, handler.SecureClient().CurrentCipherSuite());
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(handler.Send(request.data(), int(request.size())), int(request.size()));
    std::string page;
    char buffer[1000];
    for (;;) {
        ASSERT_TRUE(handler.Readable(10000));
        int n = 0;
        try {
            n = handler.Recv(buffer, sizeof buffer);
        } catch (const EIdConnClosedGracefully&) {
            break;  // some builds end with a bare close instead of close_notify
        }
        if (n == 0)
            break;
        page += Text(buffer, n);
    }
    EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 100);
    EXPECT_NE(page.find("Cipher is "), std::string::npos);
}
