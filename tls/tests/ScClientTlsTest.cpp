// The TLS 1.0 engine against OpenSSL's libssl as the server, in memory: handshakes with every suite the
// server still offers, data both ways, orderly closes, resumption, renegotiation, client certificates,
// and what the client does when the server's bytes are tampered with.
#include "crypto/ScCustomCertStorage.h"
#include "tls/tests/TlsTestUtil.h"

#include <openssl/ssl.h>

using namespace zv::test;

namespace {

// Runs the client and an OpenSSL server in one process and passes their bytes through memory
// queues, so a test can step either side, alter bytes on the way and read the alert that reached
// the server. A test sets up the server, ties it to a client and a log with `Connect`, calls
// `Open` and lets `RunUntil` move data until its condition holds. After the client sends,
// `server.Step()` must run before the server's view is checked. `Established` bundles this start
// for tests that begin with a running session.
struct SuiteCase {
    // Serves twice: as the server's whole cipher list, which forces the choice, and as the name
    // the server must report afterwards.
    const char* openssl;
    TScCipherSuite suite;
};

// The integer selects the client's version set through `VersionsOf`, so every suite runs once per
// form of hello.
class TlsSuites : public ::testing::TestWithParam<std::tuple<SuiteCase, int>> {};

// The versions offered shape the hello, but the tests expect TLS 1.0 to be agreed in each case.
// The numbers must stay in step with the `hellos` names in `SuiteCaseName`.
TScVersions VersionsOf(int which)
{
    switch (which) {
    case 0:
        return {TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1};
    case 1:
        return {TScVersion::scSSL3, TScVersion::scTLS1};
    default:
        return {TScVersion::scTLS1};
    }
}

TEST_P(TlsSuites, HandshakeDataBothWaysAndOrderlyClose)
{
    const auto [suite, versions] = GetParam();
    MemoryTlsServer server(suite.openssl);
    TScSecureClient client;
    client.SetVersions(VersionsOf(versions));
    ClientLog log;
    Connect(client, server, log);

    client.Open();
    RunUntil(client, server, [&] { return client.Active(); });
    ASSERT_TRUE(client.Active()) << suite.openssl;
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(client.Version(), TScVersion::scTLS1);
    EXPECT_EQ(client.CurrentCipherSuite(), suite.suite);
    EXPECT_STREQ(SSL_get_cipher_name(server.Ssl()), suite.openssl);
    // No storage is set, so this holds for suites with a certificate and for the anonymous ones
    // that have none.
    EXPECT_EQ(client.LastValidationResult(), SC_CERT_NOT_VALIDATED);

    // Client to server: several records, the last one short.
    const Bytes up = PatternBytes(10000);
    // 10000 bytes leave as 4096, 4096 and 1808, so the server has to join three records in the
    // right order.
    client.SendApplicationData(up.data(), int(up.size()));
    server.Step();
    EXPECT_EQ(server.received, up);

    // Server to client: records of several sizes, also one that fills a whole fragment.
    Bytes down;
    // 15, 16 and 17 lie around the AES block size, where the padding length changes most, and
    // 16384 is the largest plaintext a TLS record may hold.
    for (int size : {1, 15, 16, 17, 4096, 16384}) {
        const Bytes piece = PatternBytes(std::size_t(size), unsigned(size));
        server.Write(piece.data(), int(piece.size()));
        down.insert(down.end(), piece.begin(), piece.end());
    }
    // With `>=` surplus bytes also end the wait, and the comparison that follows then reports
    // them.
    RunUntil(client, server, [&] { return log.data.size() >= down.size(); });
    EXPECT_EQ(log.data, down);

    // The server ends with close_notify, a warning: TLS reports an orderly close.
    server.Shutdown();
    RunUntil(client, server, [&] { return !log.closes.empty(); });
    ASSERT_EQ(log.closes.size(), 1u);
    EXPECT_EQ(log.closes[0], TScCloseReason::crClose);
    EXPECT_FALSE(client.Active());
}

// Test names may hold only letters, digits and underscores, so hyphens are replaced: AES128-SHA
// with index 0 becomes `AES128_SHA_SSL2FormatHello`.
std::string SuiteCaseName(const ::testing::TestParamInfo<std::tuple<SuiteCase, int>>& info)
{
    std::string name = std::get<0>(info.param).openssl;
    for (char& c : name)
        if (c == '-')
            c = '_';
    static const char* hellos[] = {"SSL2FormatHello", "SSL3HelloAskingTLS", "TLSHello"};
    return name + "_" + hellos[std::get<1>(info.param)];
}

// Eight suites times three hellos give 24 tests. The NULL suites cover records with a MAC but no
// encryption, and the ADH suites a handshake without certificate or signature.
INSTANTIATE_TEST_SUITE_P(
    OpenSSLServer, TlsSuites,
    ::testing::Combine(::testing::Values(SuiteCase{"AES128-SHA", 12}, SuiteCase{"AES256-SHA", 13},
                                         SuiteCase{"NULL-MD5", 1}, SuiteCase{"NULL-SHA", 2},
                                         SuiteCase{"DHE-RSA-AES128-SHA", 28}, SuiteCase{"DHE-RSA-AES256-SHA", 29},
                                         SuiteCase{"ADH-AES128-SHA", 33}, SuiteCase{"ADH-AES256-SHA", 34}),
                       ::testing::Values(0, 1, 2)),
    SuiteCaseName);

// Returning 1 overrides OpenSSL's verdict on the chain, so self-signed client certificates pass.
// The signature the client makes with its key is still checked by the server.
int VerifyAny(int, X509_STORE_CTX*) { return 1; }

// One established session with AES128-SHA, for the tests that misbehave afterwards.
struct Established {
    MemoryTlsServer server;
    TScSecureClient client;
    ClientLog log;
    // The constructor does not report a failed handshake; it leaves `client.Active()` false, so a
    // test should assert that before going on. `configure` is handed to the server for changes to
    // its context.
    explicit Established(const std::string& ciphers = "AES128-SHA",
                         const std::function<void(SSL_CTX*)>& configure = {})
        : server(ciphers, configure)
    {
        client.SetVersions({TScVersion::scTLS1});
        Connect(client, server, log);
        client.Open();
        RunUntil(client, server, [&] { return client.Active(); });
    }
};

TEST(TlsClient, ClientCloseSendsCloseNotifyThatTheServerSees)
{
    Established s;
    ASSERT_TRUE(s.client.Active());
    // The report to the log comes within this call. The server learns of the close only when
    // `Step` lets it read the alert.
    s.client.Close(false);
    EXPECT_FALSE(s.client.Active());
    ASSERT_EQ(s.log.closes.size(), 1u);
    EXPECT_EQ(s.log.closes[0], TScCloseReason::crClose);
    s.server.Step();
    EXPECT_TRUE(s.server.closeNotifySeen);
}

TEST(TlsClient, SilentCloseSendsNothing)
{
    Established s;
    ASSERT_TRUE(s.client.Active());
    // The handshake has already filled the log, so silence is measured as an unchanged count and
    // not as an empty list.
    const std::size_t sent = s.log.sentRecords.size();
    s.client.Close(true);
    EXPECT_EQ(s.log.sentRecords.size(), sent);
    ASSERT_EQ(s.log.closes.size(), 1u);
    EXPECT_EQ(s.log.closes[0], TScCloseReason::crClose);
}

TEST(TlsClient, ApplicationDataGoesOutInPiecesOfAtMost4096Bytes)
{
    // With NULL-MD5 every record body is the plaintext and its 16-byte MAC.
    Established s("NULL-MD5");
    ASSERT_TRUE(s.client.Active());
    // Drops the handshake records, so that index 0 is the first piece of data.
    s.log.sentRecords.clear();
    const Bytes data = PatternBytes(10000);
    s.client.SendApplicationData(data.data(), int(data.size()));
    ASSERT_EQ(s.log.sentRecords.size(), 3u);
    // 10000 = 4096 + 4096 + 1808, each with its MAC. This suite adds no padding, so the sizes are
    // exact.
    const int bodies[] = {4096 + 16, 4096 + 16, 1808 + 16};
    for (int i = 0; i < 3; ++i) {
        const Bytes& r = s.log.sentRecords[std::size_t(i)];
        ASSERT_EQ(int(r.size()), 5 + bodies[i]);
        EXPECT_EQ(r[0], 23);
        EXPECT_EQ((r[3] << 8) | r[4], bodies[i]);
    }
    s.server.Step();
    EXPECT_EQ(s.server.received, data);
}

TEST(TlsClient, ApplicationDataBeforeTheSessionIsUpIsRefused)
{
    MemoryTlsServer server("AES128-SHA");
    TScSecureClient client;
    ClientLog log;
    Connect(client, server, log);
    // The server is not stepped after this, so the client has sent its hello and waits.
    client.Open();
    const std::size_t sent = log.sentRecords.size();
    const char text[] = "secret";
    // No keys exist yet, so the text could only leave in the clear. The unchanged record count
    // shows that the refusal comes before anything is sent.
    EXPECT_THROW(client.SendApplicationData(text, 6), EScSecureClientError);
    EXPECT_EQ(log.sentRecords.size(), sent);
}

// Changes one byte of the next record the server sends.
void TamperNextRecord(MemoryTlsServer& server, std::size_t offset)
{
    // A fatal assertion in a helper leaves only the helper; the calling test carries on.
    ASSERT_GT(server.toClient.size(), offset);
    // The offset counts from the front of the queue, including the 5-byte record header. An offset
    // of 5 or more leaves the first record's type and length intact, so the damage shows in the
    // content.
    server.toClient[offset] ^= 0x01;
}

TEST(TlsClient, BadMACEndsTheSessionWithAnAlert)
{
    for (const char* suite : {"AES128-SHA", "NULL-SHA", "NULL-MD5"}) {
        Established s(suite);
        ASSERT_TRUE(s.client.Active()) << suite;
        const Bytes data = PatternBytes(100);
        s.server.Write(data.data(), int(data.size()));
        // The second copy stays intact and waits behind the damaged data for the check at the end.
        s.server.Write(data.data(), int(data.size()));
        // With the NULL suites this is byte 50 of the 100 plaintext bytes: the record still parses
        // and just its MAC no longer fits.
        TamperNextRecord(s.server, 5 + 50);
        EXPECT_THROW(
            {
                try {
                    // The condition is never true, so the loop is expected to end through the
                    // exception. The inner handler checks the text and throws again, because
                    // `EXPECT_THROW` has to see it too.
                    RunUntil(s.client, s.server, [&] { return false; });
                } catch (const EScSecureClientError& e) {
                    EXPECT_STREQ(e.what(), "Invalid MAC");
                    throw;
                }
            },
            EScSecureClientError)
            << suite;
        EXPECT_TRUE(s.log.data.empty());
        EXPECT_FALSE(s.client.Active());
        s.server.Step();
        EXPECT_EQ(s.server.alertSeen, SSL_AD_BAD_RECORD_MAC) << suite;
        // The intact record behind the forged one is not taken any more.
        ASSERT_FALSE(s.server.toClient.empty());
        // A dead session still has to take bytes off the queue, or this loop would not end. It
        // must not hand them to the data handler.
        while (!s.server.toClient.empty())
            s.client.PumpIncomingData();
        EXPECT_TRUE(s.log.data.empty());
    }
}

// Bytes put in front of the server's stream once the session is up, and what the client must do.
struct ForgedRecord {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Bytes bytes;
    int alert; // TLS alert description the client sends
};

class TlsForgedRecords : public ::testing::TestWithParam<ForgedRecord> {};

TEST_P(TlsForgedRecords, EndWithAnErrorWithoutReadingOutsideTheRecord)
{
    Established s;
    ASSERT_TRUE(s.client.Active());
    const ForgedRecord& forged = GetParam();
    // The handshake is complete, so the client treats these bytes as a protected record although
    // no key was used to make them.
    s.server.toClient.insert(s.server.toClient.end(), forged.bytes.begin(), forged.bytes.end());
    try {
        // The client may end with an exception or with a close event, and both are accepted.
        // Stopping at the first close keeps the loop from running on a finished session.
        while (!s.server.toClient.empty() && s.log.closes.empty())
            s.client.PumpIncomingData();
    } catch (const EScSecureClientError&) {
    }
    EXPECT_FALSE(s.client.Active());
    s.server.Step();
    EXPECT_EQ(s.server.alertSeen, forged.alert);
    // An exception alone may leave the list empty. If a close was reported, it must not look like
    // an orderly one.
    if (!s.log.closes.empty()) {
        EXPECT_EQ(s.log.closes.back(), TScCloseReason::crError);
    }
}

// Bytes 3 and 1 stand for TLS 1.0. The length is written high byte first and is a mere claim:
// 20000 becomes 0x4E, 0x20, whatever follows.
Bytes Header(std::uint8_t type, int length)
{
    return {type, 3, 1, std::uint8_t(length >> 8), std::uint8_t(length)};
}

// Appends filler without touching the length field, so a header and a body that disagree can be
// built on purpose.
Bytes WithBody(Bytes header, std::size_t bodySize)
{
    header.resize(header.size() + bodySize, 0x5A);
    return header;
}

// A protected TLS record may have at most 16384 + 2048 = 18432 bytes, so 20000 must be refused
// from the header alone, with no body sent. 33 is not a multiple of 16; 16 is a whole block but
// less than the 20-byte MAC. Type 24 comes with two full blocks, and the alert expected is that of
// a failed MAC.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsForgedRecords,
    ::testing::Values(ForgedRecord{"UnknownContentType", WithBody(Header(24, 32), 32), SSL_AD_BAD_RECORD_MAC},
                      ForgedRecord{"OversizedRecord", WithBody(Header(23, 20000), 0), SSL_AD_RECORD_OVERFLOW},
                      ForgedRecord{"NotAWholeBlock", WithBody(Header(23, 33), 33), SSL_AD_BAD_RECORD_MAC},
                      ForgedRecord{"ShorterThanTheMAC", WithBody(Header(23, 16), 16), SSL_AD_BAD_RECORD_MAC},
                      ForgedRecord{"EmptyProtectedRecord", Header(23, 0), SSL_AD_BAD_RECORD_MAC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsClient, ServerCloseNotifyAndClientCloseAfterwardsReportOnce)
{
    Established s;
    s.server.Shutdown();
    RunUntil(s.client, s.server, [&] { return !s.log.closes.empty(); });
    ASSERT_EQ(s.log.closes.size(), 1u);
    s.client.Close(false); // nothing is up any more: no second report
    EXPECT_EQ(s.log.closes.size(), 1u);
}

TEST(TlsClient, ValidationHandlerThatRefusesEndsTheHandshake)
{
    MemoryTlsServer server("AES128-SHA");
    TScSecureClient client;
    ClientLog log;
    Connect(client, server, log);
    int asked = 0;
    client.OnCertificateValidate = [&](TScSecureClient* c, TScX509Certificate* cert, bool& validate) {
        ++asked;
        EXPECT_TRUE(validate); // no storage: nothing was checked, taken unless refused here
        EXPECT_EQ(c->LastValidationResult(), SC_CERT_NOT_VALIDATED);
        EXPECT_EQ(cert->SubjectName().CommonName, "localhost");
        validate = false;
    };
    client.Open();
    // A refusal is a close event here and not an exception, so the wait is on the log.
    RunUntil(client, server, [&] { return !log.closes.empty(); });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(client.Active());
    ASSERT_EQ(log.closes.size(), 1u);
    EXPECT_EQ(log.closes[0], TScCloseReason::crError);
    // The session never came up, so the open event must not have been raised before the close.
    EXPECT_EQ(log.opens, 0);
    EXPECT_EQ(server.alertSeen, SSL_AD_BAD_CERTIFICATE);
}

TEST(TlsClient, CertificateStorageDecidesOnTheServerCertificate)
{
    static const TestIdentity ca(1024, "Storage CA");
    // Signed by `ca`, which the server does not send along. The client can find the issuer only in
    // its storage.
    static const TestIdentity leaf(1024, "leaf.localhost", 30, &ca);
    static const TestIdentity stranger(1024, "Other CA");
    struct Case {
        const char* name;
        const TestIdentity* served;  // the server's certificate, alone
        const TestIdentity* stored;  // what the storage holds (nullptr: nothing)
        std::uint8_t result;
        std::uint8_t reasons;
    };
    const Case cases[] = {
        {"issuer in the storage", &leaf, &ca, SC_CERT_VALID, 0},
        {"issuer unknown", &leaf, &stranger, SC_CERT_INVALID, csrIssuerNotFound},
        {"empty storage", &leaf, nullptr, SC_CERT_INVALID, csrIssuerNotFound},
        // A storage does not vouch for a self-signed certificate, not even for one it holds.
        {"self-signed", &ServerIdentity(), &ServerIdentity(), SC_CERT_SELF_SIGNED, 0},
    };
    for (const Case& c : cases) {
        const TestIdentity* served = c.served;
        MemoryTlsServer server("AES128-SHA", [served](SSL_CTX* ctx) {
            SSL_CTX_use_certificate(ctx, served->cert);
            SSL_CTX_use_PrivateKey(ctx, served->key);
        });
        TScSecureClient client;
        ClientLog log;
        Connect(client, server, log);
        TScMemoryCertStorage storage;
        if (c.stored) {
            const Bytes der = c.stored->CertDER();
            TScX509Certificate cert;
            cert.LoadFromBuffer(der.data(), int(der.size()));
            // `cert` ends with this block, before the handshake looks the entry up.
            storage.Add(&cert, false);
        }
        client.SetCertStorage(&storage);
        const bool accepted = c.result == SC_CERT_VALID;
        // Starts as the opposite of what is expected, so a handler that is never called fails the
        // check below.
        bool offered = !accepted;
        client.OnCertificateValidate = [&](TScSecureClient*, TScX509Certificate*, bool& validate) {
            // Records the client's own verdict and leaves it unchanged, so the outcome depends on
            // the storage alone.
            offered = validate;
        };
        client.Open();
        RunUntil(client, server, [&] { return client.Active() || !log.closes.empty(); });
        EXPECT_EQ(offered, accepted) << c.name;
        EXPECT_EQ(client.Active(), accepted) << c.name;
        EXPECT_EQ(client.LastValidationResult(), c.result) << c.name;
        // The mask keeps two reasons in view. Others that the storage may report do not affect the
        // comparison.
        EXPECT_EQ(client.LastValidationReason() & (csrIssuerNotFound | csrBadSignature), c.reasons) << c.name;
        if (!accepted) {
            ASSERT_FALSE(log.closes.empty()) << c.name;
            EXPECT_EQ(log.closes[0], TScCloseReason::crError) << c.name;
        }
    }
}

TEST(TlsClient, DestroyedStorageDetachesItselfFromTheClient)
{
    TScSecureClient client;
    {
        TScMemoryCertStorage first;
        client.SetCertStorage(&first);
        {
            TScMemoryCertStorage second;
            // Replaces `first`. When `second` goes, the client falls back to no storage, not to
            // the one set before.
            client.SetCertStorage(&second);
        }
        // The storage that went was the one set: the client forgot it.
        EXPECT_EQ(client.CertStorage(), nullptr);
        client.SetCertStorage(&first);
        EXPECT_EQ(client.CertStorage(), &first);
    }
    EXPECT_EQ(client.CertStorage(), nullptr);

    // A storage replaced earlier does not reach the client when it goes.
    TScMemoryCertStorage kept;
    {
        TScMemoryCertStorage replaced;
        client.SetCertStorage(&replaced);
        // `replaced` must be released at this point, or its end would clear `kept` from the
        // client.
        client.SetCertStorage(&kept);
    }
    EXPECT_EQ(client.CertStorage(), &kept);
    // A client that goes first leaves the storage nothing to call.
    {
        auto shortLived = std::make_unique<TScSecureClient>();
        // The client is destroyed while `kept` lives on, so the storage must have dropped its link
        // by the time it goes itself.
        shortLived->SetCertStorage(&kept);
    }
    client.SetCertStorage(nullptr);
}

TEST(TlsClient, RefusedIssuerStopsTheHandshakeBeforeTheServerCertificate)
{
    static const TestIdentity ca(1024, "Test CA");
    static const TestIdentity leaf(1024, "leaf.localhost", 30, &ca);
    MemoryTlsServer server("AES128-SHA", [](SSL_CTX* ctx) {
        SSL_CTX_use_certificate(ctx, leaf.cert);
        SSL_CTX_use_PrivateKey(ctx, leaf.key);
        // `SSL_CTX_add_extra_chain_cert` takes over the caller's reference, unlike
        // `SSL_CTX_use_certificate`, which adds its own. The extra reference keeps `ca` valid
        // after the context is freed.
        X509_up_ref(ca.cert);
        SSL_CTX_add_extra_chain_cert(ctx, ca.cert);
    });
    for (bool refuseIssuer : {false, true}) {
        // Both rounds share one context and its certificates, and each needs a fresh connection on
        // it.
        server.NewConnection();
        TScSecureClient client;
        ClientLog log;
        Connect(client, server, log);
        std::vector<std::string> asked;
        client.OnCertificateValidate = [&](TScSecureClient*, TScX509Certificate* cert, bool& validate) {
            asked.push_back(cert->SubjectName().CommonName);
            if (refuseIssuer && cert->SubjectName().CommonName == "Test CA")
                validate = false;
        };
        client.Open();
        RunUntil(client, server, [&] { return client.Active() || !log.closes.empty(); });
        if (refuseIssuer) {
            // One entry shows that the server's own certificate was not offered after its issuer
            // had been refused.
            EXPECT_EQ(asked, std::vector<std::string>{"Test CA"});
            EXPECT_FALSE(client.Active());
            EXPECT_EQ(server.alertSeen, SSL_AD_BAD_CERTIFICATE);
        } else {
            // The issuer is offered first, then the server's own certificate.
            EXPECT_EQ(asked, (std::vector<std::string>{"Test CA", "leaf.localhost"}));
            EXPECT_TRUE(client.Active());
        }
    }
}

TEST(TlsClient, ClientCertificatesFromTheExtendedEventCarryTheirKey)
{
    static const TestIdentity clientId(1024, "client-ex");
    MemoryTlsServer server("AES256-SHA", [](SSL_CTX* ctx) {
        // The server fails the handshake if no certificate comes, so an active client already
        // proves that one was sent. `VerifyAny` is needed because it is self-signed.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyAny);
    });
    TScSecureClient client;
    ClientLog log;
    Connect(client, server, log);
    // The handler passes out a pointer to this object, so it has to live until the handshake is
    // over.
    TScX509Certificate cert;
    const Bytes der = clientId.CertDER();
    const Bytes key = clientId.KeyDER();
    cert.LoadFromBuffer(der.data(), int(der.size()));
    // The event has no separate key argument. The key must be loaded into the certificate, since
    // the client signs with it to prove possession.
    cert.LoadPrivateKeyFromBuffer(key.data(), int(key.size()));
    int calls = 0;
    client.OnCertificateNeededEx = [&](TScSecureClient*, TScX509Certificate*& c) {
        // Asked until it hands out nothing.
        c = ++calls == 1 ? &cert : nullptr;
    };
    client.Open();
    RunUntil(client, server, [&] { return client.Active(); });
    ASSERT_TRUE(client.Active());
    // One call delivers the certificate and the second, answered with null, ends the list.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(client.ClientCertificateCount(), 1);
    // `get1` returns a reference of its own, which is why it is freed below.
    X509* seen = SSL_get1_peer_certificate(server.Ssl());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(X509_cmp(seen, clientId.cert), 0);
    X509_free(seen);
}

// A DSA key and a self-signed certificate for the DHE-DSS suites.
struct DSAIdentity {
    // Both pointers belong to this object and are freed by its destructor, so an instance must not
    // be copied.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // DSA needs two steps: the domain parameters come first, then a key within them. `params` can
    // be freed once the key exists.
    DSAIdentity()
    {
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY_paramgen_init(pctx);
        EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
        // A 160-bit q matches the 20-byte SHA-1 digest that the DSS suites sign in TLS 1.0.
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, 160);
        EVP_PKEY* params = nullptr;
        EVP_PKEY_paramgen(pctx, &params);
        EVP_PKEY_CTX_free(pctx);
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_keygen(kctx, &key);
        EVP_PKEY_CTX_free(kctx);
        EVP_PKEY_free(params);
        cert = X509_new();
        // The field counts from zero, so 2 means X.509 version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 17);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L);
        X509_set_pubkey(cert, key);
        // The name belongs to the certificate and is not freed here. Using it as the issuer too
        // makes the certificate self-signed.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("dss"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        // Comes last, because the signature covers the fields set above; a later change would
        // invalidate it.
        X509_sign(cert, key, EVP_sha1());
    }
    ~DSAIdentity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TEST(TlsClient, DHEWithDSSCertificate)
{
    // Static, so the slow parameter generation runs once and the lambda below can use the object
    // without a capture.
    static const DSAIdentity dss;
    for (const auto& [cipher, suite] : {std::pair{"DHE-DSS-AES128-SHA", 24}, std::pair{"DHE-DSS-AES256-SHA", 25}}) {
        MemoryTlsServer server(cipher, [](SSL_CTX* ctx) {
            SSL_CTX_use_certificate(ctx, dss.cert);
            SSL_CTX_use_PrivateKey(ctx, dss.key);
        });
        TScSecureClient client;
        ClientLog log;
        Connect(client, server, log);
        client.Open();
        RunUntil(client, server, [&] { return client.Active(); });
        ASSERT_TRUE(client.Active()) << cipher;
        EXPECT_EQ(client.CurrentCipherSuite(), suite);
        const Bytes data = PatternBytes(3000);
        client.SendApplicationData(data.data(), int(data.size()));
        server.Step();
        EXPECT_EQ(server.received, data);
    }
}

// The server's signature over its Diffie-Hellman parameters is checked against its certificate:
// one changed byte of the signature, or of the parameters, ends the handshake.
TEST(TlsClient, ForgedServerKeyExchangeIsRefused)
{
    static const DSAIdentity dss;
    struct Case {
        const char* cipher;
        bool useDss;
        bool damageParameters;
    };
    // Pairs each signature type with each place of damage, so RSA and DSA checks must both notice
    // either change.
    for (const Case& c : {Case{"DHE-RSA-AES128-SHA", false, false}, Case{"DHE-RSA-AES128-SHA", false, true},
                          Case{"DHE-DSS-AES128-SHA", true, false}, Case{"DHE-DSS-AES128-SHA", true, true}}) {
        MemoryTlsServer server(c.cipher, [&](SSL_CTX* ctx) {
            if (c.useDss) {
                SSL_CTX_use_certificate(ctx, dss.cert);
                SSL_CTX_use_PrivateKey(ctx, dss.key);
            }
        });
        TScSecureClient client;
        client.SetVersions({TScVersion::scTLS1});
        ClientLog log;
        Connect(client, server, log);
        client.Open();
        // Lets the server queue its whole first flight before the client reads, so there is
        // something to search and alter.
        server.Step();
        // Find the record that holds the server key exchange (handshake type 12) and damage it.
        bool damaged = false;
        // Walks from record to record: the length is in bytes 3 and 4 of each header. It looks at
        // the first byte after the header, so it finds a message only where that message starts
        // its record.
        for (std::size_t pos = 0; pos + 5 < server.toClient.size() && !damaged;) {
            const std::size_t length = (std::size_t(server.toClient[pos + 3]) << 8) | server.toClient[pos + 4];
            if (server.toClient[pos] == 22 && server.toClient[pos + 5] == 12) {
                // After the 5-byte record header and 4-byte handshake header, offset 10 skips the
                // 2-byte length of the prime and hits its ninth byte. The other position is the
                // last byte of the record, which is the end of the signature. Both leave the
                // length fields intact, so the message still parses and the signature check has to
                // catch it.
                const std::size_t at = c.damageParameters ? pos + 5 + 4 + 10 : pos + 5 + length - 1;
                server.toClient[at] ^= 0x01;
                damaged = true;
            }
            pos += 5 + length;
        }
        // If nothing was damaged, the handshake would succeed and the later failures would point
        // to the wrong cause.
        ASSERT_TRUE(damaged) << c.cipher;
        RunUntil(client, server, [&] { return !log.closes.empty(); });
        EXPECT_FALSE(client.Active()) << c.cipher;
        ASSERT_FALSE(log.closes.empty());
        EXPECT_EQ(log.closes[0], TScCloseReason::crError);
        EXPECT_EQ(server.alertSeen, SSL_AD_DECRYPT_ERROR) << c.cipher;
    }
}

TEST(TlsClient, ExpiredSelfSignedCertificateIsAcceptedWithoutStorageOrHandler)
{
    // The negative number of days puts the end of validity in the past.
    static const TestIdentity expired(1024, "expired.example", -10);
    MemoryTlsServer server("AES128-SHA", [](SSL_CTX* ctx) {
        SSL_CTX_use_certificate(ctx, expired.cert);
        SSL_CTX_use_PrivateKey(ctx, expired.key);
    });
    // Neither a storage nor a handler is set, so nothing judges the certificate and the client
    // takes it. A program that needs the check has to supply one of them.
    TScSecureClient client;
    ClientLog log;
    Connect(client, server, log);
    client.Open();
    RunUntil(client, server, [&] { return client.Active(); });
    EXPECT_TRUE(client.Active());
}

TEST(TlsClient, SessionIsResumedByAnotherClient)
{
    Established first;
    ASSERT_TRUE(first.client.Active());
    first.client.Close(true);
    // The server keeps the session only after an orderly end on its side.
    first.server.Shutdown();
    // The new connection uses the same server, which still holds the session of the first.
    first.server.NewConnection();
    TScSecureClient second;
    ClientLog log;
    Connect(second, first.server, log);
    // Must come before `Renegotiate`, which starts the handshake here in place of `Open` and
    // throws when the client has no session.
    second.AssignSession(&first.client);
    second.Renegotiate();
    RunUntil(second, first.server, [&] { return second.Active(); });
    ASSERT_TRUE(second.Active());
    // Asks the server whether it took the shortened handshake; an active client alone could also
    // mean a full one.
    EXPECT_EQ(SSL_session_reused(first.server.Ssl()), 1);
    EXPECT_EQ(second.CurrentCipherSuite(), 12);
    // Data in both directions shows that the two sides derived matching new keys from the resumed
    // session.
    const Bytes data = PatternBytes(300);
    second.SendApplicationData(data.data(), int(data.size()));
    first.server.Step();
    EXPECT_EQ(first.server.received, data);
    first.server.Write(data.data(), int(data.size()));
    RunUntil(second, first.server, [&] { return log.data.size() >= data.size(); });
    EXPECT_EQ(log.data, data);
}

TEST(TlsClient, RenegotiateWithoutASessionIsRefused)
{
    TScSecureClient client;
    try {
        client.Renegotiate();
        // Reached only when nothing was thrown, so a missing exception counts as a failure.
        FAIL();
    } catch (const EScSecureClientError& e) {
        EXPECT_STREQ(e.what(), "Cannot renegotiate");
    }
}

TEST(TlsClient, ServerInitiatedRenegotiationKeepsTheSessionRunning)
{
    Established s("AES128-SHA", [](SSL_CTX* ctx) {
        // OpenSSL refuses to renegotiate with a peer that lacks the secure renegotiation extension
        // unless this option permits it.
        SSL_CTX_set_options(ctx, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION | SSL_OP_NO_TICKET);
    });
    ASSERT_TRUE(s.client.Active());
    // This just marks the renegotiation as wanted; the handshake call after it produces the
    // message, and `Drain` passes it on to the client.
    ASSERT_EQ(SSL_renegotiate(s.server.Ssl()), 1);
    ASSERT_EQ(SSL_do_handshake(s.server.Ssl()), 1); // sends the hello request
    s.server.Drain();
    // The first handshake already counted one open, so the second marks the end of the new one.
    RunUntil(s.client, s.server, [&] { return s.log.opens == 2; });
    EXPECT_EQ(SSL_renegotiate_pending(s.server.Ssl()), 0);
    EXPECT_TRUE(s.client.Active());
    EXPECT_EQ(s.log.opens, 2);
    // Sent after the change of keys, so a client that kept an old key or sequence number would
    // fail on the MAC.
    const Bytes data = PatternBytes(5000);
    s.server.Write(data.data(), int(data.size()));
    RunUntil(s.client, s.server, [&] { return s.log.data.size() >= data.size(); });
    EXPECT_EQ(s.log.data, data);
    s.client.SendApplicationData(data.data(), int(data.size()));
    s.server.Step();
    EXPECT_EQ(s.server.received, data);
}

TEST(TlsClient, ClientCertificateIsPresentedAndItsSignatureVerifies)
{
    static const TestIdentity clientId(1024, "client");
    X509* seen = nullptr;
    MemoryTlsServer server("AES128-SHA", [](SSL_CTX* ctx) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyAny);
    });
    TScSecureClient client;
    client.SetVersions({TScVersion::scTLS1});
    ClientLog log;
    Connect(client, server, log);
    int asked = 0;
    // The sizes work both ways: on entry they give the room in the client's buffers, on return the
    // bytes written. Key and certificate must each fit, which is asserted before copying.
    client.OnCertificateNeeded = [&](TScSecureClient*, void* certBuf, int& certSize, void* keyBuf, int& keySize,
                                     TClientCertificateType type) {
        ++asked;
        EXPECT_EQ(type, TClientCertificateType::ccRSA);
        const Bytes cert = clientId.CertDER();
        const Bytes key = clientId.KeyDER();
        ASSERT_LE(int(cert.size()), certSize);
        ASSERT_LE(int(key.size()), keySize);
        std::memcpy(certBuf, cert.data(), cert.size());
        std::memcpy(keyBuf, key.data(), key.size());
        certSize = int(cert.size());
        keySize = int(key.size());
    };
    client.Open();
    RunUntil(client, server, [&] { return client.Active(); });
    // The server accepts only if the signature made with the client's key fits the certificate, so
    // this also confirms that the key was used correctly.
    ASSERT_TRUE(client.Active());
    // Unlike the extended event, this one is not asked again after it has delivered a certificate.
    EXPECT_EQ(asked, 1);
    seen = SSL_get1_peer_certificate(server.Ssl());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(X509_cmp(seen, clientId.cert), 0);
    X509_free(seen);
}

TEST(TlsClient, ClientWithoutCertificateSendsAnEmptyList)
{
    // Without `SSL_VERIFY_FAIL_IF_NO_PEER_CERT` the server asks for a certificate but goes on when
    // the list is empty. With that flag the handshake would fail.
    MemoryTlsServer server("AES128-SHA", [](SSL_CTX* ctx) { SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyAny); });
    TScSecureClient client;
    ClientLog log;
    Connect(client, server, log);
    client.Open();
    RunUntil(client, server, [&] { return client.Active(); });
    EXPECT_TRUE(client.Active());
}

} // namespace
