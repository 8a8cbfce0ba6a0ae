// Our cryptographic primitives beside OpenSSL's, in one run. Run with OPENSSL_ia32cap=0 to compare with
// OpenSSL's portable code rather than its vector-extension paths.
#include "crypto/SB3DES.h"
#include "crypto/ScAES.h"
#include "crypto/ScMD.h"
#include "crypto/ScMath.h"
#include "crypto/ScRC4.h"
#include "crypto/ScSHA.h"
#include "crypto/ScSignature.h"
#include "crypto/ScUtils.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <random>
#include <vector>

namespace {

// 1024-bit modulus (odd, top bit set), base and exponent from a fixed seed.
struct ModPowerOperands {
    // Byte strings with the most significant byte first, 128 bytes each, which is how BN_bin2bn
    // reads them.
    std::vector<std::uint8_t> base, exponent, modulus;
    ModPowerOperands()
    {
        // The standard fixes this generator's sequence for a given seed, so both modular-power
        // benchmarks, and every run, work on the same numbers. The fill order of the three vectors
        // is part of that: swapping them changes the operands.
        std::mt19937_64 rng(1024);
        for (auto* v : {&base, &exponent, &modulus}) {
            v->resize(128);
            for (auto& b : *v)
                b = std::uint8_t(rng());
        }
        // Byte 0 holds bits 1023 to 1016, so this puts the modulus at 2^1023 or above. The next
        // line makes it odd, which Montgomery reduction needs; OpenSSL picks that method for odd
        // moduli.
        modulus[0] |= 0x80;
        modulus[127] |= 1;
        // A set top bit gives the exponent its full 1024 bits, so the number of squarings does not
        // depend on the seed.
        exponent[0] |= 0x80;
        // With bit 1023 clear the base is below 2^1023 and so below the modulus: it needs no
        // reduction before the first multiplication.
        base[0] &= 0x7F;
    }
};

// Creating and filling the numbers stays outside the loop, so the time is that of LModPower alone.
// The result number is reused by every iteration.
void BM_ModPower1024_Ours(benchmark::State& state)
{
    ModPowerOperands ops;
    PLInt b = nullptr, e = nullptr, m = nullptr, r = nullptr;
    LCreate(b);
    LCreate(e);
    LCreate(m);
    LCreate(r);
    BufferToLInt(b, ops.base.data(), 128);
    BufferToLInt(e, ops.exponent.data(), 128);
    BufferToLInt(m, ops.modulus.data(), 128);
    for (auto _ : state) {
        LModPower(b, e, m, r);
        // Reading a limb of the result keeps the compiler from treating the computation as unused.
        benchmark::DoNotOptimize(r->Limbs[1]);
    }
    LDestroy(b);
    LDestroy(e);
    LDestroy(m);
    LDestroy(r);
}
BENCHMARK(BM_ModPower1024_Ours);

void BM_ModPower1024_OpenSSL(benchmark::State& state)
{
    ModPowerOperands ops;
    // The context only lends scratch numbers. No Montgomery data is handed to BN_mod_exp, so its
    // set-up for the modulus is part of every timed call.
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(ops.base.data(), 128, nullptr);
    BIGNUM* e = BN_bin2bn(ops.exponent.data(), 128, nullptr);
    BIGNUM* m = BN_bin2bn(ops.modulus.data(), 128, nullptr);
    BIGNUM* r = BN_new();
    for (auto _ : state) {
        BN_mod_exp(r, b, e, m, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
}
BENCHMARK(BM_ModPower1024_OpenSSL);

} // namespace

// ---- signature checks: RSA-2048 and DSA-1024 over a SHA-1 digest, ours beside OpenSSL ----

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// One key of OpenSSL's making, a signature over a fixed digest, and the same key as our numbers.
struct SignedDigest {
    // A function-pointer deleter has no usable default, so the empty key must name it here.
    PkeyPtr key{nullptr, EVP_PKEY_free};
    std::vector<std::uint8_t> digest, signature;
    TScPublicKey ours;

    // The order matters: the key must be in place before Context() and Param(), which both read
    // it, and the signature is made before the numbers are exported. Failures of the checked calls
    // throw std::runtime_error.
    explicit SignedDigest(bool rsa)
    {
        digest.resize(20);
        // No message is hashed; any 20 bytes serve as a SHA-1 digest. The sum wraps at 256: 11,
        // 48, 85 and so on, with i = 7 giving 270, stored as 14.
        for (std::size_t i = 0; i < digest.size(); ++i)
            digest[i] = std::uint8_t(i * 37 + 11);
        EVP_PKEY* made = nullptr;
        if (rsa) {
            // The function is variadic and reads the RSA size as a size_t, so a plain int literal
            // would be the wrong type.
            made = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048));
        } else {
            // A DSA key is drawn from domain parameters, so these are generated first, with a P of
            // 1024 bits and a Q of 160 bits, the length of the digest.
            PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
            EVP_PKEY* params = nullptr;
            if (EVP_PKEY_paramgen_init(pctx.get()) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) <= 0 ||
                EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.get(), 160) <= 0 || EVP_PKEY_paramgen(pctx.get(), &params) <= 0)
                throw std::runtime_error("DSA parameters");
            PkeyPtr paramsKey(params, EVP_PKEY_free);
            PkeyCtxPtr kctx(EVP_PKEY_CTX_new(params, nullptr), EVP_PKEY_CTX_free);
            if (EVP_PKEY_keygen_init(kctx.get()) <= 0 || EVP_PKEY_keygen(kctx.get(), &made) <= 0)
                throw std::runtime_error("DSA key");
        }
        key.reset(made);
        PkeyCtxPtr sctx = Context();
        if (EVP_PKEY_sign_init(sctx.get()) <= 0 || !Configure(sctx.get(), rsa))
            throw std::runtime_error("sign");
        std::size_t length = 0;
        // A null buffer asks for the largest possible length only. The second call stores the real
        // one, which can be smaller for DSA: two DER integers below a 160-bit Q take at most 48
        // bytes, but 46 if neither needs a leading zero byte. Hence the second resize.
        EVP_PKEY_sign(sctx.get(), nullptr, &length, digest.data(), digest.size());
        signature.resize(length);
        if (EVP_PKEY_sign(sctx.get(), signature.data(), &length, digest.data(), digest.size()) <= 0)
            throw std::runtime_error("sign");
        signature.resize(length);

        ours.Kind = rsa ? TScPublicKey::TKind::RSA : TScPublicKey::TKind::DSA;
        if (rsa) {
            ours.Modulus = Param(OSSL_PKEY_PARAM_RSA_N);
            ours.Exponent = Param(OSSL_PKEY_PARAM_RSA_E);
            // What the RSA block carries: the SHA-1 DigestInfo and the digest.
            const std::uint8_t info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03,
                                         0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
            oursDigest.assign(std::begin(info), std::end(info));
        } else {
            ours.P = Param(OSSL_PKEY_PARAM_FFC_P);
            ours.Q = Param(OSSL_PKEY_PARAM_FFC_Q);
            ours.G = Param(OSSL_PKEY_PARAM_FFC_G);
            ours.Y = Param(OSSL_PKEY_PARAM_PUB_KEY);
        }
        // For RSA this follows the 15 bytes above and gives 35; for DSA the vector was empty and
        // holds the bare 20-byte digest.
        oursDigest.insert(oursDigest.end(), digest.begin(), digest.end());
    }

    PkeyCtxPtr Context() const { return PkeyCtxPtr(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free); }

    // Signing and verifying must use the same settings, so both come through here, after the init
    // call that selects the operation. Padding exists for RSA only. Since the hash is named,
    // OpenSSL wraps the RSA digest itself and takes the bare 20 bytes.
    static bool Configure(EVP_PKEY_CTX* ctx, bool rsa)
    {
        if (rsa && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0)
            return false;
        return EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) > 0;
    }

    // OpenSSL allocates the number because bn starts as null, and it is freed here after the copy.
    // The bytes are big-endian without leading zeros: 65537 comes out as 01 00 01.
    std::vector<std::uint8_t> Param(const char* name) const
    {
        BIGNUM* bn = nullptr;
        if (EVP_PKEY_get_bn_param(key.get(), name, &bn) != 1)
            throw std::runtime_error(name);
        std::vector<std::uint8_t> out(std::size_t(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
        BN_free(bn);
        return out;
    }

    std::vector<std::uint8_t> oursDigest;
};

void VerifyOurs(benchmark::State& state, bool rsa)
{
    // The library may call a benchmark several times to settle the iteration count, and each call
    // makes a new key and signature, outside the timed loop.
    const SignedDigest s(rsa);
    // Checked once up front because the loop ignores the result; a fast refusal would otherwise
    // pass for a good time.
    if (!ScVerifyDigestSignature(s.ours, s.oursDigest, s.signature.data(), int(s.signature.size())))
        state.SkipWithError("our check refuses OpenSSL's signature");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ScVerifyDigestSignature(s.ours, s.oursDigest, s.signature.data(), int(s.signature.size())));
}

// Each check sets up its context as a certificate check does.
void VerifyOpenSSL(benchmark::State& state, bool rsa)
{
    const SignedDigest s(rsa);
    for (auto _ : state) {
        PkeyCtxPtr ctx = s.Context();
        EVP_PKEY_verify_init(ctx.get());
        SignedDigest::Configure(ctx.get(), rsa);
        // 1 means a valid signature, 0 a mismatch and a negative value an error, so only a
        // comparison with 1 will do.
        const int ok = EVP_PKEY_verify(ctx.get(), s.signature.data(), s.signature.size(), s.digest.data(), s.digest.size());
        if (ok != 1)
            state.SkipWithError("OpenSSL refuses its own signature");
        benchmark::DoNotOptimize(ok);
    }
}

void BM_VerifyRSA2048_Ours(benchmark::State& state) { VerifyOurs(state, true); }
void BM_VerifyRSA2048_OpenSSL(benchmark::State& state) { VerifyOpenSSL(state, true); }
void BM_VerifyDSA1024_Ours(benchmark::State& state) { VerifyOurs(state, false); }
void BM_VerifyDSA1024_OpenSSL(benchmark::State& state) { VerifyOpenSSL(state, false); }
BENCHMARK(BM_VerifyRSA2048_Ours);
BENCHMARK(BM_VerifyRSA2048_OpenSSL);
BENCHMARK(BM_VerifyDSA1024_Ours);
BENCHMARK(BM_VerifyDSA1024_OpenSSL);

} // namespace

// ---- digests and ciphers: throughput over one buffer, ours beside OpenSSL EVP ----

namespace {

// A multiple of the block sizes in use: 1024 AES blocks, 2048 DES blocks or 256 MD5 or SHA-1
// blocks, so no partial block is left over.
constexpr size_t kBufferSize = 16 * 1024;

// A linear congruential generator modulo 2^32 gives the same bytes on every call. The top byte is
// taken because the low bits repeat after short periods; the first x is 191992145, which yields
// 11.
std::vector<uint8_t> Data(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 0x12345678u;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    return data;
}

// RC4 lives in OpenSSL's legacy provider; the default one must then be loaded by hand too.
void LoadProviders()
{
    // The static runs the loading once, on the first call. A failure is not reported here; it
    // shows when a cipher cannot be fetched.
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                               OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    (void)loaded;
}

void BM_Ours_MD5(benchmark::State& state)
{
    auto data = Data(kBufferSize);
    TMD5Context context;
    MD5Init(context);
    // All iterations feed one running digest, so initialising and finishing are not timed. Using
    // the final value keeps the updates from being dropped.
    for (auto _ : state)
        MD5Update(context, data.data(), uint32_t(data.size()));
    benchmark::DoNotOptimize(MD5Final(context));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_Ours_SHA1(benchmark::State& state)
{
    auto data = Data(kBufferSize);
    TSHA1Context context;
    SHA1Init(context);
    for (auto _ : state)
        SHA1Update(context, data.data(), uint32_t(data.size()));
    benchmark::DoNotOptimize(SHA1Final(context));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_Ours_AES128_CBC(benchmark::State& state)
{
    auto data = Data(kBufferSize);
    std::vector<uint8_t> out(kBufferSize);
    TAES128Context context;
    AES128InitEncrypt(context, TAES128Key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, TAESIV{});
    for (auto _ : state) {
        // Set again for each call, so that every iteration starts with the full buffer size
        // whatever the call before did with it.
        uint32_t outSize = uint32_t(out.size());
        AES128Encrypt(context, data.data(), uint32_t(data.size()), outSize, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_Ours_TripleDES_CBC(benchmark::State& state)
{
    auto data = Data(kBufferSize);
    std::vector<uint8_t> out(kBufferSize);
    TTripleDESContext context;
    // The key bytes 1, 8, 15 and so on follow the same formula as in CipherWithOpenSSL.
    TTripleDESKey key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 7 + 1);
    TripleDESInitEncrypt(context, key, TDESIV{});
    for (auto _ : state) {
        uint32_t outSize = uint32_t(out.size());
        TripleDESEncrypt(context, data.data(), uint32_t(data.size()), outSize, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_Ours_RC4(benchmark::State& state)
{
    auto data = Data(kBufferSize);
    std::vector<uint8_t> out(kBufferSize);
    TRC4Context context;
    RC4Init(context, TRC4Key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    for (auto _ : state) {
        RC4Encrypt(context, data.data(), out.data(), int32_t(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void DigestWithOpenSSL(benchmark::State& state, const char* name)
{
    auto data = Data(kBufferSize);
    // Fetched once before the loop, so the lookup by name does not count towards the digest's
    // time.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (auto _ : state)
        EVP_DigestUpdate(ctx, data.data(), data.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void CipherWithOpenSSL(benchmark::State& state, const char* name, int keyLength)
{
    // Must come before the fetch below, or RC4 would not be found.
    LoadProviders();
    auto data = Data(kBufferSize);
    // EVP_EncryptUpdate may write up to a block more than it is given, so the output has room to
    // spare.
    std::vector<uint8_t> out(kBufferSize + 32);
    std::vector<uint8_t> key(static_cast<size_t>(keyLength));
    // Long enough for each cipher used: AES-CBC reads 16 bytes, triple DES 8, and RC4 none.
    std::vector<uint8_t> iv(16);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 7 + 1);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) {
        // Marks this benchmark alone as failed; the others still run.
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Set up in three steps because the key length has to be fixed before the key is read: first
    // the cipher, then the length, then key and IV.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, keyLength);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
    // The input is whole blocks and no final call follows, so there is nothing to pad.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_OpenSSL_MD5(benchmark::State& state) { DigestWithOpenSSL(state, "MD5"); }
void BM_OpenSSL_SHA1(benchmark::State& state) { DigestWithOpenSSL(state, "SHA1"); }
void BM_OpenSSL_AES128_CBC(benchmark::State& state) { CipherWithOpenSSL(state, "AES-128-CBC", 16); }
void BM_OpenSSL_TripleDES_CBC(benchmark::State& state) { CipherWithOpenSSL(state, "DES-EDE3-CBC", 24); }
void BM_OpenSSL_RC4(benchmark::State& state) { CipherWithOpenSSL(state, "RC4", 16); }

} // namespace

// Registered in pairs, since results are reported in this order and each of ours then stands
// directly above OpenSSL's.
BENCHMARK(BM_Ours_MD5);
BENCHMARK(BM_OpenSSL_MD5);
BENCHMARK(BM_Ours_SHA1);
BENCHMARK(BM_OpenSSL_SHA1);
BENCHMARK(BM_Ours_AES128_CBC);
BENCHMARK(BM_OpenSSL_AES128_CBC);
BENCHMARK(BM_Ours_TripleDES_CBC);
BENCHMARK(BM_OpenSSL_TripleDES_CBC);
BENCHMARK(BM_Ours_RC4);
BENCHMARK(BM_OpenSSL_RC4);

BENCHMARK_MAIN();
