/*
 * Supplies one locked random generator, byte-order and text conversions, two small identifier
 * tables, and the passage between long integers and big-endian bytes. Random requests go through
 * GlobalRandom, which builds and seeds a single shared object on first use, then through that
 * object's mutex to its generator. The remaining routines keep no changing state between calls. A
 * value that cannot be produced is reported by an exception, a buffer that is too small by false,
 * and a failed lookup by an empty or unknown result.
 */
#include "crypto/ScUtils.h"

#include "crypto/ScRandom.h"
#include "crypto/ScSHA.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

// ---- the process-wide random generator ----

namespace {

// Couples the generator with the mutex that guards it. The methods ending in Unlocked take no lock
// themselves: the constructor runs before another thread can reach the object, and later callers
// must already hold Lock, because one thread may not lock a std::mutex twice.
struct TGlobalRandom {
    std::mutex Lock;
    TScRandom Generator;  // seeds itself from the clock and the kernel's random source

    TGlobalRandom()
    {
        SeedUnlocked("initialization");
        SeedFromClockUnlocked();
    }

    // Sixteen rounds, each hashing the previous digest, 32 fresh bytes of the kernel's randomness and
    // 1024 copies of (uptime, clock, two bytes of the uptime, Text), mixed into the state by Seed.
    void SeedUnlocked(const std::string& text)
    {
        // The first round has no earlier digest, so a fixed pattern takes its place; from the
        // second round on these 20 bytes carry the previous result forward.
        std::uint8_t digest[20];
        std::memset(digest, 0x3F, sizeof digest);
        for (int round = 0; round < 16; ++round) {
            const std::uint32_t u = Uptime();
            const TDateTime t = Now();
            // Folds the four bytes of the uptime into two: 0x01020304 gives 0x01 ^ 0x04 = 0x05 and
            // 0x02 ^ 0x03 = 0x01.
            const std::uint8_t b[2] = {std::uint8_t((u >> 24) ^ u), std::uint8_t((u >> 16) ^ (u >> 8))};
            std::uint8_t le[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16),
                                  std::uint8_t(u >> 24)};
            std::uint8_t fresh[32];
            zv::ReadSystemRandom(fresh, sizeof fresh);
            TSHA1Context ctx;
            SHA1Init(ctx);
            SHA1Update(ctx, digest, sizeof digest);
            SHA1Update(ctx, fresh, sizeof fresh);
            for (int i = 0; i < 1024; ++i) {
                SHA1Update(ctx, le, 4);
                SHA1Update(ctx, &t, 8);
                SHA1Update(ctx, b, 2);
                SHA1Update(ctx, text.data(), std::uint32_t(text.size()));
            }
            const TSHA1Digest d = SHA1Final(ctx);
            std::memcpy(digest, d.data(), sizeof digest);
            // Seeding inside the loop feeds all sixteen digests to the generator, not just the
            // last one.
            Generator.Seed(digest, sizeof digest);
        }
    }

    // Four copies of (uptime, clock), then 32 bytes of the kernel's randomness.
    void SeedFromClockUnlocked()
    {
        // Four records of 12 bytes, the uptime in the first 4 and the clock in the next 8, so the
        // third record starts at byte 24. memcpy is needed because the clock value falls on
        // offsets such as 4 that are not aligned for it.
        std::uint8_t buffer[48];
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t u = Uptime();
            const TDateTime t = Now();
            std::memcpy(buffer + 12 * i, &u, 4);
            std::memcpy(buffer + 12 * i + 4, &t, 8);
        }
        Generator.Seed(buffer, sizeof buffer);
        std::uint8_t fresh[32];
        zv::ReadSystemRandom(fresh, sizeof fresh);
        Generator.Seed(fresh, sizeof fresh);
    }

    // The uptime is only one ingredient among several; without /proc the boot clock stands in for it.
    static std::uint32_t Uptime()
    {
        // Both ways yield milliseconds cut to 32 bits; on the fallback, 12 s and 345678901 ns
        // become 12345.
        try {
            return ReadUptime();
        } catch (const EInOutError&) {
            timespec ts{};
            clock_gettime(CLOCK_BOOTTIME, &ts);
            return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
        }
    }
};

// C++ constructs a function-local static on the first call and makes other threads wait for it, so
// nobody draws from a generator that is not seeded yet. If the constructor throws, the next call
// tries again.
TGlobalRandom& GlobalRandom()
{
    static TGlobalRandom instance;
    return instance;
}

} // namespace

// Even an empty Text reseeds, since the rounds still hash the kernel's bytes and the clocks.
void SeedGlobalRandom(const std::string& Text)
{
    TGlobalRandom& g = GlobalRandom();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.SeedUnlocked(Text);
}

void SeedGlobalRandomWithBuffer(const void* Buffer, int Size)
{
    TGlobalRandom& g = GlobalRandom();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.Generator.Seed(Buffer, Size);
}

// The repeatable sequence lasts only until SeedGlobalRandom or SeedGlobalRandomFromClock is
// called, as both mix in clocks and kernel randomness.
void RestartGlobalRandom(const void* Buffer, int Size)
{
    TGlobalRandom& g = GlobalRandom();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.Generator.RandomizeBuffer(Buffer, Size);
}

void SeedGlobalRandomFromClock()
{
    TGlobalRandom& g = GlobalRandom();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.SeedFromClockUnlocked();
}

void FillGlobalRandom(void* Buffer, int Size)
{
    TGlobalRandom& g = GlobalRandom();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.Generator.Generate(Buffer, Size);
}

// Takes no lock here because FillGlobalRandom does, and a second lock on the same mutex would not
// be allowed. Output bytes 2A 01 00 00 give 0x12A = 298, so N = 100 returns 98 whatever the
// machine's byte order.
std::uint32_t GlobalRandomBelow(std::uint32_t N)
{
    std::uint8_t b[4];
    FillGlobalRandom(b, 4);
    const std::uint32_t v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                            std::uint32_t(b[3]) << 24;
    return N ? v % N : v;
}

// The cast to 32 bits makes the count start again at 0 after 2^32 ms, about 49.7 days of uptime;
// code that compares two readings must allow for that.
std::uint32_t ReadUptime()
{
    std::FILE* f = std::fopen("/proc/uptime", "re");
    if (!f)
        throw EInOutError("ReadUptime: /proc/uptime cannot be opened");
    // The text gets no terminating zero, so the parser below is given its end explicitly; it stops
    // by itself at the space after the first number.
    char text[64];
    const std::size_t got = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    // The kernel writes a decimal point whatever the locale; scanf would stop at it under a German one
    // and lose the fraction of the second.
    double seconds = -1;
    const auto parsed = std::from_chars(text, text + got, seconds, std::chars_format::fixed);
    // Written as a negated comparison so that a NaN is refused along with negative numbers.
    if (parsed.ec != std::errc() || !(seconds >= 0))
        throw EInOutError("ReadUptime: /proc/uptime cannot be read");
    // The kernel writes hundredths, so the milliseconds are a whole number; rounding only removes the
    // binary representation's error (1234.56 * 1000 is 1234559.99...).
    return std::uint32_t(std::uint64_t(std::llround(seconds * 1000)));
}

// ---- byte strings and byte order ----

TBytes CloneBuffer(const TBytes& Source) { return Source; }

bool SameBuffer(const TBytes& A, const TBytes& B) { return A == B; }

TBytes EmptyBuffer() { return {}; }

std::uint32_t SwapUInt32(std::uint32_t V) { return __builtin_bswap32(V); }

// Running it twice restores the buffer. With Size 5 it swaps the pairs at 0 and 2 and stops before
// index 5 would be touched.
void SwapBytes16(void* Buffer, int Size)
{
    if (Size <= 1 || !Buffer)
        return;
    auto* p = static_cast<std::uint8_t*>(Buffer);
    for (int i = 0; i + 1 < Size; i += 2)
        std::swap(p[i], p[i + 1]);
}

// ---- algorithm identifiers ----

namespace {

// Ties a local identifier to an OID. The lookups scan from the front in either direction and
// return the first match, so an Id or OID entered twice would hide the later row.
struct TAlgorithmOID {
    std::uint16_t Id;
    TBytes OID;
};

// The PKCS#12 password schemes under 1.2.840.113549.1.12.1. Their last bytes run 1, 2, 3, 5, 6: an
// OID ending in 4 has no row and comes back as SC_ALG_UNKNOWN.
const std::vector<TAlgorithmOID>& PBEAlgorithms()
{
    static const std::vector<TAlgorithmOID> table = {
        {SC_ALG_PBE_SHA1_RC4_128, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x01}},
        {SC_ALG_PBE_SHA1_RC4_40, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x02}},
        {SC_ALG_PBE_SHA1_3DES, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x03}},
        {SC_ALG_PBE_SHA1_RC2_128, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x05}},
        {SC_ALG_PBE_SHA1_RC2_40, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x06}},
    };
    return table;
}

const std::vector<TAlgorithmOID>& PKAlgorithms()
{
    static const std::vector<TAlgorithmOID> table = {
        {SC_ALG_PK_RSA, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}},
        {SC_ALG_PK_DSA, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01}},
        {SC_ALG_PK_DH, {0x2A, 0x86, 0x48, 0xCE, 0x3E, 0x02, 0x01}},
    };
    return table;
}

} // namespace

std::uint16_t GetPBEAlgorithmByOID(const TBytes& OID)
{
    for (const auto& a : PBEAlgorithms())
        if (SameBuffer(a.OID, OID))
            return a.Id;
    return SC_ALG_UNKNOWN;
}

TBytes GetOIDByPBEAlgorithm(std::uint16_t Id)
{
    for (const auto& a : PBEAlgorithms())
        if (a.Id == Id)
            return a.OID;
    return {};
}

// Id 0 is RSA here, not a marker for "none"; an unknown Id shows only in the empty result.
TBytes GetOIDByPKAlgorithm(std::uint16_t Id)
{
    for (const auto& a : PKAlgorithms())
        if (a.Id == Id)
            return a.OID;
    return {};
}

// ---- text and time ----

int ConvertUTF16ToUTF8(const std::u16string& Source, std::string& Target, bool Lenient, bool AddBOM)
{
    std::string out;
    // A unit yields at most 3 bytes and a surrogate pair 4 for its two units, so this room, with 3
    // more for the mark, is enough without growing.
    out.reserve(Source.size() * 3 + 3);
    int result = UTF_CONVERSION_OK;
    const std::size_t n = Source.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = Source[i];
        // A pair carries 10 bits in each half above 0x10000: D83D DE00 gives (0x3D << 10) + 0x200
        // + 0x10000 = 0x1F600, and the extra ++i consumes the low half.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n) {
                const std::uint32_t low = Source[i + 1];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                    ++i;
                } else if (!Lenient) {
                    result = UTF_SOURCE_ILLEGAL;
                    break;
                }
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF && !Lenient) {
            result = UTF_SOURCE_ILLEGAL;
            break;
        }
        // The ranges select one to four bytes, six bits in each continuation byte: U+20AC becomes
        // E2 82 AC.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    static const char bom[] = "\xEF\xBB\xBF";
    // A source that begins with U+FEFF has already produced these bytes, so the mark is not
    // doubled. An empty text compares unequal and becomes the mark alone.
    if (AddBOM && out.compare(0, 3, bom) != 0)
        out.insert(0, bom);
    Target = std::move(out);
    return result;
}

namespace {

// The number at 1-based position pos with the given count of characters; text that is missing or not
// a number gives def.
int Field(const std::string& text, std::size_t pos, std::size_t count, int def)
{
    // substr would throw for a start beyond the end. A field at position 5 of a 4-character text
    // therefore gives def, while one that is merely cut short is read from the characters left.
    if (pos - 1 >= text.size())
        return def;
    return StrToIntDef(text.substr(pos - 1, count), def);
}

TDateTime BuildDateTime(int year, int month, int day, int hour, int minute, int second)
{
    return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

} // namespace

TDateTime UTCTimeToDateTime(const std::string& Text)
{
    if (Text.size() < 6)
        return 0;
    // "49" becomes 2049 and "50" becomes 1950; two characters that are no number count as 0 and so
    // give 2000.
    int year = Field(Text, 1, 2, 0);
    year += year < 50 ? 2000 : 1900;
    return BuildDateTime(year, Field(Text, 3, 2, 1), Field(Text, 5, 2, 1), Field(Text, 7, 2, 0),
                         Field(Text, 9, 2, 0), Field(Text, 11, 2, 0));
}

TDateTime GeneralizedTimeToDateTime(const std::string& Text)
{
    return BuildDateTime(Field(Text, 1, 4, 0), Field(Text, 5, 2, 1), Field(Text, 7, 2, 1), Field(Text, 9, 2, 0),
                         Field(Text, 11, 2, 0), Field(Text, 13, 2, 0));
}

// ---- long integers and big-endian buffers ----

void BufferToLInt(PLInt& A, const void* Buffer, int Size)
{
    if (!A)
        throw ELIntError("BufferToLInt: long integer not created");
    if (Size < 0 || (Size > 0 && !Buffer))
        throw ELIntError("BufferToLInt: invalid buffer size " + std::to_string(Size));
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    // Leading zero bytes (a DER integer's sign byte, padding) carry no value.
    while (Size > 0 && *p == 0) {
        ++p;
        --Size;
    }
    if (Size > LIntMaxBufferBytes)
        throw ELIntError("BufferToLInt: " + std::to_string(Size) + " significant bytes exceed the capacity of " +
                         std::to_string(LIntMaxBufferBytes));
    // Rounds up, so the top limb may come from fewer than four bytes: 01 02 03 04 05 gives two
    // limbs, Limbs[1] = 0x02030405 and Limbs[2] = 0x01. Limbs are numbered from 1, the least
    // significant first.
    const int limbs = (Size + 3) / 4;
    for (int i = 1; i <= limbs; ++i) {
        // Limb i is made of the bytes ending 4(i-1) bytes before the end of the buffer.
        const int end = Size - 4 * (i - 1);
        const int start = std::max(end - 4, 0);
        std::uint32_t v = 0;
        for (int k = start; k < end; ++k)
            v = (v << 8) | p[k];
        A->Limbs[i] = v;
    }
    // Zero is kept as one limb holding 0, never as Length 0. Limbs above Length are not cleared,
    // so Length must be respected by whoever reads A.
    if (limbs == 0)
        A->Limbs[1] = 0;
    A->Length = std::max(limbs, 1);
}

bool LIntToBuffer(PLInt A, void* Buffer, int& Size)
{
    if (!A || A->Length > LIntCapacity)
        throw ELIntError("LIntToBuffer: invalid long integer");
    // A negative Length counts as no limbs; nothing is then written, and even a null Buffer
    // succeeds with Size 0.
    const int n = std::max(A->Length, 0);
    const int needed = 4 * n;
    if (Size < needed || (needed > 0 && !Buffer)) {
        Size = needed;
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(Buffer);
    for (int i = n; i >= 1; --i) {
        const std::uint32_t v = A->Limbs[i];
        *out++ = std::uint8_t(v >> 24);
        *out++ = std::uint8_t(v >> 16);
        *out++ = std::uint8_t(v >> 8);
        *out++ = std::uint8_t(v);
    }
    Size = needed;
    return true;
}

void LIntToBuffer(PLInt A, std::vector<std::uint8_t>& Buffer, int& Size)
{
    if (!A || A->Length > LIntCapacity)
        throw ELIntError("LIntToBuffer: invalid long integer");
    // Sized before the call below, which therefore finds exactly the room it needs.
    Buffer.resize(4 * std::size_t(std::max(A->Length, 0)));
    Size = int(Buffer.size());
    LIntToBuffer(A, Buffer.data(), Size);
}
