// Our cryptographic primitives beside OpenSSL's, in one run. Run with OPENSSL_ia32cap=0 to compare with
// OpenSSL's portable code rather than its vector-extension paths.
#include "crypto/ScMath.h"
#include "crypto/ScUtils.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// 1024-bit modulus (odd, top bit set), base and exponent from a fixed seed.
struct ModPowerOperands {
    std::vector<std::uint8_t> base, exponent, modulus;
    ModPowerOperands()
    {
        std::mt19937_64 rng(1024);
        for (auto* v : {&base, &exponent, &modulus}) {
            v->resize(128);
            for (auto& b : *v)
                b = std::uint8_t(rng());
        }
        modulus[0] |= 0x80;
        modulus[127] |= 1;
        exponent[0] |= 0x80;
        base[0] &= 0x7F;
    }
};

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

BENCHMARK_MAIN();
