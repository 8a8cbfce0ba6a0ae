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

} // namespace
