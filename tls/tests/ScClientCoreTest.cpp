// The component core and the handshake checks, against scripted server bytes: version sets, the hellos
// on the wire, the offered lists, pass-through, and every kind of server answer the client must refuse.
#include "tls/tests/TlsTestUtil.h"

#include <cstdlib>
#include <ctime>

using namespace zv::test;

namespace {

// A peer that plays back prepared bytes and keeps what the client sends.
struct ScriptedPeer {
    // Bytes the client has not taken yet: Queue appends at the back and the receive handler takes
    // from the front, so one answer may be read in pieces of whatever size the client asks for.
    std::deque<std::uint8_t> toClient;
    // One entry per send call, not one running stream, so tests can check how many calls were made
    // and take an entry as a whole message.
    std::vector<Bytes> sent;
    ClientLog log;
    int validations = 0;

    // The handlers capture this peer by address, so it must not be moved or copied elsewhere while
    // the client can still call them.
    void Attach(TScSecureClient& client)
    {
        client.OnSend = [this](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            sent.emplace_back(p, p + size);
        };
        client.OnReceive = [this](TScSecureClient*, void* buf, int maxSize, int& written) {
            // A short read is allowed: with 3 bytes queued and room for 5 the client gets 3, and
            // with an empty queue it gets 0 instead of blocking.
            int n = std::min<int>(maxSize, int(toClient.size()));
            auto* out = static_cast<std::uint8_t*>(buf);
            for (int i = 0; i < n; ++i) {
                out[i] = toClient.front();
                toClient.pop_front();
            }
            written = n;
        };
        client.OnData = [this](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            log.data.insert(log.data.end(), p, p + size);
        };
        client.OnCloseConnection = [this](TScSecureClient*, TScCloseReason r) { log.closes.push_back(r); };
        client.OnOpenConnection = [this](TScSecureClient*) { ++log.opens; };
        // Only counts the call and leaves the bool as the client set it, so the client's own
        // verdict on the certificate stands.
        client.OnCertificateValidate = [this](TScSecureClient*, TScX509Certificate*, bool&) { ++validations; };
    }
    void Queue(const Bytes& b) { toClient.insert(toClient.end(), b.begin(), b.end()); }
    // Pumps until the queue is empty or the client stops reading.
    void Run(TScSecureClient& client)
    {
        // A pump that takes nothing ends the loop. Without that check a client that has closed,
        // and so leaves bytes in the queue, would keep the test spinning forever.
        while (!toClient.empty()) {
            const std::size_t before = toClient.size();
            client.PumpIncomingData();
            if (toClient.size() == before)
                break;
        }
    }
    // The description of the last alert record the client sent in clear, or -1.
    int LastAlert() const
    {
        // Seven bytes are the five of the record header plus level and description, so 15 03 01 00
        // 02 02 2A gives 42. An encrypted alert is longer and is passed over. The search runs
        // backwards to find the latest one, and it relies on the alert having been sent in a call
        // of its own.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->size() == 7 && (*it)[0] == 21)
                return (*it)[6];
        return -1;
    }
};

// Puts the five-byte record header before the body: type, version 3.minor and a 16-bit big-endian
// length, so Record(21, {2, 40}) gives 15 03 01 00 02 02 28. The body must stay below 65536 bytes
// or the length loses its upper bits.
Bytes Record(std::uint8_t type, const Bytes& body, std::uint8_t minor = 1)
{
    Bytes r{type, 3, minor, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Adds the four-byte message header with its 24-bit length but no record header, so callers can
// put several messages into one record or cut one message across two.
Bytes Handshake(std::uint8_t type, const Bytes& body)
{
    Bytes m{type, std::uint8_t(body.size() >> 16), std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Builds a complete hello message with a fixed random of 0 to 31. Without a session identifier the
// body has 2 + 32 + 1 + 2 + 1 = 38 bytes, 42 with the message header. The version given here is
// independent of the one in the record header, so the two can be made to disagree.
Bytes ServerHello(std::uint16_t version, std::uint16_t suite, int idLength = 0)
{
    Bytes b{std::uint8_t(version >> 8), std::uint8_t(version)};
    for (int i = 0; i < 32; ++i)
        b.push_back(std::uint8_t(i));
    // The length is written as given, even above the 32 bytes the protocol allows; the test for an
    // overlong identifier passes 33.
    b.push_back(std::uint8_t(idLength));
    for (int i = 0; i < idLength; ++i)
        b.push_back(0xAA);
    b.push_back(std::uint8_t(suite >> 8));
    b.push_back(std::uint8_t(suite));
    b.push_back(0);
    return Handshake(2, b);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Turns a comma-separated list of hexadecimal codes into numbers, keeping their order. For
// "0004,0003" the first comma is at 4, so the next item starts at 5. An empty item would make
// std::stoul throw.
std::vector<std::uint16_t> Codes(const std::string& list)
{
    std::vector<std::uint16_t> out;
    for (std::size_t pos = 0; pos < list.size();) {
        std::size_t end = list.find(',', pos);
        // The last item has no comma behind it. It ends with the string, and the position then
        // moves past the end and stops the loop.
        if (end == std::string::npos)
            end = list.size();
        out.push_back(std::uint16_t(std::stoul(list.substr(pos, end - pos), nullptr, 16)));
        pos = end + 1;
    }
    return out;
}

// The 40 suite codes in the order expected when SSL3 is among the offered versions. The comma
// closing the first literal matters, because the compiler joins the two pieces and two codes would
// otherwise run together.
const std::vector<std::uint16_t> kSSL3Order = Codes(
    "0004,0003,0005,0006,0007,0008,0009,000A,0015,0016,0014,0012,0013,0018,0017,0019,001A,001B,000F,000E,0010,"
    "0011,000B,000C,000D,0001,0002,002F,0035,0030,0036,0031,0037,0032,0038,0033,0039,0034,003A,0000");
// The same 40 codes as above in another order. The first 13 agree; then this list goes on with
// 002F where the other has 0018.
const std::vector<std::uint16_t> kTLSOrder = Codes(
    "0004,0003,0005,0006,0007,0008,0009,000A,0015,0016,0014,0012,0013,002F,0035,0033,0032,0030,0031,0036,0037,"
    "0038,0039,000B,000C,000D,000E,000F,0010,0011,0017,0018,0019,001A,001B,0034,003A,0001,0002,0000");

TEST(SecureClientVersions, RefusedVersionSets)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    client.SetVersions({});
    try {
        client.Open();
        FAIL();
    } catch (const EScSecureClientError& e) {
        EXPECT_STREQ(e.what(), "Invalid SSL version");
    }
    client.SetVersions({TScVersion::scSSL2, TScVersion::scTLS1});
    try {
        client.Open();
        // This handler stands before the one for Exception so that the client's own error type
        // fails the test and only a different exception gets as far as the text check.
        FAIL();
    } catch (const EScSecureClientError&) {
        FAIL() << "plain Exception expected";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot support SSL2 and TLS1 and not support SSL3");
    }
    // Both refusals have to come before anything is sent, so this one check at the end covers the
    // two attempts.
    EXPECT_TRUE(peer.sent.empty());
}

TEST(SecureClientHello, DefaultClientOpensWithSSL2FormatHelloOfferingTLS)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    client.Open();
    ASSERT_EQ(peer.sent.size(), 1u);
    const Bytes& r = peer.sent[0];
    // In this format the top bit of the first byte marks a two-byte header and the other 15 bits
    // hold the length. The expected 9 + 141 + 16 = 166 bytes thus appear as 80 A6, and the whole
    // packet has 168.
    const int length = ((r[0] & 0x7F) << 8) | r[1];
    ASSERT_TRUE(r[0] & 0x80);
    ASSERT_EQ(int(r.size()), 2 + length);
    EXPECT_EQ(r[2], 1);                        // client hello
    EXPECT_EQ((r[3] << 8) | r[4], 0x0301);     // version 3.1
    EXPECT_EQ((r[5] << 8) | r[6], 141);        // 7 kinds + 40 suites, 3 bytes each
    EXPECT_EQ((r[7] << 8) | r[8], 0);          // no session identifier
    EXPECT_EQ((r[9] << 8) | r[10], 16);        // challenge
    ASSERT_EQ(length, 9 + 141 + 16);
    // The SSL2 cipher kinds are three bytes wide. They come first, from offset 11, behind the two
    // header bytes and nine bytes of fixed fields.
    const std::uint8_t kinds[7][3] = {{1, 0, 0x80}, {2, 0, 0x80}, {3, 0, 0x80}, {4, 0, 0x80},
                                      {5, 0, 0x80}, {6, 0, 0x40}, {7, 0, 0xC0}};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(0, std::memcmp(&r[std::size_t(11 + 3 * i)], kinds[i], 3)) << i;
    for (std::size_t i = 0; i < kTLSOrder.size(); ++i) {
        // The seven kinds take 21 bytes, so the suites start at offset 32. Each is a zero byte
        // followed by its two-byte code; the last begins at 149 and the challenge at 152.
        const std::size_t at = 11 + 21 + 3 * i;
        EXPECT_EQ(r[at], 0);
        EXPECT_EQ((r[at + 1] << 8) | r[at + 2], kTLSOrder[i]) << i;
    }
    EXPECT_EQ(client.BytesNeeded(), 1);
}

TEST(SecureClientHello, RecordHelloListsSuitesInTheProtocolsOrder)
{
    struct Case {
        TScVersions versions;
        // The record header and the hello inside it carry separate versions. With SSL3 and TLS1
        // both enabled the record says 3.0 while the hello offers 3.1.
        std::uint8_t recordMinor, helloMinor;
        const std::vector<std::uint16_t>* order;
    };
    for (const Case& c : {Case{{TScVersion::scSSL3}, 0, 0, &kSSL3Order},
                          Case{{TScVersion::scSSL3, TScVersion::scTLS1}, 0, 1, &kSSL3Order},
                          Case{{TScVersion::scTLS1}, 1, 1, &kTLSOrder}}) {
        TScSecureClient client;
        ScriptedPeer peer;
        peer.Attach(client);
        client.SetVersions(c.versions);
        client.Open();
        ASSERT_EQ(peer.sent.size(), 1u);
        const Bytes& r = peer.sent[0];
        EXPECT_EQ(r[0], 22);
        EXPECT_EQ(r[2], c.recordMinor);
        EXPECT_EQ(r[5], 1);
        // Five bytes of record header and four of message header put the hello's version at
        // offsets 9 and 10. The random fills 11 to 42, which leaves the identifier's length at 43.
        EXPECT_EQ(r[10], c.helloMinor);
        EXPECT_EQ(r[43], 0); // no session identifier
        // The list length is given in bytes and each code takes two, so 80 bytes mean 40 suites.
        // They fill offsets 46 to 125, with the compression methods right behind.
        const int count = ((r[44] << 8) | r[45]) / 2;
        ASSERT_EQ(count, 40);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ((r[std::size_t(46 + 2 * i)] << 8) | r[std::size_t(47 + 2 * i)], (*c.order)[std::size_t(i)]);
        EXPECT_EQ(r[46 + 80], 1); // one compression method
        EXPECT_EQ(r[47 + 80], 0); // null
    }
}

TEST(SecureClientHello, TlsRandomStartsWithTheLocalClock)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    client.SetVersions({TScVersion::scTLS1});
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    client.Open();
    const Bytes& r = peer.sent.at(0);
    // The random starts at offset 11 with a big-endian count of seconds. The top byte is widened
    // to unsigned first, since shifting an int of 128 or more by 24 would run into the sign bit.
    const std::uint32_t stamp = (std::uint32_t(r[11]) << 24) | (r[12] << 16) | (r[13] << 8) | r[14];
    // The stamp holds local time, not UTC: one hour east of Greenwich the expected value is now +
    // 3600. The five seconds of tolerance cover the time between reading the clock and building
    // the hello.
    const std::int64_t expected = std::int64_t(now) + local.tm_gmtoff;
    EXPECT_LE(std::llabs(std::int64_t(stamp) - expected), 5);
}

TEST(SecureClientSuites, DisabledSuiteLeavesEveryOfferedList)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    // One index switches off both forms of the suite, the SSL2 kind 01 00 80 and the code 0004.
    // That leaves 6 kinds and 39 suites, or 135 bytes.
    client.SetCipherSuiteEnabled(3, false);
    EXPECT_FALSE(client.GetCipherSuiteEnabled(3));
    client.Open();
    const Bytes& r = peer.sent.at(0);
    EXPECT_EQ((r[5] << 8) | r[6], 3 * (6 + 39));
    // Steps through whole three-byte entries and stops before the 16 challenge bytes, whose values
    // could match one of the patterns by chance.
    for (std::size_t i = 11; i + 2 < r.size() - 16; i += 3) {
        EXPECT_FALSE(r[i] == 1 && r[i + 1] == 0 && r[i + 2] == 0x80);
        EXPECT_FALSE(r[i] == 0 && r[i + 1] == 0 && r[i + 2] == 4);
    }
}

TEST(SecureClientSuites, IndexOutOfRangeIsRefused)
{
    TScSecureClient client;
    // Covers a negative index, one just above the range and one far above it. Setter and getter
    // must both refuse, and the message must name the index that was passed.
    for (int index : {44, -1, 1000}) {
        try {
            client.SetCipherSuiteEnabled(index, false);
            FAIL();
        } catch (const EScSecureClientError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid cipher suite index [" + std::to_string(index) + "]");
        }
        EXPECT_THROW(client.GetCipherSuiteEnabled(index), EScSecureClientError);
    }
}

TEST(SecureClientSuites, TablesHoldTheSameRowsInTheirOwnOrder)
{
    const auto& ssl3 = SSL3SuiteTable();
    const auto& tls = TLSSuiteTable();
    // The SSL3 table's size drives the loop while the same index reads the TLS table and both
    // expected lists, so all of them need at least that many entries.
    for (std::size_t i = 0; i < ssl3.size(); ++i) {
        EXPECT_EQ((ssl3[i].Code[0] << 8) | ssl3[i].Code[1], kSSL3Order[i]);
        EXPECT_EQ((tls[i].Code[0] << 8) | tls[i].Code[1], kTLSOrder[i]);
        // The twin is looked up by code because its position differs between the tables. The
        // comparison then takes in the whole row, so a change made to a suite in one table alone
        // fails here.
        const TScSuiteRow* twin = FindSuiteByCode(tls, ssl3[i].Code[0], ssl3[i].Code[1]);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(0, std::memcmp(twin, &ssl3[i], sizeof(TScSuiteRow)));
    }
    // Spot checks against the suites' definitions.
    const TScSuiteRow* aes256 = FindSuiteByCode(tls, 0x00, 0x35);
    ASSERT_NE(aes256, nullptr);
    EXPECT_EQ(aes256->Suite, 13);
    EXPECT_EQ(aes256->Cipher, SC_CIPHER_AES256);
    EXPECT_EQ(aes256->KeyLength, 32);
    EXPECT_EQ(aes256->IVLength, 16);
    const TScSuiteRow* exportRc4 = FindSuiteByCode(tls, 0x00, 0x03);
    ASSERT_NE(exportRc4, nullptr);
    EXPECT_EQ(exportRc4->Export, 1);
    EXPECT_EQ(exportRc4->KeyLength, 5);
    EXPECT_EQ(FindSuiteByCode(tls, 0x00, 0xFF), nullptr);
}

TEST(SecureClientPassThrough, RelaysBytesUnchangedBothWays)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    // Must come before Open: with protection off there is no handshake, so the connection is open
    // at once and nothing has been sent.
    client.SetEnabled(false);
    client.Open();
    EXPECT_TRUE(client.Active());
    EXPECT_EQ(peer.log.opens, 1);
    EXPECT_TRUE(peer.sent.empty());
    // More than a 16-bit record length could express, which shows that the data is neither cut
    // into records nor framed but handed on in a single call.
    const Bytes up = PatternBytes(70000);
    client.SendApplicationData(up.data(), int(up.size()));
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0], up);
    const Bytes down = PatternBytes(100000, 3);
    peer.Queue(down);
    peer.Run(client);
    EXPECT_EQ(peer.log.data, down);
    client.Close(false);
    ASSERT_EQ(peer.log.closes.size(), 1u);
    EXPECT_EQ(peer.log.closes[0], TScCloseReason::crClose);
}

// A TLS-only client after its hello, fed a scripted answer.
struct Answer {
    const char* name;
    Bytes bytes;
    // Read from alerts sent in clear, which is enough here because none of these answers gets as
    // far as encryption.
    int alert;          // TLS description the client sends, -1 none
    // False where the client raises an exception instead of reporting an error close.
    bool closesWithError;
    const char* raised; // message of an exception, or nullptr
};

class SecureClientAnswers : public ::testing::TestWithParam<Answer> {};

TEST_P(SecureClientAnswers, AreRefusedAsDefined)
{
    const Answer& a = GetParam();
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    client.SetVersions({TScVersion::scTLS1});
    // Takes 002F off the offer but leaves 0035 on it. The SuiteNotOffered case depends on this,
    // and the cases that need an acceptable hello answer with 0035.
    client.SetCipherSuiteEnabled(12, false);
    client.Open();
    peer.Queue(a.bytes);
    std::string raised;
    // The exception is caught and kept so that the checks below still run. An unknown handshake
    // type, for instance, must both send alert 10 and raise a message.
    try {
        peer.Run(client);
    } catch (const std::exception& e) {
        raised = e.what();
    }
    EXPECT_EQ(raised, a.raised ? a.raised : "");
    EXPECT_EQ(peer.LastAlert(), a.alert);
    EXPECT_EQ(!peer.log.closes.empty() && peer.log.closes.back() == TScCloseReason::crError, a.closesWithError);
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(peer.log.opens, 0);
    // No answer may get as far as asking the application about a certificate, not even those that
    // contain one.
    EXPECT_EQ(peer.validations, 0);
    EXPECT_TRUE(peer.log.data.empty());
}

// A server hello cut in two records, then ServerHelloDone although no certificate gave a key: the
// hello is put together again (else the done would be out of order), the key exchange then fails.
Bytes SplitHelloThenDone()
{
    // The message has 42 bytes. The cut after 20 falls inside the random, and the second record
    // carries the remaining 22 followed by the 4 of the done message.
    const Bytes hello = ServerHello(0x0301, 0x0035);
    const Bytes first(hello.begin(), hello.begin() + 20);
    Bytes second(hello.begin() + 20, hello.end());
    const Bytes done = Handshake(14, {});
    second.insert(second.end(), done.begin(), done.end());
    return Concat({Record(22, first), Record(22, second)});
}

// Plain text from a server that does not speak the protocol. Read as a record header, its first
// byte 'H' is 0x48, outside the record types 20 to 23.
const Bytes kHttpAnswer = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', ' ', 'B', 'a', 'd', '\r', '\n'};
// The lengths are consistent, a list of 7 bytes holding one entry of 3 + 4, so it is only the
// content 1, 2, 3, 4 that fails to read as a certificate.
const Bytes kCertGarbage = Handshake(11, {0, 0, 7, 0, 0, 4, 1, 2, 3, 4});

// The alerts are 10 unexpected_message, 20 bad_record_mac, 40 handshake_failure, 42
// bad_certificate, 47 illegal_parameter and 71 insufficient_security. Where a refused hello and a
// bad certificate share one record, 71 instead of 42 proves that processing stopped at the hello.
// The oversized message consists of its header alone, announcing 0x7FFFFF bytes, so it has to be
// refused on the length before any body arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecureClientAnswers,
    ::testing::Values(
        Answer{"GarbageInsteadOfHandshake", kHttpAnswer, 20, true, nullptr},
        Answer{"ServerHelloWithSSL3", Record(22, ServerHello(0x0300, 0x0035)), 71, true, nullptr},
        Answer{"ServerHelloWithVersion4", Record(22, ServerHello(0x0302, 0x0035)), 47, true, nullptr},
        Answer{"UnknownSuite", Record(22, ServerHello(0x0301, 0x00FF)), -1, false,
               "Unknown SSL/TLS cipher suite code [00ff]"},
        Answer{"SuiteNotOffered", Record(22, ServerHello(0x0301, 0x002F)), 47, true, nullptr},
        Answer{"SuiteWithoutProtection", Record(22, ServerHello(0x0301, 0x0000)), 47, true, nullptr},
        Answer{"SessionIdTooLong", Record(22, ServerHello(0x0301, 0x0035, 33)), 47, true, nullptr},
        Answer{"TruncatedServerHello", Record(22, Handshake(2, {3, 1, 0, 0, 0})), 47, true, nullptr},
        Answer{"RefusedHelloHidesTheCertificateBehindIt",
               Record(22, Concat({ServerHello(0x0300, 0x0035), kCertGarbage})), 71, true, nullptr},
        Answer{"CertificateBeforeHello", Record(22, kCertGarbage), 10, true, nullptr},
        Answer{"CertificateThatDoesNotParse", Record(22, Concat({ServerHello(0x0301, 0x0035), kCertGarbage})), 42,
               true, nullptr},
        Answer{"CertificateLengthBeyondMessage",
               Record(22, Concat({ServerHello(0x0301, 0x0035), Handshake(11, {0, 0, 7, 0, 0, 9, 1, 2, 3, 4})})), 42,
               true, nullptr},
        Answer{"HelloSplitOverTwoRecordsThenDoneWithoutServerKey", SplitHelloThenDone(), 40, true, nullptr},
        Answer{"UnknownHandshakeType", Record(22, Handshake(99, {1, 2, 3})), 10, false,
               "Can not connect to server, bad SSL handshake"},
        Answer{"ChangeCipherSpecBeforeHandshake", Record(20, {1}), 10, true, nullptr},
        Answer{"ApplicationDataBeforeHandshake", Record(23, {'h', 'i'}), 10, true, nullptr},
        Answer{"HandshakeMessageLargerThanAnyBuffer", Record(22, {2, 0x7F, 0xFF, 0xFF}), 40, true, nullptr},
        Answer{"FatalAlertFromServer", Record(21, {2, 40}), -1, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecureClientAnswers, ServerWarningAlertEndsATlsSessionOrderly)
{
    TScSecureClient client;
    ScriptedPeer peer;
    peer.Attach(client);
    client.SetVersions({TScVersion::scTLS1});
    client.Open();
    // Level 1 is a warning and description 0 is close_notify. The session must end exactly once
    // and with the normal reason, though the handshake never finished.
    peer.Queue(Record(21, {1, 0}));
    peer.Run(client);
    ASSERT_EQ(peer.log.closes.size(), 1u);
    EXPECT_EQ(peer.log.closes[0], TScCloseReason::crClose);
}

TEST(SecureClientAnswers, UnderSSL3OnlyTheCloseNotifyWarningEndsTheSessionOrderly)
{
    // The close_notify ends answers that run until the close; any other warning is an error there.
    struct Case {
        std::uint8_t description;
        TScCloseReason expected;
    };
    for (const Case& c : {Case{0, TScCloseReason::crClose}, Case{41, TScCloseReason::crError}}) {
        TScSecureClient client;
        ScriptedPeer peer;
        peer.Attach(client);
        client.SetVersions({TScVersion::scSSL3});
        client.Open();
        // The minor version 0 makes this an SSL 3.0 record, matching the only version the client
        // has enabled.
        peer.Queue(Record(21, {1, c.description}, 0));
        peer.Run(client);
        ASSERT_EQ(peer.log.closes.size(), 1u) << int(c.description);
        EXPECT_EQ(peer.log.closes[0], c.expected) << int(c.description);
    }
}

TEST(SecureClientFraming, RecordVersionOfTheAnswerPicksTheEngine)
{
    struct Case {
        TScVersions versions;
        Bytes answer;
        TScVersion expected;
    };
    const Bytes ssl3Hello = Record(22, ServerHello(0x0300, 0x0035), 0);
    const Bytes tlsHello = Record(22, ServerHello(0x0301, 0x0035), 1);
    // The header 80 01 announces a message of one byte. Its framing alone is enough to settle the
    // version on SSL2.
    const Bytes ssl2Answer = {0x80, 0x01, 0x01}; // a message the client ignores
    for (const Case& c : {Case{{TScVersion::scSSL3, TScVersion::scTLS1}, ssl3Hello, TScVersion::scSSL3},
                          Case{{TScVersion::scSSL3, TScVersion::scTLS1}, tlsHello, TScVersion::scTLS1},
                          Case{{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1}, ssl3Hello,
                               TScVersion::scSSL3},
                          Case{{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1}, tlsHello,
                               TScVersion::scTLS1},
                          Case{{TScVersion::scSSL2, TScVersion::scSSL3}, ssl3Hello, TScVersion::scSSL3},
                          Case{{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1}, ssl2Answer,
                               TScVersion::scSSL2}}) {
        TScSecureClient client;
        ScriptedPeer peer;
        peer.Attach(client);
        client.SetVersions(c.versions);
        client.Open();
        peer.Queue(c.answer);
        peer.Run(client);
        // Several versions were open when the hello went out, so the value seen here can only have
        // been settled by the answer.
        EXPECT_EQ(client.Version(), c.expected);
        // The hello was taken: the client waits for the server's next message without complaint.
        EXPECT_TRUE(peer.log.closes.empty());
        EXPECT_EQ(peer.LastAlert(), -1);
    }
}

} // namespace
