// Result pages of the shipped marketplaces, read with their shipped expressions.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zv::test;

namespace {

const TDateTime PinnedNow = EncodeDateTime(2026, 11, 20, 10, 0, 0, 0);

// An end time either as a UTC moment or as the time left from the pinned clock.
struct End {
    enum Kind { None, Absolute, Left } kind = None;
    TDateTime value = 0;
};
End At(int y, int mo, int d, int h, int mi, int s) { return {End::Absolute, EncodeDateTime(y, mo, d, h, mi, s, 0)}; }
End Left(int d, int h, int mi, int s) { return {End::Left, d + EncodeTime(h, mi, s, 0)}; }
End NoEnd() { return {}; }

struct Article {
    std::string id;
    std::string description;
    int category;
    int bids;
    float price;
    int currency;
    bool buyNow;
    float priceBuyNow;
    bool hasPic;
    std::string galleryLink;  // empty: no gallery picture
    End end;
    std::string fullKey = {};
};

struct Page {
    std::int32_t marketplace;
    std::string file;
    std::int32_t totalHits;
    std::vector<Article> articles;
};

std::string EbayLink(const std::string& tld, const std::string& id)
{
    return "http://cgi.ebay" + tld + "/Artikel_W0QQitemZ" + id + "QQcmdZViewItem";
}

std::string Thumb(const std::string& id)
{
    return "http://thumbs.ebaystatic.com/pict/" + id + "8080_1.jpg";
}

const std::vector<Page>& Pages()
{
    static const std::vector<Page> pages = {
        {1007700, "ebay_de_results.html", 1234,  // "1.234": a thousand separator must not stop the paging
         {{"110000000001", "Canon EOS 400D Kamera & Tasche \"neu\"", 15230, 3, 1234.5f, 7, false, 0, true,
           Thumb("110000000001"), Left(1, 2, 15, 0)},
          {"110000000002", "Ärmel-Tasche für Objektiv <neu>", 15231, 0, 1.0f, 7, true, 49.0f, false, "",
           At(2026, 12, 24, 13, 5, 12)},
          // bids end the buy-now offer
          {"110000000003", "Blitzgerät Speedlite 430EX", 15232, 2, 30.0f, 7, false, 0, true, Thumb("110000000003"),
           At(2027, 3, 3, 8, 30, 0)},
          // a shop article: buy-now without its own price, no end time
          {"110000000004", "Akku für Canon BP-511", 15233, 0, 19.9f, 7, true, 19.9f, false, Thumb("110000000004"),
           NoEnd()},
          {"110000000005", "Speicherkarte 2 GB", 15234, 0, 0.0f, 7, true, 25.0f, true, "", Left(0, 0, 5, 10)}}},
        // Times left out of their range: the articles stay, without an end time.
        {1007700, "ebay_de_invalid_hour.html", 3,
         {{"110000000011", "Zeit mit Stunde 25", 100, 1, 5.0f, 7, false, 0, false, "", NoEnd()},
          {"110000000012", "Gültige Restzeit", 100, 1, 6.0f, 7, false, 0, false, "", Left(0, 23, 59, 0)},
          {"110000000013", "Minute 60", 100, 1, 7.0f, 7, false, 0, false, "", NoEnd()}}},
        {1007700, "ebay_de_empty.html", 0, {}},
        {1007700, "ebay_de_error.html", 0, {}},
        {1001600, "ebay_at_results.html", 87,
         {{"220000000001", "Trachtenjanker Loden", 300, 4, 45.0f, 7, false, 0, true, Thumb("220000000001"),
           At(2027, 1, 12, 19, 0, 0)},
          {"220000000002", "Mozartkugeln 10 Stück", 301, 0, 9.99f, 7, true, 9.99f, false, "", Left(2, 3, 20, 0)},
          {"220000000003", "Sachertorte", 302, 1, 21.0f, 7, false, 0, false, "", Left(0, 0, 50, 30)}}},
        {1019300, "ebay_ch_results.html", 1502,
         {{"330000000001", "Taschenmesser Victorinox", 400, 7, 1234.5f, 13, false, 0, true, Thumb("330000000001"),
           Left(2, 5, 0, 0)},
          {"330000000002", "Schokolade & Fondue-Set", 401, 0, 10.0f, 13, true, 99.0f, true, "",
           At(2027, 5, 5, 16, 0, 0)},
          {"330000000003", "Kuhglocke", 402, 1, 35.0f, 13, false, 0, false, "", Left(0, 0, 10, 5)}}},
        {1000300, "ebay_uk_results.html", 2345,
         {{"440000000001", "Teapot & Cosy", 500, 5, 12.5f, 3, false, 0, true, Thumb("440000000001"), Left(1, 2, 15, 0)},
          {"440000000002", "Cricket Bat", 501, 0, 1099.0f, 3, true, 1250.0f, false, "", At(2026, 12, 24, 14, 5, 12)}}},
        {1000000, "ebay_us_results.html", 12345,
         {{"550000000001", "Baseball Glove", 600, 12, 1234.5f, 1, false, 0, true, Thumb("550000000001"),
           At(2026, 12, 24, 22, 5, 12)},
          {"550000000002", "Cowboy Hat", 601, 0, 15.0f, 1, true, 20.0f, true, "", Left(0, 2, 5, 10)}}},
        // The box of top offers in front of the hits is cut away.
        {2100000, "atrada_results.html", 87,
         {{"5551234", "Nikon D50 Gehäuse", 4711, 2, 199.0f, 7, false, 0, true, "http://bilder.atrada.de/5551234_t.jpg",
           At(2027, 1, 12, 19, 15, 0), "kamera-nikon-d50,5551234"},
          {"5551235", "Stativ & Blitz", 4712, 0, 15.0f, 7, true, 25.0f, true, "http://bilder.atrada.de/5551235_t.jpg",
           Left(2, 3, 10, 0), "stativ-blitz,5551235"},
          {"5551236", "Objektiv 50mm", 4713, 0, 1050.0f, 7, false, 0, false, "", NoEnd(), "objektiv-50mm,5551236"}}},
        // A marketplace that serves UTF-8, with characters no 8-bit code set has.
        {2300000, "peltoria_results.html", 2345,
         {{"P-778812", "Öllampe Jugendstil – Messing", 120, 4, 12.5f, 7, false, 0, true,
           "http://bilder.peltoria.net/P-778812/klein.jpg", Left(0, 3, 20, 0)},
          {"P-778813", "Petroleumlampe „Sturm“ & Docht", 121, 0, 29.0f, 7, true, 29.0f, false, "",
           At(2027, 2, 5, 17, 0, 0)},
          {"P-778814", "Lampenschirm Seide", 120, 1, 8.0f, 7, false, 0, true,
           "http://bilder.peltoria.net/P-778814/klein.jpg", Left(0, 0, 45, 30)}}},
    };
    return pages;
}

class ResultPageTest : public ::testing::TestWithParam<Page> {
protected:
    PinnedClock clock{PinnedNow};
};

std::string PageName(const ::testing::TestParamInfo<Page>& info)
{
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    return name;
}

TEST_P(ResultPageTest, GivesTheExpectedArticles)
{
    const Page& page = GetParam();
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(page.marketplace);
    ASSERT_EQ(mp.id, page.marketplace);
    auto bundle = BundleFor(mp);
    TParserBase& parser = *bundle->SearchParser();
    parser.SetPageText(ReadFixture(page.file));
    TSearchResultList list;
    parser.ParseSearchResults(&list);

    EXPECT_EQ(list.TotalHits, page.totalHits);
    EXPECT_EQ(parser.GetTotalHits(), page.totalHits);
    EXPECT_EQ(parser.GetArticleCount(), static_cast<int>(page.articles.size()));
    // A page without hits still carries its hit count; the marketplace's error page carries
    // nothing a result page has and fails the search instead of passing for an empty result.
    EXPECT_EQ(parser.PageUnderstood(), page.file != "ebay_de_error.html");
    ASSERT_EQ(list.GetCount(), static_cast<int>(page.articles.size()));
    for (std::size_t i = 0; i < page.articles.size(); ++i) {
        const Article& want = page.articles[i];
        const TSearchResultAuction& got = *list.GetSearchResult(static_cast<int>(i));
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got.ArticleID, want.id);
        EXPECT_EQ(got.Description, want.description);
        EXPECT_EQ(got.Category, want.category);
        EXPECT_EQ(got.BidCount, want.bids);
        EXPECT_FLOAT_EQ(got.PriceStandard, want.price);
        EXPECT_EQ(got.CurrencyID, want.currency);
        EXPECT_EQ(got.BuyNow, want.buyNow);
        EXPECT_FLOAT_EQ(got.PriceBuyNow, want.priceBuyNow);
        EXPECT_EQ(got.HasPic, want.hasPic);
        EXPECT_EQ(got.HasGaleryPic, !want.galleryLink.empty());
        EXPECT_EQ(got.GaleryLink, want.galleryLink);
        EXPECT_EQ(got.FullKey, want.fullKey);
        EXPECT_FALSE(got.NeverEnding);
        EXPECT_EQ(got.MarketPlaceID, mp.id);
        EXPECT_EQ(got.MarketPlaceName, mp.Name);
        if (page.marketplace >= 1000000 && page.marketplace < 2000000) {
            EXPECT_EQ(got.Link, EbayLink(mp.DomainForLinkReplace, want.id));
        }
        switch (want.end.kind) {
        case End::None:
            EXPECT_EQ(got.EndTime, 0);
            break;
        case End::Absolute:
            EXPECT_NEAR(got.EndTime, want.end.value, 0.5 / SecsPerDay);
            break;
        case End::Left:
            EXPECT_NEAR(got.EndTime, TimeZoneUtils().LocalToUTC(PinnedNow) + want.end.value, 0.5 / SecsPerDay);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ResultPageTest, ::testing::ValuesIn(Pages()), PageName);

TEST(ResultPageParser, LinksOfTheStandardMarketplaceKeepTheirFullKeyForBidding)
{
    const TMarketPlaceParameter& atrada = *Shipped().GetMarketplaceByID(2100000);
    TSearchResultAuction article;
    article.ArticleID = "5551234";
    article.FullKey = "kamera-nikon-d50,5551234";
    EXPECT_EQ(atrada.GetBiddingURL(article), "http://www.atrada.de/bieten/kamera-nikon-d50,5551234.html?nr=5551234");
}

TEST(ResultPageParser, StandardPageTitledFehlerLeavesTheListAsItIs)
{
    const TMarketPlaceParameter& atrada = *Shipped().GetMarketplaceByID(2100000);
    auto bundle = BundleFor(atrada);
    bundle->SearchParser()->SetPageText(ReadFixture("atrada_error.html"));
    TSearchResultList list;
    list.TotalHits = 42;
    list.Add(std::make_unique<TSearchResultAuction>());
    bundle->SearchParser()->ParseSearchResults(&list);
    EXPECT_EQ(list.TotalHits, 42);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(ResultPageParser, NumbersDoNotDependOnTheUsersLocale)
{
    // A user whose own settings write numbers the German way still reads US prices right.
    TFormatSettings& own = FormatSettings();
    const TFormatSettings saved = own;
    own.DecimalSeparator = ',';
    own.ThousandSeparator = '.';
    PinnedClock clock(PinnedNow);
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1000000));
    bundle->SearchParser()->SetPageText(ReadFixture("ebay_us_results.html"));
    TSearchResultList list;
    bundle->SearchParser()->ParseSearchResults(&list);
    own = saved;
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.TotalHits, 12345);
    EXPECT_FLOAT_EQ(list.GetSearchResult(0)->PriceStandard, 1234.5f);
}

TEST(ResultPageParser, MissingExpressionFailsTheArticleOrThePage)
{
    // A marketplace whose list lacks a required expression: without Link every article fails; without
    // ArticleBlock the page fails as a whole.
    auto expressions = std::make_unique<TRegExpressionsList>();
    const TRegExpressionsList& shipped = *Shipped().GetMarketplaceByID(1007700)->SearchRegExpressions;
    for (int i = 0; i < shipped.Count(); ++i) {
        const TRegExpressionParam& p = *shipped.Get(i);
        if (p.Name != "Link")
            expressions->Add(std::make_unique<TRegExpressionParam>(p.Name, p.RegExpression, p.Subsitute));
    }
    TParserSearchEbay parser(expressions.get());
    parser.SetMarketplace(Shipped().GetMarketplaceByID(1007700));
    parser.SetPageText(ReadFixture("ebay_de_results.html"));
    TSearchResultList list;
    parser.ParseSearchResults(&list);
    EXPECT_EQ(list.TotalHits, 1234);
    EXPECT_EQ(list.GetCount(), 0);

    TRegExpressionsList none;
    TParserSearchEbay empty(&none);
    empty.SetMarketplace(Shipped().GetMarketplaceByID(1007700));
    empty.SetPageText(ReadFixture("ebay_de_results.html"));
    EXPECT_THROW(empty.ParseSearchResults(&list), Exception);
}

TEST(ResultPageParser, ParsingTwiceGivesTheSameArticles)
{
    // The page text is brought into UTF-8 once, however often it is parsed.
    PinnedClock clock(PinnedNow);
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    TParserBase& parser = *bundle->SearchParser();
    parser.SetPageText(ReadFixture("ebay_de_results.html"));
    TSearchResultList first;
    parser.ParseSearchResults(&first);
    parser.SetPageText(ReadFixture("ebay_de_results.html"));
    TSearchResultList second;
    parser.ParseSearchResults(&second);
    ASSERT_EQ(first.GetCount(), second.GetCount());
    EXPECT_EQ(second.GetSearchResult(1)->Description, "Ärmel-Tasche für Objektiv <neu>");
}

TEST(ResultPageParser, ListMustBeGiven)
{
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    EXPECT_THROW(bundle->SearchParser()->ParseSearchResults(nullptr), Exception);
}

} // namespace

namespace {

// End times outside 1900-9999 come only from broken or hostile pages: the article stays, without
// an end time, and nothing downstream has to carry a date the calendar texts cannot write.
// An end time out of range (outside the years 1900-9999, or a time left whose numbers are out of
// theirs) is refused: the article stays, without an end time.
TEST(ResultPageParser, EndTimesOutOfRangeAreRefusedAndTheArticleKept)
{
    PinnedClock clock(PinnedNow);
    const struct {
        std::string cell;
        bool kept;
    } cases[] = {
        {"24.Dez.2026 14:05:12 MEZ", true},
        {"01.Jan.1900 10:00:00", true},
        {"31.Dez.9999 12:00:00", true},
        {"31.Dez.1899 10:00:00", false},
        {"01.Jan.0001 10:00:00", false},
        {"3000000T 02Std", false},
        {"2T 02Std", true},
        {"0T 23Std 59Min", true},
        {"1T 24Std 10Min", false},
        {"10Std 60Min", false},
        {"2T 99999999999Std", false},
        {"99999999999999999999999T 02Std", false},
    };
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(1007700);
    auto bundle = BundleFor(mp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        TSearchResultAuction item;
        ASSERT_NO_THROW(bundle->SearchParser()->ParseItem(
            "<tr class=\"single\" itemid=\"1\"><td class=\"time\">" + c.cell + "</td></tr>", item));
        EXPECT_EQ(item.ArticleID, "1");
        if (c.kept) {
            EXPECT_GE(item.EndTime, EncodeDate(1899, 12, 31));
            EXPECT_NO_THROW(item.GetEndTimeText());
        } else {
            EXPECT_EQ(item.EndTime, 0);
        }
    }

    // On a detail page such an end is no end: the update fails and the article keeps what it had.
    for (const std::string cell : {"24.Dez.1850 14:05:12", "1T 25Std 10Min"}) {
        SCOPED_TRACE("detail page: " + cell);
        std::string page = ReadFixture("ebay_de_detail.html");
        const std::size_t at = page.find("24.Dez.2026 14:05:12");
        ASSERT_NE(at, std::string::npos);
        page.replace(at, 20, cell);
        TSearchResultAuctionDetails article;
        article.ArticleID = "110000000001";
        article.EndTime = EncodeDate(2026, 12, 1);
        bundle->DetailsParser()->SetPageText(page);
        EXPECT_THROW(bundle->DetailsParser()->ParseDetails(&article), EIncompleteDetailPage);
        EXPECT_EQ(article.EndTime, EncodeDate(2026, 12, 1));
        EXPECT_EQ(article.BidCount, 0);
    }
}

} // namespace

namespace {

// The German eBay fixture page with the time cell of its first article replaced.
std::string PageWithTimeCell(const std::string& cell)
{
    std::string page = ReadFixture("ebay_de_results.html");
    const std::string first = "1T 02Std 15Min";
    const std::size_t at = page.find(first);
    EXPECT_NE(at, std::string::npos);
    page.replace(at, first.size(), cell);
    return page;
}

// A time left is counted from the clock's moment: the zone's offset when it runs out plays no
// part. Read from a page and from a single article block alike.
TEST(ResultPageParser, TimeLeftAcrossAnOffsetChangeEndsAfterExactlyThatTime)
{
    ZoneGuard zone("Europe/Berlin");
    const TDateTime oneHour = 1.0 / 24;
    if (TimeZoneUtils().UTCToLocal(EncodeDateTime(2027, 3, 28, 0, 30, 0, 0)) !=
            EncodeDateTime(2027, 3, 28, 1, 30, 0, 0) ||
        TimeZoneUtils().UTCToLocal(EncodeDateTime(2027, 3, 28, 1, 30, 0, 0)) !=
            EncodeDateTime(2027, 3, 28, 3, 30, 0, 0))
        GTEST_SKIP() << "the zone data lack the change of offset on 2027-03-28";
    const struct {
        TDateTime now;  // local
        std::string cell;
        TDateTime end;  // UTC
    } cases[] = {
        // Clocks go forward at 2:00: two hours from 1:30 winter time end at 2:30 UTC (4:30 local).
        {EncodeDateTime(2027, 3, 28, 1, 30, 0, 0), "2Std", EncodeDateTime(2027, 3, 28, 2, 30, 0, 0)},
        // A day from noon on the day before the change: 24 hours, not the same wall time.
        {EncodeDateTime(2027, 3, 27, 12, 0, 0, 0), "1T 0Std", EncodeDateTime(2027, 3, 28, 11, 0, 0, 0)},
        // Clocks go back at 3:00: two hours from 1:30 summer time end at 1:30 UTC (2:30 local).
        {EncodeDateTime(2027, 10, 31, 1, 30, 0, 0), "2Std", EncodeDateTime(2027, 10, 31, 1, 30, 0, 0)},
        // No change in between: local time less the winter offset.
        {EncodeDateTime(2027, 1, 15, 10, 0, 0, 0), "5Min 10Sek", EncodeDateTime(2027, 1, 15, 9, 5, 10, 0)},
    };
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(1007700);
    auto bundle = BundleFor(mp);
    TParserBase& parser = *bundle->SearchParser();
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatDateTime("dd.mm.yyyy hh:nn", c.now) + " + " + c.cell);
        PinnedClock clock(c.now);
        parser.SetPageText(PageWithTimeCell(c.cell));
        TSearchResultList list;
        parser.ParseSearchResults(&list);
        ASSERT_GE(list.GetCount(), 1);
        EXPECT_NEAR(list.GetSearchResult(0)->EndTime, c.end, 0.5 / SecsPerDay)
            << (list.GetSearchResult(0)->EndTime - c.end) / oneHour << " h off";

        TSearchResultAuction item;
        parser.ParseItem("<tr class=\"single\" itemid=\"1\"><td class=\"time\">" + c.cell + "</td></tr>", item);
        EXPECT_NEAR(item.EndTime, c.end, 0.5 / SecsPerDay) << (item.EndTime - c.end) / oneHour << " h off";
    }
}

// Articles that show the same time left on one page end at the same moment, however long the
// page takes to read.
TEST(ResultPageParser, AllArticlesOfAPageCountTheirTimeLeftFromOneMoment)
{
    // A clock that moves on a minute each time it is read.
    TDateTime now = PinnedNow;
    ExactTime().SetClock([&now] { return now += 1.0 / 1440; });
    struct Restore {
        ~Restore() { ExactTime().SetClock({}); }
    } restore;
    std::string page = ReadFixture("ebay_de_results.html");
    const std::size_t last = page.find("5Min 10Sek");
    ASSERT_NE(last, std::string::npos);
    page.replace(last, 10, "1T 02Std 15Min");
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    bundle->SearchParser()->SetPageText(page);
    TSearchResultList list;
    bundle->SearchParser()->ParseSearchResults(&list);
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_GT(list.GetSearchResult(0)->EndTime, 0);
    EXPECT_NEAR(list.GetSearchResult(4)->EndTime, list.GetSearchResult(0)->EndTime, 0.5 / SecsPerDay);
}

// Month names are replaced in month order, each wherever it occurs, also when a name is a single
// letter or holds a later month's name; an empty name is left out.
TEST(ResultPageParser, MonthNamesOfAbsoluteEndTimes)
{
    PinnedClock clock(PinnedNow);
    struct Name {
        int month;  // 1-12
        std::string name;
    };
    const struct {
        std::vector<Name> names;  // changed from the shipped ones
        std::string cell;
        TDateTime local;  // 0: no date; the cell then reads as a time left of nothing
    } cases[] = {
        {{}, "24.Dez.2026 14:05:12", EncodeDateTime(2026, 12, 24, 14, 5, 12, 0)},
        {{}, "3.Dez.20Dez 10:00:00", EncodeDateTime(2012, 12, 3, 10, 0, 0, 0)},
        {{}, "24.Dezember.2026 14:05:12", 0},
        {{{6, "J"}}, "3.J.2027 10:00:00", EncodeDateTime(2027, 6, 3, 10, 0, 0, 0)},
        {{{1, "Xa"}, {3, "X"}}, "5.Xa.2027 10:00:00", EncodeDateTime(2027, 1, 5, 10, 0, 0, 0)},
        {{{12, ""}}, "24.Dez.2026 14:05:12", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        TMarketPlaceParameterList params(ShippedXml(), "");
        params.InitParserParams(nullptr, nullptr);
        TMarketPlaceParameter& mp = *params.GetMarketplaceByID(1007700);
        for (const Name& n : c.names)
            mp.FormatSettings.ShortMonthNames[static_cast<std::size_t>(n.month - 1)] = n.name;
        auto bundle = BundleFor(mp);
        TSearchResultAuction item;
        bundle->SearchParser()->ParseItem(
            "<tr class=\"single\" itemid=\"1\"><td class=\"time\">" + c.cell + "</td></tr>", item);
        const TDateTime want =
            c.local ? TimeZoneUtils().ZoneTimeToUTC(c.local, mp.TimeZoneName) : TimeZoneUtils().LocalToUTC(PinnedNow);
        EXPECT_NEAR(item.EndTime, want, 0.5 / SecsPerDay);
    }
}

} // namespace
