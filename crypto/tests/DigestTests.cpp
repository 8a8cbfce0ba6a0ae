/*
 * Checks the SHA-1, MD5 and MD2 digests and the two HMAC forms in three ways: against fixed
 * vectors, against OpenSSL and nettle on random input, and against themselves when the same
 * message takes another route. Results are compared as lower-case hex where the reference is text
 * or a raw buffer, and as digest objects where both sides come from the code under test. The
 * streaming tests drive a context through Init, any number of Update calls, then Final. Random
 * input comes from a generator with a fixed seed inside each test, so the tests share no changing
 * state and can run in any order.
 */
#include "crypto/ScHMAC.h"
#include "crypto/ScMD.h"
#include "crypto/ScSHA.h"
#include "crypto/tests/CryptoTestUtil.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <nettle/md2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace zv::test;

namespace {

// This and the next two wrappers give the digests one signature, so a table row can hold any of
// them as a plain function pointer.
std::string Sha1Hex(const std::string& s)
{
    TSHA1Digest d;
    SHA1OfString(s, d);
    return ToHex(d);
}

std::string Md5Hex(const std::string& s)
{
    TMD5Digest d;
    MD5OfString(s, d);
    return ToHex(d);
}

// An MD2 digest is 16 bytes, the same as MD5, so it is returned in a TMD5Digest.
std::string Md2Hex(const std::string& s)
{
    TMD5Digest d;
    MD2OfBuffer(s.data(), uint32_t(s.size()), d);
    return ToHex(d);
}

// 62 bytes: with the padding byte and the 8-byte length the message needs 71, so MD5 must spill
// its padding into a second 64-byte block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 80 bytes, so MD5 processes one full block and then pads the 16 bytes left over.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

} // namespace

TEST(Digests, PublishedVectors)
{
    // The message is a std::string, so its length travels with it and the empty message is an
    // ordinary row. Comparing the std::string result with the const char* compares text, not
    // pointers.
    struct Case {
        const char* name;
        std::string (*digest)(const std::string&);
        std::string message;
        const char* expected;
    } cases[] = {
        {"SHA-1 empty", Sha1Hex, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"SHA-1 abc", Sha1Hex, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA-1 two blocks", Sha1Hex, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA-1 million a", Sha1Hex, std::string(1000000, 'a'),
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"MD5 empty", Md5Hex, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5 a", Md5Hex, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"MD5 abc", Md5Hex, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5 message digest", Md5Hex, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5 alphabet", Md5Hex, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"MD5 alnum", Md5Hex, kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"MD5 digits", Md5Hex, kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
        {"MD2 empty", Md2Hex, "", "8350e5a3e24c153df2275c9f80692773"},
        {"MD2 a", Md2Hex, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"MD2 abc", Md2Hex, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"MD2 message digest", Md2Hex, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"MD2 alphabet", Md2Hex, "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"MD2 alnum", Md2Hex, kAlnum, "da33def2a42df13975352846c30338cd"},
        {"MD2 digits", Md2Hex, kDigits80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest(c.message), c.expected) << c.name;
}

TEST(Digests, HmacPublishedVectors)
{
    // Takes an int so that values above 0x7f, such as 0xaa, can be written plainly and are
    // converted to char in one place.
    auto rep = [](int byte, size_t n) { return std::string(n, char(byte)); };
    // A 25-byte key holding 0x01 to 0x19 in order, so a key byte that is misplaced or dropped
    // changes the result.
    std::string counting;
    for (int i = 1; i <= 25; ++i)
        counting += char(i);
    const std::string bigKeyMsg = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string bigKeyBigMsg =
        "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    // A null digest means the row does not apply to that hash. Some inputs use a key as long as
    // the digest, 16 bytes for MD5 and 20 for SHA-1, and so need a row for each.
    struct Case {
        std::string key, message;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {rep(0x0b, 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
        {rep(0x0b, 20), "Hi There", nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {rep(0xaa, 16), rep(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
        {rep(0xaa, 20), rep(0xdd, 50), nullptr, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting, rep(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79",
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {rep(0x0c, 16), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c", nullptr},
        {rep(0x0c, 20), "Test With Truncation", nullptr, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {rep(0xaa, 80), bigKeyMsg, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {rep(0xaa, 80), bigKeyBigMsg, "6f630fad67cda0ee1fb1f562db3aa53e",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        if (c.md5) {
            TMD5Digest d;
            // The message comes before the key here; the buffer form below keeps that order, with
            // the length between them.
            HMACMD5OfString(c.message, c.key, d);
            EXPECT_EQ(ToHex(d), c.md5) << c.message;
            HMACMD5OfBuffer(c.message.data(), uint32_t(c.message.size()), c.key, d);
            EXPECT_EQ(ToHex(d), c.md5) << c.message;
        }
        if (c.sha1) {
            TSHA1Digest d;
            HMACSHA1OfString(c.message, c.key, d);
            EXPECT_EQ(ToHex(d), c.sha1) << c.message;
            HMACSHA1OfBuffer(c.message.data(), uint32_t(c.message.size()), c.key, d);
            EXPECT_EQ(ToHex(d), c.sha1) << c.message;
        }
    }
}

TEST(Digests, HmacKeyLongerThanBlockIsReplacedByItsDigest)
{
    Random rnd(7);
    // 64 is the longest key used as it stands, 65 the shortest that is hashed, and 200 spans
    // several blocks.
    for (size_t keyLen : {64u, 65u, 200u}) {
        std::string key = rnd.Text(keyLen);
        std::string msg = rnd.Text(100);
        TMD5Digest m1, m2, mk;
        TSHA1Digest s1, s2, sk;
        HMACMD5OfString(msg, key, m1);
        HMACSHA1OfString(msg, key, s1);
        MD5OfString(key, mk);
        SHA1OfString(key, sk);
        // The raw digest bytes, zeros included, become the key. At 16 or 20 bytes it is below the
        // block size, so it is not hashed again.
        HMACMD5OfString(msg, std::string(mk.begin(), mk.end()), m2);
        HMACSHA1OfString(msg, std::string(sk.begin(), sk.end()), s2);
        // Only keys beyond the block size are hashed first.
        EXPECT_EQ(m1 == m2, keyLen > 64) << keyLen;
        EXPECT_EQ(s1 == s2, keyLen > 64) << keyLen;
    }
}

// Each message is fed in pieces of a fixed size; the result must match the one-call digest across
// the block borders and the one- or two-block final padding.
TEST(Digests, SplitUpdatesEqualOneCall)
{
    Random rnd(11);
    // Padding adds at least 9 bytes. 55 + 9 = 64 still fits one block while 56 needs a second;
    // likewise 119 + 9 = 128 fits two and 120 needs a third.
    for (uint32_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        auto msg = rnd.Fill(length);
        TSHA1Digest sWhole;
        TMD5Digest mWhole;
        SHA1OfBuffer(msg.data(), length, sWhole);
        MD5OfBuffer(msg.data(), length, mWhole);
        for (uint32_t piece : {1u, 63u, 64u, 65u}) {
            TSHA1Context sc;
            TMD5Context mc;
            SHA1Init(sc);
            MD5Init(mc);
            // For length 0 the loop does not run, so Final directly after Init must give the
            // digest of the empty message.
            for (uint32_t pos = 0; pos < length; pos += piece) {
                // Trims the last piece: 1000 bytes in pieces of 63 make 15 full pieces and one of
                // 55.
                uint32_t n = std::min(piece, length - pos);
                SHA1Update(sc, msg.data() + pos, n);
                MD5Update(mc, msg.data() + pos, n);
            }
            EXPECT_EQ(SHA1Final(sc), sWhole) << length << "/" << piece;
            EXPECT_EQ(MD5Final(mc), mWhole) << length << "/" << piece;
        }
    }
}

TEST(Digests, UpdateOfZeroBytesChangesNothing)
{
    TSHA1Context a, b;
    SHA1Init(a);
    SHA1Update(a, "xyz", 3);
    // The copy is taken with three bytes pending, so the comparison covers a partly filled buffer
    // as well as the counters and chaining state.
    b = a;
    SHA1Update(a, nullptr, 0);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    TMD5Context c, d;
    MD5Init(c);
    MD5Update(c, "xyz", 3);
    d = c;
    MD5Update(c, nullptr, 0);
    EXPECT_EQ(0, std::memcmp(&c, &d, sizeof c));
}

TEST(Digests, AgreeWithReferenceLibraries)
{
    Random rnd(2024);
    for (int i = 0; i < 3000; ++i) {
        // Every tenth message may reach 1999 bytes; the others stay below 300, where block borders
        // and padding cases come up often.
        size_t length = rnd.Below(i % 10 == 0 ? 2000 : 300);
        auto msg = rnd.Fill(length);
        // Keys of 0 to 149 bytes fall on both sides of the 64-byte block size.
        std::string key = rnd.Text(rnd.Below(150));
        unsigned char ref[EVP_MAX_MD_SIZE];
        unsigned refLen = 0;

        TSHA1Digest s;
        SHA1OfBuffer(msg.data(), uint32_t(length), s);
        // The ASSERT forms end the test at the first mismatch, so one defect does not report
        // thousands of times.
        ASSERT_EQ(1, EVP_Digest(msg.data(), length, ref, &refLen, EVP_sha1(), nullptr));
        ASSERT_EQ(ToHex(s), ToHex(ref, refLen)) << "SHA-1 length " << length;

        TMD5Digest m;
        MD5OfBuffer(msg.data(), uint32_t(length), m);
        ASSERT_EQ(1, EVP_Digest(msg.data(), length, ref, &refLen, EVP_md5(), nullptr));
        ASSERT_EQ(ToHex(m), ToHex(ref, refLen)) << "MD5 length " << length;

        TMD5Digest m2;
        MD2OfBuffer(msg.data(), uint32_t(length), m2);
        md2_ctx md2;
        md2_init(&md2);
        md2_update(&md2, length, msg.data());
        // nettle takes the digest size as an argument and reports none back, so the constant, not
        // refLen, bounds the comparison.
        md2_digest(&md2, MD2_DIGEST_SIZE, ref);
        ASSERT_EQ(ToHex(m2), ToHex(ref, MD2_DIGEST_SIZE)) << "MD2 length " << length;

        HMACSHA1OfBuffer(msg.data(), uint32_t(length), key, s);
        // HMAC returns null on failure, so this check must pass before ref and refLen are used.
        ASSERT_NE(nullptr, HMAC(EVP_sha1(), key.data(), int(key.size()), msg.data(), length, ref,
                                &refLen));
        ASSERT_EQ(ToHex(s), ToHex(ref, refLen)) << "HMAC-SHA1 key " << key.size();

        HMACMD5OfBuffer(msg.data(), uint32_t(length), key, m);
        ASSERT_NE(nullptr, HMAC(EVP_md5(), key.data(), int(key.size()), msg.data(), length, ref,
                                &refLen));
        ASSERT_EQ(ToHex(m), ToHex(ref, refLen)) << "HMAC-MD5 key " << key.size();
    }
}

// A context is a plain record the caller owns; even one with a count out of its range must not
// make a call read or write outside the context's own buffers (AddressSanitizer watches).
TEST(Digests, OutOfRangeBufferCountStaysInsideTheContext)
{
    std::string msg(100, 'x');
    // Valid counts run from 0 to 63. These are the values just outside that range, one further
    // out, and both extremes of int32_t.
    for (int32_t count : {-1, 64, 100, INT32_MAX, INT32_MIN}) {
        TSHA1Context s;
        SHA1Init(s);
        // Set after Init, which leaves the rest of the context valid and the count as the one bad
        // field.
        s.BufferCount = count;
        SHA1Update(s, msg.data(), uint32_t(msg.size()));
        EXPECT_GE(s.BufferCount, 0);
        EXPECT_LT(s.BufferCount, 64);
        // Update has brought the count back into range, so it is spoiled again for Final to meet
        // it too. The digest is not checked, since such a context has no meaningful one.
        s.BufferCount = count;
        SHA1Final(s);

        TMD5Context m;
        MD5Init(m);
        m.BufferCount = count;
        // Ten bytes are less than a block, whereas the SHA-1 half feeds 100, more than one block.
        MD5Update(m, msg.data(), 10);
        EXPECT_GE(m.BufferCount, 0);
        EXPECT_LT(m.BufferCount, 64);
        m.BufferCount = count;
        MD5Final(m);
    }
}
