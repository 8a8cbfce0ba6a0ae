// Article blocks of a fixed start, a shortest run and a fixed end are found by substring searches.
// That must give exactly what a search of each expression over its whole input gives, on the
// fixture pages and on pages cut, doubled and mixed with pieces of markup.
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/StringList.h"
#include "testsupport/SearchedWhole.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zv::test;

namespace {

const TMarketPlaceParameterList& SearchedWhole()
{
    static const std::unique_ptr<TMarketPlaceParameterList> params =
        LoadSearchedWhole(ShippedXml(), ::testing::TempDir() + "/searched-whole.xml");
    return *params;
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int n = 0; n < times; ++n)
        out += text;
    return out;
}

struct Fixture {
    std::int32_t id;
    std::string file;
};

std::vector<Fixture> ResultFixtures()
{
    TStringList lines;
    lines.SetText(ReadFixture("fixtures.txt"));
    std::vector<Fixture> out;
    for (int i = 0; i < lines.Count(); ++i) {
        std::istringstream line(lines[i]);
        std::int32_t id = 0;
        std::string kind, file;
        if (line >> id >> kind >> file && kind == "results")
            out.push_back({id, file});
    }
    return out;
}

} // namespace

TEST(FieldSearch, SpansFindWhatASearchOverTheWholeInputFinds)
{
    PinnedClock clock(EncodeDateTime(2026, 11, 20, 10, 0, 0, 0));
    const std::string pieces[] = {"<td class=\"prc\">", "<td class=\"bin\"><img ", "<a href=\"", "\" class=\"vip\">",
                                  "</a>", "</tr>", "<tr class=\"single\" itemid=\"12", "<td class=\"time\">",
                                  "<img src=\"http://thumbs.ebaystatic.com/", "_W0QQsacatZ", "iconPic_16x16.gif",
                                  "\"", ">", "<", "</td>", "EUR 3,50", "\xE4", "<li class=\"angebot\"", "</li>",
                                  // More places of one start than are tried one by one.
                                  Repeat("<td class=\"prc\">", 9) + "EUR 7", Repeat("<a href=\"/x\">", 9) +
                                      "<a href=\"/y\" class=\"vip\">T</a>"};
    std::mt19937 random(17);
    const std::vector<Fixture> fixtures = ResultFixtures();
    ASSERT_FALSE(fixtures.empty());
    int articles = 0;
    for (const Fixture& fixture : fixtures) {
        const TMarketPlaceParameter& indexed = *Shipped().GetMarketplaceByID(fixture.id);
        const TMarketPlaceParameter& whole = *SearchedWhole().GetMarketplaceByID(fixture.id);
        const std::string original = ReadFixture(fixture.file);
        for (int round = 0; round < 60; ++round) {
            std::string page = original;
            for (int edit = round == 0 ? 0 : 1 + static_cast<int>(random() % 6); edit > 0; --edit) {
                const std::size_t at = random() % (page.size() + 1);
                const std::size_t length = std::min<std::size_t>(random() % 200, page.size() - at);
                switch (random() % 3) {
                case 0: page.erase(at, length); break;
                case 1: page.insert(at, page.substr(at, length)); break;
                default: page.insert(at, pieces[random() % std::size(pieces)]); break;
                }
            }
            const std::string expected = ReadResultPage(whole, page);
            EXPECT_EQ(ReadResultPage(indexed, page), expected) << fixture.file << " edit round " << round;
            articles += static_cast<int>(std::count(expected.begin(), expected.end(), '\n')) - 1;
        }
    }
    // The pages must have articles to compare.
    EXPECT_GT(articles, 1000);
}
