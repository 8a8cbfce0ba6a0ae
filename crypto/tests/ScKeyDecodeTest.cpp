/*
 * Drives the RSA and DSA private key decoders with fixture keys, cut-off keys and small hand-built
 * structures, and compares the numbers with libcrypto's. Each size argument goes in as the room in
 * a buffer and comes back as the length of the number. The tests tell four outcomes apart:
 * success, false with the needed sizes when a buffer is short, false with sizes untouched when the
 * shape is wrong, and an exception when the encoding is broken. RSA numbers keep the leading zero
 * byte of their encoding, while DSA numbers lose it.
 */
#include "crypto/ScASN1.h"
#include "crypto/ScDSA.h"
#include "crypto/ScRSA.h"
#include "crypto/tests/CertTestUtil.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using namespace zv::test;

// libcrypto's reading of a private key's numbers, big-endian without leading zeros.
Bytes RefParam(const Bytes& der, int type, const char* name)
{
    // d2i_PrivateKey moves the pointer it is given, so it gets a local one.
    const unsigned char* p = der.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(d2i_PrivateKey(type, nullptr, &p, long(der.size())),
                                                          EVP_PKEY_free);
    if (!k)
        throw std::runtime_error("libcrypto cannot read the key");
    // Must start as null: libcrypto then allocates the number, and it is freed below once its
    // bytes are copied.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(k.get(), name, &bn) != 1)
        throw std::runtime_error(std::string("no parameter ") + name);
    // BN_num_bytes counts only significant bytes, so an encoded 00 F0 comes back as the single
    // byte F0.
    Bytes out(std::size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// Drops at most one zero, the byte DER puts before a positive number whose top bit is set: 00 80
// 01 becomes 80 01, while 12 34 and empty input stay as they are.
Bytes StripZero(const Bytes& b)
{
    return !b.empty() && b[0] == 0 ? Bytes(b.begin() + 1, b.end()) : b;
}

TEST(RSAPrivateKey, NumbersMatchLibcrypto)
{
    for (const char* file : {"rsa-ca-pkcs1.der", "rsa-leaf-pkcs1.der"}) {
        const Bytes der = ReadFixture(file);
        Bytes n(1024), e(16), d(1024);
        int ns = int(n.size()), es = int(e.size()), ds = int(d.size());
        ASSERT_TRUE(DecodeRSAPrivateKey(der.data(), int(der.size()), n.data(), ns, e.data(), es, d.data(), ds));
        // The buffers are larger than the numbers, so they are cut to the reported lengths before
        // comparing.
        n.resize(std::size_t(ns));
        e.resize(std::size_t(es));
        d.resize(std::size_t(ds));
        // A modulus with its top bit set is encoded, and reported, with a leading zero byte.
        EXPECT_EQ(n[0], 0) << file;
        EXPECT_EQ(ToHex(StripZero(n)), ToHex(RefParam(der, EVP_PKEY_RSA, OSSL_PKEY_PARAM_RSA_N))) << file;
        EXPECT_EQ(ToHex(StripZero(e)), ToHex(RefParam(der, EVP_PKEY_RSA, OSSL_PKEY_PARAM_RSA_E))) << file;
        EXPECT_EQ(ToHex(StripZero(d)), ToHex(RefParam(der, EVP_PKEY_RSA, OSSL_PKEY_PARAM_RSA_D))) << file;
    }
}

TEST(RSAPrivateKey, ShortBuffersReportTheSizesAndCopyNothing)
{
    const Bytes der = ReadFixture("rsa-leaf-pkcs1.der");
    // The first two buffers fit exactly, and only the third is too small, which is enough to fail
    // the call. The 0xEE filling shows whether anything was written.
    Bytes n(129, 0xEE), e(3, 0xEE), d(1, 0xEE);
    int ns = 129, es = 3, ds = 1;
    EXPECT_FALSE(DecodeRSAPrivateKey(der.data(), int(der.size()), n.data(), ns, e.data(), es, d.data(), ds));
    EXPECT_EQ(ns, 129); // 1024-bit modulus with its leading zero
    EXPECT_EQ(es, 3);
    // The private exponent has no fixed length: it can be a little shorter than the modulus, or
    // carry a leading zero, so only a lower bound is checked.
    EXPECT_GE(ds, 127);
    // This buffer was large enough, so its untouched filling shows that all sizes are checked
    // before the first copy.
    EXPECT_EQ(n, Bytes(129, 0xEE));
    EXPECT_EQ(e, Bytes(3, 0xEE));
}

// Nine INTEGERs with the given version, optionally changed by the caller.
Bytes RsaKey(const Bytes& version, int count = 9)
{
    Bytes seq;
    seq = Tlv(0x02, {version});
    // Adds the numbers 01 11, 02 11 and so on up to count children, the version included. Their
    // top bits are clear, so none needs a leading zero, and a count of 8 or 10 is wrong only in
    // the number of children.
    for (int i = 1; i < count; ++i)
        seq = Cat({seq, Tlv(0x02, {Bytes{std::uint8_t(i), 0x11}})});
    return Tlv(0x30, {seq});
}

TEST(RSAPrivateKey, OtherShapesGiveFalseWithSizesUnchanged)
{
    const Bytes shapes[] = {
        RsaKey({1}),                                      // multi-prime version
        RsaKey({0, 0}),                                   // version not the single byte 00
        RsaKey({0}, 8),                                   // a child short
        RsaKey({0}, 10),                                  // a child too many
        Tlv(0x31, {Tlv(0x02, {Bytes{0}})}),               // a SET
        Tlv(0x30, {Tlv(0x02, {Bytes{0}}), Tlv(0x30, {}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}),
                   Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}),
                   Tlv(0x02, {Bytes{1}})}),               // a constructed child
        Tlv(0x30, {Tlv(0x02, {Bytes{0}}), Tlv(0x04, {Bytes{5}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}),
                   Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}),
                   Tlv(0x02, {Bytes{1}})}),               // an OCTET STRING child
        ReadFixture("rsa-leaf-pkcs8.der"),                // PKCS#8 wrapping is not PKCS#1
        ReadFixture("dsa-key.der"),
        Bytes{},
    };
    // Each shape can be read as ASN.1 or is empty, so the answer is false and not an exception.
    for (const auto& blob : shapes) {
        Bytes n(600), e(600), d(600);
        int ns = 600, es = 601, ds = 602;
        EXPECT_FALSE(DecodeRSAPrivateKey(blob.data(), int(blob.size()), n.data(), ns, e.data(), es, d.data(), ds))
            << ToHex(blob);
        // The sizes began with different values, so one written in another's place would be
        // noticed as well.
        EXPECT_EQ(ns, 600);
        EXPECT_EQ(es, 601);
        EXPECT_EQ(ds, 602);
    }
}

TEST(RSAPrivateKey, OnlyTheFirstElementCounts)
{
    const Bytes key = ReadFixture("rsa-leaf-pkcs1.der");
    // A second, complete SEQUENCE follows the key. It is ignored, and the call succeeds as for the
    // key alone.
    const Bytes two = Cat({key, Tlv(0x30, {Tlv(0x05, {})})});
    Bytes n(200), e(200), d(200);
    int ns = 200, es = 200, ds = 200;
    EXPECT_TRUE(DecodeRSAPrivateKey(two.data(), int(two.size()), n.data(), ns, e.data(), es, d.data(), ds));
    EXPECT_EQ(ns, 129);
}

TEST(PrivateKeyDecoding, MalformedBlobsRaiseTheASN1Errors)
{
    const Bytes key = ReadFixture("rsa-leaf-pkcs1.der");
    const Bytes dsa = ReadFixture("dsa-key.der");
    Bytes buf(1024);
    // Every cut leaves the outer length promising more bytes than there are. It starts at 1
    // because empty input counts as a wrong shape and gives false.
    for (std::size_t cut = 1; cut < key.size(); cut += 7) {
        int a = 1024, b = 1024, c = 1024;
        // All outputs share one buffer, since its content is not looked at.
        EXPECT_ANY_THROW(DecodeRSAPrivateKey(key.data(), int(cut), buf.data(), a, buf.data(), b, buf.data(), c));
    }
    for (std::size_t cut = 1; cut < dsa.size(); cut += 7) {
        int s[5] = {1024, 1024, 1024, 1024, 1024};
        // Either of two exception types is accepted, which EXPECT_THROW cannot express. Returning
        // normally reaches ADD_FAILURE, and an exception of another type escapes and fails the
        // test.
        try {
            DecodeDSAPrivateKey(dsa.data(), int(cut), buf.data(), s[0], buf.data(), s[1], buf.data(), s[2],
                                buf.data(), s[3], buf.data(), s[4]);
            ADD_FAILURE() << cut;
        } catch (const EASN1Error&) {
        } catch (const EASN1ReadError&) {
        }
    }
}

TEST(DSAPrivateKey, NumbersMatchLibcryptoWithoutTheSignByte)
{
    const Bytes der = ReadFixture("dsa-key.der");
    Bytes v[5];
    int s[5];
    for (int i = 0; i < 5; ++i) {
        v[i].assign(200, 0);
        s[i] = 200;
    }
    ASSERT_TRUE(DecodeDSAPrivateKey(der.data(), int(der.size()), v[0].data(), s[0], v[1].data(), s[1], v[2].data(),
                                    s[2], v[3].data(), s[3], v[4].data(), s[4]));
    // The order must match the decoder's outputs: p, q, g, public key, private key.
    const char* names[5] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                            OSSL_PKEY_PARAM_PUB_KEY, OSSL_PKEY_PARAM_PRIV_KEY};
    for (int i = 0; i < 5; ++i) {
        v[i].resize(std::size_t(s[i]));
        // Compared without StripZero, unlike the RSA numbers, because this decoder has already
        // removed the leading zero.
        EXPECT_EQ(ToHex(v[i]), ToHex(RefParam(der, EVP_PKEY_DSA, names[i]))) << names[i];
    }
    // A 1024-bit p takes 128 bytes; with its leading zero it would be 129.
    EXPECT_EQ(s[0], 128);
    EXPECT_EQ(s[1], 20);
}

TEST(DSAPrivateKey, OneShortBufferFailsTheWholeCopy)
{
    // x without a leading zero byte: 0x12 0x34; its buffer one byte short.
    const Bytes key = Tlv(0x30, {Tlv(0x02, {Bytes{0}}), Tlv(0x02, {Bytes{0, 0x80, 1}}), Tlv(0x02, {Bytes{5}}),
                                 Tlv(0x02, {Bytes{2}}), Tlv(0x02, {Bytes{0, 0xF0}}), Tlv(0x02, {Bytes{0x12, 0x34}})});
    Bytes p(8, 0xEE), q(8, 0xEE), g(8, 0xEE), y(8, 0xEE), x(8, 0xEE);
    // Only x, which needs two bytes, is short of room.
    int ps = 8, qs = 8, gs = 8, ys = 8, xs = 1;
    EXPECT_FALSE(DecodeDSAPrivateKey(key.data(), int(key.size()), p.data(), ps, q.data(), qs, g.data(), gs, y.data(),
                                     ys, x.data(), xs));
    // Sizes are reported despite the failure, and without the leading zero: 00 80 01 counts as 2
    // and 00 F0 as 1.
    EXPECT_EQ(ps, 2);
    EXPECT_EQ(ys, 1);
    EXPECT_EQ(xs, 2);
    EXPECT_EQ(p, Bytes(8, 0xEE));
    // The other sizes go in as the failed call left them, such as 2 for p and 1 for y, so the
    // second call also shows that an exact fit is enough.
    xs = 2;
    ASSERT_TRUE(DecodeDSAPrivateKey(key.data(), int(key.size()), p.data(), ps, q.data(), qs, g.data(), gs, y.data(),
                                    ys, x.data(), xs));
    EXPECT_EQ(ToHex(Bytes(p.begin(), p.begin() + ps)), "8001");
    EXPECT_EQ(ToHex(Bytes(y.begin(), y.begin() + ys)), "f0");
    EXPECT_EQ(ToHex(Bytes(x.begin(), x.begin() + xs)), "1234");

    // Other shapes: false, sizes unchanged.
    for (const Bytes& bad : {ReadFixture("rsa-leaf-pkcs1.der"), ReadFixture("dsa-key-pkcs8.der"),
                             Tlv(0x30, {Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}),
                                        Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}}), Tlv(0x02, {Bytes{1}})})}) {
        int a = 9, b = 9, c = 9, d = 9, e = 9;
        EXPECT_FALSE(DecodeDSAPrivateKey(bad.data(), int(bad.size()), p.data(), a, q.data(), b, g.data(), c,
                                         y.data(), d, x.data(), e));
        // Five sizes of 9 add up to 45, so a change to a single one of them breaks the sum.
        EXPECT_EQ(a + b + c + d + e, 45);
    }
}

} // namespace
