// Pages built to make the expressions work hard: each costs time in proportion to its length, and a
// page that still takes too long ends as a parse failure instead of holding its worker.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace zv::test;

namespace {

const TDateTime PinnedNow = EncodeDateTime(2026, 11, 20, 10, 0, 0, 0);

// The German eBay result page with its article rows repeated to 200, each with its own number;
// every second row's time cell holds a digit, 3,000 blanks and a letter.
std::string PageWithBlankRunTimeCells()
{
    const std::string fixture = ReadFixture("ebay_de_results.html");
    const std::string first = "<tr class=\"single\"";
    const std::string end = "</table>\n<!-- /ResultSetItems -->";
    const std::size_t from = fixture.find(first);
    const std::size_t to = fixture.find(end);
    const std::string rows = fixture.substr(from, to - from);
    const std::string row = rows.substr(0, rows.find(first, 1));
    const std::string badCell = "<td class=\"time\">1" + std::string(3000, ' ') + "x</td>";
    const std::string goodCell = "<td class=\"time\">24.Dez.2026 14:05:12 MEZ</td>";
    const std::size_t cellFrom = row.find("<td class=\"time\">");
    const std::size_t cellTo = row.find("</td>", cellFrom) + 5;
    std::string body;
    for (int n = 0; n < 200; ++n) {
        std::string copy = row;
        copy.replace(cellFrom, cellTo - cellFrom, n % 2 ? badCell : goodCell);
        body += StringReplace(copy, "itemid=\"", "itemid=\"" + Format("%.4d", {n}), rfReplaceAll);
    }
    return fixture.substr(0, from) + body + fixture.substr(to);
}

TEST(HostilePage, BlankRunsInTimeCellsCostNoMoreThanTheirLengthAndKeepEveryArticle)
{
    PinnedClock clock(PinnedNow);
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(1007700);
    auto bundle = BundleFor(mp);
    TParserBase& parser = *bundle->SearchParser();
    // The program's own budget, twenty times what the page needs.
    ASSERT_EQ(parser.ParseTimeBudget(), TParserBase::DefaultParseTimeBudget);
    parser.SetPageText(PageWithBlankRunTimeCells());
    TSearchResultList list;
    const auto start = std::chrono::steady_clock::now();
    parser.ParseSearchResults(&list);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "200 articles, 100 with 3,000 blanks in the time cell: " << ms << " ms\n";

    ASSERT_EQ(list.GetCount(), 200);
    const TDateTime christmas = EncodeDateTime(2026, 12, 24, 13, 5, 12, 0);  // 14:05:12 MEZ in UTC
    for (int n = 0; n < 200; ++n) {
        const auto& item = dynamic_cast<const TSearchResultAuction&>(*list.Items.Get(n));
        EXPECT_EQ(item.ArticleID.substr(0, 4), Format("%.4d", {n}));
        if (n % 2 == 0) {
            EXPECT_NEAR(item.EndTime, christmas, 1e-6) << n;
        }
    }
}

TEST(HostilePage, APageOverItsTimeBudgetIsAParseFailure)
{
    PinnedClock clock(PinnedNow);
    TMarketPlaceParameterList params(ShippedXml(), "");
    params.InitParserParams(nullptr, nullptr);
    TMarketPlaceParameter& mp = *params.GetMarketplaceByID(1007700);
    // A parameter file may bring a pattern that backtracks without end on blank runs.
    mp.SearchRegExpressions->GetParam("TimeString")->RegExpression =
        "<td class=\"time\">\\s*(\\d[^<]*?)\\s*(?:MEZ)?\\s*(?:MEZ)?\\s*</td>";
    auto bundle = BundleFor(mp);
    TParserBase& parser = *bundle->SearchParser();
    parser.SetParseTimeBudget(std::chrono::milliseconds(1));
    parser.SetPageText(PageWithBlankRunTimeCells());
    TSearchResultList list;
    EXPECT_THROW(parser.ParseSearchResults(&list), EParseTimeBudget);
    // Far fewer than 200 articles were read before the page was given up.
    EXPECT_LT(list.GetCount(), 200);

    // The next page starts with a fresh budget.
    parser.SetParseTimeBudget(std::chrono::seconds(60));
    parser.SetPageText(ReadFixture("ebay_de_results.html"));
    TSearchResultList good;
    EXPECT_NO_THROW(parser.ParseSearchResults(&good));
    EXPECT_GT(good.GetCount(), 0);
}

TEST(HostilePage, AFieldStartRepeatedThroughABlockCostsOneSearchNotOneForEachPlace)
{
    PinnedClock clock(PinnedNow);
    TMarketPlaceParameterList params(ShippedXml(), "");
    params.InitParserParams(nullptr, nullptr);
    TMarketPlaceParameter& mp = *params.GetMarketplaceByID(1007700);
    // A parameter file's pattern of which every try runs on to the end of the block: a search
    // looks for the "Q" it needs once, a try at each place of its start would look again each time.
    mp.SearchRegExpressions->GetParam("BidCount")->RegExpression = "<td class=\"bids\">[^Q]*(Q)";
    std::string page = ReadFixture("ebay_de_results.html");
    std::string starts;
    for (int n = 0; n < 100000; ++n)
        starts += "<td class=\"bids\">";
    page.insert(page.find("</tr>", page.find("<tr class=\"single\"")), starts);
    auto bundle = BundleFor(mp);
    TParserBase& parser = *bundle->SearchParser();
    ASSERT_EQ(parser.ParseTimeBudget(), TParserBase::DefaultParseTimeBudget);
    parser.SetPageText(page);
    TSearchResultList list;
    ASSERT_NO_THROW(parser.ParseSearchResults(&list));
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetSearchResult(0)->BidCount, 0);
    EXPECT_EQ(list.GetSearchResult(2)->BidCount, 0);
}

} // namespace
