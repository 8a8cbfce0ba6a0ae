/*
 * Runs the CBC block ciphers through one streaming interface and checks them three ways: against
 * fixed vectors, against themselves when the input is split differently, and against OpenSSL,
 * Nettle and libgcrypt. A table describes each cipher by name and sizes and opens a session that
 * owns a freshly initialised raw context. A session carries the chaining value and the bytes of an
 * unfinished block from call to call, so it serves one message in one direction, and tests open a
 * new one for each run. Tests of key lengths and of a damaged pending count use the contexts
 * directly, because they need to set or read their fields.
 */
#include "crypto/SB3DES.h"
#include "crypto/ScAES.h"
#include "crypto/ScDES.h"
#include "crypto/ScIDEA.h"
#include "crypto/ScRC2.h"
#include "crypto/tests/CryptoTestUtil.h"

#include <gtest/gtest.h>
#include <gcrypt.h>
#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

using namespace zv::test;

namespace {

// One direction of one cipher behind a common face, so that every test runs over all of them.
class Session {
public:
    // Sessions are deleted through unique_ptr<Session>, so the derived destructor must be
    // reachable from here.
    virtual ~Session() = default;
    // outSize goes in as the room at out and comes back as the bytes written. If the room is too
    // small, the call returns false and outSize holds the room needed.
    virtual bool Run(const void* in, uint32_t inSize, uint32_t& outSize, void* out) = 0;
    virtual Bytes Snapshot() const = 0; // the raw context, to see that a call left it alone

    // Processes the input in one call and returns just the bytes produced. Input that ends inside
    // a block leaves its tail pending, and the result is then shorter than the input.
    Bytes RunAll(const Bytes& in)
    {
        // The spare 16 bytes are one block of the widest cipher here, enough for a block completed
        // by bytes pending from an earlier call.
        Bytes out(in.size() + 16);
        uint32_t outSize = uint32_t(out.size());
        // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(Run(in.data(), uint32_t(in.size()), outSize, out.data()));
        out.resize(outSize);
        return out;
    }
};

// Adapts one cipher's free functions to Session. Context must be a plain record, since it is
// filled and copied as raw bytes.
template <typename Context, typename Key, typename IV>
class SessionOf : public Session {
public:
    using Init = void (*)(Context&, const Key&, const IV&);
    using Crypt = bool (*)(Context&, const void*, uint32_t, uint32_t&, void*);

    SessionOf(Init init, Crypt crypt, const Bytes& key, const Bytes& iv) : crypt_(crypt)
    {
        // Filling the record with a non-zero pattern first exposes an init function that relies on
        // memory being zero already. It also gives padding bytes a definite start before Snapshot
        // copies them.
        std::memset(&context_, 0xA5, sizeof context_);
        Key k{};
        // An RC2 key is a variable-length container, and its size is the key length, so it is
        // assigned whole. The other key types have a fixed size and are filled in place; the copy
        // has no bounds check, so the key given must not be longer than the type.
        if constexpr (std::is_same_v<Key, TRC2Key>)
            k = key;
        else
            std::copy(key.begin(), key.end(), k.begin());
        IV v{};
        std::copy(iv.begin(), iv.end(), v.begin());
        init(context_, k, v);
    }
    bool Run(const void* in, uint32_t inSize, uint32_t& outSize, void* out) override
    {
        return crypt_(context_, in, inSize, outSize, out);
    }
    Bytes Snapshot() const override
    {
        // The copy covers the entire object, key schedule, chain and pending bytes alike, so a
        // change to one byte makes two snapshots differ.
        auto p = reinterpret_cast<const uint8_t*>(&context_);
        return Bytes(p, p + sizeof context_);
    }

private:
    Context context_;
    Crypt crypt_;
};

// Table entry for a cipher. block and keySize are in bytes; open does not check keySize, which
// tells the tests how long a key to generate or expect.
struct Cipher {
    const char* name;
    uint32_t block;
    size_t keySize;
    std::function<std::unique_ptr<Session>(const Bytes& key, const Bytes& iv, bool encrypt)> open;
};

// Context, Key and IV are deduced from the four function pointers, so mixing functions of two
// ciphers with different types fails to compile.
template <typename Context, typename Key, typename IV>
Cipher Make(const char* name, uint32_t block, size_t keySize,
            void (*initE)(Context&, const Key&, const IV&), void (*initD)(Context&, const Key&, const IV&),
            bool (*enc)(Context&, const void*, uint32_t, uint32_t&, void*),
            bool (*dec)(Context&, const void*, uint32_t, uint32_t&, void*))
{
    // The pointers are captured by value, so a Cipher can be copied and changed, as
    // RC2WithKeyBytes does, after the call to Make has returned.
    return {name, block, keySize, [=](const Bytes& key, const Bytes& iv, bool encrypt) {
                return std::unique_ptr<Session>(
                    new SessionOf<Context, Key, IV>(encrypt ? initE : initD, encrypt ? enc : dec, key, iv));
            }};
}

const std::vector<Cipher>& Ciphers()
{
    // Built on first use and then shared. Tests that loop over the table pick up a new row
    // automatically, while the name is what Find looks up.
    static const std::vector<Cipher> ciphers = {
        Make("DES", 8, 8, DESInitEncrypt, DESInitDecrypt, DESEncrypt, DESDecrypt),
        Make("3DES", 8, 24, TripleDESInitEncrypt, TripleDESInitDecrypt, TripleDESEncrypt,
             TripleDESDecrypt),
        Make("IDEA", 8, 16, IDEAInitEncrypt, IDEAInitDecrypt, IDEAEncrypt, IDEADecrypt),
        Make("RC2", 8, 16, RC2InitEncrypt, RC2InitDecrypt, RC2Encrypt, RC2Decrypt),
        Make("AES-128", 16, 16, AES128InitEncrypt, AES128InitDecrypt, AES128Encrypt, AES128Decrypt),
        Make("AES-256", 16, 32, AES256InitEncrypt, AES256InitDecrypt, AES256Encrypt, AES256Decrypt),
    };
    return ciphers;
}

const Cipher& Find(const std::string& name)
{
    // name is a std::string, so this compares text and not pointers.
    for (const auto& c : Ciphers())
        if (name == c.name)
            return c;
    // A misspelt name ends the test with an exception instead of returning a dangling reference.
    throw std::runtime_error("no cipher " + name);
}

// Returns a changed copy, leaving the shared table at 16 bytes. Only the size the tests expect
// changes; the length used by the cipher comes from the key passed to open.
Cipher RC2WithKeyBytes(size_t bytes)
{
    Cipher c = Find("RC2");
    c.keySize = bytes;
    return c;
}

} // namespace

TEST(BlockCiphers, PublishedVectors)
{
    // With an IV of zeros the first CBC block equals the bare block encryption, so single-block
    // vectors published without chaining can be used as they are.
    const std::string zero8 = "0000000000000000";
    const std::string zero16 = "00000000000000000000000000000000";
    struct Case {
        Cipher cipher;
        std::string key, iv, plain, encrypted;
    } cases[] = {
        // DES, the classic worked example and the CBC example with its IV
        {Find("DES"), "133457799BBCDFF1", zero8, "0123456789ABCDEF", "85E813540F0AB405"},
        {Find("DES"), "0123456789abcdef", "1234567890abcdef",
         "4e6f772069732074 68652074696d6520 666f7220616c6c20",
         "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
        // triple DES with three keys, each block on its own
        {Find("3DES"), "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123", zero8,
         "5468652071756663", "A826FD8CE53B855F"},
        {Find("3DES"), "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123", zero8,
         "6B2062726F776E20", "CCE21C8112256FE6"},
        {Find("3DES"), "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123", zero8,
         "666F78206A756D70", "68D5C05DD9B6B900"},
        {Find("IDEA"), "00010002000300040005000600070008", zero8, "0000000100020003",
         "11FBED2B01986DE5"},
        {RC2WithKeyBytes(8), "ffffffffffffffff", zero8, "ffffffffffffffff", "278b27e42e2f0d49"},
        {RC2WithKeyBytes(8), "3000000000000000", zero8, "1000000000000001", "30649edf9be7d2c2"},
        {RC2WithKeyBytes(16), "88bca90e90875a7f0f79c384627bafb2", zero8, "0000000000000000",
         "2269552ab0f85ca6"},
        {Find("AES-128"), "000102030405060708090a0b0c0d0e0f", zero16,
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {Find("AES-128"), "2b7e151628aed2a6abf7158809cf4f3c", zero16,
         "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {Find("AES-256"), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", zero16,
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // CBC with four blocks
        {Find("AES-128"), "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
         "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
         "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
        {Find("AES-256"), "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
         "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const auto& c : cases) {
        Bytes key = FromHex(c.key), iv = FromHex(c.iv), plain = FromHex(c.plain);
        Bytes expected = FromHex(c.encrypted);
        // A key of the wrong length must stop the test here, before the session constructor copies
        // it into a fixed-size key.
        ASSERT_EQ(key.size(), c.cipher.keySize) << c.cipher.name;
        // Each direction opens its own session, because the first run leaves the chain advanced
        // past the IV.
        EXPECT_EQ(ToHex(c.cipher.open(key, iv, true)->RunAll(plain)), ToHex(expected))
            << c.cipher.name << " " << c.key;
        EXPECT_EQ(ToHex(c.cipher.open(key, iv, false)->RunAll(expected)), ToHex(plain))
            << c.cipher.name << " " << c.key;
    }
}

// 2.5 blocks fed as 5/8, 7/8 and a whole block: output arrives only when a block completes, the
// rest stays pending, and the result equals one call over the whole blocks.
TEST(BlockCiphers, PartialBlocksCarryOverBetweenCalls)
{
    Random rnd(5);
    for (const auto& cipher : Ciphers()) {
        const uint32_t b = cipher.block;
        Bytes key = rnd.Fill(cipher.keySize), iv = rnd.Fill(b), msg = rnd.Fill(3 * b);
        auto split = cipher.open(key, iv, true);
        // With b = 8 the pieces are 5, 7 and 8 bytes. The running totals 5, 12 and 20 complete 0,
        // 1 and 2 blocks, so the calls return 0, 8 and 8 bytes and leave 5, 4 and 4 pending.
        const uint32_t pieces[] = {b * 5 / 8, b * 7 / 8, b};
        const uint32_t outputs[] = {0, b, b};
        Bytes joined;
        uint32_t pos = 0;
        for (int i = 0; i < 3; ++i) {
            Bytes out(2 * b);
            uint32_t outSize = uint32_t(out.size());
            ASSERT_TRUE(split->Run(msg.data() + pos, pieces[i], outSize, out.data()));
            EXPECT_EQ(outSize, outputs[i]) << cipher.name << " call " << i;
            // Only the first outSize bytes are output; the rest of the buffer is unused room.
            joined.insert(joined.end(), out.begin(), out.begin() + outSize);
            pos += pieces[i];
        }
        // What is pending completes with the next call.
        Bytes out(2 * b);
        uint32_t outSize = uint32_t(out.size());
        // Half a block is still pending, so the other half, 4 bytes for b = 8, completes the third
        // block and uses up the message.
        ASSERT_TRUE(split->Run(msg.data() + pos, b - b / 2, outSize, out.data()));
        EXPECT_EQ(outSize, b) << cipher.name;
        joined.insert(joined.end(), out.begin(), out.begin() + outSize);

        Bytes whole(msg.begin(), msg.begin() + 3 * b);
        EXPECT_EQ(ToHex(joined), ToHex(cipher.open(key, iv, true)->RunAll(whole))) << cipher.name;
    }
}

TEST(BlockCiphers, OutputCapacityAndEmptyInput)
{
    Random rnd(6);
    for (const auto& cipher : Ciphers()) {
        const uint32_t b = cipher.block;
        Bytes key = rnd.Fill(cipher.keySize), iv = rnd.Fill(b), msg = rnd.Fill(4 * b);
        for (bool encrypt : {true, false}) {
            auto s = cipher.open(key, iv, encrypt);
            Bytes out(4 * b, 0xEE);

            // Two blocks and a byte need room for two blocks; one block of room is refused.
            Bytes before = s->Snapshot();
            // For b = 8 this offers 17 bytes with room for 8. The call must refuse, report 16 in
            // outSize, and touch neither the context nor the output, so that the caller can repeat
            // it with a larger buffer.
            uint32_t outSize = b;
            EXPECT_FALSE(s->Run(msg.data(), 2 * b + 1, outSize, out.data())) << cipher.name;
            EXPECT_EQ(outSize, 2 * b) << cipher.name;
            EXPECT_EQ(s->Snapshot(), before) << cipher.name;
            EXPECT_EQ(out, Bytes(4 * b, 0xEE)) << cipher.name;

            // Nothing in, nothing out, context untouched, even with no room at all.
            outSize = 77;
            // The starting value 77 shows that outSize is really set to 0 and not just left alone.
            EXPECT_TRUE(s->Run(msg.data(), 0, outSize, nullptr));
            EXPECT_EQ(outSize, 0u);
            EXPECT_EQ(s->Snapshot(), before);

            // Pending bytes count towards the need: 3 pending plus b - 3 new give one block.
            outSize = 0;
            // Three bytes complete no block, so a capacity of 0 is enough.
            EXPECT_TRUE(s->Run(msg.data(), 3, outSize, out.data()));
            EXPECT_EQ(outSize, 0u);
            // The snapshot is taken again because the three accepted bytes are now part of the
            // context.
            before = s->Snapshot();
            outSize = b - 1;
            // One byte of room too few. Had the refused call consumed its input, the identical
            // call below would not yield exactly one block.
            EXPECT_FALSE(s->Run(msg.data() + 3, b - 3, outSize, out.data())) << cipher.name;
            EXPECT_EQ(outSize, b);
            EXPECT_EQ(s->Snapshot(), before);
            outSize = b;
            EXPECT_TRUE(s->Run(msg.data() + 3, b - 3, outSize, out.data()));
            EXPECT_EQ(outSize, b);
        }
    }
}

// Random messages in random pieces: encryption in one split and decryption in another give the
// plaintext back, and the ciphertext does not depend on the split.
TEST(BlockCiphers, AnySplitRoundTrips)
{
    Random rnd(8);
    for (const auto& cipher : Ciphers()) {
        for (int round = 0; round < 50; ++round) {
            const uint32_t b = cipher.block;
            Bytes key = rnd.Fill(cipher.keySize), iv = rnd.Fill(b);
            // Whole blocks only, from 0 to 11 of them, so nothing stays pending at the end and the
            // empty message is covered too.
            Bytes msg = rnd.Fill(b * rnd.Below(12));
            Bytes reference = cipher.open(key, iv, true)->RunAll(msg);
            // Feeds the input to a session in random pieces and joins the output. The session must
            // be new, since earlier input would shift the chain.
            auto inPieces = [&](Session& s, const Bytes& input) {
                Bytes result;
                for (size_t pos = 0; pos < input.size();) {
                    // Pieces run from 0 to 2b + 1 bytes, cut to what is left. This covers empty
                    // calls, parts of a block, and calls that cross two block boundaries; an empty
                    // piece just draws again.
                    uint32_t n = std::min<uint32_t>(rnd.Below(2 * b + 2), uint32_t(input.size() - pos));
                    // At most b - 1 bytes can be pending, so n + b is always enough room.
                    Bytes out(n + b);
                    uint32_t outSize = uint32_t(out.size());
                    EXPECT_TRUE(s.Run(input.data() + pos, n, outSize, out.data()));
                    result.insert(result.end(), out.begin(), out.begin() + outSize);
                    pos += n;
                }
                return result;
            };
            EXPECT_EQ(ToHex(inPieces(*cipher.open(key, iv, true), msg)), ToHex(reference)) << cipher.name;
            EXPECT_EQ(ToHex(inPieces(*cipher.open(key, iv, false), reference)), ToHex(msg)) << cipher.name;
        }
    }
}

// The record layer encrypts and decrypts in place; that works when nothing is pending.
TEST(BlockCiphers, InPlaceWithoutPendingBytes)
{
    Random rnd(9);
    for (const auto& cipher : Ciphers()) {
        Bytes key = rnd.Fill(cipher.keySize), iv = rnd.Fill(cipher.block);
        // Six whole blocks leave nothing pending. With pending bytes, a block of output would need
        // fewer than b new input bytes and could overwrite input not yet read.
        Bytes msg = rnd.Fill(cipher.block * 6);
        Bytes expected = cipher.open(key, iv, true)->RunAll(msg);
        Bytes buffer = msg;
        uint32_t outSize = uint32_t(buffer.size());
        // The input size is passed by value, so the callee can update outSize without changing it.
        // Whole blocks go in, so outSize is again the full length for the decryption below.
        ASSERT_TRUE(cipher.open(key, iv, true)->Run(buffer.data(), outSize, outSize, buffer.data()));
        EXPECT_EQ(ToHex(buffer), ToHex(expected)) << cipher.name;
        ASSERT_TRUE(cipher.open(key, iv, false)->Run(buffer.data(), outSize, outSize, buffer.data()));
        EXPECT_EQ(ToHex(buffer), ToHex(msg)) << cipher.name;
    }
}

// Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
// cancel out, leaving one DES encryption, also under CBC chaining.
TEST(BlockCiphers, TripleDESWithOneKeyThriceIsSingleDES)
{
    Random rnd(10);
    Bytes key = rnd.Fill(8), iv = rnd.Fill(8), msg = rnd.Fill(64);
    Bytes key3 = key;
    key3.insert(key3.end(), key.begin(), key.end());
    key3.insert(key3.end(), key.begin(), key.end());
    EXPECT_EQ(ToHex(Find("3DES").open(key3, iv, true)->RunAll(msg)),
              ToHex(Find("DES").open(key, iv, true)->RunAll(msg)));
}

// Lengths 1 and 128 are the accepted limits, 0 and 129 the first values outside them. The error
// text gives the length in bits: 129 * 8 = 1032.
TEST(BlockCiphers, RC2KeyLengths)
{
    TRC2IV iv{1, 2, 3, 4, 5, 6, 7, 8};
    for (size_t length : {1u, 128u}) {
        TRC2Context context;
        // Checks only that init accepts the length; the comparison with the reference libraries
        // covers the results for such keys.
        EXPECT_NO_THROW(RC2InitEncrypt(context, TRC2Key(length, 0x42), iv)) << length;
    }
    struct Case {
        size_t length;
        const char* message;
    } cases[] = {{0, "Invalid key size [0 bits]"}, {129, "Invalid key size [1032 bits]"}};
    for (const auto& c : cases) {
        for (auto init : {RC2InitEncrypt, RC2InitDecrypt}) {
            TRC2Context context;
            // The non-zero fill lets the checks below tell memory that was cleared from memory
            // that was never written.
            std::memset(&context, 0x5A, sizeof context);
            try {
                init(context, TRC2Key(c.length, 0x42), iv);
                ADD_FAILURE() << "no error for " << c.length;
            } catch (const EEncryptionError& e) {
                // The exact text is part of the contract, so rewording the message breaks this
                // test.
                EXPECT_EQ(e.Message(), c.message);
                EXPECT_STREQ(e.ClassName(), "EEncryptionError");
            }
            // The key area is cleared, the IV not yet stored.
            for (uint16_t w : context.ExpandedKey)
                EXPECT_EQ(w, 0);
            EXPECT_EQ(context.Chain[0], 0x5A);
        }
    }
}

namespace {

// Wraps the reference libraries in functions of one shape: key, IV, input and direction in, output
// bytes back. None of them pads, so the input must be whole blocks.
class ReferenceCiphers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // OpenSSL 3 keeps single DES and RC2 in its legacy provider, which is not active by
        // default; without it, fetching those ciphers fails.
        ASSERT_TRUE(LoadOpenSSLProviders());
        // libgcrypt requires this version call before other use, as it initialises the library;
        // the control call after it declares the setup complete.
        ASSERT_NE(gcry_check_version(nullptr), nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }

    // RC2 takes its key length and its effective key bits (8 per key byte, as ours) before the key.
    static Bytes OpenSSL(const char* name, const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt)
    {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        EXPECT_NE(cipher, nullptr) << name;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // The first init selects the cipher without a key, because the RC2 settings must be in
        // place before the key is expanded. The second init passes a null cipher to keep the
        // selection and adds key and IV.
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0));
        if (std::string(name) == "RC2-CBC") {
            EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())));
            EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, int(8 * key.size()), nullptr));
        }
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.data(), encrypt ? 1 : 0));
        // With padding on, encryption would append a block, and decrypting random data would fail
        // the padding check.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        Bytes out(in.size() + 32);
        int n = 0, m = 0;
        EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())));
        EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
        out.resize(size_t(n + m));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return out;
    }

    static Bytes Nettle_RC2(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt)
    {
        arctwo_ctx ctx;
        // The effective key bits are set to 8 per key byte, from 8 to 1024, matching the setting
        // given to OpenSSL; another value would yield a different key schedule.
        arctwo_set_key_ekb(&ctx, key.size(), key.data(), unsigned(8 * key.size()));
        // Nettle's CBC functions advance the IV in place, so they work on a copy.
        Bytes ivCopy = iv, out(in.size());
        if (encrypt)
            cbc_encrypt(&ctx, (nettle_cipher_func*)arctwo_encrypt, ARCTWO_BLOCK_SIZE, ivCopy.data(),
                        in.size(), out.data(), in.data());
        else
            cbc_decrypt(&ctx, (nettle_cipher_func*)arctwo_decrypt, ARCTWO_BLOCK_SIZE, ivCopy.data(),
                        in.size(), out.data(), in.data());
        return out;
    }

    static Bytes Gcrypt_IDEA(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt)
    {
        gcry_cipher_hd_t h;
        // CBC mode without flags does no padding, and the lengths must be multiples of the 8-byte
        // block.
        EXPECT_EQ(0u, gcry_cipher_open(&h, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, 0));
        EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
        EXPECT_EQ(0u, gcry_cipher_setiv(h, iv.data(), iv.size()));
        Bytes out(in.size());
        if (encrypt)
            EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()));
        else
            EXPECT_EQ(0u, gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size()));
        gcry_cipher_close(h);
        return out;
    }
};

} // namespace

TEST_F(ReferenceCiphers, AgreeOnRandomKeysAndMessages)
{
    using Reference = std::function<Bytes(const Bytes&, const Bytes&, const Bytes&, bool)>;
    auto openssl = [](const char* name) -> Reference {
        // Only the pointer is captured, which is enough because the names passed in are string
        // literals.
        return [name](const Bytes& k, const Bytes& iv, const Bytes& in, bool e) {
            return OpenSSL(name, k, iv, in, e);
        };
    };
    struct Case {
        Cipher cipher;
        Reference reference;
        bool randomKeyLength; // RC2: every length from 1 to 128 bytes
    } cases[] = {
        {Find("DES"), openssl("DES-CBC"), false},
        {Find("3DES"), openssl("DES-EDE3-CBC"), false},
        {Find("AES-128"), openssl("AES-128-CBC"), false},
        {Find("AES-256"), openssl("AES-256-CBC"), false},
        {Find("IDEA"), Gcrypt_IDEA, false},
        {Find("RC2"), Nettle_RC2, true},
        {Find("RC2"), openssl("RC2-CBC"), true},
    };
    Random rnd(31337);
    for (const auto& c : cases) {
        for (int i = 0; i < 3000; ++i) {
            const uint32_t b = c.cipher.block;
            // For RC2 the table's key size is ignored and the length drawn from 1 to 128 bytes, so
            // the odd lengths get tested too.
            Bytes key = rnd.Fill(c.randomKeyLength ? 1 + rnd.Below(128) : c.cipher.keySize);
            // From 0 to 8 whole blocks. A partial block would make OpenSSL's final call fail,
            // since padding is off.
            Bytes iv = rnd.Fill(b), msg = rnd.Fill(b * rnd.Below(9));
            Bytes ours = c.cipher.open(key, iv, true)->RunAll(msg);
            // ASSERT stops at the first mismatch, so a broken cipher prints one key and not
            // thousands of failures.
            ASSERT_EQ(ToHex(ours), ToHex(c.reference(key, iv, msg, true)))
                << c.cipher.name << " key " << ToHex(key);
            ASSERT_EQ(ToHex(c.cipher.open(key, iv, false)->RunAll(ours)), ToHex(msg)) << c.cipher.name;
            // Random data as ciphertext also decrypts the same way.
            ASSERT_EQ(ToHex(c.cipher.open(key, iv, false)->RunAll(msg)),
                      ToHex(c.reference(key, iv, msg, false)))
                << c.cipher.name;
        }
    }
}

// A context is a plain record the caller owns; even one with a count out of its range must not
// make a call read or write outside the context's own buffers (AddressSanitizer watches).
TEST(BlockCiphers, OutOfRangePendingCountStaysInsideTheContext)
{
    Bytes msg(40, 0x11), out(64);
    // The count 8 is just past the range for DES but legal for AES, whose blocks have 16 bytes; 17
    // is out of range for both. The negative values catch a check that looks only at the upper
    // limit.
    for (int32_t count : {-1, 8, 17, 1000, INT32_MIN}) {
        TDESContext des;
        DESInitEncrypt(des, TDESKey{}, TDESIV{});
        des.PendingCount = count;
        uint32_t outSize = uint32_t(out.size());
        // The output bytes are not compared, since a damaged count has no right answer. What must
        // hold is that the call succeeds, writes at most one block more than its input, and leaves
        // a count within range.
        EXPECT_TRUE(DESEncrypt(des, msg.data(), uint32_t(msg.size()), outSize, out.data())) << count;
        EXPECT_LE(outSize, msg.size() + 8);
        EXPECT_GE(des.PendingCount, 0);
        EXPECT_LT(des.PendingCount, 8);

        TAES128Context aes;
        AES128InitDecrypt(aes, TAES128Key{}, TAESIV{});
        aes.PendingCount = count;
        // The DES call replaced the capacity with its output size, so it has to be set again.
        outSize = uint32_t(out.size());
        EXPECT_TRUE(AES128Decrypt(aes, msg.data(), uint32_t(msg.size()), outSize, out.data())) << count;
        EXPECT_LE(outSize, msg.size() + 16);
        EXPECT_GE(aes.PendingCount, 0);
        EXPECT_LT(aes.PendingCount, 16);
    }
}
