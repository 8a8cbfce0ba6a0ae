// The SSL 3.0 and TLS 1.0 engines against a server written in Python from the published protocols
// (hashlib and hmac for MAC, key block and Finished, `cryptography` for RSA and the block ciphers), over a
// socket: every RSA suite, export ones included, and signed and anonymous Diffie-Hellman, with every
// hello that can lead to the protocol, data both ways, client certificates, wrong Finished messages, a
// damaged MAC and a resumed session.
#include "tls/tests/SocketTestUtil.h"

using namespace zv::test;

namespace {

// Connects the client to a peer process started for one suite, mode and protocol, pumps the socket
// until the session is up or fails, and checks echoed bytes, close reasons and the headers of sent
// records. The parameterized test crosses suites with hello numbers: one function turns the number
// into the versions offered, another into the protocol the peer speaks, and a third into the
// test's name, so the three must be changed together. The single tests cover damaged messages, new
// handshakes, client certificates and resumption. Versions and handlers are set before the
// handshake starts. One identity, made on first use, serves all servers.
const TestIdentity& SSL3Identity()
{
    static const TestIdentity identity(1024, "ssl3.localhost");
    return identity;
}

struct SSL3Server {
    // Must stay ahead of process: members are destroyed in reverse, so the peer goes before its
    // certificate and key files do.
    ScratchDir dir;
    std::unique_ptr<PeerProcess> process;
    // The suite is given as four hex digits. The mode picks how the peer behaves, honest or with a
    // chosen fault, and tls picks the one protocol it is started for.
    explicit SSL3Server(const std::string& suite, const std::string& mode = "echo", bool tls = false)
    {
        SSL3Identity().WritePEM(dir.Path("cert.pem"), dir.Path("key.pem"));
        process = std::make_unique<PeerProcess>(std::vector<std::string>{
            "python3", std::string(ZV_SOURCE_DIR) + "/testsupport/ssl3_server.py", dir.Path("cert.pem"),
            dir.Path("key.pem"), suite, mode, tls ? "tls1" : "ssl3"});
    }
    int Port() const { return PortOf(*process); }
};

struct SSL3Case {
    // The suite in the peer's terms; the field below is the client's own number for it. The two do
    // not run in step: "0003" is 36 and "0004" is 3.
    const char* code;
    TScCipherSuite suite;
};

// The int is the hello number, 0 to 5.
class SSL3Suites : public ::testing::TestWithParam<std::tuple<SSL3Case, int>> {};

// Hellos 0 to 2 and 5 meet the server speaking SSL 3.0, 3 and 4 the server speaking TLS 1.0.
bool MeetsTls(int hello) { return hello == 3 || hello == 4; }

// Turns a hello number into the versions the client offers. Numbers 4 and 5 both reach the default
// and offer the same three; only the peer differs, so 4 has to end as TLS 1.0 and 5 as SSL 3.0.
TScVersions HelloVersions(int which)
{
    switch (which) {
    case 0:
        return {TScVersion::scSSL3};
    case 1:
        // Offers more than the peer speaks: the client must settle for SSL 3.0.
        return {TScVersion::scSSL3, TScVersion::scTLS1};
    case 2:
        return {TScVersion::scSSL2, TScVersion::scSSL3};
    case 3:
        return {TScVersion::scTLS1};
    default:
        return {TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1};
    }
}

TEST_P(SSL3Suites, HandshakeEchoAndClose)
{
    const auto [c, hello] = GetParam();
    const bool tls = MeetsTls(hello);
    SSL3Server server(c.code, "echo", tls);
    // Asked before connecting; the skip leaves the test at once, so no client is opened for a
    // suite the peer cannot serve.
    if (server.process->FirstLine().rfind("UNSUPPORTED", 0) == 0)
        GTEST_SKIP() << "the Python peer has no cipher for suite " << c.code;
    SocketTransport socket(server.Port());
    TScSecureClient client;
    ClientLog log;
    socket.Attach(client, log);
    client.SetVersions(HelloVersions(hello));
    client.Open();
    socket.PumpUntil(client, [&] { return client.Active(); });
    ASSERT_TRUE(client.Active());
    EXPECT_EQ(client.Version(), tls ? TScVersion::scTLS1 : TScVersion::scSSL3);
    EXPECT_EQ(client.CurrentCipherSuite(), c.suite);

    // One byte first: with SHA-1 and an 8-byte block it takes 3 padding bytes (1 + 20 + 3 = 24), whose
    // values the server checks.
    const std::uint8_t one = 0x42;
    client.SendApplicationData(&one, 1);
    socket.PumpUntil(client, [&] { return log.data.size() >= 1; });
    ASSERT_EQ(log.data, Bytes{one});
    // Emptied so that the next wait counts the second answer alone. With the first byte left in,
    // 9999 more would reach the 10000 and end the wait one byte early.
    log.data.clear();
    const Bytes data = PatternBytes(10000, 5);
    client.SendApplicationData(data.data(), int(data.size()));
    socket.PumpUntil(client, [&] { return log.data.size() >= data.size(); });
    EXPECT_EQ(log.data, data);

    client.Close(false);
    // Nothing is pumped after Close, so Close itself must report the event, and exactly once.
    ASSERT_EQ(log.closes.size(), 1u);
    EXPECT_EQ(log.closes[0], TScCloseReason::crClose);
    // The server answers the close_notify with its own.
    const Bytes& last = log.sentRecords.back();
    // Byte 0 of a record is its content type, 21 for an alert. Bytes 1 and 2 are the version, 3.1
    // for TLS 1.0 and 3.0 for SSL 3.0, so the minor byte tells which protocol the alert was sent
    // under.
    EXPECT_EQ(last[0], 21);
    EXPECT_EQ(last[2], tls ? 1 : 0);
}

// Builds the readable part of the test name: suite "000A" with hello 2 becomes
// Suite000A_SSL2FormatHello. Names must be unique and free of spaces and punctuation, or the test
// framework rejects them.
std::string SSL3CaseName(const ::testing::TestParamInfo<std::tuple<SSL3Case, int>>& info)
{
    // Indexed by hello number without a bounds check, so a new number needs its entry here, in the
    // same position.
    static const char* hellos[] = {"SSL3Hello",    "SSL3HelloAskingTLS",  "SSL2FormatHello",
                                   "TLS_TLSHello", "TLS_SSL2FormatHello", "SSL2FormatHelloAskingTLS"};
    return std::string("Suite") + std::get<0>(info.param).code + "_" + hellos[std::get<1>(info.param)];
}

// 16 suites times 6 hellos give 96 tests, each with a server process of its own.
INSTANTIATE_TEST_SUITE_P(PythonServer, SSL3Suites,
                         ::testing::Combine(::testing::Values(SSL3Case{"0001", 1}, SSL3Case{"0002", 2},
                                                              SSL3Case{"0003", 36}, SSL3Case{"0004", 3},
                                                              SSL3Case{"0005", 4}, SSL3Case{"0006", 35},
                                                              SSL3Case{"0007", 7}, SSL3Case{"0008", 37},
                                                              SSL3Case{"0009", 9}, SSL3Case{"000A", 11},
                                                              SSL3Case{"002F", 12}, SSL3Case{"0035", 13},
                                                              SSL3Case{"0016", 27}, SSL3Case{"0033", 28},
                                                              SSL3Case{"0018", 30}, SSL3Case{"0034", 33}),
                                            ::testing::Values(0, 1, 2, 3, 4, 5)),
                         SSL3CaseName);

TEST(SSL3Client, DamagedMACEndsTheSession)
{
    // One stream suite and one block suite, because with a block cipher the padding has to be
    // dealt with before the MAC can be checked.
    for (const char* suite : {"0004", "002F"}) {
        SSL3Server server(suite, "badmac");
        SocketTransport socket(server.Port());
        TScSecureClient client;
        ClientLog log;
        socket.Attach(client, log);
        client.SetVersions({TScVersion::scSSL3});
        client.Open();
        socket.PumpUntil(client, [&] { return client.Active(); });
        ASSERT_TRUE(client.Active()) << suite;
        std::string raised;
        try {
            // The client sends nothing here, so the damaged record comes from the peer unasked.
            // The awaited data must never be delivered; the exception ends the wait.
            socket.PumpUntil(client, [&] { return !log.data.empty(); });
        } catch (const EScSecureClientError& e) {
            raised = e.what();
        }
        EXPECT_EQ(raised, "Invalid MAC") << suite;
        EXPECT_TRUE(log.data.empty());
        ASSERT_FALSE(log.closes.empty());
        EXPECT_EQ(log.closes.back(), TScCloseReason::crError);
        EXPECT_FALSE(client.Active());
        const Bytes& alert = log.sentRecords.back();
        EXPECT_EQ(alert[0], 21); // protected, so only the type is visible
    }
}

TEST(SSL3Client, WrongServerFinishedIsRefused)
{
    struct Case {
        const char* mode;
        bool tls;
        const char* raised; // TLS raises, SSL 3.0 reports through the close event only
    };
    for (const Case& c : {Case{"badfinished", false, ""}, Case{"shortfinished", false, ""},
                          Case{"badfinished", true, "Can not connect to server, bad SSL handshake"}}) {
        SSL3Server server("002F", c.mode, c.tls);
        SocketTransport socket(server.Port());
        TScSecureClient client;
        ClientLog log;
        socket.Attach(client, log);
        client.SetVersions({c.tls ? TScVersion::scTLS1 : TScVersion::scSSL3});
        client.Open();
        std::string raised;
        try {
            socket.PumpUntil(client, [&] { return client.Active(); });
        } catch (const Exception& e) {
            // Caught as the general Exception, wider than in the neighbouring tests, so that the
            // TLS handshake failure is seen whatever its exact type.
            raised = e.what();
        }
        EXPECT_EQ(raised, c.raised) << c.mode;
        EXPECT_FALSE(client.Active());
        // The open event must not have fired, even for a moment, before the Finished message was
        // checked.
        EXPECT_EQ(log.opens, 0);
        if (!c.tls) {
            ASSERT_FALSE(log.closes.empty());
            EXPECT_EQ(log.closes.back(), TScCloseReason::crError);
        }
        // The alert goes out protected: only its record type is visible.
        EXPECT_EQ(log.sentRecords.back()[0], 21);
    }
}

TEST(SSL3Client, ServerAsksForNewHandshakesWhileDataFlows)
{
    // Two protocols times two suites, one AES and one RC4: the change of keys in mid-stream is
    // tried with block and with stream cipher state.
    for (bool tls : {false, true}) {
        for (const char* suite : {"002F", "0005"}) {
            SSL3Server server(suite, "renegotiate", tls);
            SocketTransport socket(server.Port());
            TScSecureClient client;
            ClientLog log;
            socket.Attach(client, log);
            client.SetVersions({tls ? TScVersion::scTLS1 : TScVersion::scSSL3});
            client.Open();
            socket.PumpUntil(client, [&] { return client.Active(); });
            ASSERT_TRUE(client.Active());
            std::string expected;
            for (int round = 1; round <= 3; ++round) {
                // Each round has its own length, 707, 1407 and 2107 bytes, so a lost or repeated
                // echo cannot pass for another round's.
                const std::string text = "round " + std::to_string(round) + std::string(std::size_t(round) * 700, 'x');
                client.SendApplicationData(text.data(), int(text.size()));
                // The log is not cleared between rounds, so the expected text grows along with it,
                // to 4221 bytes at the end.
                expected += text;
                // The echo comes under the old keys, then the new handshake runs; the session stays up.
                const int opensWanted = std::min(round, 2) + 1;
                // Both conditions are needed: the echo arrives first, so waiting for data alone
                // would go on while the new handshake is still running.
                socket.PumpUntil(client, [&] { return log.data.size() >= expected.size() && log.opens >= opensWanted; });
                EXPECT_TRUE(client.Active()) << suite << " round " << round;
                EXPECT_EQ(log.opens, opensWanted);
            }
            EXPECT_EQ(std::string(log.data.begin(), log.data.end()), expected);
            // Changing keys must not look like an end of the session to the application.
            EXPECT_TRUE(log.closes.empty());
        }
    }
}

TEST(SSL3Client, ClientCertificateVerifySignsTheTranscript)
{
    static const TestIdentity clientId(1024, "client.ssl3");
    // Both protocols, because they sign different things: SSL 3.0 mixes the master secret and
    // padding into the transcript hashes, TLS 1.0 signs the plain MD5 and SHA-1 hashes.
    for (bool tls : {false, true}) {
        SSL3Server server("000A", "clientcert", tls);
        SocketTransport socket(server.Port());
        TScSecureClient client;
        ClientLog log;
        socket.Attach(client, log);
        client.SetVersions({tls ? TScVersion::scTLS1 : TScVersion::scSSL3});
        // In place before Open, as the server's request arrives in the middle of the handshake.
        // The DER bytes go into the client's buffers and the sizes tell it how much of each to
        // use.
        client.OnCertificateNeeded = [&](TScSecureClient*, void* certBuf, int& certSize, void* keyBuf, int& keySize,
                                         TClientCertificateType) {
            const Bytes cert = clientId.CertDER();
            const Bytes key = clientId.KeyDER();
            std::memcpy(certBuf, cert.data(), cert.size());
            std::memcpy(keyBuf, key.data(), key.size());
            certSize = int(cert.size());
            keySize = int(key.size());
        };
        client.Open();
        socket.PumpUntil(client, [&] { return client.Active(); });
        ASSERT_TRUE(client.Active()) << (tls ? "TLS" : "SSL 3.0");
        const Bytes data = PatternBytes(50);
        client.SendApplicationData(data.data(), int(data.size()));
        socket.PumpUntil(client, [&] { return log.data.size() >= data.size(); });
        EXPECT_EQ(log.data, data);
    }
}

TEST(SSL3Client, CertificateWithoutKeyIsRefused)
{
    SSL3Server server("000A", "clientcert");
    SocketTransport socket(server.Port());
    TScSecureClient client;
    ClientLog log;
    socket.Attach(client, log);
    client.SetVersions({TScVersion::scSSL3});
    client.OnCertificateNeeded = [&](TScSecureClient*, void*, int& certSize, void*, int& keySize,
                                     TClientCertificateType) {
        // Claims a certificate of 100 bytes and no key, and writes to neither buffer.
        certSize = 100;
        keySize = 0;
    };
    client.Open();
    std::string raised;
    try {
        socket.PumpUntil(client, [&] { return client.Active(); });
    } catch (const EScSecureClientError& e) {
        raised = e.what();
    }
    // If nothing was raised the string is still empty, so a client that carries on without a key
    // fails here too.
    EXPECT_EQ(raised, "Invalid client certificate or private key");
}

TEST(SSL3Client, SessionIsResumedWithoutKeyExchange)
{
    SSL3Server server("0005");
    // Lives outside the block because its session is needed later, while its socket and log end
    // with the block. After that it may only serve as the source of the session, not send or be
    // pumped.
    TScSecureClient first;
    {
        SocketTransport socket(server.Port());
        ClientLog log;
        socket.Attach(first, log);
        first.SetVersions({TScVersion::scSSL3});
        first.Open();
        socket.PumpUntil(first, [&] { return first.Active(); });
        ASSERT_TRUE(first.Active());
        // Closed while the socket still exists, since closing sends an alert through it.
        first.Close(false);
    }
    SocketTransport socket(server.Port());
    TScSecureClient second;
    ClientLog log;
    socket.Attach(second, log);
    // Takes the session before the handshake starts. No versions are set on this client, so
    // reaching the SSL 3.0 peer rests on what this call and the client's defaults provide.
    second.AssignSession(&first);
    // Starts the handshake in place of Open, here on a client that has not been connected before.
    second.Renegotiate();
    socket.PumpUntil(second, [&] { return second.Active(); });
    ASSERT_TRUE(second.Active());
    // Hello, then ChangeCipherSpec and Finished: no certificate, no key exchange.
    ASSERT_EQ(log.sentRecords.size(), 3u);
    // Type 20 is ChangeCipherSpec. In a full handshake a key exchange, a handshake record of type
    // 22, would have to come before it.
    EXPECT_EQ(log.sentRecords[1][0], 20);
    const Bytes data = PatternBytes(100);
    second.SendApplicationData(data.data(), int(data.size()));
    socket.PumpUntil(second, [&] { return log.data.size() >= data.size(); });
    EXPECT_EQ(log.data, data);
}

} // namespace
