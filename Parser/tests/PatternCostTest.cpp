// Every shipped pattern against long near-misses built from its own pieces: a pattern whose work
// grows faster than its input (nested or adjacent quantifiers over the same characters) runs into a
// match limit that is generous for linear work on such an input.
#include "Parser/tests/NearMisses.h"
#include "Parser/tests/ParserTestSupport.h"

#include "Shared/RegExpr.h"

#include <gtest/gtest.h>

#include "testsupport/Pcre2Reference.h"

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zv::nearmiss;

TEST(ShippedPatterns, NearMissesOfTenThousandCharactersStayLinear)
{
    const std::vector<NamedPattern> patterns = ShippedPatterns(zv::test::Shipped());
    ASSERT_GT(patterns.size(), 100u);
    std::set<std::string> done;
    double slowestMs = 0;
    std::string slowest;
    for (const NamedPattern& named : patterns) {
        if (!done.insert(named.pattern).second)
            continue;
        std::size_t i = 0;
        std::vector<Atom> atoms;
        Flatten(named.pattern, i, atoms);
        ASSERT_FALSE(atoms.empty()) << named.where;
        for (const std::string& input : Adversaries(atoms)) {
            for (bool greedy : {true, false}) {
                TRegExpr rx(named.pattern);
                rx.SetModifierG(greedy);
                rx.SetMatchLimit(LinearMatchLimit);
                rx.Compile();
                const auto start = std::chrono::steady_clock::now();
                rx.Exec(input);
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (ms > slowestMs) {
                    slowestMs = ms;
                    slowest = named.where;
                }
                EXPECT_FALSE(rx.LimitHit()) << named.where << (greedy ? "" : " (lazy)") << ": " << named.pattern
                                            << "\non " << input.substr(0, 80) << "... (" << input.size() << " bytes)";
            }
        }
    }
    // Reported, not asserted: the time depends on the machine.
    std::cout << "slowest near miss: " << slowestMs << " ms (" << slowest << ")\n";
}

// The witness pieces are what the near misses are made of; a pattern they fail to match would
// make the near misses miss the point.
TEST(ShippedPatterns, TheirPiecesMakeAMatch)
{
    for (const NamedPattern& named : ShippedPatterns(zv::test::Shipped())) {
        std::size_t i = 0;
        std::vector<Atom> atoms;
        Flatten(named.pattern, i, atoms);
        std::string whole;
        for (const Atom& atom : atoms)
            whole += atom.witness;
        TRegExpr rx(named.pattern);
        EXPECT_TRUE(rx.Exec(whole)) << named.where << ": " << named.pattern << " on " << whole;
    }
}

// The first match of the pattern as the engine's character form alone finds it: the meaning of a
// pattern on UTF-8 text. Group offsets, -1 for a group that took no part; empty for no match.
std::vector<long> FirstMatchByCharacters(const std::string& pattern, const std::string& input)
{
    pcre2_code* code = CompileByCharacters(pattern);
    std::vector<long> groups;
    if (!code)
        return groups;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data, nullptr);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    for (int n = 0; n < rc; ++n) {
        const bool unset = ov[2 * n] == PCRE2_UNSET;
        groups.insert(groups.end(), {unset ? -1L : static_cast<long>(ov[2 * n]), unset ? -1L : static_cast<long>(ov[2 * n + 1])});
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return groups;
}

// Patterns that read UTF-8 pages byte by byte must find there what they find by characters, on
// every fixture page in the program's code set.
TEST(ShippedPatterns, ReadPagesAlikeByBytesAndByCharacters)
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(ZV_TEST_DATA_DIR))
        if (entry.path().extension() == ".html")
            for (bool servesUtf8 : {false, true})
                pages.push_back(zv::PageTextToUtf8(zv::test::ReadFixture(entry.path().filename().string()), servesUtf8));
    std::set<std::string> done;
    int byBytes = 0;
    for (const NamedPattern& named : ShippedPatterns(zv::test::Shipped())) {
        if (!done.insert(named.pattern).second)
            continue;
        TRegExpr rx(named.pattern);
        byBytes += rx.ReadsUtf8AsBytes();
        for (const std::string& page : pages) {
            std::vector<long> got;
            if (rx.Exec(page))
                for (int n = 0; n <= rx.SubExprMatchCount(); ++n)
                    got.insert(got.end(), {static_cast<long>(rx.MatchPos(n)),
                                           rx.MatchPos(n) < 0 ? -1L : static_cast<long>(rx.MatchPos(n) + rx.MatchLen(n))});
            EXPECT_EQ(got, FirstMatchByCharacters(named.pattern, page)) << named.where << ": " << named.pattern;
        }
    }
    // The page-wide and block scans are among them.
    EXPECT_GT(byBytes, 10);
}

} // namespace
