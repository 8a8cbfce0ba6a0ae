// Reading a result page of 200 articles with a marketplace's expressions, beside one plain PCRE2 JIT
// scan of the same page for its article blocks (the least any reader of the page has to do).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "ObjectList/UnitResultList.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Parser/tests/NearMisses.h"
#include "Shared/RegExpr.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"

#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

const char* const Source = ZV_SOURCE_DIR;

const TMarketPlaceParameterList& Params()
{
    static const std::unique_ptr<TMarketPlaceParameterList> params = [] {
        auto p = std::make_unique<TMarketPlaceParameterList>(std::string(Source) + "/data/src/SearchRegExpressions2.xml", "");
        p->InitParserParams(nullptr, nullptr);
        if (!p->ParamsLoaded())
            throw std::runtime_error("parameters not loaded");
        return p;
    }();
    return *params;
}

// The German eBay fixture page with its five article rows repeated to 200, each with its own number.
const std::string& Page()
{
    static const std::string page = [] {
        TMemoryStream stream;
        stream.LoadFromFile(std::string(Source) + "/Parser/tests/data/ebay_de_results.html");
        const std::string fixture = stream.DataString();
        const std::string first = "<tr class=\"single\"";
        const std::string end = "</table>\n<!-- /ResultSetItems -->";
        const std::size_t from = fixture.find(first);
        const std::size_t to = fixture.find(end);
        const std::string rows = fixture.substr(from, to - from);
        std::string body;
        for (int copy = 0; copy < 40; ++copy)
            body += StringReplace(rows, "1100000000", "11" + Format("%.8d", {copy}), rfReplaceAll);
        return fixture.substr(0, from) + body + fixture.substr(to);
    }();
    return page;
}

void BM_ParseResultPage(benchmark::State& state)
{
    const TMarketPlaceParameter& mp = *Params().GetMarketplaceByID(1007700);
    TMarketPlaceParserEbay bundle(mp);
    const std::string& page = Page();
    for (auto _ : state) {
        bundle.SearchParser()->SetPageText(page);
        TSearchResultList list;
        bundle.SearchParser()->ParseSearchResults(&list);
        if (list.GetCount() != 200)
            state.SkipWithError("not 200 articles");
        benchmark::DoNotOptimize(list.TotalHits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseResultPage)->Unit(benchmark::kMicrosecond);

// The same page with every second time cell holding a digit, 3,000 blanks and a letter: a run of
// blanks the time expressions must pass in linear time.
void BM_ParseBlankRunTimeCells(benchmark::State& state)
{
    static const std::string page = [] {
        std::string text = Page();
        const std::string cell = "<td class=\"time\">";
        const std::string bad = cell + "1" + std::string(3000, ' ') + "x</td>";
        std::size_t at = 0;
        for (int n = 0; (at = text.find(cell, at)) != std::string::npos; ++n) {
            const std::size_t end = text.find("</td>", at) + 5;
            if (n % 2)
                text.replace(at, end - at, bad);
            at += cell.size();
        }
        return text;
    }();
    const TMarketPlaceParameter& mp = *Params().GetMarketplaceByID(1007700);
    TMarketPlaceParserEbay bundle(mp);
    for (auto _ : state) {
        bundle.SearchParser()->SetPageText(page);
        TSearchResultList list;
        bundle.SearchParser()->ParseSearchResults(&list);
        if (list.GetCount() != 200)
            state.SkipWithError("not 200 articles");
        benchmark::DoNotOptimize(list.TotalHits);
    }
}
BENCHMARK(BM_ParseBlankRunTimeCells)->Unit(benchmark::kMillisecond);

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The slowest of every shipped pattern on the 10,000-character near misses of the pattern-cost test,
// under the program's own limits: each pattern and input is timed (best of three) to find it,
// then that one search is measured. The label names the pattern.
void BM_SlowestShippedPatternNearMiss(benchmark::State& state)
{
    struct Case {
        std::string where;
        std::string pattern;
        std::string input;
        bool greedy = true;
    };
    static const Case slowest = [] {
        Case worst;
        double worstSeconds = -1;
        std::set<std::string> done;
        for (const auto& named : zv::nearmiss::ShippedPatterns(Params())) {
            if (!done.insert(named.pattern).second)
                continue;
            for (const std::string& input : zv::nearmiss::Adversaries(zv::nearmiss::AtomsOf(named.pattern)))
                for (bool greedy : {true, false}) {
                    TRegExpr rx(named.pattern);
                    rx.SetModifierG(greedy);
                    rx.Compile();
                    // The thread's own processor time: a busy machine preempts, it does not slow the search.
                    double best = 1e9;
                    for (int run = 0; run < 3; ++run) {
                        const double start = ThreadSeconds();
                        rx.Exec(input);
                        best = std::min(best, ThreadSeconds() - start);
                    }
                    if (best > worstSeconds) {
                        worstSeconds = best;
                        worst = {named.where, named.pattern, input, greedy};
                    }
                }
        }
        return worst;
    }();
    TRegExpr rx(slowest.pattern);
    rx.SetModifierG(slowest.greedy);
    rx.Compile();
    for (auto _ : state)
        benchmark::DoNotOptimize(rx.Exec(slowest.input));
    state.SetLabel(slowest.where + (slowest.greedy ? "" : " (lazy)") + ", " + std::to_string(slowest.input.size()) +
                   " bytes");
}
BENCHMARK(BM_SlowestShippedPatternNearMiss)->Unit(benchmark::kMicrosecond);

void BM_PlainPcre2JitScan(benchmark::State& state)
{
    const std::string pattern = "<tr class=\"single\".*?</tr>";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_DOTALL,
                                     &error, &offset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    const std::string& page = Page();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(page.data());
    for (auto _ : state) {
        int blocks = 0;
        PCRE2_SIZE start = 0;
        while (pcre2_match(code, subject, page.size(), start, 0, match, nullptr) > 0) {
            start = pcre2_get_ovector_pointer(match)[1];
            ++blocks;
        }
        if (blocks != 200)
            state.SkipWithError("not 200 blocks");
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
    pcre2_match_data_free(match);
    pcre2_code_free(code);
}
BENCHMARK(BM_PlainPcre2JitScan)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
