// Every shipped pattern against long near-misses built from its own pieces: a pattern whose work
// grows faster than its input (nested or adjacent quantifiers over the same characters) runs into a
// match limit that is generous for linear work on such an input.
#include "Parser/tests/NearMisses.h"
#include "Parser/tests/ParserTestSupport.h"

#include "Shared/RegExpr.h"

#include <gtest/gtest.h>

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

} // namespace
