/*
 * Scans byte strings for a fixed part or for the end of an ASCII run, and checks, writes and reads
 * characters as UTF-8 or numeric references. The two scans share one pattern: if WideSearch allows
 * it, an AVX2 helper covers the whole blocks and leaves the index where it stopped, and portable
 * code finishes the remainder from there. IsValidUtf8 builds on this by letting FirstNonAscii skip
 * plain runs and Utf8SequenceLength judge each sequence in between. The only mutable state shared
 * between calls is one atomic switch.
 */
#include "Shared/TextSearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Only the functions marked with the avx2 target are compiled for AVX2, so the rest still runs on
// any x86-64 processor, and each call to them has to be guarded by WideSearch.
#define ZV_WIDE_COMPARE 1
#include <immintrin.h>
#endif

namespace {

// Relaxed access is enough because the flag only picks between two forms with equal results and
// publishes no other data.
std::atomic<bool> wideSwitch{true};

// The n bytes at a and b are the same: word by word, as the parts searched for are short and a
// library call would cost more than the compare.
bool SameBytes(const char* a, const char* b, std::size_t n)
{
    if (n >= 8) {
        std::uint64_t x, y;
        for (std::size_t k = 0; k + 8 <= n; k += 8) {
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y)
                return false;
        }
        // The last word may overlap the one before it, which saves a byte loop: for n = 13 the
        // loop compares bytes 0 to 7 and this compares 5 to 12.
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    // Fewer than eight bytes remain here; n = 0, from a part of two characters, counts as the
    // same.
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

#ifdef ZV_WIDE_COMPARE
// From i on, thirty-two places at a time while the last of them is at most last: the first place of
// part, or npos with i where the search stopped. Where both the part's first and its last character
// stand, the characters between are compared.
__attribute__((target("avx2"))) std::size_t FindTextWide(const char* data, std::size_t last, std::size_t& i,
                                                        std::string_view part)
{
    const __m256i first = _mm256_set1_epi8(part.front());
    const __m256i end = _mm256_set1_epi8(part.back());
    // Here last is the final place where part still fits, so this bound also keeps the second
    // load, which starts part.size() - 1 further on, inside the text.
    for (; i + 31 <= last; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + part.size() - 1));
        // Bit k stands for place i + k. Taking the lowest bit first and then clearing it tests
        // candidates from left to right, so the first match is the one returned.
        for (auto mask = static_cast<std::uint32_t>(
                 _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, end))));
             mask; mask &= mask - 1) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
            // The size minus 2 would wrap for a one-character part, so callers must pass at least
            // two.
            if (SameBytes(data + at + 1, part.data() + 1, part.size() - 2))
                return at;
        }
    }
    return std::string_view::npos;
}

// From i on, sixty-four bytes at a time while none is above 0x7F; where it stopped.
__attribute__((target("avx2"))) std::size_t AsciiRunWide(const char* data, std::size_t i, std::size_t size)
{
    for (; i + 64 <= size; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        // The mask gathers the top bit of each byte, which is set exactly for values above 0x7F.
        // It only tells that the block has one; the caller locates it.
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0)
            break;
    }
    return i;
}
#endif

} // namespace

namespace zv {

bool WideSearch()
{
#ifdef ZV_WIDE_COMPARE
    // The processor is asked once; the switch can turn AVX2 off but cannot force it on where it is
    // missing.
    static const bool has = __builtin_cpu_supports("avx2");
    return has && wideSwitch.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void SetWideSearch(bool on)
{
    wideSwitch.store(on, std::memory_order_relaxed);
}

std::size_t FindText(std::string_view text, std::size_t from, std::string_view part)
{
    const std::size_t n = part.size();
    if (n == 0)
        return from <= text.size() ? from : std::string_view::npos;
    // The size is tested first because the subtraction would wrap for a part longer than the text.
    if (text.size() < n || from > text.size() - n)
        return std::string_view::npos;
    std::size_t i = from;
#ifdef ZV_WIDE_COMPARE
    if (n >= 2 && WideSearch()) {
        const std::size_t found = FindTextWide(text.data(), text.size() - n, i, part);
        if (found != std::string_view::npos)
            return found;
    }
#endif
    // After a wide pass without a match, i is past all places already ruled out, so fewer than 32
    // are left to try.
    return text.find(part, i);
}

std::size_t FirstNonAscii(std::string_view text, std::size_t from)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#ifdef ZV_WIDE_COMPARE
    if (WideSearch())
        i = AsciiRunWide(data, i, size);
#endif
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    // Finds the exact byte within the word that stopped the loop above, or walks the last bytes
    // that do not fill a word.
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    // A from beyond the end passes through all loops untouched and is brought back to size here.
    return std::min(i, size);
}

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    // Read without a bounds check, so i must be below s.size(); the later bytes go through cont,
    // which makes a sequence cut off by the end give 0.
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    // Bytes 0x80 to 0xC1 match no branch and end in 0: they are continuation bytes, or leads that
    // could only form overlong sequences.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        // The second byte alone decides: E0 9F BF would be U+07FF, which fits two bytes, and ED A0
        // 80 would be U+D800.
        const unsigned char c1 = byte(i + 1);
        // Overlong forms below U+0800, and the surrogates.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const unsigned char c1 = byte(i + 1);
        // Overlong forms below U+10000, and anything above U+10FFFF.
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

bool IsValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        // Pages are mostly ASCII.
        i = FirstNonAscii(s, i);
        if (i >= s.size())
            break;
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0)
            return false;
        // n is at least 2 here, so the loop always advances.
        i += n;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool ReadNumericCharacterReference(std::string_view s, std::size_t at, char32_t& codePoint, std::size_t& length)
{
    // Four bytes is the shortest form, as in "&#9;", and guarantees that s[at + 2] can be read;
    // the min keeps the subtraction from wrapping when at is past the end.
    if (s.size() - std::min(at, s.size()) < 4 || s[at] != '&' || s[at + 1] != '#')
        return false;
    std::size_t i = at + 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex)
        ++i;
    // Leading zeros are allowed; the value is checked as it grows, so no run of digits overflows.
    std::uint32_t value = 0;
    const std::size_t first = i;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        // The value was at most 0x10FFFF before this step, so the result is at most 0x10FFFFFF and
        // fits 32 bits.
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF)
            return false;
    }
    // Rejects a reference without digits, such as "&#x;", and one not closed by a semicolon.
    if (i == first || i >= s.size() || s[i] != ';')
        return false;
    if (value >= 0xD800 && value <= 0xDFFF)
        return false;
    // The outputs are written only on success; "&#65;" gives code point 65 and length 5, the
    // semicolon included.
    codePoint = value;
    length = i + 1 - at;
    return true;
}

} // namespace zv
