// The TLS 1.0 engine over a socket against `openssl s_server`, with a key and certificate that
// `openssl req` makes at test time: the status page of -www and the reversing echo of -rev.
#include "tls/tests/SocketTestUtil.h"

#include <fstream>

using namespace zv::test;

namespace {

// Starts a real `s_server` on loopback, connects a client through a `SocketTransport` and pumps
// the socket until a condition holds. `SServer` makes the key and certificate first, then the
// process that loads them, and last learns the port, so it is ready for a connection once
// constructed. Two tests run a live session and compare what the peer returns with what the client
// reports. The third replays stored bytes to a client with no socket, and starts a server only to
// record them.
struct SServer {
    ScratchDir dir;
    std::unique_ptr<PeerProcess> process;
    int port = 0;

    SServer(const std::string& ciphers, const std::string& mode)
    {
        // `-nodes` leaves the key unencrypted, so the server can load it without asking for a
        // passphrase. A non-zero exit throws here, before a server is started on missing files.
        if (RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.Path("key.pem"),
                        "-out", dir.Path("cert.pem"), "-days", "2", "-subj", "/CN=localhost"}) != 0)
            throw std::runtime_error("openssl req failed");
        // `@SECLEVEL=0` is needed because OpenSSL's higher levels rule out TLS 1.0 and the NULL
        // suites. `-naccept 1` ends the server after one connection, so each connection needs its
        // own `SServer`. As `process` is declared after `dir`, it is destroyed first, while its
        // files still exist.
        process = std::make_unique<PeerProcess>(std::vector<std::string>{
            "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", dir.Path("cert.pem"), "-key",
            dir.Path("key.pem"), "-tls1", "-cipher", ciphers + ":@SECLEVEL=0", mode, "-naccept", "1"});
        // Port 0 in the address lets the system choose, so the number is known only after the
        // process has bound its socket.
        port = OpenSslServerPort(*process);
    }
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(SServer, StatusPageOverEverySuiteItStillOffers)
{
    struct Case {
        const char* cipher;
        TScCipherSuite suite;
    };
    // The numbers are the client's own suite values, not the ones on the wire: AES128-SHA is 12
    // here and 0x002F in a hello.
    for (const Case& c : {Case{"AES128-SHA", 12}, Case{"AES256-SHA", 13}, Case{"DHE-RSA-AES256-SHA", 29},
                          Case{"NULL-SHA", 2}}) {
        SServer server(c.cipher, "-www");
        SocketTransport socket(server.port);
        TScSecureClient client; // the program's own configuration: SSL 2.0-format hello, every suite
        ClientLog log;
        socket.Attach(client, log);
        client.Open();
        socket.PumpUntil(client, [&] { return client.Active(); });
        ASSERT_TRUE(client.Active()) << c.cipher;
        EXPECT_EQ(client.Version(), TScVersion::scTLS1);
        EXPECT_EQ(client.CurrentCipherSuite(), c.suite);
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        client.SendApplicationData(request.data(), int(request.size()));
        // An HTTP/1.0 answer without a length ends with the connection, so the page is complete
        // only when the close arrives.
        socket.PumpUntil(client, [&] { return !log.closes.empty(); });
        const std::string page = Text(log.data);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 100);
        // The page states the suite as the server sees it, so both ends are checked for the same
        // result.
        EXPECT_NE(page.find(std::string("Cipher is ") + c.cipher), std::string::npos) << c.cipher;
        ASSERT_FALSE(log.closes.empty());
        EXPECT_EQ(log.closes[0], TScCloseReason::crClose); // the server's close_notify
    }
}

TEST(SServer, ReversingEchoBothWays)
{
    SServer server("AES128-SHA", "-rev");
    SocketTransport socket(server.port);
    TScSecureClient client;
    client.SetVersions({TScVersion::scTLS1});
    ClientLog log;
    socket.Attach(client, log);
    client.Open();
    socket.PumpUntil(client, [&] { return client.Active(); });
    ASSERT_TRUE(client.Active());
    // s_server reads what fits its buffer and answers each read; keep the lines short.
    std::string expected;
    for (const std::string line : {"Zandrovik sucht Auktionen\n", "zweite Zeile\n", "x\n"}) {
        client.SendApplicationData(line.data(), int(line.size()));
        // The server keeps the newline at the end, so the reversal skips it: "zweite Zeile\n"
        // comes back as "elieZ etiewz\n". A line must hold at least its newline, or `rbegin() + 1`
        // would pass the end.
        std::string reversed(line.rbegin() + 1, line.rend());
        expected += reversed + "\n";
        // `log.data` is never cleared, so the wait compares against the sum of all lines so far.
        // The next line goes out only after the previous echo is complete.
        socket.PumpUntil(client, [&] { return log.data.size() >= expected.size(); });
    }
    EXPECT_EQ(Text(log.data), expected);
    // No pumping follows, so the close must be reported from within the call, without waiting for
    // the server's answer.
    client.Close(false);
    ASSERT_EQ(log.closes.size(), 1u);
    EXPECT_EQ(log.closes[0], TScCloseReason::crClose);
}

// The first flight of s_server (ServerHello, Certificate, ServerHelloDone for AES128-SHA), kept as a
// fixture: a client fed these bytes must answer with its key exchange, ChangeCipherSpec and Finished.
TEST(SServer, RecordedServerFlightIsAnsweredWithTheClientFlight)
{
    const std::string path = std::string(ZV_TEST_DATA_DIR) + "/sserver-tls1-aes128-first-flight.bin";
    Bytes flight;
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file yields an empty buffer rather than an error, and that leads into the
        // recording branch below.
        flight.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (flight.empty() || std::getenv("ZV_RECORD_TLS_FIXTURES")) {
        SServer server("AES128-SHA", "-www");
        SocketTransport socket(server.port);
        TScSecureClient client;
        client.SetVersions({TScVersion::scTLS1});
        ClientLog log;
        socket.Attach(client, log);
        client.Open();
        // The hello is the first record. A second one means the client has taken in the server's
        // flight and started its answer.
        socket.PumpUntil(client, [&] { return log.sentRecords.size() > 1; });
        flight = socket.wireIn;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flight.data()),
                                                    std::streamsize(flight.size()));
    }
    ASSERT_GT(flight.size(), 100u);
    // This client's random differs from the recorded one, yet the replay works: with RSA key
    // exchange the server signs nothing that covers the client random. A DHE flight could not be
    // replayed this way.
    TScSecureClient client;
    client.SetVersions({TScVersion::scTLS1});
    ClientLog log;
    std::deque<std::uint8_t> queue(flight.begin(), flight.end());
    // Each call becomes one entry, so the indexes used below rely on the client sending one record
    // per call.
    client.OnSend = [&](TScSecureClient*, const void* buf, int size) {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        log.sentRecords.emplace_back(p, p + size);
    };
    client.OnReceive = [&](TScSecureClient*, void* buf, int maxSize, int& written) {
        written = std::min<int>(maxSize, int(queue.size()));
        for (int i = 0; i < written; ++i) {
            static_cast<std::uint8_t*>(buf)[i] = queue.front();
            queue.pop_front();
        }
    };
    client.OnCloseConnection = [&](TScSecureClient*, TScCloseReason r) { log.closes.push_back(r); };
    client.Open();
    while (!queue.empty())
        client.PumpIncomingData();
    EXPECT_TRUE(log.closes.empty());
    // The recording stops before the server's Finished, so the handshake stays open without being
    // an error.
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.CurrentCipherSuite(), 12);
    // hello, key exchange, ChangeCipherSpec, Finished
    ASSERT_EQ(log.sentRecords.size(), 4u);
    const Bytes& kx = log.sentRecords[1];
    EXPECT_EQ(kx[0], 22);
    // Five bytes of record header come first, so the handshake type is at 5, its 24-bit length at
    // 6 to 8 and the body at 9.
    EXPECT_EQ(kx[5], 16);                      // client key exchange
    EXPECT_EQ((kx[9] << 8) | kx[10], 256);     // 2048-bit key: 256 bytes behind a 16-bit length
    EXPECT_EQ(log.sentRecords[2], (Bytes{20, 3, 1, 0, 1, 1}));
    EXPECT_EQ(log.sentRecords[3][0], 22);
    EXPECT_EQ((log.sentRecords[3][3] << 8) | log.sentRecords[3][4], 48); // 16 + 12 + 20 MAC, padded to 48
}

} // namespace
