/*
 * Compares the RC4 routines with published key streams, with nettle and with OpenSSL, and checks
 * which key lengths are accepted. A context is set up by RC4Init and then carries the position in
 * the key stream from one encrypt or decrypt call to the next. Two results can therefore agree
 * only if their contexts began with the same key and have processed the same number of bytes.
 */
#include "crypto/ScRC4.h"
#include "crypto/tests/CryptoTestUtil.h"

#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <openssl/evp.h>

#include <cstring>

using namespace zv::test;

namespace {

// RC4 XORs the message with its key stream, so encrypting zeros returns the stream itself, from
// its first byte on.
Bytes KeyStream(const Bytes& key, size_t length)
{
    TRC4Context context;
    RC4Init(context, key);
    Bytes out(length);
    Bytes zeros(length);
    EXPECT_TRUE(RC4Encrypt(context, zeros.data(), out.data(), int32_t(length)));
    return out;
}

} // namespace

TEST(RC4, PublishedKeyStreams)
{
    struct Case {
        const char* key;
        size_t offset;
        const char* stream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    };
    for (const auto& c : cases) {
        // The stream is made from its start each time and only its last 16 bytes are compared:
        // offset 240 makes 256 bytes and checks 240 to 255.
        Bytes stream = KeyStream(FromHex(c.key), c.offset + 16);
        EXPECT_EQ(ToHex(Bytes(stream.begin() + c.offset, stream.end())), c.stream)
            << c.key << " @" << c.offset;
    }
}

TEST(RC4, KeyLengths)
{
    for (size_t length : {1u, 256u}) {
        TRC4Context context;
        EXPECT_NO_THROW(RC4Init(context, TRC4Key(length, 7))) << length;
    }
    // The message gives the size in bits: 257 bytes * 8 = 2056.
    struct Case {
        size_t length;
        const char* message;
    } cases[] = {{0, "Invalid key size [0 bits]"}, {257, "Invalid key size [2056 bits]"}};
    for (const auto& c : cases) {
        TRC4Context context;
        // The pattern makes any write by a refused RC4Init visible in the comparison below.
        std::memset(&context, 0x33, sizeof context);
        try {
            RC4Init(context, TRC4Key(c.length, 7));
            ADD_FAILURE() << "no error for " << c.length;
        } catch (const EEncryptionError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Refused before the context is touched.
        TRC4Context untouched;
        std::memset(&untouched, 0x33, sizeof untouched);
        EXPECT_EQ(0, std::memcmp(&context, &untouched, sizeof context));
    }
}

TEST(RC4, StreamContinuesAcrossCallsAndInPlace)
{
    Random rnd(12);
    Bytes key = rnd.Fill(16), msg = rnd.Fill(10);
    Bytes whole(10), pieces(10);
    TRC4Context a, b;
    RC4Init(a, key);
    RC4Init(b, key);
    RC4Encrypt(a, msg.data(), whole.data(), 10);
    RC4Encrypt(b, msg.data(), pieces.data(), 3);
    RC4Encrypt(b, nullptr, nullptr, 0); // nothing happens for empty and negative sizes
    RC4Encrypt(b, nullptr, nullptr, -5);
    RC4Encrypt(b, msg.data() + 3, pieces.data() + 3, 7);
    EXPECT_EQ(whole, pieces);

    // Receiving side: a second context from the same key, decrypting in place.
    TRC4Context c;
    // Contexts a and b already stand at byte 10 of the stream, so decrypting from byte 0 needs a
    // freshly set up one.
    RC4Init(c, key);
    Bytes buffer = whole;
    EXPECT_TRUE(RC4Decrypt(c, buffer.data(), buffer.data(), 10));
    EXPECT_EQ(buffer, msg);
}

TEST(RC4, AgreesWithReferenceLibraries)
{
    // OpenSSL 3 keeps RC4 in its legacy provider, so the fetch returns null unless that is loaded
    // first.
    ASSERT_TRUE(LoadOpenSSLProviders());
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    ASSERT_NE(rc4, nullptr);
    Random rnd(4711);
    for (int i = 0; i < 3000; ++i) {
        Bytes key = rnd.Fill(1 + rnd.Below(256));
        Bytes msg = rnd.Fill(rnd.Below(600));
        Bytes ours(msg.size());
        TRC4Context context;
        RC4Init(context, key);
        // In two calls, so that the carried state is compared too.
        size_t first = rnd.Below(uint32_t(msg.size() + 1));
        // The split runs from 0 to the full size, so either call may get an empty part.
        RC4Encrypt(context, msg.data(), ours.data(), int32_t(first));
        RC4Encrypt(context, msg.data() + first, ours.data() + first, int32_t(msg.size() - first));

        arcfour_ctx nettle;
        arcfour_set_key(&nettle, key.size(), key.data());
        Bytes reference(msg.size());
        arcfour_crypt(&nettle, msg.size(), reference.data(), msg.data());
        ASSERT_EQ(ToHex(ours), ToHex(reference)) << "key " << ToHex(key);

        // OpenSSL takes the key length as a parameter of the context.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // The cipher is chosen without a key first: the key schedule depends on the length, so the
        // length has to be in place before the key is given.
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())));
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr));
        // The spare byte keeps the output pointer non-null for an empty message; the resize to n
        // drops it.
        Bytes viaOpenSSL(msg.size() + 1);
        int n = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx, viaOpenSSL.data(), &n, msg.data(), int(msg.size())));
        viaOpenSSL.resize(size_t(n));
        EVP_CIPHER_CTX_free(ctx);
        ASSERT_EQ(ToHex(ours), ToHex(viaOpenSSL)) << "key " << ToHex(key);
    }
    EVP_CIPHER_free(rc4);
}
