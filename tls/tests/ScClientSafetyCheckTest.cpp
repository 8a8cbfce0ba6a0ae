// Checks of the secure client that nothing else in a normal exchange exercises: records and key
// exchanges that a server in between could forge, made here with OpenSSL's own primitives so that
// exactly one property is wrong.
#include "tls/tests/TlsTestUtil.h"

#include <openssl/bn.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>

using namespace zv::test;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Be16(std::size_t n) { return {std::uint8_t(n >> 8), std::uint8_t(n)}; }
Bytes Be24(std::size_t n) { return {std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}; }

Bytes Record(std::uint8_t type, const Bytes& body) { return Concat({{type, 3, 1}, Be16(body.size()), body}); }
Bytes Handshake(std::uint8_t type, const Bytes& body) { return Concat({{type}, Be24(body.size()), body}); }

Bytes BnBytes(const BIGNUM* n)
{
    Bytes out(std::size_t(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// The signature of server key exchange parameters with the test server's key: TLS 1.0 signs MD5 and
// SHA-1 of both randoms and the parameters, PKCS#1 without a digest info. Empty when signing fails.
Bytes SignedByServer(const Bytes& signedPart)
{
    Bytes hashes(36);
    EVP_Digest(signedPart.data(), signedPart.size(), hashes.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(signedPart.data(), signedPart.size(), hashes.data() + 16, nullptr, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* signCtx = EVP_PKEY_CTX_new(ServerIdentity().key, nullptr);
    EVP_PKEY_sign_init(signCtx);
    EVP_PKEY_CTX_set_rsa_padding(signCtx, RSA_PKCS1_PADDING);
    std::size_t sigLength = 0;
    EVP_PKEY_sign(signCtx, nullptr, &sigLength, hashes.data(), hashes.size());
    Bytes signature(sigLength);
    if (EVP_PKEY_sign(signCtx, signature.data(), &sigLength, hashes.data(), hashes.size()) != 1)
        sigLength = 0;
    EVP_PKEY_CTX_free(signCtx);
    signature.resize(sigLength);
    return signature;
}

// A client over memory: what it sends is kept, what it reads comes from the queue.
struct ScriptedPeer {
    TScSecureClient client;
    std::deque<std::uint8_t> toClient;
    std::vector<Bytes> sent;
    std::vector<TScCloseReason> closes;
    Bytes data;
    bool raised = false;

    ScriptedPeer()
    {
        client.SetVersions({TScVersion::scTLS1});
        client.OnSend = [this](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            sent.emplace_back(p, p + size);
        };
        client.OnReceive = [this](TScSecureClient*, void* buf, int maxSize, int& written) {
            written = std::min<int>(maxSize, int(toClient.size()));
            for (int i = 0; i < written; ++i) {
                static_cast<std::uint8_t*>(buf)[i] = toClient.front();
                toClient.pop_front();
            }
        };
        client.OnData = [this](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            data.insert(data.end(), p, p + size);
        };
        client.OnCloseConnection = [this](TScSecureClient*, TScCloseReason r) { closes.push_back(r); };
    }
    void Feed(const Bytes& bytes)
    {
        toClient.insert(toClient.end(), bytes.begin(), bytes.end());
        try {
            while (!toClient.empty() && !client.Aborted())
                client.PumpIncomingData();
        } catch (const Exception&) {
            raised = true;
        }
    }
    // The client random of the hello it sent first (a TLS 1.0 record).
    Bytes ClientRandom() const { return Bytes(sent.at(0).begin() + 11, sent.at(0).begin() + 43); }
};

} // namespace

// The TLS padding: every padding byte repeats the padding length. A record whose MAC is right but
// whose padding is not must fail like a bad MAC, or the padding becomes an oracle.
TEST(ClientSafetyChecks, EveryTlsPaddingByteMustRepeatThePaddingLength)
{
    for (const bool goodPadding : {true, false}) {
        MemoryTlsServer server("AES128-SHA");
        TScSecureClient client;
        client.SetVersions({TScVersion::scTLS1});
        ClientLog log;
        Connect(client, server, log);
        Bytes fromServer;
        const auto receive = client.OnReceive;
        client.OnReceive = [&](TScSecureClient* sender, void* buf, int maxSize, int& written) {
            receive(sender, buf, maxSize, written);
            const auto* p = static_cast<const std::uint8_t*>(buf);
            fromServer.insert(fromServer.end(), p, p + written);
        };
        client.Open();
        RunUntil(client, server, [&] { return client.Active(); });
        ASSERT_TRUE(client.Active());
        ASSERT_EQ(client.CurrentCipherSuite(), 12);

        // The server's write keys from the session's master secret, and its chaining value: the last
        // block of its Finished record.
        SSL_SESSION* session = SSL_get_session(server.Ssl());
        Bytes master(48), clientRandom(32), serverRandom(32);
        ASSERT_EQ(SSL_SESSION_get_master_key(session, master.data(), master.size()), 48u);
        SSL_get_client_random(server.Ssl(), clientRandom.data(), 32);
        SSL_get_server_random(server.Ssl(), serverRandom.data(), 32);
        const Bytes block = OpenSSLPRF(master, "key expansion", Concat({serverRandom, clientRandom}), 104);
        const Bytes serverMAC(block.begin() + 20, block.begin() + 40);
        const Bytes serverKey(block.begin() + 56, block.begin() + 72);
        const Bytes iv(fromServer.end() - 16, fromServer.end());

        const Bytes content = {'a', 'b', 'c'};
        const Bytes macInput = Concat({{0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 1}, Be16(content.size()), content});
        Bytes mac(20);
        unsigned macLength = 0;
        HMAC(EVP_sha1(), serverMAC.data(), 20, macInput.data(), macInput.size(), mac.data(), &macLength);
        // 3 + 20 bytes, then 9 bytes of padding to 32: eight bytes of 8 and the length byte 8.
        Bytes plain = Concat({content, mac, Bytes(9, 8)});
        if (!goodPadding)
            plain[23] = 7;
        Bytes cipher(plain.size() + 16);
        int n = 0, m = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, serverKey.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), int(plain.size()));
        EVP_EncryptFinal_ex(ctx, cipher.data() + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        cipher.resize(std::size_t(n + m));

        const Bytes record = Record(23, cipher);
        server.toClient.assign(record.begin(), record.end());
        bool raised = false;
        try {
            while (!server.toClient.empty() && !client.Aborted())
                client.PumpIncomingData();
        } catch (const EScSecureClientError&) {
            raised = true;
        }
        if (goodPadding) {
            EXPECT_FALSE(raised);
            EXPECT_EQ(log.data, content);
        } else {
            EXPECT_TRUE(raised);
            EXPECT_TRUE(log.data.empty());
            EXPECT_TRUE(client.Aborted());
        }
    }
}

// The server's ephemeral Diffie-Hellman value must lie strictly between 1 and p - 1: with 1, p - 1 or
// anything outside the group the shared secret is known to whoever sits in between.
TEST(ClientSafetyChecks, TheServersDiffieHellmanValueMustLieInsideTheGroup)
{
    BIGNUM* p = BN_get_rfc3526_prime_2048(nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    BN_CTX* bnCtx = BN_CTX_new();
    auto value = [&](const char* what) {
        BIGNUM* y = BN_new();
        const std::string w = what;
        if (w == "one") {
            BN_one(y);
        } else if (w == "p - 1") {
            BN_copy(y, p);
            BN_sub_word(y, 1);
        } else if (w == "p + 1") {
            BN_copy(y, p);
            BN_add_word(y, 1);
        } else {
            BIGNUM* x = BN_new();
            BN_set_word(x, 0x1234567);
            BN_mod_exp(y, g, x, p, bnCtx);
            BN_free(x);
        }
        Bytes out = BnBytes(y);
        BN_free(y);
        return out;
    };
    struct Case {
        const char* ys;
        bool accepted;
    };
    for (const Case& c : {Case{"g^x", true}, Case{"one", false}, Case{"p - 1", false}, Case{"p + 1", false}}) {
        ScriptedPeer peer;
        peer.client.Open();
        ASSERT_EQ(peer.sent.size(), 1u);
        const Bytes clientRandom = peer.ClientRandom();
        const Bytes serverRandom(32, 0x5A);
        const Bytes hello = Concat({{3, 1}, serverRandom, {0, 0x00, 0x33, 0}});
        const Bytes certificate = ServerIdentity().CertDER();
        const Bytes certificates = Concat({Be24(certificate.size() + 3), Be24(certificate.size()), certificate});
        const Bytes pBytes = BnBytes(p), gBytes = BnBytes(g), ys = value(c.ys);
        const Bytes params = Concat({Be16(pBytes.size()), pBytes, Be16(gBytes.size()), gBytes, Be16(ys.size()), ys});
        const Bytes signature = SignedByServer(Concat({clientRandom, serverRandom, params}));
        ASSERT_FALSE(signature.empty());
        const Bytes flight = Concat({Handshake(2, hello), Handshake(11, certificates),
                                     Handshake(12, Concat({params, Be16(signature.size()), signature})),
                                     Handshake(14, {})});
        peer.Feed(Record(22, flight));
        // Accepted: the client answers with its key exchange, ChangeCipherSpec and Finished.
        EXPECT_EQ(peer.sent.size(), c.accepted ? 4u : 2u) << c.ys;
        EXPECT_EQ(peer.client.Aborted(), !c.accepted) << c.ys;
        if (!c.accepted) {
            // A fatal illegal_parameter alert, and nothing computed with the value.
            EXPECT_EQ(peer.sent.back(), (Bytes{21, 3, 1, 0, 2, 2, 47})) << c.ys;
        }
    }
    BN_CTX_free(bnCtx);
    BN_free(g);
    BN_free(p);
}

// A refused certificate tells the server why, in the alert OpenSSL's server reads.
TEST(ClientSafetyChecks, ARefusedServerHearsTheAlertOfItsReason)
{
    struct Case {
        TScRefusal reason;
        int alert; // TLS alert description
    };
    const Case cases[] = {
        {TScRefusal::None, 42},          {TScRefusal::Expired, 45},   {TScRefusal::NotYetValid, 45},
        {TScRefusal::UnknownIssuer, 48}, {TScRefusal::WrongHost, 42}, {TScRefusal::BadSignature, 42},
        {TScRefusal::ConstraintBroken, 42}, {TScRefusal::Unsupported, 43}, {TScRefusal::Revoked, 44},
        {TScRefusal::UnsupportedSignature, 43}, {TScRefusal::Unreadable, 42},
    };
    for (const Case& c : cases) {
        MemoryTlsServer server("AES128-SHA");
        TScSecureClient client;
        client.SetVersions({TScVersion::scTLS1});
        ClientLog log;
        Connect(client, server, log);
        client.OnCertificateValidate = [&](TScSecureClient* sender, TScX509Certificate*, bool& validate) {
            validate = false;
            if (c.reason != TScRefusal::None)
                sender->Refuse(c.reason, "Grund");
        };
        client.Open();
        try {
            RunUntil(client, server, [&] { return client.Aborted(); });
        } catch (const Exception&) {
        }
        EXPECT_TRUE(client.Aborted()) << int(c.reason);
        EXPECT_EQ(server.alertSeen, c.alert) << int(c.reason);
        EXPECT_EQ(client.Refusal(), c.reason);
    }
}

// Every key a server offers meets the client's minimum and is a key at all, wherever it enters: the
// certificate's key, a temporary RSA key of the key exchange, the Diffie-Hellman group.
TEST(ClientSafetyChecks, ServerKeysAreHeldToTheMinimumWhereverTheyEnter)
{
    BN_CTX* bnCtx = BN_CTX_new();
    // An RSA key (n, e) as a certificate of the test server would carry it, signed by the server's key.
    auto certificateWithKey = [&](const BIGNUM* n, const BIGNUM* e) {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_fromdata_init(ctx);
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
        X509* cert = X509_dup(ServerIdentity().cert);
        X509_set_pubkey(cert, key);
        X509_sign(cert, ServerIdentity().key, EVP_sha1());
        unsigned char* p = nullptr;
        const int size = i2d_X509(cert, &p);
        Bytes der(p, p + size);
        OPENSSL_free(p);
        X509_free(cert);
        EVP_PKEY_free(key);
        return der;
    };
    auto bn = [](const char* hex) {
        BIGNUM* b = nullptr;
        BN_hex2bn(&b, hex);
        return b;
    };
    auto prime = [&](int bits) {
        BIGNUM* p = BN_new();
        BN_generate_prime_ex(p, bits, 0, nullptr, nullptr, nullptr);
        return p;
    };
    auto modulus = [&](int bits) {
        BIGNUM *p = prime(bits / 2), *q = prime(bits - bits / 2), *n = BN_new();
        BN_mul(n, p, q, bnCtx);
        BN_free(p);
        BN_free(q);
        return n;
    };
    BIGNUM* n4096 = modulus(4096);
    BIGNUM* n2048 = modulus(2048);
    BIGNUM* n512 = modulus(512);
    BIGNUM* f4 = bn("10001");
    BIGNUM* longE = bn("100000000000000000001"); // 81 bits
    BIGNUM* one = bn("1");
    BIGNUM* even = bn("10000");
    BIGNUM* dhP = BN_get_rfc3526_prime_2048(nullptr);
    BIGNUM* dhEven = BN_dup(dhP);
    BN_add_word(dhEven, 1);
    BIGNUM* g = bn("2");

    // A flight of server hello, certificate, key exchange signed with the test server's key, hello done.
    auto flight = [&](ScriptedPeer& peer, std::uint16_t suite, const Bytes& certificate, const Bytes& params) {
        const Bytes serverRandom(32, 0x5A);
        const Bytes hello = Concat({{3, 1}, serverRandom, {0, std::uint8_t(suite >> 8), std::uint8_t(suite), 0}});
        const Bytes certificates = Concat({Be24(certificate.size() + 3), Be24(certificate.size()), certificate});
        Bytes messages = Concat({Handshake(2, hello), Handshake(11, certificates)});
        if (!params.empty()) {
            const Bytes signature = SignedByServer(Concat({peer.ClientRandom(), serverRandom, params}));
            messages = Concat({messages, Handshake(12, Concat({params, Be16(signature.size()), signature}))});
        }
        return Record(22, Concat({messages, Handshake(14, {})}));
    };
    auto dhParams = [&](const BIGNUM* p) {
        const Bytes pBytes = BnBytes(p), gBytes = BnBytes(g), ys = Bytes(255, 0x33);
        return Concat({Be16(pBytes.size()), pBytes, Be16(gBytes.size()), gBytes, Be16(ys.size()), ys});
    };
    auto rsaParams = [&](const BIGNUM* n, const BIGNUM* e) {
        const Bytes nBytes = BnBytes(n), eBytes = BnBytes(e);
        return Concat({Be16(nBytes.size()), nBytes, Be16(eBytes.size()), eBytes});
    };
    const Bytes serverCertificate = ServerIdentity().CertDER();
    struct Case {
        const char* what;
        std::uint16_t suite;
        Bytes certificate;
        Bytes params;
        int minKeyBits;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"2048-bit certificate key", 0x002F, serverCertificate, {}, 2048, true},
        {"2048-bit certificate key, 4096 wanted", 0x002F, serverCertificate, {}, 4096, false},
        {"certificate key with exponent 1", 0x002F, certificateWithKey(n2048, one), {}, 0, false},
        {"certificate key with an even exponent", 0x002F, certificateWithKey(n2048, even), {}, 0, false},
        // Above 3072 bits of modulus the exponent may have 64 bits at most, as the certificate checks say.
        {"4096-bit certificate key with an 81-bit exponent", 0x002F, certificateWithKey(n4096, longE), {}, 0, false},
        {"2048-bit certificate key with an 81-bit exponent", 0x002F, certificateWithKey(n2048, longE), {}, 0, true},
        {"4096-bit certificate key with F4", 0x002F, certificateWithKey(n4096, f4), {}, 0, true},
        {"Diffie-Hellman group of 2048 bits", 0x0033, serverCertificate, dhParams(dhP), 2048, true},
        {"Diffie-Hellman group with an even modulus", 0x0033, serverCertificate, dhParams(dhEven), 0, false},
        {"temporary RSA key of 512 bits", 0x0003, serverCertificate, rsaParams(n512, f4), 2048, false},
        {"temporary RSA key of 512 bits, any allowed", 0x0003, serverCertificate, rsaParams(n512, f4), 0, true},
        {"temporary RSA key with exponent 1", 0x0003, serverCertificate, rsaParams(n512, one), 0, false},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.client.SetMinServerKeyBits(c.minKeyBits);
        peer.client.SetMinDHGroupBits(c.minKeyBits);
        peer.client.Open();
        ASSERT_EQ(peer.sent.size(), 1u);
        peer.Feed(flight(peer, c.suite, c.certificate, c.params));
        // Accepted: the client answers with its key exchange, ChangeCipherSpec and Finished.
        EXPECT_EQ(peer.sent.size(), c.accepted ? 4u : 2u) << c.what;
        EXPECT_EQ(peer.client.Refusal(), c.accepted ? TScRefusal::None : TScRefusal::WeakKey) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(peer.sent.back(), (Bytes{21, 3, 1, 0, 2, 2, 71})) << c.what;
        }
    }
    for (BIGNUM* b : {n4096, n2048, n512, f4, longE, one, even, dhP, dhEven, g})
        BN_free(b);
    BN_CTX_free(bnCtx);
}
