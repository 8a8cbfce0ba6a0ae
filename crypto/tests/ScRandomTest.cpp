#include "crypto/ScMath.h"
#include "crypto/ScRandom.h"
#include "crypto/ScUtils.h"

#include <gtest/gtest.h>
#include <nettle/arcfour.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Expanding a key of up to 64 bytes (four entries per byte, shifted by 0..3 bits) and running plain RC4
// with the 256-byte result must give the generator's stream.
Bytes ReferenceStream(const Bytes& key, std::size_t count)
{
    std::uint8_t expanded[256];
    for (int i = 0; i < 256; ++i)
        expanded[i] = std::uint8_t(key[(i / 4) % key.size()] >> (i % 4));
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, sizeof expanded, expanded);
    Bytes out(count, 0);
    arcfour_crypt(&ctx, count, out.data(), out.data());
    return out;
}

TEST(ScRandom, SeededStreamMatchesRc4OverTheExpandedKey)
{
    for (const Bytes& key : {Bytes{0x01}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes(64, 0xA5), Bytes{0xFF, 0, 0x80}}) {
        TScRandom r;
        r.Randomize(key);
        EXPECT_EQ(r.GenerateString(1000), ReferenceStream(key, 1000)) << key.size();

        // The stream goes on across calls.
        TScRandom split;
        split.RandomizeBuffer(key.data(), int(key.size()));
        Bytes a(300), b(700);
        split.Generate(a.data(), 300);
        split.Generate(b.data(), 700);
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(a, ReferenceStream(key, 1000));
    }
}

TEST(ScRandom, SeedMixesIntoTheStateAndLongKeysCountInFull)
{
    const Bytes key{9, 8, 7};
    TScRandom r;
    r.Randomize(key);
    Bytes before(256);
    std::memcpy(before.data(), r.State(), 256);
    r.GenerateString(5);
    const std::int32_t i = r.IndexI(), j = r.IndexJ();
    std::memcpy(before.data(), r.State(), 256);
    r.Seed(key.data(), 0);
    EXPECT_EQ(0, std::memcmp(before.data(), r.State(), 256));
    EXPECT_EQ(r.IndexI(), i);
    EXPECT_EQ(r.IndexJ(), j);

    TScRandom plain, mixed;
    plain.Randomize(key);
    mixed.Randomize(key);
    mixed.Seed(key.data(), 3);
    EXPECT_NE(plain.GenerateString(32), mixed.GenerateString(32));

    // Every bit of a seed counts, also far beyond the 64 bytes one pass of the schedule takes: flipping
    // any one of them changes the state, whether it resets the generator or is mixed into it.
    Bytes longKey(100);
    for (std::size_t n = 0; n < longKey.size(); ++n)
        longKey[n] = std::uint8_t(n * 37 + 11);
    TScRandom base, mixedBase;
    base.Randomize(longKey);
    mixedBase.Randomize(key);
    mixedBase.Seed(longKey.data(), int(longKey.size()));
    for (std::size_t bit = 0; bit < 8 * longKey.size(); ++bit) {
        Bytes changed = longKey;
        changed[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        TScRandom a, b;
        a.Randomize(changed);
        b.Randomize(key);
        b.Seed(changed.data(), int(changed.size()));
        ASSERT_NE(0, std::memcmp(a.State(), base.State(), 256)) << "reset, bit " << bit;
        ASSERT_NE(0, std::memcmp(b.State(), mixedBase.State(), 256)) << "mixed, bit " << bit;
    }
}

// Seeding from the clock alone made generators created in the same millisecond give the same stream.
TEST(ScRandom, GeneratorsCreatedTogetherDiffer)
{
    std::set<Bytes> seen;
    for (int i = 0; i < 2000; ++i) {
        TScRandom r;
        ASSERT_TRUE(seen.insert(r.GenerateString(8)).second) << i;
    }
    // An empty seed also seeds from the system instead of leaving the identity.
    TScRandom r;
    r.Randomize({});
    TScRandom identity;
    identity.RandomizeBuffer("\0", 1);
    EXPECT_NE(r.GenerateString(16), identity.GenerateString(16));
}

// A connection's stream once rested on two 11-bit slices of two limbs (22 bits): a few thousand
// connections would repeat one another's secrets.
TEST(LRandomContext, StreamsOfManyConnectionsDoNotRepeat)
{
    std::set<Bytes> seen;
    for (int i = 0; i < 5000; ++i) {
        TLRandomContext ctx;
        Bytes first(8);
        for (auto& b : first)
            b = LRandomByte(ctx);
        EXPECT_TRUE(ctx.Seeded);
        ASSERT_TRUE(seen.insert(first).second) << i;
    }
}

TEST(LRandomContext, FillSetsTheLimbCountFromTheByteCount)
{
    TLRandomContext ctx;
    LRandomSeed(ctx);
    PLInt a = nullptr;
    LCreate(a);
    struct Case {
        int bytes;
        int length;
    };
    for (const Case& c : {Case{5, 2}, Case{8, 2}, Case{0, 0}, Case{3, 1}, Case{LIntMaxBufferBytes, LIntCapacity}}) {
        a->Sign = false;
        LRandomFill(ctx, a, c.bytes);
        EXPECT_EQ(a->Length, c.length) << c.bytes;
        EXPECT_FALSE(a->Sign);
        if (c.bytes % 4) {
            EXPECT_EQ(a->Limbs[c.length] >> (8 * (c.bytes % 4)), 0u) << c.bytes;
        }
    }
    EXPECT_THROW(LRandomFill(ctx, a, -1), ELIntError);
    EXPECT_THROW(LRandomFill(ctx, a, LIntMaxBufferBytes + 1), ELIntError);
    EXPECT_THROW(LRandomLimbs(a, LIntCapacity + 1), ELIntError);
    EXPECT_THROW(LRandomLimbs(a, -1), ELIntError);
    LRandomLimbs(a, 3);
    EXPECT_EQ(a->Length, 3);
    EXPECT_TRUE(a->Sign);
    LDestroy(a);
}

TEST(GlobalRandom, BelowReducesAndZeroGivesTheRawValue)
{
    bool high = false;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(GlobalRandomBelow(1), 0u);
        EXPECT_LT(GlobalRandomBelow(7), 7u);
        high |= GlobalRandomBelow(0) >= 0x80000000u;
    }
    EXPECT_TRUE(high);
    EXPECT_GT(ReadUptime(), 0u);

    // Reseeding changes what follows; sizes of 0 or less do nothing.
    Bytes a(32), b(32);
    FillGlobalRandom(a.data(), 32);
    SeedGlobalRandom("more");
    SeedGlobalRandomFromClock();
    SeedGlobalRandomWithBuffer(a.data(), 32);
    SeedGlobalRandomWithBuffer(nullptr, 0);
    FillGlobalRandom(b.data(), 32);
    EXPECT_NE(a, b);
    FillGlobalRandom(nullptr, 0);
    FillGlobalRandom(b.data(), -5);
}

// /proc/uptime has a decimal point whatever the locale; the program runs under a German one, where the
// C library's number scanning stops at the point and drops the fraction.
TEST(GlobalRandom, UptimeKeepsItsFractionUnderAGermanLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    // The kernel reports the boot clock in hundredths of a second.
    auto bootMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
    };
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t before = bootMs() / 10 * 10;
        const std::uint32_t uptime = ReadUptime();
        const std::uint64_t after = bootMs();
        EXPECT_GE(uptime, std::uint32_t(before)) << i;
        EXPECT_LE(uptime, std::uint32_t(after)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Run under ThreadSanitizer as well (scripts/test.sh): every use holds the generator's lock, so threads
// seeding and drawing at once never share or repeat output.
TEST(GlobalRandomThreads, ConcurrentUseNeverRepeatsOutput)
{
    constexpr int Threads = 8;
    constexpr int Blocks = 400;
    std::vector<std::vector<Bytes>> drawn(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t, &drawn] {
            for (int i = 0; i < Blocks; ++i) {
                Bytes block(16);
                FillGlobalRandom(block.data(), 16);
                drawn[t].push_back(block);
                GlobalRandomBelow(1000);
                if (i % 50 == 0)
                    SeedGlobalRandomWithBuffer(block.data(), 16);
                if (i % 200 == 0 && t % 4 == 0)
                    SeedGlobalRandom("thread");
                if (i % 100 == 0) {
                    TLRandomContext ctx;
                    LRandomSeed(ctx);
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    std::set<Bytes> all;
    for (const auto& list : drawn)
        for (const auto& block : list)
            EXPECT_TRUE(all.insert(block).second);
}

} // namespace
