// Reading a result page of 200 articles with a marketplace's expressions, beside one plain PCRE2 JIT
// scan of the same page for its article blocks (the least any reader of the page has to do).
// The benchmarks named "Instructions" run a fixed number of reads for bench/parser-instructions.sh,
// which counts the instructions of one read under callgrind.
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
#include <random>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// ZV_SOURCE_DIR comes from the build and must expand to a string. The expressions and the fixture
// page are read below this directory at run time, so the program needs the source tree, not just
// its binary.
const char* const Source = ZV_SOURCE_DIR;

// Loads the expressions on the first call and hands the same list to the benchmarks after that.
// The static keeps the list alive until the program ends, so references into it stay valid. If the
// lambda throws, the static stays unset and the next call tries again.
const TMarketPlaceParameterList& Params()
{
    static const std::unique_ptr<TMarketPlaceParameterList> params = [] {
        auto p = std::make_unique<TMarketPlaceParameterList>(std::string(Source) + "/data/src/SearchRegExpressions2.xml", "");
        p->InitParserParams(nullptr, nullptr);
        // ParamsLoaded is asked only after InitParserParams. Throwing here keeps a benchmark from
        // timing reads without expressions.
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
        // Both markers must be in the fixture. If one is missing, find gives npos and a substr
        // below throws std::out_of_range instead of building a page with the wrong rows.
        const std::size_t from = fixture.find(first);
        const std::size_t to = fixture.find(end);
        const std::string rows = fixture.substr(from, to - from);
        std::string body;
        // 40 copies of five rows make the 200 articles that ParseEvery and ScanEvery check for.
        // The ten digits are replaced by ten others: copy 0 keeps 1100000000, copy 7 gets
        // 1100000007, so the length of a row does not change.
        for (int copy = 0; copy < 40; ++copy)
            body += StringReplace(rows, "1100000000", "11" + Format("%.8d", {copy}), rfReplaceAll);
        return fixture.substr(0, from) + body + fixture.substr(to);
    }();
    return page;
}

// The same fixture page with 200 articles that all differ: pictures, titles, bids, prices, buy-now
// cells and end times mixed as on a real page, from a fixed seed.
const std::string& DistinctPage()
{
    static const std::string page = [] {
        TMemoryStream stream;
        stream.LoadFromFile(std::string(Source) + "/Parser/tests/data/ebay_de_results.html");
        const std::string fixture = stream.DataString();
        const std::size_t from = fixture.find("<tr class=\"single\"");
        const std::size_t to = fixture.find("</table>\n<!-- /ResultSetItems -->");
        // German letters are single Latin-1 bytes, as in "f\xFCr". The literal before "e" is split
        // because a hex escape takes in as many hex digits as follow, and \xDFe would be read as
        // one character.
        const char* const words[] = {"Canon", "EOS", "Objektiv", "<b>Kamera</b>", "&amp;", "Tasche", "&quot;neu&quot;",
                                     "Blitzger\xE4t", "Akku", "f\xFCr", "<i>BP-511</i>", "Speicherkarte", "2", "GB",
                                     "Stativ", "&#196;rmel", "Gr\xF6\xDF" "e", "XL", "Set", "OVP", "&lt;neu&gt;", "Nikon"};
        const char* const months[] = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
        // The C++ standard fixes the numbers mt19937 gives for a seed, while the results of its
        // distributions may differ between libraries, hence the plain remainder in pick. A draw
        // added or removed below shifts the later ones, and times taken before and after such a
        // change belong to different pages.
        std::mt19937 random(200);
        const auto pick = [&](std::size_t n) { return static_cast<int>(random() % n); };
        std::string body;
        for (int n = 0; n < 200; ++n) {
            // Twelve digits that rise with n, so no two articles share a number: n = 0 gives
            // 120000100000, n = 1 gives 120000107919.
            const std::string id = "12" + Format("%.10d", {n * 7919 + 100000});
            const std::string link = "http://cgi.ebay.de/Artikel_W0QQitemZ" + id + "QQcmdZViewItem";
            std::string title;
            // Two to ten words, since pick(9) gives 0 to 8. A word may come twice, and some carry
            // tags or entities, so the titles also exercise the handling of markup.
            for (int w = 2 + pick(9); w > 0; --w)
                title += std::string(title.empty() ? "" : " ") + words[pick(std::size(words))];
            // Drawn for all articles, also for those whose price cell stays empty below. Draws of
            // 56 and 5 give "57,05".
            const std::string price = Format("%d,%.2d", {1 + pick(2000), pick(100)});
            body += "<tr class=\"single\" itemid=\"" + id + "\">\n";
            if (pick(3))
                body += "<td class=\"pic\"><a href=\"" + link + "\"><img src=\"http://thumbs.ebaystatic.com/pict/" + id +
                        "8080_1.jpg\" class=\"gal\" alt=\"Galeriebild\"></a></td>\n";
            else
                body += "<td class=\"pic\"><img src=\"http://pics.ebaystatic.com/aw/pics/s.gif\" width=\"80\" height=\"1\" "
                        "alt=\"\"></td>\n";
            body += "<td class=\"ttl\"><a href=\"" + link + "\" class=\"vip\">" + title + "</a>\n";
            body += "<div class=\"cat\">in <a href=\"http://listings.ebay.de/_W0QQsacatZ" +
                    std::to_string(10000 + pick(90000)) + "\">Kategorie</a></div>";
            body += pick(2) ? "\n<img src=\"http://pics.ebaystatic.com/aw/pics/de/icon/iconPic_16x16.gif\" alt=\"Bild "
                              "vorhanden\"></td>\n"
                            : "</td>\n";
            // -1 stands for no bid figure and is written as "-", which keeps it apart from a real
            // 0. About one article in three gets it; the others have 0 to 39 bids.
            const int bids = pick(3) ? pick(40) : -1;
            body += "<td class=\"bids\">" + (bids < 0 ? std::string("-") : std::to_string(bids)) + "</td>\n";
            body += pick(10) ? "<td class=\"prc\">EUR " + price + "</td>\n" : "<td class=\"prc\"></td>\n";
            const std::string sofort = "<img src=\"http://pics.ebaystatic.com/aw/pics/de/icon/iconBuyItNow_27x16.gif\" "
                                       "class=\"sofort\" alt=\"Sofort-Kaufen\">";
            // Three forms of the buy-now cell: empty, the icon alone, and the icon with a price of
            // its own.
            switch (pick(3)) {
            case 0: body += "<td class=\"bin\"></td>\n"; break;
            case 1: body += "<td class=\"bin\">" + sofort + "</td>\n"; break;
            default: body += "<td class=\"bin\">" + sofort + " EUR " + Format("%d,00", {2 + pick(3000)}) + "</td>\n";
            }
            // Four forms of the end time: days, hours and minutes left, minutes and seconds left,
            // a full date such as "05.Mai.2027 07:03:09 MEZ", and a text without a time. Days stop
            // at 28 so that the date exists in February too.
            switch (pick(4)) {
            case 0:
                body += Format("<td class=\"time\">%dT %.2dStd %dMin</td>\n", {pick(10), pick(24), pick(60)});
                break;
            case 1: body += Format("<td class=\"time\">%dMin %dSek</td>\n", {1 + pick(59), pick(60)}); break;
            case 2:
                body += Format("<td class=\"time\">%.2d.", {1 + pick(28)}) + months[pick(12)] +
                        Format(".2027 %.2d:%.2d:%.2d MEZ</td>\n", {pick(24), pick(60), pick(60)});
                break;
            default: body += "<td class=\"time\">G\xFCltig bis auf Widerruf</td>\n";
            }
            body += "</tr>\n";
        }
        return fixture.substr(0, from) + body + fixture.substr(to);
    }();
    return page;
}

// One read of a page, not inlined, so that callgrind gives its cost apart.
__attribute__((noinline)) int ParsePage(TMarketPlaceParserEbay& bundle, const std::string& page)
{
    // The page text has to be set before ParseSearchResults, which fills the list from it. The
    // list is new for each read, so the count does not add up over the iterations, and freeing its
    // articles is part of the measured cost.
    bundle.SearchParser()->SetPageText(page);
    TSearchResultList list;
    bundle.SearchParser()->ParseSearchResults(&list);
    return list.GetCount();
}

// Shared body of the two page benchmarks. The parser bundle is built once before the loop and
// reused, so the loop times only ParsePage. The marketplace ID must exist in the loaded
// parameters, as the result is dereferenced at once.
void ParseEvery(benchmark::State& state, const std::string& page)
{
    const TMarketPlaceParameter& mp = *Params().GetMarketplaceByID(1007700);
    TMarketPlaceParserEbay bundle(mp);
    // Outside the counted calls: the first read compiles the expressions.
    {
        // This read is written out instead of calling ParsePage, so that the calls callgrind
        // counts under that name are just those of the loop.
        TMarketPlaceParserEbay warm(mp);
        warm.SearchParser()->SetPageText(page);
        TSearchResultList list;
        warm.SearchParser()->ParseSearchResults(&list);
    }
    for (auto _ : state) {
        const int count = ParsePage(bundle, page);
        // A parser that gets faster by missing articles is reported as an error, not as a better
        // time.
        if (count != 200)
            state.SkipWithError("not 200 articles");
        benchmark::DoNotOptimize(count);
    }
    // ScanEvery reports its bytes in the same way, so the throughput of the parser and of the
    // plain scan can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

void BM_ParseResultPage(benchmark::State& state)
{
    ParseEvery(state, Page());
}
BENCHMARK(BM_ParseResultPage)->Unit(benchmark::kMicrosecond);
// With the iterations fixed at 20, ParsePage runs exactly 20 times in the loop, and its total
// divided by 20 is the cost of one read.
BENCHMARK(BM_ParseResultPage)->Name("Instructions/ParseResultPage")->Iterations(20);

void BM_ParseDistinctArticles(benchmark::State& state)
{
    ParseEvery(state, DistinctPage());
}
BENCHMARK(BM_ParseDistinctArticles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseDistinctArticles)->Name("Instructions/ParseDistinctArticles")->Iterations(20);

// The same page with every second time cell holding a digit, 3,000 blanks and a letter: a run of
// blanks the time expressions must pass in linear time.
void BM_ParseBlankRunTimeCells(benchmark::State& state)
{
    static const std::string page = [] {
        std::string text = Page();
        const std::string cell = "<td class=\"time\">";
        const std::string bad = cell + "1" + std::string(3000, ' ') + "x</td>";
        std::size_t at = 0;
        // n counts the time cells from 0, so the second, fourth and so on are replaced. The
        // replacement starts with the same opening tag, so moving on by its length is right for
        // both kinds of cell and keeps find from meeting the same one again.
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
        // The unreadable time cells must not cost an article: all 200 are still expected in the
        // list.
        if (list.GetCount() != 200)
            state.SkipWithError("not 200 articles");
        benchmark::DoNotOptimize(list.TotalHits);
    }
}
BENCHMARK(BM_ParseBlankRunTimeCells)->Unit(benchmark::kMillisecond);

// Processor time used by the calling thread, in seconds: 2 s and 500,000,000 ns give 2.5. Only the
// difference between two calls on the same thread means anything.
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
    // The library may call this function several times while it looks for an iteration count. The
    // static makes the long search run once and keeps all those calls on the same case.
    static const Case slowest = [] {
        Case worst;
        // Below zero, so that the first case is taken even if its time is measured as 0.
        double worstSeconds = -1;
        std::set<std::string> done;
        for (const auto& named : zv::nearmiss::ShippedPatterns(Params())) {
            // A pattern that occurs in several places is timed once, and the label names the first
            // of them.
            if (!done.insert(named.pattern).second)
                continue;
            for (const std::string& input : zv::nearmiss::Adversaries(zv::nearmiss::AtomsOf(named.pattern)))
                for (bool greedy : {true, false}) {
                    TRegExpr rx(named.pattern);
                    // The modifier is set before Compile, and Compile runs before the clock
                    // starts, so the times hold the search alone.
                    rx.SetModifierG(greedy);
                    rx.Compile();
                    // The thread's own processor time: a busy machine preempts, it does not slow the search.
                    double best = 1e9;
                    // The smallest of the three times counts, as disturbances only add to a run:
                    // 5, 3 and 4 ms give 3 ms.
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
    // Rebuilt with the greediness that was slowest, since the same pattern can cost far less in
    // the other mode.
    TRegExpr rx(slowest.pattern);
    rx.SetModifierG(slowest.greedy);
    rx.Compile();
    for (auto _ : state)
        benchmark::DoNotOptimize(rx.Exec(slowest.input));
    state.SetLabel(slowest.where + (slowest.greedy ? "" : " (lazy)") + ", " + std::to_string(slowest.input.size()) +
                   " bytes");
}
BENCHMARK(BM_SlowestShippedPatternNearMiss)->Unit(benchmark::kMicrosecond);

// The article blocks of the page found by one plain PCRE2 JIT scan; not inlined, as ParsePage.
__attribute__((noinline)) int ScanPage(const pcre2_code* code, pcre2_match_data* match, const std::string& page)
{
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(page.data());
    int blocks = 0;
    PCRE2_SIZE start = 0;
    // A positive result is a match; no match and errors are negative and end the loop. The next
    // search starts at the end of the last match. The pattern cannot match an empty string, so
    // start moves forward each time and the loop ends.
    while (pcre2_match(code, subject, page.size(), start, 0, match, nullptr) > 0) {
        start = pcre2_get_ovector_pointer(match)[1];
        ++blocks;
    }
    return blocks;
}

void ScanEvery(benchmark::State& state, const std::string& page)
{
    // The lazy .*? stops at the first </tr>, so one match is one row. PCRE2_DOTALL is needed
    // because a row spans several lines and the dot would otherwise stop at a line break.
    const std::string pattern = "<tr class=\"single\".*?</tr>";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_DOTALL,
                                     &error, &offset, nullptr);
    // pcre2_match picks up the JIT code by itself, so ScanPage needs no separate call for it.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    // Sized for the pattern's groups and reused for all scans, so the loop does not time its
    // allocation. This function owns it and the code, and frees both after the loop.
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    for (auto _ : state) {
        const int blocks = ScanPage(code, match, page);
        if (blocks != 200)
            state.SkipWithError("not 200 blocks");
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
    pcre2_match_data_free(match);
    pcre2_code_free(code);
}

void BM_PlainPcre2JitScan(benchmark::State& state)
{
    ScanEvery(state, Page());
}
BENCHMARK(BM_PlainPcre2JitScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPcre2JitScan)->Name("Instructions/PlainPcre2JitScan")->Iterations(20);

void BM_PlainPcre2JitScanDistinct(benchmark::State& state)
{
    ScanEvery(state, DistinctPage());
}
BENCHMARK(BM_PlainPcre2JitScanDistinct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPcre2JitScanDistinct)->Name("Instructions/PlainPcre2JitScanDistinct")->Iterations(20);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace. It runs the benchmarks
// registered above, or those chosen with --benchmark_filter.
BENCHMARK_MAIN();
