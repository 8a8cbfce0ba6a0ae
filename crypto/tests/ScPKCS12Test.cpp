/*
 * Checks the PKCS#12 reader and writer against OpenSSL's libcrypto in both directions, and then
 * the certificate storage that loads, saves and streams through the same format. A test builds or
 * reads DER, loads it with LoadP12 and looks at the result code and at Certificates, Keys and Mac,
 * which the next load on the same message replaces. A code of 0 is success, and the failures
 * expected here are numbers from 0x1F01 up. Saving goes the other way and takes two calls, one for
 * the size and one for the data.
 */
#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScDSA.h"
#include "crypto/ScPKCS12.h"
#include "crypto/tests/CertFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <cstring>

namespace {

using namespace zv::test;

const std::string Password = "Geheim-42";

struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// Reads a key of the given type. d2i_PrivateKey advances the pointer it is given, so it gets a
// local one; a key it cannot parse comes back as null.
PKeyPtr OpenSSLKey(int type, const Bytes& der)
{
    const unsigned char* p = der.data();
    return PKeyPtr(d2i_PrivateKey(type, nullptr, &p, long(der.size())));
}

// The password has to be in the message before LoadFromBuffer, which decrypts while it reads. m
// may be a used message: its earlier contents are replaced.
int LoadP12(TScPKCS12Message& m, const Bytes& der, const std::string& password = Password)
{
    m.Password = password;
    return m.LoadFromBuffer(der.data(), int(der.size()));
}

// Walks through the size protocol while saving. A null buffer yields 0x1F14 and the needed size; a
// buffer one byte short yields the same code and the size again in room; the exact size yields 0.
// The checks are EXPECT_, since ASSERT_ cannot leave a function that returns a value.
Bytes SaveP12(TScPKCS12Message& m)
{
    int size = 0;
    EXPECT_EQ(m.SaveToBuffer(nullptr, size), 0x1F14);
    Bytes out(static_cast<size_t>(size));
    int room = size - 1;
    EXPECT_EQ(m.SaveToBuffer(out.data(), room), 0x1F14);
    EXPECT_EQ(room, size);
    room = size;
    EXPECT_EQ(m.SaveToBuffer(out.data(), room), 0);
    out.resize(size_t(room));
    return out;
}

Bytes I2d(PKCS12* p12)
{
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

struct P12Free {
    void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};
using P12Ptr = std::unique_ptr<PKCS12, P12Free>;

// The RSA leaf and its key in a file whose contents open with Password and whose MAC is made with
// macPassword; null when libcrypto cannot make it.
P12Ptr LeafFileWithMacOf(const std::string& macPassword)
{
    const PKeyPtr pkey = OpenSSLKey(EVP_PKEY_RSA, ReadFixture("rsa-leaf-pkcs1.der"));
    const X509Ptr x = OpenSSLCert(ReadFixture("rsa-leaf.der"));
    // The MAC iteration count of -1 makes PKCS12_create leave the MAC out. PKCS12_set_mac then
    // adds one under its own password, which is how contents and MAC can differ in password.
    P12Ptr p12(PKCS12_create(Password.c_str(), nullptr, pkey.get(), x.get(), nullptr,
                             NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC, 2048, -1, 0));
    if (p12 && PKCS12_set_mac(p12.get(), macPassword.c_str(), -1, nullptr, 0, 2048, EVP_sha1()) != 1)
        p12.reset();
    return p12;
}

// The first call only asks for the size. The extra byte keeps out.data() non-null even for a size
// of 0, and is cut off again at the end.
Bytes PrivateKeyOf(const TScX509Certificate& c)
{
    int size = 0;
    c.SavePrivateKeyToBuffer(nullptr, size);
    Bytes out(size_t(size) + 1);
    EXPECT_TRUE(c.SavePrivateKeyToBuffer(out.data(), size));
    out.resize(size_t(size));
    return out;
}

TEST(PKCS12DeriveKey, AgreesWithLibcrypto)
{
    Random rnd(118);
    // The derivation hashes its inputs in 64-byte blocks, and they cross that limit here: 70
    // characters become 142 bytes of two-byte text with its terminator, and the 70-byte salt is
    // stretched to two blocks. Outputs longer than a digest need several rounds; 41 bytes from
    // SHA-1 take three of 20.
    const std::string passwords[] = {"", "Geheim-42", std::string(70, 'p')};
    const Bytes salts[] = {{}, rnd.Fill(8), rnd.Fill(20), rnd.Fill(70)};
    // A count of 0 must act like 1, so libcrypto is asked for std::max(iter, 1).
    const int iterations[] = {0, 1, 2, 2048};
    const int lengths[] = {5, 16, 20, 24, 41, 100};
    for (const auto& pw : passwords)
        for (const auto& salt : salts)
            for (int iter : iterations)
                for (int len : lengths)
                    for (uint8_t id : {1, 2, 3})
                        for (bool md5 : {false, true}) {
                            if (iter == 2048 && (len > 24 || md5 || salt.size() > 20))
                                continue; // the long runs once are enough
                            Bytes expected(static_cast<size_t>(len));
                            ASSERT_EQ(PKCS12_key_gen_asc(pw.c_str(), int(pw.size()), const_cast<uint8_t*>(salt.data()),
                                                         int(salt.size()), id, std::max(iter, 1), len, expected.data(),
                                                         md5 ? EVP_md5() : EVP_sha1()),
                                      1);
                            EXPECT_EQ(ToHex(PKCS12DeriveKey(pw, salt, len, iter,
                                                            md5 ? SC_ALG_HASH_MD5 : SC_ALG_HASH_SHA1, id)),
                                      ToHex(expected))
                                << pw.size() << " " << salt.size() << " " << iter << " " << len << " " << int(id);
                        }
    // An unknown hash id must give an empty result, which a caller can tell from a key.
    EXPECT_TRUE(PKCS12DeriveKey("x", {}, 16, 1, 0x7FFF, 1).empty());
}

TEST(PKCS12Message, FilesOfTheOpenSSLCommandLine)
{
    const Bytes leaf = ReadFixture("rsa-leaf.der");
    const Bytes ca = ReadFixture("rsa-ca.der");
    const Bytes leafKey = ReadFixture("rsa-leaf-pkcs1.der");

    // Key with triple DES, certificates with RC2-40, and the CA.
    TScPKCS12Message m;
    ASSERT_EQ(LoadP12(m, ReadFixture("p12-legacy.p12")), 0);
    ASSERT_EQ(m.Certificates->GetCount(), 2);
    EXPECT_EQ(m.Keys.size(), 1u);
    EXPECT_EQ(m.MacAlgorithm, FromHex("2b0e03021a"));
    EXPECT_EQ(m.Mac.size(), 20u);
    // The test does not depend on the order of the certificates: it finds the leaf by its bytes
    // and takes the other one for the CA.
    const TScX509Certificate* first = m.Certificates->GetCertificate(0);
    const TScX509Certificate* second = m.Certificates->GetCertificate(1);
    const TScX509Certificate* withKey = first->RawData() == leaf ? first : second;
    const TScX509Certificate* other = withKey == first ? second : first;
    EXPECT_EQ(withKey->RawData(), leaf);
    EXPECT_EQ(other->RawData(), ca);
    ASSERT_TRUE(withKey->HasPrivateKey());
    EXPECT_FALSE(other->HasPrivateKey());
    EXPECT_EQ(PrivateKeyOf(*withKey), leafKey);

    // Key with RC4-40, certificate with RC2-40, no MAC.
    ASSERT_EQ(LoadP12(m, ReadFixture("p12-nomac.p12")), 0);
    ASSERT_EQ(m.Certificates->GetCount(), 1);
    EXPECT_TRUE(m.Mac.empty());
    EXPECT_EQ(PrivateKeyOf(*m.Certificates->GetCertificate(0)), leafKey);

    // DSA: PKCS#8 holds the bare private value; the certificate gets the whole key.
    ASSERT_EQ(LoadP12(m, ReadFixture("p12-dsa.p12")), 0);
    ASSERT_EQ(m.Certificates->GetCount(), 1);
    const TScX509Certificate* dsa = m.Certificates->GetCertificate(0);
    ASSERT_TRUE(dsa->HasPrivateKey());
    const Bytes dsaKey = ReadFixture("dsa-key.der");
    Bytes p(200), q(200), g(200), y(200), x(200);
    int ps = 200, qs = 200, gs = 200, ys = 200, xs = 200;
    ASSERT_TRUE(DecodeDSAPrivateKey(dsaKey.data(), int(dsaKey.size()), p.data(), ps, q.data(), qs, g.data(), gs,
                                    y.data(), ys, x.data(), xs));
    x.resize(size_t(xs));
    Bytes value = dsa->PrivateKeyValue();
    // Leading zeros are dropped because the comparison is about the number: a DER INTEGER puts 00
    // in front when the top bit is set.
    while (!value.empty() && value[0] == 0)
        value.erase(value.begin());
    EXPECT_EQ(ToHex(value), ToHex(x));

    // Wrong password: the first encrypted part does not decrypt into anything we read.
    const int wrong = LoadP12(m, ReadFixture("p12-legacy.p12"), "geheim-42");
    // The password differs from the right one only in the case of its first letter. Decryption
    // then ends in bad padding (0x1F13), or the padding fits by chance and the garbage fails as a
    // structure.
    EXPECT_TRUE(wrong == 0x1F13 || wrong == 0x1F08 || wrong == 0x1F09) << wrong;

    // An unencrypted key bag and today's PBES2 algorithms are not read.
    EXPECT_EQ(LoadP12(m, ReadFixture("p12-keybag.p12")), 0x1F09);
    EXPECT_EQ(LoadP12(m, ReadFixture("p12-aes.p12")), 0x1F0B);
}

struct Algorithm {
    std::uint16_t id;
    int nid;
    const char* name;
};
const Algorithm Algorithms[] = {
    {SC_ALG_PBE_SHA1_RC4_128, NID_pbe_WithSHA1And128BitRC4, "RC4-128"},
    {SC_ALG_PBE_SHA1_RC4_40, NID_pbe_WithSHA1And40BitRC4, "RC4-40"},
    {SC_ALG_PBE_SHA1_3DES, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, "3DES"},
    {SC_ALG_PBE_SHA1_RC2_128, NID_pbe_WithSHA1And128BitRC2_CBC, "RC2-128"},
    {SC_ALG_PBE_SHA1_RC2_40, NID_pbe_WithSHA1And40BitRC2_CBC, "RC2-40"},
};

// Each algorithm for keys and (the next one) for certificates: libcrypto's files are read by us, ours by
// libcrypto, with the keys in the right places.
TEST(PKCS12Message, EveryAlgorithmBothWaysWithLibcrypto)
{
    // The RC2 and RC4 ciphers of the table may sit in a provider that libcrypto does not load by
    // itself.
    ASSERT_TRUE(LoadOpenSSLProviders());
    const Bytes leafDer = ReadFixture("rsa-leaf.der");
    const Bytes caDer = ReadFixture("rsa-ca.der");
    const Bytes leafKey = ReadFixture("rsa-leaf-pkcs1.der");
    const PKeyPtr pkey = OpenSSLKey(EVP_PKEY_RSA, leafKey);
    const X509Ptr x = OpenSSLCert(leafDer);
    const X509Ptr xca = OpenSSLCert(caDer);
    ASSERT_TRUE(pkey && x && xca);
    const size_t n = std::size(Algorithms);
    for (size_t i = 0; i < n; ++i) {
        const Algorithm& key = Algorithms[i];
        // The certificates take the next entry and the last one wraps to the first (4 + 1 = 5, 5 %
        // 5 = 0), so each algorithm serves once for keys and once for certificates.
        const Algorithm& cert = Algorithms[(i + 1) % n];
        const std::string label = std::string(key.name) + "/" + cert.name;

        STACK_OF(X509)* cas = sk_X509_new_null();
        sk_X509_push(cas, xca.get());
        PKCS12* p12 = PKCS12_create(Password.c_str(), "leaf", pkey.get(), x.get(), cas, key.nid, cert.nid, 1000, -1, 0);
        // cas only borrows xca, which its smart pointer still owns, so just the stack is freed.
        // The chain from PKCS12_parse further down owns its certificates and needs
        // sk_X509_pop_free.
        sk_X509_free(cas);
        ASSERT_NE(p12, nullptr) << label;
        // The integrity check we know is HMAC-SHA1 (libcrypto would choose SHA-256).
        ASSERT_EQ(PKCS12_set_mac(p12, Password.c_str(), -1, nullptr, 0, 1000, EVP_sha1()), 1);
        const Bytes theirs = I2d(p12);
        PKCS12_free(p12);
        TScPKCS12Message m;
        ASSERT_EQ(LoadP12(m, theirs), 0) << label;
        ASSERT_EQ(m.Certificates->GetCount(), 2) << label;
        int keyed = 0;
        for (int c = 0; c < 2; ++c) {
            const TScX509Certificate* cc = m.Certificates->GetCertificate(c);
            if (cc->HasPrivateKey()) {
                ++keyed;
                EXPECT_EQ(cc->RawData(), leafDer) << label;
                EXPECT_EQ(PrivateKeyOf(*cc), leafKey) << label;
            }
        }
        EXPECT_EQ(keyed, 1) << label;

        // Written by us: libcrypto finds key, certificate and CA.
        m.KeyEncryptionAlgorithm = key.id;
        m.CertEncryptionAlgorithm = cert.id;
        // Iterations runs through 0, 100, 200, 300 and 400, so the first round also checks that a
        // file saved with a count of 0 can be opened.
        m.Iterations = 100 * int(i);
        const Bytes ours = SaveP12(m);
        const unsigned char* p = ours.data();
        PKCS12* back = d2i_PKCS12(nullptr, &p, long(ours.size()));
        ASSERT_NE(back, nullptr) << label;
        EVP_PKEY* k = nullptr;
        X509* c = nullptr;
        STACK_OF(X509)* chain = nullptr;
        // PKCS12_parse verifies the MAC before it opens the contents, then hands out the key, the
        // certificate that matches it in c and the others in chain; the caller frees all three.
        ASSERT_EQ(PKCS12_parse(back, Password.c_str(), &k, &c, &chain), 1) << label;
        ASSERT_TRUE(k && c) << label;
        EXPECT_EQ(EVP_PKEY_eq(k, pkey.get()), 1) << label;
        EXPECT_EQ(X509_cmp(c, x.get()), 0) << label;
        ASSERT_EQ(sk_X509_num(chain), 1) << label;
        EXPECT_EQ(X509_cmp(sk_X509_value(chain, 0), xca.get()), 0) << label;
        EVP_PKEY_free(k);
        X509_free(c);
        sk_X509_pop_free(chain, X509_free);
        PKCS12_free(back);

        // And we read what we wrote.
        TScPKCS12Message again;
        ASSERT_EQ(LoadP12(again, ours), 0) << label;
        EXPECT_EQ(again.Certificates->GetCount(), 2) << label;
    }
}

TEST(PKCS12Message, DSAKeysAndLocalKeyIdsAsLibcryptoSeesThem)
{
    ASSERT_TRUE(LoadOpenSSLProviders());
    TScMemoryCertStorage store;
    store.Add(FixtureCertWithKey("dsa-self.der", "dsa-key.der").get(), true);
    store.Add(FixtureCert("rsa-ca.der").get(), false);
    int size = 0;
    ASSERT_EQ(store.SaveToBufferPFX(nullptr, size, Password, SC_ALG_PBE_SHA1_3DES, SC_ALG_PBE_SHA1_RC2_40), 0x1F14);
    Bytes der(static_cast<size_t>(size));
    ASSERT_EQ(store.SaveToBufferPFX(der.data(), size, Password, SC_ALG_PBE_SHA1_3DES, SC_ALG_PBE_SHA1_RC2_40), 0);

    const unsigned char* p = der.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(der.size()));
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(PKCS12_verify_mac(p12, Password.c_str(), -1), 1);
    // Bags in order with their localKeyID: key and certificate 01000001, the CA 01000002.
    std::vector<std::string> bags;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    ASSERT_NE(safes, nullptr);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        // A plain data safe is unpacked without a password, since a shrouded key bag is encrypted
        // by itself; an encrypted safe has to be opened as a whole first.
        STACK_OF(PKCS12_SAFEBAG)* list = PKCS7_type_is_data(safe)
                                             ? PKCS12_unpack_p7data(safe)
                                             : PKCS12_unpack_p7encdata(safe, Password.c_str(), -1);
        ASSERT_NE(list, nullptr);
        for (int k = 0; k < sk_PKCS12_SAFEBAG_num(list); ++k) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(list, k);
            const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
            ASSERT_TRUE(id && id->type == V_ASN1_OCTET_STRING);
            bags.push_back(std::to_string(PKCS12_SAFEBAG_get_nid(bag)) + ":" +
                           ToHex(id->value.octet_string->data, size_t(id->value.octet_string->length)));
        }
        sk_PKCS12_SAFEBAG_pop_free(list, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    const std::string shrouded = std::to_string(NID_pkcs8ShroudedKeyBag), cert = std::to_string(NID_certBag);
    // The key and its certificate share one identifier, which lets a reader pair them; the
    // certificate without a key gets the next number.
    EXPECT_EQ(bags, (std::vector<std::string>{shrouded + ":01000001", cert + ":01000001", cert + ":01000002"}));

    EVP_PKEY* k = nullptr;
    X509* c = nullptr;
    ASSERT_EQ(PKCS12_parse(p12, Password.c_str(), &k, &c, nullptr), 1);
    const PKeyPtr expected = OpenSSLKey(EVP_PKEY_DSA, ReadFixture("dsa-key.der"));
    EXPECT_EQ(EVP_PKEY_eq(k, expected.get()), 1);
    EVP_PKEY_free(k);
    X509_free(c);
    PKCS12_free(p12);

    // Loaded back into a store: the DSA certificate has its key again.
    TScMemoryCertStorage back;
    ASSERT_EQ(back.LoadFromBufferPFX(der.data(), int(der.size()), Password), 0);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_TRUE(back.GetCertificate(0)->HasPrivateKey());
    EXPECT_EQ(back.GetCertificate(0)->PrivateKeyValue(), store.GetCertificate(0)->PrivateKeyValue());
    EXPECT_FALSE(back.GetCertificate(1)->HasPrivateKey());
    // A wrong password adds nothing.
    EXPECT_NE(back.LoadFromBufferPFX(der.data(), int(der.size()), "wrong"), 0);
    EXPECT_EQ(back.GetCount(), 2);
}

TEST(PKCS12Message, MacOfAnotherPasswordLeavesWhatWasRead)
{
    ASSERT_TRUE(LoadOpenSSLProviders());
    const P12Ptr p12 = LeafFileWithMacOf("other");
    ASSERT_NE(p12, nullptr);
    const Bytes der = I2d(p12.get());
    TScPKCS12Message m;
    // A MAC mismatch does not empty the message: it gives 0x1F11 with one certificate and one key
    // already in place. A caller must look at the code before using them.
    EXPECT_EQ(LoadP12(m, der), 0x1F11);
    EXPECT_EQ(m.Certificates->GetCount(), 1);
    EXPECT_EQ(m.Keys.size(), 1u);
    // The contents do not open with the MAC's password. The salts are random, so about one time in 256
    // the wrong key still leaves valid padding and the garbage fails as a structure instead.
    const int wrongKey = LoadP12(m, der, "other");
    EXPECT_TRUE(wrongKey == 0x1F13 || wrongKey == 0x1F08) << std::hex << wrongKey;
    // With this password the MAC itself would match, but decryption fails first, and nothing of
    // the previous load may remain.
    EXPECT_EQ(m.Certificates->GetCount(), 0);
    EXPECT_TRUE(m.Keys.empty());
    TScMemoryCertStorage store;
    // The storage is stricter than the message: on the same code it takes over nothing.
    EXPECT_EQ(store.LoadFromBufferPFX(der.data(), int(der.size()), Password), 0x1F11);
    EXPECT_EQ(store.GetCount(), 0);
}

TEST(PKCS12Message, EveryByteOfTheMacCounts)
{
    ASSERT_TRUE(LoadOpenSSLProviders());
    const P12Ptr p12 = LeafFileWithMacOf(Password);
    ASSERT_NE(p12, nullptr);
    const ASN1_OCTET_STRING* macValue = nullptr;
    PKCS12_get0_mac(&macValue, nullptr, nullptr, nullptr, p12.get());
    ASSERT_NE(macValue, nullptr);
    const Bytes mac(ASN1_STRING_get0_data(macValue), ASN1_STRING_get0_data(macValue) + ASN1_STRING_length(macValue));
    ASSERT_EQ(mac.size(), 20u);
    const Bytes der = I2d(p12.get());
    // The MAC value is found in the encoding by its own 20 bytes, so that single bytes can be
    // changed without building the file anew.
    const auto at = std::search(der.begin(), der.end(), mac.begin(), mac.end());
    ASSERT_NE(at, der.end());
    TScPKCS12Message m;
    ASSERT_EQ(LoadP12(m, der), 0);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Each round starts from a fresh copy and flips one bit in one byte, so a comparison that
        // stopped before the twentieth byte would be noticed.
        Bytes changed = der;
        changed[std::size_t(at - der.begin()) + i] ^= 0x01;
        EXPECT_EQ(LoadP12(m, changed), 0x1F11) << "byte " << i;
    }
}

// A PFX without MAC around one SafeContents of one shrouded key bag, encrypted by libcrypto with triple DES
// under the derived key and IV; the iteration count is written as given.
Bytes HandMadeKeyFile(const Bytes& plain, const Bytes& countContent, int iterations)
{
    // iterations drives the derivation, while countContent goes into the file as raw octets.
    // Keeping them apart lets a test write a count that the reader takes for another number or
    // refuses.
    const Bytes salt = FromHex("0102030405060708");
    Bytes key(24), iv(8);
    // Purpose 1 derives the 24-byte triple DES key and purpose 2 the 8-byte IV, from the same
    // password, salt and count.
    PKCS12_key_gen_asc(Password.c_str(), int(Password.size()), const_cast<uint8_t*>(salt.data()), 8, 1, iterations, 24,
                       key.data(), EVP_sha1());
    PKCS12_key_gen_asc(Password.c_str(), int(Password.size()), const_cast<uint8_t*>(salt.data()), 8, 2, iterations, 8,
                       iv.data(), EVP_sha1());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), iv.data());
    // plain already carries its padding, right or wrong on purpose, so libcrypto must add none.
    // Its length has to be a multiple of the 8-byte block, and EVP_EncryptUpdate then delivers
    // everything without a final call.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes enc(plain.size());
    int n = 0;
    EVP_EncryptUpdate(ctx, enc.data(), &n, plain.data(), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    // Built from the inside out: the algorithm with salt and count, the bag holding the encrypted
    // key, the SafeContents, the authenticated safe wrapped as data, and the PFX with version 3.
    const Bytes pbe = Tlv(0x30, {Tlv(0x06, {FromHex("2a864886f70d010c0103")}),
                                 Tlv(0x30, {Tlv(0x04, {salt}), Tlv(0x02, {countContent})})});
    const Bytes bag = Tlv(0x30, {Tlv(0x06, {FromHex("2a864886f70d010c0a0102")}),
                                 Tlv(0xA0, {Tlv(0x30, {pbe, Tlv(0x04, {enc})})})});
    const Bytes safeContents = Tlv(0x30, {bag});
    const Bytes dataOid = FromHex("2a864886f70d010701");
    const Bytes authSafe = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {dataOid}), Tlv(0xA0, {Tlv(0x04, {safeContents})})})});
    return Tlv(0x30, {Tlv(0x02, {Bytes{3}}), Tlv(0x30, {Tlv(0x06, {dataOid}), Tlv(0xA0, {Tlv(0x04, {authSafe})})})});
}

TEST(PKCS12Message, PaddingIterationCountsAndStructureCodes)
{
    const Bytes leafKey = ReadFixture("rsa-leaf-pkcs1.der");
    // A PKCS#8 wrapper: version 0, the RSA algorithm with NULL parameters, and the PKCS#1 key in
    // an OCTET STRING. Loading strips it again, so Keys[0] below equals leafKey.
    const Bytes info = Tlv(0x30, {Tlv(0x02, {Bytes{0}}), Tlv(0x30, {Tlv(0x06, {FromHex("2a864886f70d010101")}),
                                                                    Tlv(0x05, {})}),
                                  Tlv(0x04, {leafKey})});
    Bytes padded = info;
    // Between 1 and 8 bytes, each holding the count: a length of 8n + 3 gets five bytes of 05, and
    // a full multiple of 8 gets eight of 08.
    const size_t pad = 8 - info.size() % 8;
    padded.insert(padded.end(), pad, uint8_t(pad));
    TScPKCS12Message m;

    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x01}, 1)), 0);
    ASSERT_EQ(m.Keys.size(), 1u);
    EXPECT_EQ(m.Keys[0], leafKey);
    // Five bytes of count read as 0: one hash, as for a count of 1.
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x01, 0x00, 0x00, 0x00, 0x00}, 1)), 0);
    EXPECT_EQ(m.Keys.size(), 1u);
    // A four-byte count is taken whole.
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x00, 0x00, 0x01, 0x00}, 256)), 0);
    // Up to the limit and no further: 100,000 = 0x0186A0.
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x01, 0x86, 0xA0}, 100000)), 0);
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x01, 0x86, 0xA1}, 100001)), 0x1F0D);
    // This file is encrypted with one iteration though it states 0x7FFFFFFF; the refusal has to
    // come from the stated count, without running two billion hashes.
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(padded, {0x7F, 0xFF, 0xFF, 0xFF}, 1)), 0x1F0D);

    Bytes badPad = padded;
    // 9 is more than the 8-byte block can hold as padding.
    badPad.back() = 9;
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(badPad, {0x01}, 1)), 0x1F13);
    Bytes zeroPad = info;
    zeroPad.insert(zeroPad.end(), 8 - info.size() % 8, 0); // nothing removed: trailing bytes after the key info
    EXPECT_EQ(LoadP12(m, HandMadeKeyFile(zeroPad, {0x01}, 1)), 0x1F10);

    const Bytes dataOid = FromHex("2a864886f70d010701");
    auto pfx = [&](const Bytes& version, const Bytes& authSafeInfo, const Bytes& more = {}) {
        return Tlv(0x30, {version, authSafeInfo, more});
    };
    const Bytes emptySafe = Tlv(0x30, {Tlv(0x06, {dataOid}), Tlv(0xA0, {Tlv(0x04, {Tlv(0x30, {})})})});
    // A MacData with a wrong HMAC-SHA1 and the iteration count's content octets.
    auto macData = [](const Bytes& count) {
        const Bytes sha1 = Tlv(0x30, {Tlv(0x06, {FromHex("2b0e03021a")}), Tlv(0x05, {})});
        // With 20 zero bytes as HMAC, a count at the limit gets as far as the comparison and
        // yields 0x1F11; one above the limit is refused with 0x1F07 instead.
        return Tlv(0x30, {Tlv(0x30, {sha1, Tlv(0x04, {Bytes(20, 0)})}), Tlv(0x04, {Bytes(8, 1)}), Tlv(0x02, {count})});
    };
    // In "truncated", 30 05 announces five bytes and only 02 01 03 follow, hence 0x1F01. Version
    // 00 03 is the number 3 in two octets and is refused all the same, so the encoding matters and
    // not just the value.
    struct Case {
        const char* name;
        Bytes der;
        int code;
    } cases[] = {
        {"nothing", {}, 0x1F02},
        {"truncated", FromHex("3005020103"), 0x1F01},
        {"two elements", Cat({pfx(Tlv(0x02, {Bytes{3}}), emptySafe), Tlv(0x05, {})}), 0x1F02},
        {"one element", Tlv(0x30, {Tlv(0x02, {Bytes{3}})}), 0x1F03},
        {"primitive MacData", pfx(Tlv(0x02, {Bytes{3}}), emptySafe, Tlv(0x04, {})), 0x1F03},
        {"version 00 03", pfx(Tlv(0x02, {Bytes{0, 3}}), emptySafe), 0x1F04},
        {"version 2", pfx(Tlv(0x02, {Bytes{2}}), emptySafe), 0x1F04},
        {"signed auth safe", pfx(Tlv(0x02, {Bytes{3}}), Tlv(0x30, {Tlv(0x06, {FromHex("2a864886f70d010702")})})),
         0x1F05},
        {"auth safe element INTEGER",
         pfx(Tlv(0x02, {Bytes{3}}),
             Tlv(0x30, {Tlv(0x06, {dataOid}), Tlv(0xA0, {Tlv(0x04, {Tlv(0x30, {Tlv(0x02, {Bytes{1}})})})})})),
         0x1F06},
        {"empty safe", pfx(Tlv(0x02, {Bytes{3}}), emptySafe), 0},
        {"MacData short", pfx(Tlv(0x02, {Bytes{3}}), emptySafe, Tlv(0x30, {Tlv(0x04, {})})), 0x1F07},
        {"MAC iterations at the limit", pfx(Tlv(0x02, {Bytes{3}}), emptySafe, macData({0x01, 0x86, 0xA0})), 0x1F11},
        {"MAC iterations beyond the limit", pfx(Tlv(0x02, {Bytes{3}}), emptySafe, macData({0x01, 0x86, 0xA1})),
         0x1F07},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadP12(m, c.der), c.code) << c.name;

    // Nothing to write, and no algorithm chosen.
    int size = 0;
    TScPKCS12Message empty;
    // Without certificates the answer is 0x1F12. With one, the unset algorithms give 0x1F0B,
    // although the call asks only for the size.
    EXPECT_EQ(empty.SaveToBuffer(nullptr, size), 0x1F12);
    empty.Certificates->Add(FixtureCert("rsa-ca.der").get(), false);
    EXPECT_EQ(empty.SaveToBuffer(nullptr, size), 0x1F0B);
}

TEST(PKCS12Message, HostileInputEndsInResultCodes)
{
    Random rnd(119);
    for (const char* name : {"p12-legacy.p12", "p12-dsa.p12", "p12-nomac.p12"}) {
        const Bytes good = ReadFixture(name);
        for (int round = 0; round < 150; ++round) {
            TScPKCS12Message m;
            const int code = LoadP12(m, Damaged(good, round % 3, 80, rnd));
            // Damage may go unnoticed where nothing checks it, for instance in the file without
            // MAC, so 0 is allowed. 0x1F14 lies outside the range because it reports a short
            // output buffer, which loading does not have.
            EXPECT_TRUE(code == 0 || (code >= 0x1F01 && code <= 0x1F13)) << name << " " << code;
        }
    }
}

TEST(CertStorage, StreamsItsCertificatesAsAPFXBlob)
{
    TScMemoryCertStorage store;
    store.Add(FixtureCertWithKey("rsa-leaf.der", "rsa-leaf-pkcs1.der").get(), true);
    store.Add(FixtureCert("rsa-ca.der").get(), false);
    ASSERT_TRUE(store.HasBinaryCertificates());
    TMemoryStream stream;
    store.WriteBinaryCertificates(stream);
    std::int32_t size = 0;
    // The stream starts with a four-byte length that counts only the PFX after it, hence the + 4.
    std::memcpy(&size, stream.Memory(), 4);
    EXPECT_EQ(int64_t(size) + 4, stream.Size());

    TScMemoryCertStorage back;
    back.Add(FixtureCert("names.der").get(), false); // replaced by what is read
    stream.SetPosition(0);
    back.ReadCertificates(stream);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_TRUE(back.GetCertificate(0)->HasPrivateKey());
    EXPECT_EQ(back.GetCertificate(1)->RawData(), store.GetCertificate(1)->RawData());

    // An empty store writes an empty blob, which clears the store that reads it.
    TScMemoryCertStorage empty;
    EXPECT_FALSE(empty.HasBinaryCertificates());
    TMemoryStream emptyStream;
    empty.WriteBinaryCertificates(emptyStream);
    EXPECT_EQ(emptyStream.Size(), 4);
    emptyStream.SetPosition(0);
    back.ReadBinaryCertificates(emptyStream);
    EXPECT_EQ(back.GetCount(), 0);

    // A size beyond the stream, and a blob that is no PFX.
    TMemoryStream lying;
    // The length claims almost 2 GiB with three bytes behind it, which has to end in EReadError.
    // The second stream has a true length but junk behind it; that is a matter of the contents and
    // raises EScCertificateException.
    const std::int32_t huge = 0x7FFFFFF0;
    lying.WriteBuffer(&huge, 4);
    lying.WriteBuffer("abc", 3);
    lying.SetPosition(0);
    EXPECT_THROW(back.ReadBinaryCertificates(lying), EReadError);
    TMemoryStream junk;
    const std::int32_t three = 3;
    junk.WriteBuffer(&three, 4);
    junk.WriteBuffer("abc", 3);
    junk.SetPosition(0);
    EXPECT_THROW(back.ReadBinaryCertificates(junk), EScCertificateException);
}

} // namespace
