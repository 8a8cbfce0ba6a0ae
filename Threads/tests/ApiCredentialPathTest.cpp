// The connection that carries the API credentials against TLS servers nobody here wrote (`openssl
// s_server`, OpenSSL's libssl in a thread): what it offers, what a listener on the wire sees of it,
// how it answers a server that wants more after the handshake, and its way through a SOCKS server.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "testsupport/FakeEbayApi.h"
#include "testsupport/TestPki.h"
#include "Threads/ScApiTransport.h"
#include "tls/ScIndyIOHandler.h"
#include "tls/tests/SocketTestUtil.h"

#include <fcntl.h>

#include <algorithm>
#include <set>

using namespace zv::test;

namespace {

const std::string Credentials = "<RequesterCredentials><Username>nutzer</Username><Password>geheim</Password>"
                                "</RequesterCredentials>";
const std::string RequestBody = "<?xml version=\"1.0\"?><GetItemRequest>" + Credentials +
                                "<ItemID>300000001</ItemID></GetItemRequest>";

class TrustedTestCA {
public:
    TrustedTestCA() { zv::LoadTrustedCertificates(TestPki::Get().Cert("ca"), storage); }
    TScMemoryCertStorage storage;
};

// `openssl s_server` with the test authority's certificate for localhost, TLS 1.0 only.
struct SServer {
    std::unique_ptr<PeerProcess> process;
    int port = 0;

    explicit SServer(const std::string& ciphers, const std::vector<std::string>& extra = {})
    {
        const TestPki& pki = TestPki::Get();
        std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                      pki.Cert("localhost"), "-key", pki.Key("localhost"), "-tls1", "-cipher",
                                      ciphers + ":@SECLEVEL=0", "-www", "-naccept", "1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process = std::make_unique<PeerProcess>(argv);
        port = OpenSslServerPort(*process);
    }
};

bool Contains(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The suite codes of the ClientHello that opens the bytes, or nothing when they are no TLS 1.0 record
// with a TLS 1.0 hello.
std::set<int> HelloSuites(const Bytes& wire)
{
    if (wire.size() < 46 || wire[0] != 22 || wire[1] != 3 || wire[2] != 1 || wire[5] != 1 || wire[9] != 3 ||
        wire[10] != 1)
        return {};
    std::size_t pos = 43 + 1 + wire[43];
    if (wire.size() < pos + 2)
        return {};
    const std::size_t length = (std::size_t(wire[pos]) << 8) | wire[pos + 1];
    pos += 2;
    std::set<int> suites;
    for (std::size_t i = 0; i + 1 < length && pos + i + 1 < wire.size(); i += 2)
        suites.insert((wire[pos + i] << 8) | wire[pos + i + 1]);
    return suites;
}

// OpenSSL's server in a thread, on a socket: one connection whose request it answers only after a
// second handshake that it asks for itself (a server-initiated renegotiation).
class RenegotiatingServer {
public:
    RenegotiatingServer()
    {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~RenegotiatingServer()
    {
        shutdown(listener_, SHUT_RDWR);
        Finish();
        close(listener_);
    }
    RenegotiatingServer(const RenegotiatingServer&) = delete;
    RenegotiatingServer& operator=(const RenegotiatingServer&) = delete;

    int Port() const { return port_; }
    // Waits until the server has done with its connection.
    void Finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // OpenSSL's reason for the failed second handshake, 0 when it completed; read after Finish.
    int FailureReason() const { return failureReason_; }

private:
    void Run()
    {
        pollfd wait{listener_, POLLIN, 0};
        if (poll(&wait, 1, 30000) <= 0)
            return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        const TestPki& pki = TestPki::Get();
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_cipher_list(ctx, "AES128-SHA:@SECLEVEL=0");
        // Our client knows no renegotiation extension; the server renegotiates all the same.
        SSL_CTX_set_options(ctx, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
        SSL_CTX_use_certificate_chain_file(ctx, pki.Chain("localhost").c_str());
        SSL_CTX_use_PrivateKey_file(ctx, pki.Key("localhost").c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        std::string request;
        char buffer[4096];
        if (SSL_accept(ssl) == 1) {
            while (request.find("</GetItemRequest>") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
            }
            ERR_clear_error();
            if (SSL_renegotiate(ssl) == 1 && SSL_do_handshake(ssl) == 1 && SecondHandshake(fd, ssl)) {
                const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Ack>Success</Ack>";
                SSL_write(ssl, answer.data(), int(answer.size()));
                SSL_shutdown(ssl);
            } else {
                failureReason_ = ERR_GET_REASON(ERR_peek_last_error());
            }
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(fd);
    }

    // Reads until the client's new handshake is complete; false when it fails or the client goes.
    static bool SecondHandshake(int fd, SSL* ssl)
    {
        // Without blocking: a read would otherwise wait on for data the client never sends.
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        struct Blocking {
            int fd, flags;
            ~Blocking() { fcntl(fd, F_SETFL, flags); }
        } again{fd, flags};
        char byte;
        while (SSL_renegotiate_pending(ssl)) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return false;
            if (SSL_peek(ssl, &byte, 1) <= 0 && SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ)
                return false;
        }
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    int failureReason_ = 0;
    std::thread thread_;
};

} // namespace

TEST(ApiCredentialPath, AServerAskingForANewHandshakeIsRefusedThere)
{
    TrustedTestCA trusted;
    struct Case {
        const char* name;
        bool api;
    };
    // The plain handler follows the server into the second handshake: the peer really asks for one.
    for (const Case& c : {Case{"plain handler", false}, Case{"API handler", true}}) {
        RenegotiatingServer server;
        std::unique_ptr<TIdSSLIOHandlerSocket> handler;
        if (c.api)
            handler = zv::NewSecureApiHandler(&trusted.storage);
        else
            handler = std::make_unique<TScIndySSLIOHandlerSocket>();
        TIdHTTP http;
        http.ReadTimeout = 10000;
        http.SetIOHandler(handler.get());
        TMemoryStream response;
        std::string raised = "nothing";
        try {
            http.Post("https://localhost:" + std::to_string(server.Port()) + "/api", RequestBody, response);
        } catch (const EIdException& e) {
            raised = e.ClassName();
        }
        handler->Close();
        server.Finish();
        if (c.api) {
            EXPECT_EQ(raised, "EIdConnClosedGracefully") << c.name;
            EXPECT_EQ(server.FailureReason(), SSL_R_NO_RENEGOTIATION) << c.name;
        } else {
            EXPECT_EQ(raised, "nothing") << c.name;
            EXPECT_EQ(response.DataString(), "<Ack>Success</Ack>") << c.name;
        }
    }
}

TEST(ApiCredentialPath, AListenerSeesNoPlainRequestAndTheHelloOffersOnlyStrongSuites)
{
    TrustedTestCA trusted;
    // A group small enough for an eavesdropper to break (made by `openssl dhparam 1024`).
    const std::string smallGroup = std::string(ZV_TEST_DATA_DIR) + "/dh1024.pem";
    struct Case {
        const char* name;
        std::string ciphers;
        std::vector<std::string> extra;
        bool established;
    };
    const std::vector<Case> cases = {
        {"server with NULL suites only", "NULL-SHA:NULL-MD5", {}, false},
        {"server with a 1024-bit group", "DHE-RSA-AES128-SHA", {"-dhparam", smallGroup}, false},
        {"server with anonymous suites only", "ADH-AES128-SHA", {}, false},
        // Its own group has 2048 bits: Diffie-Hellman as such stays usable.
        {"server with a 2048-bit group", "DHE-RSA-AES128-SHA", {}, true},
    };
    // IDEA, 3DES and AES under RSA, fixed and ephemeral Diffie-Hellman.
    const std::set<int> strong = {0x0007, 0x000A, 0x000D, 0x0010, 0x0013, 0x0016, 0x002F, 0x0030,
                                  0x0031, 0x0032, 0x0033, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039};
    for (const Case& c : cases) {
        SServer server(c.ciphers, c.extra);
        TcpTap tap(server.port);
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted.storage);
        int established = 0;
        static_cast<TScIndySSLIOHandlerSocket*>(handler.get())->OnSSLEstablished =
            [&](TScIndySSLIOHandlerSocket*, TScVersion, TScCipherSuite) { ++established; };
        TIdHTTP http;
        http.ReadTimeout = 10000;
        http.SetIOHandler(handler.get());
        TMemoryStream response;
        bool raised = false;
        try {
            http.Post("https://localhost:" + std::to_string(tap.Port()) + "/api", RequestBody, response);
        } catch (const EIdException&) {
            raised = true;
        }
        EXPECT_EQ(established, c.established ? 1 : 0) << c.name;
        if (!c.established) {
            EXPECT_TRUE(raised) << c.name;
        }
        const Bytes wire = tap.Upstream();
        EXPECT_FALSE(Contains(wire, "POST")) << c.name;
        EXPECT_FALSE(Contains(wire, "geheim")) << c.name;
        EXPECT_EQ(HelloSuites(wire), strong) << c.name;
    }
}

TEST(ApiCredentialPath, AnApiRequestGoesThroughASocks5Server)
{
    TrustedTestCA trusted;
    const TestPki& pki = TestPki::Get();
    FakeEbayApi api(pki.Cert("localhost"), pki.Key("localhost"));
    PeerProcess socksServer({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/socks_server.py", "nutzer", "geheim"});
    std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted.storage);
    TIdSocksInfo& socks = static_cast<TScIndySSLIOHandlerSocket*>(handler.get())->SocksInfo();
    socks.Version = TSocksVersion::svSocks5;
    socks.Host = "127.0.0.1";
    socks.Port = std::uint16_t(PortOf(socksServer));
    socks.Authentication = TSocksAuthentication::saUsernamePassword;
    socks.Username = "nutzer";
    socks.Password = "geheim";
    TIdHTTP http;
    http.ReadTimeout = 10000;
    http.SetIOHandler(handler.get());
    TMemoryStream response;
    EXPECT_EQ(http.Post(api.URL("/api/item", "localhost"), RequestBody, response), 200);
    EXPECT_NE(response.DataString().find("<ItemID>300000001</ItemID>"), std::string::npos);
    // The SOCKS server was asked for the host by name; the certificate was checked against it.
    EXPECT_EQ(socksServer.NextLine(), "SOCKS5 localhost " + std::to_string(api.Port()));
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].body, RequestBody);
}
