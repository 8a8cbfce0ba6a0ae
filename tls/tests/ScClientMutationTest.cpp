// The recorded first flight of a real server, damaged in many ways: the client must end every case with
// one of its defined failures (or wait for more bytes), never take the session as up, and never touch
// memory outside its buffers (the sanitizers watch).
#include "tls/tests/TlsTestUtil.h"

#include <fstream>
#include <random>

using namespace zv::test;

namespace {

Bytes Flight()
{
    std::ifstream in(std::string(ZV_TEST_DATA_DIR) + "/sserver-tls1-aes128-first-flight.bin", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Feeds Bytes to a TLS client; the outcome: 0 waits for more, 1 closed with an error, 2 raised one of
// the client's errors.
int Feed(const Bytes& bytes, TScVersions versions)
{
    TScSecureClient client;
    client.SetVersions(versions);
    std::deque<std::uint8_t> queue(bytes.begin(), bytes.end());
    bool closedWithError = false;
    client.OnSend = [](TScSecureClient*, const void*, int) {};
    client.OnReceive = [&](TScSecureClient*, void* buf, int maxSize, int& written) {
        written = std::min<int>(maxSize, int(queue.size()));
        for (int i = 0; i < written; ++i) {
            static_cast<std::uint8_t*>(buf)[i] = queue.front();
            queue.pop_front();
        }
    };
    client.OnCloseConnection = [&](TScSecureClient*, TScCloseReason r) {
        if (r == TScCloseReason::crError)
            closedWithError = true;
    };
    client.Open();
    try {
        while (!queue.empty() && !client.Aborted())
            client.PumpIncomingData();
    } catch (const EScSecureClientError&) {
        EXPECT_FALSE(client.Active());
        return 2;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can not connect to server, bad SSL handshake");
        return 2;
    }
    // Without the server's Finished no session can be up, whatever the damage.
    EXPECT_FALSE(client.Active());
    return closedWithError ? 1 : 0;
}

TEST(DamagedServerFlight, EndsInADefinedWay)
{
    const Bytes flight = Flight();
    ASSERT_GT(flight.size(), 100u);
    EXPECT_EQ(Feed(flight, {TScVersion::scTLS1}), 0); // intact: the client answers and waits
    std::mt19937 random(20261212);
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = flight;
        switch (round % 4) {
        case 0: // a few bytes changed anywhere
            for (int i = 0; i < 1 + int(random() % 4); ++i)
                damaged[random() % damaged.size()] ^= std::uint8_t(1 + random() % 255);
            break;
        case 1: // a length field of the record or a handshake message made larger or smaller
        {
            const std::size_t at = std::vector<std::size_t>{3, 4, 6, 7, 8, 44, 45}[random() % 7];
            damaged[at] = std::uint8_t(random());
            break;
        }
        case 2: // cut short
            damaged.resize(random() % damaged.size());
            break;
        default: // a run of random bytes in the middle
        {
            const std::size_t at = random() % damaged.size();
            for (std::size_t i = at; i < std::min(damaged.size(), at + 16); ++i)
                damaged[i] = std::uint8_t(random());
            break;
        }
        }
        const TScVersions versions = round % 3 == 0 ? TScVersions{TScVersion::scSSL2, TScVersion::scSSL3,
                                                                  TScVersion::scTLS1}
                                                    : TScVersions{TScVersion::scTLS1};
        ++outcomes[Feed(damaged, versions)];
    }
    // Both kinds of failure occur: the damage reached the parsers and was not just waited out.
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

// An SSL 2.0 SERVER-HELLO with a real certificate, then SERVER-VERIFY and SERVER-FINISHED in clear,
// damaged the same ways: the SSL 2.0 parser must hold too.
TEST(DamagedServerFlight, SSL2ServerHelloEndsInADefinedWay)
{
    const Bytes cert = ServerIdentity().CertDER();
    Bytes hello{4, 0, 1, 0, 2, std::uint8_t(cert.size() >> 8), std::uint8_t(cert.size()), 0, 3, 0, 16};
    hello.insert(hello.end(), cert.begin(), cert.end());
    hello.insert(hello.end(), {0x01, 0x00, 0x80});
    for (int i = 0; i < 16; ++i)
        hello.push_back(std::uint8_t(i));
    Bytes flight{std::uint8_t(0x80 | (hello.size() >> 8)), std::uint8_t(hello.size())};
    flight.insert(flight.end(), hello.begin(), hello.end());
    for (const Bytes& more : {Bytes{0x80, 17, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                              Bytes{0x00, 4, 0, 6, 9, 9}})
        flight.insert(flight.end(), more.begin(), more.end());
    std::mt19937 random(4711);
    for (int round = 0; round < 1500; ++round) {
        Bytes damaged = flight;
        if (round % 3 == 2) {
            damaged.resize(random() % damaged.size());
        } else {
            for (int i = 0; i < 1 + int(random() % 3); ++i) {
                // Headers and length fields more often than the certificate's inside.
                const std::size_t at = random() % 2 ? random() % 13 : random() % damaged.size();
                damaged[at] = std::uint8_t(random());
            }
        }
        Feed(damaged, {TScVersion::scSSL2});
    }
}

} // namespace
