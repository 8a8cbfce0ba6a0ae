// eBay API answers read into result objects: search answers into result lists, item answers into
// watched articles, error answers and broken answers refused.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// Both ids must match marketplaces in the test parameter file. The rename expression that SetUp
// inserts is expected to apply to the first and not to the second, so gallery previews change for
// one and stay for the other.
constexpr int EbayID = 9000001;
constexpr int StandardID = 9000002;

// Returns the fixture as one string of raw bytes, so a test can cut or replace parts of an answer
// before it wraps the text in a stream for the parser.
std::string ApiFixture(const std::string& name)
{
    TMemoryStream stream;
    stream.LoadFromFile(std::string(ZV_SOURCE_DIR) + "/testsupport/data/api/" + name + ".xml");
    return stream.DataString();
}

// An answer a parser refuses, and the result code it gives for it.
struct RefusedAnswer {
    const char* name;
    std::string text;
    // In these tests 2 stands for text that is no usable API answer, 3 for an item answer that
    // cannot update the article, and 6 for the invalid token error. A code of 1 can still go with
    // a refusal, when a successful search answer has no item array.
    std::uint8_t code;
};

// No time zone is applied: the parts are encoded as given, which matches how the parser stores API
// times.
TDateTime Utc(int y, int mo, int d, int h, int mi, int s)
{
    return EncodeDateTime(y, mo, d, h, mi, s, 0);
}

// The process-wide parameters of the test marketplaces, the eBay-type one with an expression that
// turns a picture address into its preview address.
class ApiParser : public ScratchDirTest {
protected:
    void SetUp() override
    {
        std::string xml = ReadWholeFile(std::string(ZV_SOURCE_DIR) + "/testsupport/data/TestSearchRegExpressions.xml");
        const std::string end = "</DetailRegExpressions>";
        // find gives the first closing tag, so just one block gets the expression. The inserted
        // text ends with the same tag, which keeps the XML well formed. With it, ".../big1.jpg"
        // becomes ".../big1_thumb.jpg". If the tag were missing, replace would throw
        // std::out_of_range and the test would fail here instead of running without the
        // expression.
        xml.replace(xml.find(end), end.size(),
                    "<APIGalleryRenameToPreviewLink><RegExpression>^(.*)\\.jpg$</RegExpression>"
                    "<Subsitute>$1_thumb.jpg</Subsitute></APIGalleryRenameToPreviewLink>" + end);
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on
        // parameters that did not load.
        ASSERT_TRUE(CreateMarketPlaceParams(WriteFile("params.xml", xml), nullptr, nullptr, "").ParamsLoaded());
    }
    // The parameters are process-wide, so they are freed after each test and the next SetUp builds
    // them anew.
    void TearDown() override { FreeMarketPlaceParams(); }
};

TEST_F(ApiParser, SearchAnswerFieldByField)
{
    TStringStream answer(ApiFixture("GetSearchResults"));
    answer.SetPosition(answer.Size());  // the parser rewinds
    TXMLeBayApiSearchParser parser("");
    TSearchResultList list;
    ASSERT_TRUE(parser.Parse(answer, &list));
    EXPECT_EQ(parser.ResultCode(), 1);
    // The total is what the answer reports for the whole search, not the number of items read:
    // 1234 hits against 4 list entries.
    EXPECT_EQ(list.TotalHits, 1234);
    ASSERT_EQ(list.GetCount(), 4);

    // The cast is unchecked. It relies on the search parser filling the list with
    // TSearchResultAuction objects.
    const auto& a = *static_cast<TSearchResultAuction*>(list.GetListItem(0));
    EXPECT_EQ(a.ArticleID, "4561237890");
    EXPECT_EQ(a.Description, "Spiegelreflex & Objektiv für Anfänger");
    EXPECT_EQ(a.CurrencyID, 7);
    // Only the first ".com", in any case, and ".de" for an empty domain.
    EXPECT_EQ(a.Link, "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=4561237890&site=.com");
    EXPECT_DOUBLE_EQ(a.EndTime, Utc(2005, 8, 14, 18, 35, 4));
    EXPECT_FLOAT_EQ(a.PriceStandard, 1234.5f);
    EXPECT_EQ(a.BidCount, 7);
    EXPECT_FALSE(a.BuyNow);  // buy-it-now ends with the first bid
    EXPECT_FLOAT_EQ(a.PriceBuyNow, 0);
    EXPECT_EQ(a.GaleryLink, "http://thumbs.ebaystatic.com/pd.jpg");  // the last picture element wins
    EXPECT_TRUE(a.HasGaleryPic);
    EXPECT_TRUE(a.HasPic);

    const auto& b = *static_cast<TSearchResultAuction*>(list.GetListItem(1));
    EXPECT_EQ(b.CurrencyID, 1);
    EXPECT_TRUE(b.BuyNow);
    EXPECT_FLOAT_EQ(b.PriceBuyNow, 49.99f);  // fixed price: the current price falls back to buy-it-now
    EXPECT_EQ(b.GaleryLink, "");
    EXPECT_FALSE(b.HasGaleryPic);
    EXPECT_FALSE(b.HasPic);

    const auto& c = *static_cast<TSearchResultAuction*>(list.GetListItem(2));
    EXPECT_EQ(c.CurrencyID, 3);
    EXPECT_EQ(c.Link, "");
    EXPECT_TRUE(c.BuyNow);
    EXPECT_FLOAT_EQ(c.PriceBuyNow, 9);
    EXPECT_TRUE(c.HasPic);

    const auto& d = *static_cast<TSearchResultAuction*>(list.GetListItem(3));
    // The fallback is the same id as for EUR, so a 7 in a result does not tell a euro price from
    // an unknown currency code.
    EXPECT_EQ(d.CurrencyID, 7);  // unknown currency
    EXPECT_FLOAT_EQ(d.PriceStandard, 0);
    EXPECT_EQ(d.BidCount, 2);
    EXPECT_FALSE(d.HasPic);  // "Gallery" is no picture mark
}

TEST_F(ApiParser, LinkDomainAndHighestBidCount)
{
    TStringStream answer(ApiFixture("GetSearchResults"));
    TXMLeBayApiSearchParser parser(".at");
    // The limit has to be set before Parse, because items are filtered while the answer is read
    // into the list.
    parser.SetHighestBidCount(5);
    TSearchResultList list;
    ASSERT_TRUE(parser.Parse(answer, &list));
    // The item with 7 bids is dropped, and its picture mark does not land on another item.
    ASSERT_EQ(list.GetCount(), 3);
    // With the 7-bid item gone, the item that was second in the unfiltered answer moves up to
    // index 0. That item has no picture, so a mark carried over from the dropped one would show in
    // HasPic.
    const auto& first = *static_cast<TSearchResultAuction*>(list.GetListItem(0));
    EXPECT_EQ(first.ArticleID, "4561237891");
    EXPECT_FALSE(first.HasPic);
    EXPECT_EQ(first.Link, "http://cgi.ebay.at/ws/eBayISAPI.dll?ViewItem&item=4561237891");
    // Dropping items does not lower the reported total.
    EXPECT_EQ(list.TotalHits, 1234);

    // Bid counts 7, 0, 0 and 2: an article with exactly the highest count stays, only more bids drop
    // it; a negative limit keeps everything.
    const struct {
        // For example, limit 2 drops just the item with 7 bids and keeps 3, while limit 1 also
        // drops the one with 2 bids and keeps 2. At 0 the two items without bids remain.
        int highest;
        int kept;
    } limits[] = {{-1, 4}, {7, 4}, {6, 3}, {2, 3}, {1, 2}, {0, 2}};
    for (const auto& limit : limits) {
        TStringStream again(ApiFixture("GetSearchResults"));
        // Each row gets its own parser, list and stream, so no kept result code or earlier item
        // can affect the count.
        TXMLeBayApiSearchParser limited("");
        limited.SetHighestBidCount(limit.highest);
        TSearchResultList kept;
        ASSERT_TRUE(limited.Parse(again, &kept));
        EXPECT_EQ(kept.GetCount(), limit.kept) << "highest bid count " << limit.highest;
    }
}

TEST_F(ApiParser, RefusedSearchAnswersLeaveTheListAlone)
{
    // The last case matters for callers: its code is 1, yet Parse returns false because there is
    // no item array. The return value decides whether the list was filled, not the code alone.
    const std::vector<RefusedAnswer> cases = {
        {"invalid token", ApiFixture("ErrorInvalidToken"), 6},
        {"error page", ApiFixture("ErrorPage"), 2},
        {"truncated answer", ApiFixture("Truncated"), 2},
        {"empty answer", "", 2},
        {"known answer without item array", "<GetSearchResultsResponse><Ack>Success</Ack></GetSearchResultsResponse>", 1},
    };
    for (const RefusedAnswer& c : cases) {
        TStringStream answer(c.text);
        TXMLeBayApiSearchParser parser("");
        TSearchResultList list;
        // One item and a total of 99 are put in beforehand. A parser that cleared the list, or
        // added items before it noticed the broken answer, would change one of the two.
        list.Add(std::make_unique<TSearchResultAuction>());
        list.TotalHits = 99;
        EXPECT_FALSE(parser.Parse(answer, &list)) << c.name;
        EXPECT_EQ(parser.ResultCode(), c.code) << c.name;
        EXPECT_EQ(list.GetCount(), 1) << c.name;
        EXPECT_EQ(list.TotalHits, 99) << c.name;
    }
}

TEST_F(ApiParser, WarningsCountAsSuccessAndTheFirstErrorStays)
{
    // One parser reads all three answers in turn, because the test is about what it remembers
    // between calls. The order is warning, error, success.
    TXMLeBayApiSearchParser parser("");
    TSearchResultList list;
    TStringStream warning(ApiFixture("WarningWithItems"));
    ASSERT_TRUE(parser.Parse(warning, &list));
    // A warning has its own code 9 but still fills the list. It is not held as a first error: the
    // token error that follows replaces it with 6.
    EXPECT_EQ(parser.ResultCode(), 9);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(static_cast<TSearchResultAuction*>(list.GetListItem(0))->Description, "Warnung");

    TStringStream error(ApiFixture("ErrorInvalidToken"));
    EXPECT_FALSE(parser.Parse(error, &list));
    TStringStream good(ApiFixture("GetSearchResults"));
    // After an error, ResultCode of a reused parser no longer describes the latest answer, so only
    // the return value of Parse tells whether this one succeeded.
    EXPECT_TRUE(parser.Parse(good, &list));  // each answer passes on its own code
    EXPECT_EQ(parser.ResultCode(), 6);       // the kept code is the first error
}

TEST_F(ApiParser, ItemAnswerFieldByField)
{
    // GetItem stamps the article with the current time. The pinned clock stands still, so
    // LastUpdate can be compared exactly at the end.
    PinnedClock clock(Utc(2005, 8, 14, 12, 0, 0));
    TStringStream answer(ApiFixture("GetItem"));
    TXMLeBayApiDetailParser parser;
    TSearchResultAuctionDetails article;
    // The marketplace id is set by the caller and selects the rename expression for the gallery
    // pictures; the site id and name come from the answer.
    article.MarketPlaceID = EbayID;
    // Set to true on purpose, so that the false expected below shows the parser clearing the flag
    // and not just a default.
    article.BuyNow = true;
    EXPECT_EQ(parser.GetItem(answer, &article), 1);

    // Site 16 is AT in the code table, and SiteName turns the same number into "eBay (AT)", so the
    // two values must agree.
    EXPECT_EQ(article.SideID, 16);
    EXPECT_EQ(article.MarketPlaceName, "eBay (AT)");
    EXPECT_EQ(article.BidCount, 3);
    EXPECT_FLOAT_EQ(article.PriceStandard, 120.5f);
    EXPECT_FLOAT_EQ(article.MinimumToBid, 121.5f);
    EXPECT_DOUBLE_EQ(article.EndTime, Utc(2005, 8, 14, 18, 35, 4));
    EXPECT_EQ(article.Quantity, 2);
    EXPECT_EQ(article.Description, "Spiegelreflex & Objektiv");
    EXPECT_EQ(article.ArticleID, "4561237890");
    EXPECT_EQ(article.Location, "Wien, Österreich");
    EXPECT_FALSE(article.BuyNow);  // bids end buy-it-now
    EXPECT_FLOAT_EQ(article.PriceBuyNow, 0);
    EXPECT_EQ(article.DetailImageLink, "http://thumbs.ebaystatic.com/pict/4561237890.jpg");
    EXPECT_EQ(article.GaleryLink, "http://thumbs.ebaystatic.com/pict/4561237890.jpg");
    EXPECT_TRUE(article.HasGaleryPic);
    EXPECT_TRUE(article.HasPic);
    const TStringList& gallery = article.GetDetailGalleryLinks();
    ASSERT_EQ(gallery.Count(), 2);
    // Each gallery line has the form preview=picture. The left side is the picture address after
    // the rename expression, the right side is the address as delivered.
    EXPECT_EQ(gallery[0], "http://i.ebayimg.com/01/a/big1_thumb.jpg=http://i.ebayimg.com/01/a/big1.jpg");
    EXPECT_EQ(gallery[1], "http://i.ebayimg.com/01/a/big2_thumb.jpg=http://i.ebayimg.com/01/a/big2.jpg");
    // 13 is the id of CHF, the currency given with the current price.
    EXPECT_EQ(article.CurrencyID, 13);
    EXPECT_EQ(article.Category, 15230);
    EXPECT_FLOAT_EQ(article.ShippingAmount, 6.9f);
    EXPECT_EQ(article.ShippingTo, "Europe");
    EXPECT_DOUBLE_EQ(article.MemberSince, Utc(1999, 3, 4, 5, 6, 7));
    // Shooting stars continue the count after the plain ones, so 7 is the value of
    // TurquoiseShooting.
    EXPECT_FLOAT_EQ(article.Stars, 7);
    EXPECT_EQ(article.FeedBack, 1523);
    EXPECT_EQ(article.SellerName, "kamera_haendler");
    EXPECT_DOUBLE_EQ(article.LastUpdate, clock.Now());
}

TEST_F(ApiParser, GalleryLinksStayWithoutARenameExpression)
{
    TStringStream answer(ApiFixture("GetItem"));
    TXMLeBayApiDetailParser parser;
    TSearchResultAuctionDetails article;
    article.MarketPlaceID = StandardID;  // no rename expression there
    ASSERT_EQ(parser.GetItem(answer, &article), 1);
    // Without an expression the line keeps its two-part form with the same address on both sides,
    // so code that splits at "=" needs no special case.
    EXPECT_EQ(article.GetDetailGalleryLinks()[0], "http://i.ebayimg.com/01/a/big1.jpg=http://i.ebayimg.com/01/a/big1.jpg");

    // An unknown marketplace is logged and leaves the lines as they are as well.
    TSearchResultAuctionDetails unknown;
    // This id is not one of the test marketplaces. The lookup failure must not fail the answer:
    // GetItem still returns 1 and both pictures are kept.
    unknown.MarketPlaceID = 4711;
    TStringStream again(ApiFixture("GetItem"));
    TXMLeBayApiDetailParser other;
    ASSERT_EQ(other.GetItem(again, &unknown), 1);
    EXPECT_EQ(unknown.GetDetailGalleryLinks().Count(), 2);
}

TEST_F(ApiParser, FixedPriceItemWithoutBids)
{
    std::string xml = ApiFixture("GetItem");
    // With flags 0 only the first match is replaced, which is enough for these single values.
    // "ShippingDetails>" is part of both the opening and the closing tag, so that one needs
    // rfReplaceAll; renaming only one of them would leave XML that is not well formed.
    xml = StringReplace(xml, "<ListingType>Chinese", "<ListingType>FixedPriceItem", 0);
    xml = StringReplace(xml, "<BidCount>3", "<BidCount>0", 0);
    xml = StringReplace(xml, "ShippingDetails>", "NoShipping>", rfReplaceAll);
    TStringStream answer(xml);
    TXMLeBayApiDetailParser parser;
    TSearchResultAuctionDetails article;
    ASSERT_EQ(parser.GetItem(answer, &article), 1);
    EXPECT_TRUE(article.BuyNow);
    // A fixed price item carries its price as the current price, so 120.5 is taken over as the
    // buy-it-now price. With the 3 bids of the unchanged fixture the same field is 0.
    EXPECT_FLOAT_EQ(article.PriceBuyNow, 120.5f);
    EXPECT_FLOAT_EQ(article.ShippingAmount, 0);
    EXPECT_EQ(article.ShippingTo, "");
}

TEST_F(ApiParser, RefusedItemAnswers)
{
    // The last case is a complete and successful answer, refused only because its article
    // 4561237890 is not the 1234567890 being watched. ItemAnswerFieldByField sets no id
    // beforehand, and there the id is taken from the answer.
    const std::vector<RefusedAnswer> cases = {
        {"invalid token", ApiFixture("ErrorInvalidToken"), 6},
        {"error page", ApiFixture("ErrorPage"), 2},
        {"empty answer", "", 2},
        {"missing selling status", ApiFixture("ItemWithoutSellingStatus"), 3},
        {"success without item", "<GetItemResponse><Ack>Success</Ack></GetItemResponse>", 3},
        {"another article", ApiFixture("GetItem"), 3},
    };
    for (const RefusedAnswer& c : cases) {
        TStringStream answer(c.text);
        TXMLeBayApiDetailParser parser;
        TSearchResultAuctionDetails article;
        article.ArticleID = "1234567890";
        article.Description = "vorher";
        article.BidCount = 9;
        EXPECT_EQ(parser.GetItem(answer, &article), c.code) << c.name;
        // The old values must survive a refusal, so the answer has to be checked before the first
        // field of the article is written.
        EXPECT_EQ(article.Description, "vorher") << c.name;
        EXPECT_EQ(article.ArticleID, "1234567890") << c.name;
        EXPECT_EQ(article.BidCount, 9) << c.name;
    }
}

// The article's own answer without its end time or its current price is no update either.
TEST_F(ApiParser, AnItemAnswerWithoutEndOrPriceLeavesTheArticleAsItWas)
{
    const std::string full = ApiFixture("GetItem");
    // Works on a copy of the full answer and replaces the first match of each pair. A text that is
    // not found is reported as a failure; otherwise the case would quietly test the complete
    // answer.
    const auto without = [&](std::vector<std::pair<std::string, std::string>> replacements) {
        std::string xml = full;
        for (const auto& [from, to] : replacements) {
            const std::size_t at = xml.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                xml.replace(at, from.size(), to);
        }
        return xml;
    };
    // Both strings must match the fixture character for character, including the currency
    // attribute.
    const std::string end = "<EndTime>2005-08-14T18:35:04.000Z</EndTime>";
    const std::string price = "<CurrentPrice currencyID=\"CHF\">120.5</CurrentPrice>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"without its end time", without({{end, ""}})},
        {"with an unreadable end time", without({{end, "<EndTime>bald</EndTime>"}})},
        {"without its price", without({{price, ""}})},
        {"with an unreadable price", without({{price, "<CurrentPrice currencyID=\"CHF\">viel</CurrentPrice>"}})},
        {"without both", without({{end, ""}, {price, ""}})},
    };
    // The article has the same id as the answer, so code 3 can come only from the missing or
    // unreadable value and not from the check for another article.
    const std::string id = "4561237890";  // the fixture's own article
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringStream answer(c.text);
        TXMLeBayApiDetailParser parser;
        TSearchResultAuctionDetails article;
        article.ArticleID = id;
        article.Description = "vorher";
        article.PriceStandard = 9.5f;
        // The old end time and price differ from those in the fixture, so even a partly applied
        // answer would show, for example a new price next to a missing end time.
        article.EndTime = EncodeDateTime(2026, 12, 1, 12, 0, 0, 0);
        EXPECT_EQ(parser.GetItem(answer, &article), 3);
        EXPECT_EQ(article.Description, "vorher");
        EXPECT_FLOAT_EQ(article.PriceStandard, 9.5f);
        EXPECT_EQ(article.EndTime, EncodeDateTime(2026, 12, 1, 12, 0, 0, 0));
        // A refused answer does not count as an update, so the time stamp stays at its initial 0.
        EXPECT_EQ(article.LastUpdate, 0);
    }
}

TEST(ApiDateTime, ReadsApiTimesAsUtc)
{
    // An unreadable time yields the current time, so the clock is pinned to make that fallback
    // comparable.
    PinnedClock clock(EncodeDateTime(2020, 1, 2, 3, 4, 5, 0));
    TXMLeBayApiSearchParser parser("");
    EXPECT_DOUBLE_EQ(parser.ApiDateTime("2005-08-14T18:35:04.000Z"), EncodeDateTime(2005, 8, 14, 18, 35, 4, 0));
    // Milliseconds are cut off, not rounded: rounding .999 up would give midnight of 1 January
    // 2000.
    EXPECT_DOUBLE_EQ(parser.ApiDateTime("1999-12-31T23:59:59.999Z"), EncodeDateTime(1999, 12, 31, 23, 59, 59, 0));
    // The last text has the right shape but month 13 and day 40, so the ranges count as well as
    // the format. The returned value alone does not reveal the failure; GetItem, by contrast,
    // refuses an unreadable end time.
    for (const char* bad : {"", "Z", "gestern", "2005-13-40T18:35:04.000Z"})
        EXPECT_DOUBLE_EQ(parser.ApiDateTime(bad), clock.Now()) << bad;
}

TEST(ApiCodes, TablesOfTheAnswerCodes)
{
    using C = TLegacyAPIToNewAPIValueConverter;
    // Unknown and empty codes fall back to 77, the id of DE. Since "de" gives 77 too, that row
    // alone does not show whether case matters.
    const std::vector<std::pair<const char*, int>> sites = {
        {"DE", 77}, {"US", 0}, {"CA", 2}, {"UK", 3}, {"AU", 15}, {"AT", 16}, {"BEFR", 23}, {"FR", 71},
        {"IT", 101}, {"IE", 205}, {"PH", 211}, {"SE", 218}, {"BENL", 123}, {"NL", 146}, {"ES", 186},
        {"CH", 193}, {"TW", 196}, {"HK", 201}, {"SG", 216}, {"IN", 203}, {"CN", 223}, {"MY", 207},
        {"PL", 212}, {"de", 77}, {"XX", 77}, {"", 77}};
    for (const auto& [code, id] : sites)
        EXPECT_EQ(C::SiteCodeToSiteID(code), id) << code;
    // Currency codes are matched with their case: "usd" gives the fallback 7 and not 1.
    const std::vector<std::pair<const char*, int>> currencies = {
        {"USD", 1}, {"CAD", 2}, {"GBP", 3}, {"AUD", 5}, {"EUR", 7}, {"CHF", 13}, {"RMB", 14}, {"HK", 22},
        {"PHP", 34}, {"ZL", 35}, {"KR", 38}, {"SGD", 39}, {"TW", 44}, {"usd", 7}, {"JPY", 7}};
    for (const auto& [code, id] : currencies)
        EXPECT_EQ(C::CurrencyCodeToCurrencyID(code), id) << code;
    // Star names are matched without regard to case, as "REDSHOOTING" shows. An unknown colour
    // gives 0, the same as "None".
    const std::vector<std::pair<const char*, int>> stars = {
        {"None", 0}, {"Yellow", 1}, {"Turquoise", 2}, {"Purple", 3}, {"Red", 4}, {"Green", 5},
        {"YellowShooting", 6}, {"turquoiseshooting", 7}, {"PurpleShooting", 8}, {"REDSHOOTING", 9},
        {"Blue", 10}, {"Silver", 0}};
    for (const auto& [star, value] : stars)
        EXPECT_EQ(C::FeedbackStarToStars(star), value) << star;
    // Two kinds of gaps differ here: 23 has an entry with an empty short name and gives "eBay ()",
    // while 146 has none and gives plain "eBay", although the site table knows it as NL.
    const std::vector<std::pair<int, const char*>> names = {
        {0, "eBay (US)"}, {2, "eBay (CA)"}, {3, "eBay (UK)"}, {15, "eBay (AU)"}, {16, "eBay (AT)"}, {23, "eBay ()"},
        {71, "eBay (FR)"}, {77, "eBay (DE)"}, {101, "eBay (IT)"}, {193, "eBay (CH)"}, {146, "eBay"}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(TXMLeBayApiResultParser::SiteName(id), name) << id;
}

} // namespace
