// Every field the page parsers fill, for every fixture page of every shipped marketplace, against a
// record of what they gave before: a change in how the parsers search (not in what a page says) must
// leave every field exactly as it was. ZV_WRITE_PARSE_RECORD=1 rewrites the record after an
// intended change of the results.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

using namespace zv::test;

namespace {

// Runs each page listed in the fixture index through its marketplace's parser, writes what comes
// out as key=value lines, and compares that text line by line with the stored record. The header
// lines starting with "# " and "## " are part of the text and also tell the comparison which page
// and article a difference belongs to. Clock and zone are pinned before parsing starts, since
// times left are counted from the current moment: 10:00 here is 09:00 UTC in Berlin's winter time.
const TDateTime PinnedNow = EncodeDateTime(2026, 11, 20, 10, 0, 0, 0);
const std::string RecordFile = std::string(ZV_TEST_DATA_DIR) + "/parse_results.txt";

// Times left are turned into UTC through the machine's zone: the record holds them for one zone.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; without it local time conversions could go on using
        // the previous zone.
        tzset();
    }
    ~ZoneForTest()
    {
        // An unset TZ is restored as unset, not as an empty one, since an empty TZ selects UTC
        // instead of the machine's own zone.
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// 17 significant digits identify a double exactly, so even a change in the last bit shows: 0.1 is
// written as 0.10000000000000001.
std::string Num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void Put(std::ostream& out, const std::string& key, const std::string& value)
{
    out << key << '=' << value << '\n';
}

// The order of the keys is part of the record: adding, moving or renaming one changes the lines of
// every article and calls for a rewritten record.
void PutArticle(std::ostream& out, const TSearchResultAuction& a)
{
    Put(out, "ArticleID", a.ArticleID);
    Put(out, "Category", std::to_string(a.Category));
    Put(out, "FullKey", a.FullKey);
    Put(out, "Description", a.Description);
    Put(out, "HasPic", std::to_string(a.HasPic));
    Put(out, "HasGaleryPic", std::to_string(a.HasGaleryPic));
    Put(out, "GaleryLink", a.GaleryLink);
    Put(out, "BidCount", std::to_string(a.BidCount));
    Put(out, "PriceStandard", Num(a.PriceStandard));
    Put(out, "CurrencyID", std::to_string(a.CurrencyID));
    Put(out, "BuyNow", std::to_string(a.BuyNow));
    Put(out, "PriceBuyNow", Num(a.PriceBuyNow));
    Put(out, "Link", a.Link);
    Put(out, "EndTime", Num(a.EndTime));
    Put(out, "NeverEnding", std::to_string(a.NeverEnding));
    Put(out, "MarketPlaceID", std::to_string(a.MarketPlaceID));
    Put(out, "MarketPlaceName", a.MarketPlaceName);
}

void PutDetails(std::ostream& out, TSearchResultAuctionDetails& a)
{
    PutArticle(out, a);
    Put(out, "ShippingUnknown", std::to_string(a.ShippingUnknown));
    Put(out, "ShippingAmount", Num(a.ShippingAmount));
    Put(out, "ShippingTo", a.ShippingTo);
    Put(out, "Stars", Num(a.Stars));
    Put(out, "Location", a.Location);
    Put(out, "FeedBack", std::to_string(a.FeedBack));
    Put(out, "PositiveFeedB", Num(a.PositiveFeedB));
    Put(out, "MemberSince", Num(a.MemberSince));
    Put(out, "QuestionLink", a.QuestionLink);
    Put(out, "SellerName", a.SellerName);
    Put(out, "DetailImageLink", a.DetailImageLink);
    const TStringList& links = a.GetDetailGalleryLinks();
    // One line per link under the same key, so the record holds their number and order; no links
    // give no line.
    for (int i = 0; i < links.Count(); ++i)
        Put(out, "GalleryLink", links[i]);
}

// What the parsers make of every page listed in the fixture index.
std::string ParseEveryFixture()
{
    std::ostringstream out;
    std::ifstream index(std::string(ZV_TEST_DATA_DIR) + "/fixtures.txt");
    std::string line;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::int32_t id = 0;
        std::string kind, file;
        // Split at white space, so a file name in the index cannot contain blanks.
        fields >> id >> kind >> file;
        const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(id);
        auto bundle = BundleFor(mp);
        out << "# " << id << ' ' << kind << ' ' << file << '\n';
        // Any kind other than "results" is read as a detail page.
        if (kind == "results") {
            TParserBase& parser = *bundle->SearchParser();
            parser.SetPageText(ReadFixture(file));
            TSearchResultList list;
            parser.ParseSearchResults(&list);
            Put(out, "TotalHits", std::to_string(list.TotalHits));
            Put(out, "ArticleCount", std::to_string(parser.GetArticleCount()));
            for (int i = 0; i < list.GetCount(); ++i) {
                out << "## article " << i << '\n';
                PutArticle(out, *list.GetSearchResult(i));
            }
        } else {
            TParserDetailsBase& parser = *bundle->DetailsParser();
            parser.SetPageText(ReadFixture(file));
            TSearchResultAuctionDetails article;
            parser.ParseDetails(&article);
            PutDetails(out, article);
        }
    }
    return out.str();
}

// A final line break adds no empty element: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ParseResultRecord, EveryFixturePageGivesTheRecordedFields)
{
    PinnedClock clock(PinnedNow);
    ZoneForTest zone("Europe/Berlin");
    const std::string now = ParseEveryFixture();
    // Only the exact value "1" rewrites the record; with "0" or "true" the comparison runs as
    // usual.
    if (const char* write = std::getenv("ZV_WRITE_PARSE_RECORD"); write && std::string(write) == "1") {
        // The temporary stream is flushed and closed at the end of this statement, before the skip
        // leaves the test.
        std::ofstream(RecordFile, std::ios::binary) << now;
        GTEST_SKIP() << "record rewritten: " << RecordFile;
    }
    std::ifstream in(RecordFile, std::ios::binary);
    ASSERT_TRUE(in) << RecordFile;
    std::stringstream recorded;
    recorded << in.rdbuf();
    const std::vector<std::string> want = Lines(recorded.str());
    const std::vector<std::string> got = Lines(now);
    // Name the first differing lines with the page and article they belong to.
    std::string page, article;
    int reported = 0;
    for (std::size_t i = 0; i < std::max(want.size(), got.size()) && reported < 20; ++i) {
        const std::string w = i < want.size() ? want[i] : "<none>";
        const std::string g = i < got.size() ? got[i] : "<none>";
        // Does not match "## article 0", whose second character is another '#'.
        if (w.rfind("# ", 0) == 0)
            page = w;
        if (w.rfind("## ", 0) == 0)
            article = w;
        if (w != g) {
            ADD_FAILURE() << page << ' ' << article << "\n  recorded: " << w << "\n  now:      " << g;
            ++reported;
        }
    }
    // Shows both totals even when the loop stopped at its limit.
    EXPECT_EQ(want.size(), got.size());
}

} // namespace
