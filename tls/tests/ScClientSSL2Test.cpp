// The SSL 2.0 engine against an SSL 2.0 server written in Python from the published protocol
// (hashlib for the MAC and key material, `cryptography` for RSA and triple DES), over a socket.
#include "tls/tests/SocketTestUtil.h"

using namespace zv::test;

namespace {

// Runs the client's SSL 2.0 side over a real socket against a peer process that each case starts
// afresh. An SSL2Server writes the shared 1024-bit identity to PEM files and starts the peer with
// a cipher kind and a mode; a Session then connects to its port, and pumping the socket drives the
// handshake and fills the log. Tests judge the result by Active(), the text of a raised error, the
// close reasons and the bytes echoed back. The identity is made on first use and kept for all
// servers.
const TestIdentity& SSL2Identity()
{
    static const TestIdentity identity(1024, "ssl2.localhost");
    return identity;
}

struct SSL2Server {
    // Declared before process, so it is destroyed after it: the peer never outlives the directory
    // its files are in.
    ScratchDir dir;
    std::unique_ptr<PeerProcess> process;
    explicit SSL2Server(const std::string& kind, const std::string& mode = "echo")
    {
        // Written first, because the peer is given nothing but the paths.
        SSL2Identity().WritePEM(dir.Path("cert.pem"), dir.Path("key.pem"));
        process = std::make_unique<PeerProcess>(std::vector<std::string>{
            "python3", std::string(ZV_SOURCE_DIR) + "/testsupport/ssl2_server.py", dir.Path("cert.pem"),
            dir.Path("key.pem"), kind, mode});
    }
    int Port() const { return PortOf(*process); }
};

struct Session {
    // Members are built in this order, so the connection stands before the constructor body ties
    // client and log to it.
    SocketTransport socket;
    TScSecureClient client;
    ClientLog log;
    explicit Session(int port, TScVersions versions = {TScVersion::scSSL2}) : socket(port)
    {
        socket.Attach(client, log);
        client.SetVersions(versions);
    }
    // Gives the text of the client's error, or an empty string when none was raised. Empty does
    // not mean the session is up: some failures arrive only as a close event, so callers check
    // Active() as well. Other exception types pass through.
    std::string OpenAndCatch()
    {
        try {
            client.Open();
            socket.PumpUntil(client, [&] { return client.Active(); });
        } catch (const EScSecureClientError& e) {
            return e.what();
        }
        return {};
    }
};

TEST(SSL2Client, HandshakeAndEchoForEveryKindTheServerKnows)
{
    struct Case {
        const char* kind;
        TScCipherSuite suite;
        TScVersions versions;
    };
    const TScVersions all{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1};
    const TScVersions ssl2{TScVersion::scSSL2};
    // The last two cases offer all three versions and must still end at SSL 2.0, with the same
    // suites as when it is offered alone.
    for (const Case& c : {Case{"010080", 3, ssl2}, Case{"020080", 36, ssl2}, Case{"030080", 5, ssl2},
                          Case{"040080", 35, ssl2}, Case{"050080", 6, ssl2}, Case{"060040", 8, ssl2},
                          Case{"0700C0", 10, ssl2}, Case{"010080", 3, all}, Case{"0700C0", 10, all}}) {
        SSL2Server server(c.kind);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It comes before the Session, so nothing connects to a peer that has given up.
        if (server.process->FirstLine().rfind("UNSUPPORTED", 0) == 0)
            continue; // the Python peer's cipher package has no RC2
        Session s(server.Port(), c.versions);
        EXPECT_EQ(s.OpenAndCatch(), "");
        ASSERT_TRUE(s.client.Active()) << c.kind;
        EXPECT_EQ(s.client.Version(), TScVersion::scSSL2);
        EXPECT_EQ(s.client.CurrentCipherSuite(), c.suite);
        // 4097 bytes: one whole piece and one of a single byte; block kinds pad both.
        const Bytes data = PatternBytes(4097, 9);
        s.client.SendApplicationData(data.data(), int(data.size()));
        // The wait only counts bytes; whether they are the right ones is left to the comparison
        // below.
        s.socket.PumpUntil(s.client, [&] { return s.log.data.size() >= data.size(); });
        EXPECT_EQ(s.log.data, data) << c.kind;
    }
}

TEST(SSL2Client, SessionIsResumedWithoutMasterKey)
{
    SSL2Server server("0700C0");
    // Held by pointer so that the first connection can be ended in mid-test.
    auto first = std::make_unique<Session>(server.Port());
    ASSERT_EQ(first->OpenAndCatch(), "");
    ASSERT_TRUE(first->client.Active());
    first->client.Close(false);

    Session second(server.Port());
    // Has to happen while the first client is alive. The handshake starts only after that client
    // is destroyed, so the assigned session must outlast its source.
    second.client.AssignSession(&first->client);
    first.reset(); // the server takes one connection at a time
    second.client.Renegotiate();
    second.socket.PumpUntil(second.client, [&] { return second.client.Active(); });
    ASSERT_TRUE(second.client.Active());
    // Hello with the session identifier, then CLIENT-FINISHED: no master key travels.
    ASSERT_EQ(second.log.sentRecords.size(), 2u);
    // Two bytes of record header come first, so index 2 is the message type; 1 is CLIENT-HELLO.
    EXPECT_EQ(second.log.sentRecords[0][2], 1);
    const Bytes data = PatternBytes(10);
    second.client.SendApplicationData(data.data(), int(data.size()));
    second.socket.PumpUntil(second.client, [&] { return second.log.data.size() >= data.size(); });
    EXPECT_EQ(second.log.data, data);
}

TEST(SSL2Client, RequestedClientCertificateIsSignedOverTheChallenge)
{
    static const TestIdentity clientId(1024, "client.ssl2");
    SSL2Server server("0700C0", "clientcert");
    Session s(server.Port());
    // Set before opening, since the request comes during the handshake. The client provides both
    // buffers; the handler fills them with DER and reports the lengths through the two size
    // references.
    s.client.OnCertificateNeeded = [&](TScSecureClient*, void* certBuf, int& certSize, void* keyBuf, int& keySize,
                                       TClientCertificateType type) {
        EXPECT_EQ(type, TClientCertificateType::ccRSA);
        const Bytes cert = clientId.CertDER();
        const Bytes key = clientId.KeyDER();
        std::memcpy(certBuf, cert.data(), cert.size());
        std::memcpy(keyBuf, key.data(), key.size());
        certSize = int(cert.size());
        keySize = int(key.size());
    };
    EXPECT_EQ(s.OpenAndCatch(), "");
    ASSERT_TRUE(s.client.Active());
    const Bytes data = PatternBytes(64);
    s.client.SendApplicationData(data.data(), int(data.size()));
    s.socket.PumpUntil(s.client, [&] { return s.log.data.size() >= data.size(); });
    EXPECT_EQ(s.log.data, data);
}

TEST(SSL2Client, RequestedCertificateThatNobodySuppliesEndsTheSession)
{
    SSL2Server server("010080", "clientcert");
    Session s(server.Port());
    // No handler is set, so the request goes unanswered. That raises nothing; the failure shows in
    // the close reason below.
    EXPECT_EQ(s.OpenAndCatch(), "");
    EXPECT_FALSE(s.client.Active());
    ASSERT_FALSE(s.log.closes.empty());
    EXPECT_EQ(s.log.closes.back(), TScCloseReason::crError);
}

TEST(SSL2Client, ServerFaultsRaiseTheirMessages)
{
    struct Case {
        const char* mode;
        const char* message;
    };
    for (const Case& c : {Case{"badverify", "Server verification failed"}, Case{"error2", "No certificate"},
                          Case{"badmac", "Invalid MAC"}}) {
        SSL2Server server("010080", c.mode);
        Session s(server.Port());
        std::string raised = s.OpenAndCatch();
        // A fault that lets the handshake pass can still show in the first data, so the pump goes
        // on only if nothing was raised yet. The data it waits for must never be delivered; the
        // exception is what ends the wait.
        if (raised.empty()) {
            try {
                s.socket.PumpUntil(s.client, [&] { return !s.log.data.empty(); });
            } catch (const EScSecureClientError& e) {
                raised = e.what();
            }
        }
        EXPECT_EQ(raised, c.message) << c.mode;
        EXPECT_TRUE(s.log.data.empty());
        EXPECT_FALSE(s.client.Active());
    }
}

} // namespace

TEST(SSL2Client, AServerCertificateKeyBelowTheMinimumEndsTheSession)
{
    // The server's 1024-bit key, against a minimum above it and one it meets.
    for (const int minimum : {2048, 1024}) {
        SSL2Server server("0700C0");
        Session s(server.Port());
        s.client.SetMinServerKeyBits(minimum);
        // Empty for both minimums: a weak key is told through Refusal() and the close event, not
        // by an exception.
        EXPECT_EQ(s.OpenAndCatch(), "");
        // The bound is inclusive: 1024 bits meet a minimum of 1024 and fail one of 2048.
        EXPECT_EQ(s.client.Active(), minimum == 1024);
        EXPECT_EQ(s.client.Refusal(), minimum == 1024 ? TScRefusal::None : TScRefusal::WeakKey);
        if (minimum == 2048) {
            ASSERT_FALSE(s.log.closes.empty());
            EXPECT_EQ(s.log.closes.back(), TScCloseReason::crError);
        }
    }
}
