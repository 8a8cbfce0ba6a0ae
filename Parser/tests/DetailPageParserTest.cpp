// Detail pages, galleries and price-comparison answers.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zv::test;

namespace {

// One fixture page and what the article must hold after reading it. The rows below fill the fields
// by position, so a new field has to be added to each row at the same place.
struct Detail {
    std::int32_t marketplace;
    std::string file;
    float shipping;
    bool shippingUnknown;
    std::string shippingTo;
    std::string description;
    float stars;
    std::string articleID;
    float price;
    int currency;
    // 0 for an offer without end; neverEnding then tells it from a missing value.
    TDateTime endUtc;
    bool neverEnding;
    int bids;
    std::string location;
    int feedBack;
    float positive;
    TDateTime memberSince;
    std::string question;
    std::string seller;
    bool buyNow;
    float priceBuyNow;
    std::string image;
    // Lines of the form name=link, in page order.
    std::vector<std::string> gallery;
    bool hasPic;
};

// Does no time zone conversion: the caller has to pass values that are UTC already.
TDateTime Utc(int y, int mo, int d, int h, int mi, int s) { return EncodeDateTime(y, mo, d, h, mi, s, 0); }

// Built on the first call and kept until the process ends, so the parameterised test and the
// locale test share the same rows by reference.
const std::vector<Detail>& Details()
{
    static const std::string I = "http://i1.ebayimg.com/01/i/";
    static const std::vector<Detail> details = {
        {1007700, "ebay_de_detail.html", 6.9f, false, "Deutschland, Österreich", "Canon EOS 400D Kamera & Tasche", 4.5f,
         "110000000001", 1234.5f, 7, Utc(2026, 12, 24, 13, 5, 12), false, 3, "Berlin, Deutschland", 345, 99.8f,
         EncodeDate(2005, 3, 15), "http://contact.ebay.de/kamerafreund/frage", "kamerafreund", true, 1499.0f,
         I + "110000000001_1.JPG", {"Bild 2=" + I + "110000000001_2.JPG", "Bild 3=" + I + "110000000001_3.JPG"}, true},
        // A shop article: no shipping cost on the page, no end, no gallery; what the page lacks keeps
        // its value where the reading says so (the positive share stays 50, set before).
        {1007700, "ebay_de_detail_noship.html", 0.0f, true, "Deutschland", "Akku für Canon BP-511", 0.0f, "110000000004", 0.0f,
         7, 0, true, 0, "München", 12000, 50.0f, 0, "", "akkushop", true, 19.9f, "", {}, false},
        {1019300, "ebay_ch_detail.html", 12.0f, false, "Schweiz, Liechtenstein", "Taschenmesser Victorinox", 2.5f,
         "330000000001", 1234.5f, 13, Utc(2027, 5, 5, 16, 0, 0), false, 7, "Zürich", 77, 100.0f, EncodeDate(2001, 8, 1),
         "http://contact.ebay.ch/messerprofi/frage", "messerprofi", false, 0.0f, "", {}, false},
        {1000300, "ebay_uk_detail.html", 2.8f, false, "United Kingdom", "Teapot & Cosy", 3.5f, "440000000001", 12.5f, 3,
         Utc(2026, 12, 24, 14, 5, 12), false, 5, "York, United Kingdom", 1502, 99.5f, EncodeDate(2005, 3, 15),
         "http://contact.ebay.co.uk/teatime/frage", "teatime", false, 0.0f, I + "440000000001_1.JPG",
         {"Bild 2=" + I + "440000000001_2.JPG", "Bild 3=" + I + "440000000001_3.JPG"}, true},
        {1000000, "ebay_us_detail.html", 8.75f, false, "Worldwide", "Baseball Glove", 0.0f, "550000000001", 1234.5f, 1,
         Utc(2026, 12, 24, 22, 5, 12), false, 12, "Austin, Texas, United States", 4711, 98.7f, EncodeDate(2005, 3, 15),
         "http://contact.ebay.com/ballpark/frage", "ballpark", true, 2000.0f, "", {}, false},
        // No gallery expression at all: the picture flag stays as it was (true, set before).
        {2100000, "atrada_detail.html", 4.9f, false, "Deutschland", "Nikon D50 Gehäuse", 4.0f, "5551234", 199.0f, 7,
         Utc(2027, 1, 12, 19, 15, 0), false, 2, "Köln", 88, 97.5f, EncodeDate(2004, 2, 1),
         "http://www.atrada.de/frage.php?nr=5551234", "fotohaus-koeln", true, 249.0f, "", {}, true},
        {2300000, "peltoria_detail.html", 4.95f, false, "Deutschland, Österreich, Schweiz", "Öllampe Jugendstil – Messing",
         4.5f, "P-778812", 12.5f, 7, Utc(2027, 2, 5, 17, 0, 0), false, 4, "Düsseldorf", 230, 99.1f,
         EncodeDate(2010, 6, 24), "http://www.peltoria.net/angebot/P-778812/frage", "lampen-lütke", true, 45.0f,
         "http://bilder.peltoria.net/P-778812/gross.jpg",
         {"Seitenansicht=http://bilder.peltoria.net/P-778812/2.jpg", "Docht=http://bilder.peltoria.net/P-778812/3.jpg"},
         true},
    };
    return details;
}

class DetailPageTest : public ::testing::TestWithParam<Detail> {};

std::string DetailName(const ::testing::TestParamInfo<Detail>& info)
{
    // GoogleTest allows only letters, digits and underscores in a parameter name, so the text is
    // cut at the first dot: "ebay_de_detail.html" becomes "ebay_de_detail". The file names must
    // stay unique, because two rows with one name cannot be registered.
    return info.param.file.substr(0, info.param.file.find('.'));
}

TEST_P(DetailPageTest, FillsTheArticle)
{
    const Detail& want = GetParam();
    // The result is dereferenced at once, so each row has to name a marketplace that exists in the
    // shipped list.
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(want.marketplace);
    auto bundle = BundleFor(mp);
    TParserDetailsBase& parser = *bundle->DetailsParser();
    parser.SetPageText(ReadFixture(want.file));

    TSearchResultAuctionDetails a;
    // The shop article is read as a watched article is refreshed: it already carries its number.
    if (want.file == "ebay_de_detail_noship.html")
        a.ArticleID = want.articleID;
    // These values tell a field that was kept from one that was written. The 50 survives on the
    // shop page. HasPic has to drop to false on the eBay pages without pictures but stay true for
    // atrada. The 9 has to be replaced on each page, even where the page gives 0 stars.
    a.PositiveFeedB = 50;
    a.HasPic = true;
    a.Stars = 9;
    parser.ParseDetails(&a);

    EXPECT_FLOAT_EQ(a.ShippingAmount, want.shipping);
    EXPECT_EQ(a.ShippingUnknown, want.shippingUnknown);
    EXPECT_EQ(a.ShippingTo, want.shippingTo);
    EXPECT_EQ(a.Description, want.description);
    EXPECT_FLOAT_EQ(a.Stars, want.stars);
    EXPECT_EQ(a.ArticleID, want.articleID);
    EXPECT_FLOAT_EQ(a.PriceStandard, want.price);
    EXPECT_EQ(a.CurrencyID, want.currency);
    // A TDateTime counts days as a floating-point number, so a converted time may miss the exact
    // value slightly. Half a second is 0.5 / 86400, about 0.000006 days.
    EXPECT_NEAR(a.EndTime, want.endUtc, 0.5 / SecsPerDay);
    EXPECT_EQ(a.NeverEnding, want.neverEnding);
    EXPECT_EQ(a.BidCount, want.bids);
    EXPECT_EQ(a.Location, want.location);
    EXPECT_EQ(a.FeedBack, want.feedBack);
    EXPECT_FLOAT_EQ(a.PositiveFeedB, want.positive);
    // Whole days have no fraction to round, so this date can be compared exactly, unlike the end
    // time.
    EXPECT_EQ(a.MemberSince, want.memberSince);
    EXPECT_EQ(a.QuestionLink, want.question);
    EXPECT_EQ(a.SellerName, want.seller);
    EXPECT_EQ(a.BuyNow, want.buyNow);
    EXPECT_FLOAT_EQ(a.PriceBuyNow, want.priceBuyNow);
    EXPECT_EQ(a.DetailImageLink, want.image);
    // Compares the order of the links as well as their content.
    EXPECT_EQ(a.GetDetailGalleryLinks().Lines(), want.gallery);
    EXPECT_EQ(a.HasPic, want.hasPic);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DetailPageTest, ::testing::ValuesIn(Details()), DetailName);

TEST(DetailPageParser, NumbersDoNotDependOnTheUsersLocale)
{
    // Stars, positive share, shipping and prices are read in the marketplace's own way: "4,5" on a
    // German page and "98.7" on an American one, whichever way the user's own settings write numbers.
    TFormatSettings& own = FormatSettings();
    // FormatSettings() returns a reference to the shared settings, so the assignments below change
    // them for the whole process. The loop uses EXPECT and not ASSERT, because a fatal assertion
    // would return before they are put back.
    const TFormatSettings saved = own;
    // Both directions are needed: with a decimal point the "4,5" of a German page would be
    // misread, with a decimal comma the "98.7" of an American one. One setting alone would hide
    // half of the mistakes.
    const std::pair<char, char> userSeparators[] = {{',', '.'}, {'.', ','}};
    for (const auto& [decimal, thousand] : userSeparators) {
        own.DecimalSeparator = decimal;
        own.ThousandSeparator = thousand;
        for (const Detail& want : Details()) {
            SCOPED_TRACE(want.file + " with the user's decimal separator " + decimal);
            auto bundle = BundleFor(*Shipped().GetMarketplaceByID(want.marketplace));
            bundle->DetailsParser()->SetPageText(ReadFixture(want.file));
            TSearchResultAuctionDetails a;
            // The shop page gives no positive share and its row expects the 50 to survive.
            a.PositiveFeedB = 50;
            bundle->DetailsParser()->ParseDetails(&a);
            EXPECT_FLOAT_EQ(a.Stars, want.stars);
            EXPECT_FLOAT_EQ(a.PositiveFeedB, want.positive);
            EXPECT_FLOAT_EQ(a.ShippingAmount, want.shipping);
            EXPECT_FLOAT_EQ(a.PriceStandard, want.price);
            EXPECT_FLOAT_EQ(a.PriceBuyNow, want.priceBuyNow);
        }
    }
    own = saved;
}

TEST(DetailPageParser, UnknownShippingSortsByThePriceAlone)
{
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    bundle->DetailsParser()->SetPageText(ReadFixture("ebay_de_detail_noship.html"));
    TSearchResultAuctionDetails a;
    a.PriceStandard = 5;
    bundle->DetailsParser()->ParseDetails(&a);
    // Set after the parse, so the sort price rests on a known number whatever the page left in the
    // field: 19.9 with no shipping added stays 19.9.
    a.PriceStandard = 19.9f;
    EXPECT_TRUE(a.ShippingUnknown);
    EXPECT_FLOAT_EQ(a.GetTotalPriceForSort(), 19.9f);
}

// An answer that is not the article's own detail page leaves the article exactly as it was.
TEST(DetailPageParser, AnswerThatIsNotTheArticlesPageLeavesItUnchanged)
{
    const std::string otherArticle = ReadFixture("ebay_de_detail.html");  // article 110000000001
    std::string randomBytes;
    // A fixed seed makes the bytes the same on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by definition, and the top eight bits are taken because
    // the low bits of such a generator repeat after a short period.
    std::uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        randomBytes += static_cast<char>(state >> 24);
    }
    // The last answer does contain the watched number, but outside the place where a page states
    // its own article. A parser that merely searched the text for the number would accept it and
    // overwrite the article with another one's data.
    const std::vector<std::pair<const char*, std::string>> answers = {
        {"another article", otherArticle},
        {"error page", "<html><head><title>Fehler</title></head><body>Artikel nicht gefunden</body></html>"},
        {"random bytes", randomBytes},
        {"empty", ""},
        {"number only in the page text", "<td>110000000004</td>" + otherArticle},
    };
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    for (const auto& [what, page] : answers) {
        TSearchResultAuctionDetails a;
        a.ArticleID = "110000000004";
        a.Description = "Akku";
        a.PriceStandard = 12.5f;
        a.BidCount = 3;
        a.SellerName = "akkushop";
        a.ShippingAmount = 4.9f;
        a.EndTime = Utc(2026, 12, 24, 13, 5, 12);
        // A copy taken before the parse also covers fields not set above, such as ShippingUnknown
        // and NeverEnding, whatever their starting values are.
        TSearchResultAuctionDetails before;
        before.UpdateFrom(&a, true);
        bundle->DetailsParser()->SetPageText(page);
        // The page has to be refused before the first field is written, since nothing is rolled
        // back here. The same parser goes through all the answers, so a refused page must not
        // disturb the next one either.
        EXPECT_THROW(bundle->DetailsParser()->ParseDetails(&a), EWrongDetailPage) << what;
        EXPECT_EQ(a.ArticleID, before.ArticleID) << what;
        EXPECT_EQ(a.Description, before.Description) << what;
        // Compared exactly on purpose: an untouched float has no rounding to allow for.
        EXPECT_EQ(a.PriceStandard, before.PriceStandard) << what;
        EXPECT_EQ(a.BidCount, before.BidCount) << what;
        EXPECT_EQ(a.SellerName, before.SellerName) << what;
        EXPECT_EQ(a.ShippingAmount, before.ShippingAmount) << what;
        EXPECT_EQ(a.ShippingUnknown, before.ShippingUnknown) << what;
        EXPECT_EQ(a.EndTime, before.EndTime) << what;
        EXPECT_EQ(a.NeverEnding, before.NeverEnding) << what;
    }
}

// The article's own page with the lines that hold any of the marks taken out: a changed layout.
std::string WithoutLines(const std::string& page, const std::vector<std::string>& marks)
{
    std::string out;
    for (std::size_t start = 0; start < page.size();) {
        // Without a further line break find returns npos, the largest value, and the minimum turns
        // it into the end of the page. For "a\nb" the lines end at 1 and 3, and the next start, 4,
        // ends the loop.
        const std::size_t end = std::min(page.find('\n', start), page.size());
        // A view into the page and not a copy; it is valid only while page is.
        const std::string_view line(page.data() + start, end - start);
        bool drop = false;
        for (const std::string& mark : marks)
            drop = drop || line.find(mark) != std::string_view::npos;
        // Each kept line gets a line break, even a last line that had none: "a\nb" comes back as
        // "a\nb\n".
        if (!drop)
            out.append(line).append("\n");
        start = end + 1;
    }
    return out;
}

// What a watched article cannot do without is its end and its price: the article's own page
// without either changes nothing, and the same article's full page afterwards still takes.
TEST(DetailPageParser, AnOwnPageWithoutEndOrPriceLeavesTheArticleAsItWas)
{
    // A page and the marks that find its cells. A mark is a plain piece of the page's source, and
    // the whole line that holds it goes, so each cell has to stand on a line of its own.
    struct Kind {
        std::int32_t marketplace;
        std::string file;
        std::string id;
        std::vector<std::string> endCells;
        // The order counts: the second entry is used below as the buy-now mark alone.
        std::vector<std::string> priceCells;  // the bid price and the buy-now price
        std::vector<std::string> bidPriceCell;
    };
    const Kind kinds[] = {
        {1007700, "ebay_de_detail.html", "110000000001", {"class=\"endtime\""}, {"class=\"price\"", "class=\"binrow\""},
         {"class=\"price\""}},
        {2100000, "atrada_detail.html", "5551234", {"<dt>Ende</dt>"}, {"<dt>Aktuelles Gebot</dt>", "<dt>Sofortkauf</dt>"},
         {"<dt>Aktuelles Gebot</dt>"}},
        {2300000, "peltoria_detail.html", "P-778812", {"class=\"ende\""}, {"class=\"gebot\"", "class=\"festpreis\""},
         {"class=\"gebot\""}},
    };
    enum Missing { End, Price, Both };
    for (const Kind& kind : kinds) {
        const std::string full = ReadFixture(kind.file);
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(kind.marketplace));
        TParserDetailsBase& parser = *bundle->DetailsParser();
        for (Missing missing : {End, Price, Both}) {
            SCOPED_TRACE(kind.file + (missing == End ? " without its end" : missing == Price ? " without its price" : " without both"));
            std::vector<std::string> cut;
            // End and Both take out the end cell; Price and Both take out the two price cells
            // further down.
            if (missing != Price)
                cut.insert(cut.end(), kind.endCells.begin(), kind.endCells.end());
            if (missing != End)
                cut.insert(cut.end(), kind.priceCells.begin(), kind.priceCells.end());
            const std::string changed = WithoutLines(full, cut);
            ASSERT_NE(changed, full);

            TSearchResultAuctionDetails a;
            // The number matches the page, so the page is accepted as the article's own and the
            // refusal can only come from what it lacks. That is why another exception is expected
            // than for a foreign page.
            a.ArticleID = kind.id;
            a.Description = "vorher";
            a.PriceStandard = 12.5f;
            a.BidCount = 1;
            a.SellerName = "vorher";
            // Differs from the end time on each of the three pages, so it shows both that the
            // refused page left it alone and that the full page replaced it.
            a.EndTime = Utc(2026, 12, 1, 12, 0, 0);
            // A refused page must not count as a refresh, so the time of the last update has to
            // stay too.
            a.LastUpdate = Utc(2026, 11, 30, 8, 0, 0);
            parser.SetPageText(changed);
            EXPECT_THROW(parser.ParseDetails(&a), EIncompleteDetailPage);
            EXPECT_EQ(a.Description, "vorher");
            EXPECT_FLOAT_EQ(a.PriceStandard, 12.5f);
            EXPECT_EQ(a.BidCount, 1);
            EXPECT_EQ(a.SellerName, "vorher");
            EXPECT_EQ(a.EndTime, Utc(2026, 12, 1, 12, 0, 0));
            EXPECT_FALSE(a.NeverEnding);
            EXPECT_EQ(a.LastUpdate, Utc(2026, 11, 30, 8, 0, 0));

            // The same parser and the same article go on, which shows that the refused page left
            // nothing behind in either. The assertion is fatal because the checks after it say
            // nothing once the parse has thrown.
            parser.SetPageText(full);
            ASSERT_NO_THROW(parser.ParseDetails(&a));
            EXPECT_NE(a.Description, "vorher");
            EXPECT_NE(a.EndTime, Utc(2026, 12, 1, 12, 0, 0));
            EXPECT_GT(a.GetPriceStandard(), 0);
            EXPECT_FALSE(a.NeverEnding);
        }

        // A bid price may go while a buy-now price stays, and a buy-now price goes with the first
        // bid: either page still gives a price.
        for (const auto& gone : {kind.bidPriceCell, std::vector<std::string>{kind.priceCells[1]}}) {
            SCOPED_TRACE(kind.file + " without " + gone[0]);
            // No price or end is preset, so the ones checked below have to come from the shortened
            // page.
            TSearchResultAuctionDetails a;
            a.ArticleID = kind.id;
            parser.SetPageText(WithoutLines(full, gone));
            ASSERT_NO_THROW(parser.ParseDetails(&a));
            EXPECT_GT(a.GetPriceStandard(), 0);
            EXPECT_GT(a.EndTime, 0);
        }
    }
}

// Only the page's own words make an offer without end: the shop article's page says so; the same
// page with its end cell gone is an incomplete page.
TEST(DetailPageParser, AnOfferWithoutEndIsSaidSoNotJustLackingItsCell)
{
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    TParserDetailsBase& parser = *bundle->DetailsParser();
    const std::string shop = ReadFixture("ebay_de_detail_noship.html");
    TSearchResultAuctionDetails a;
    a.ArticleID = "110000000004";
    parser.SetPageText(shop);
    parser.ParseDetails(&a);
    EXPECT_TRUE(a.NeverEnding);

    // A new article, because NeverEnding is already true on the first one and could not show that
    // this page leaves it false.
    TSearchResultAuctionDetails b;
    b.ArticleID = "110000000004";
    parser.SetPageText(WithoutLines(shop, {"class=\"endtime\""}));
    EXPECT_THROW(parser.ParseDetails(&b), EIncompleteDetailPage);
    EXPECT_FALSE(b.NeverEnding);

    // An end cell in words the marketplace has none for is no end either.
    std::string changedWords = shop;
    // Has to hold before the replacement, since replace throws for the position npos. The piece is
    // plain ASCII, so it is found whatever encoding the page's umlauts have, and 21 is its length.
    ASSERT_NE(shop.find("ltig bis auf Widerruf"), std::string::npos);
    changedWords.replace(shop.find("ltig bis auf Widerruf"), 21, "ltig bis zum Ende");
    TSearchResultAuctionDetails c;
    c.ArticleID = "110000000004";
    parser.SetPageText(changedWords);
    EXPECT_THROW(parser.ParseDetails(&c), EIncompleteDetailPage);
    EXPECT_FALSE(c.NeverEnding);
}

TEST(DetailPageParser, ArticleMustBeGiven)
{
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
    // The pointer is checked, so a null article raises instead of being written through.
    EXPECT_THROW(bundle->DetailsParser()->ParseDetails(nullptr), Exception);
}

TEST(DetailPageParser, GalleryPreviewWithoutLinkRemovesItsName)
{
    // The parser is given the address of this list, so the list is declared first and thereby
    // destroyed after it.
    TRegExpressionsList expressions;
    expressions.Add(std::make_unique<TRegExpressionParam>("GalleryImage", "<img src=\"([^\"]+)\">", "$1"));
    // All three previews stand on one line. A greedy (.+) would run from the first title to the
    // last quote and bracket and make a single match of them.
    expressions.Add(std::make_unique<TRegExpressionParam>("GalleryPreview", "<a href=\"([^\"]*)\" title=\"(.+)\">", "$0"));
    TParserDetailsEbay parser(&expressions);
    parser.SetMarketplace(Shipped().GetMarketplaceByID(1007700));
    TSearchResultAuctionDetails a;
    // This older line is missing from the expected result, so reading a gallery replaces the list
    // and does not add to it.
    a.GetDetailGalleryLinks().Add("Alt=http://old.example/1.jpg");
    parser.ParseGallery("<img src=\"http://i.example/1.jpg\">"
                        "<a href=\"http://i.example/2.jpg\" title=\"Bild 2\">"
                        "<a href=\"http://i.example/3.jpg\" title=\"Bild 3\">"
                        "<a href=\"\" title=\"Bild 2\">",
                        a);
    EXPECT_EQ(a.DetailImageLink, "http://i.example/1.jpg");
    // Each preview is found on its own (the lazy run), and the empty link takes "Bild 2" out again.
    EXPECT_EQ(a.GetDetailGalleryLinks().Lines(), std::vector<std::string>{"Bild 3=http://i.example/3.jpg"});
}

// ---- price comparison ------------------------------------------------------------------------

struct Offer {
    std::string description;
    float price;
    float shipping;
    // True when the shipping cost is only a lower bound.
    bool from;
    TDateTime date;
    std::string dealer;
    std::string link;
};

// Fills the caller's list and returns its offers as rows. The list comes from outside so that the
// caller can check its hit count afterwards.
std::vector<Offer> ParseOffers(const std::string& file, TPriceCompareList& list)
{
    TParserPriceCompare parser;
    // Has to come before the parse: the offers take this currency, as the check in the loop
    // confirms for each of them.
    parser.SetCurrency("EUR");
    parser.SetPageText(ReadFixture(file));
    parser.ParseSearchResults(&list);
    std::vector<Offer> offers;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TPriceCompareResult& o = *list.GetSearchResults(i);
        EXPECT_EQ(o.GetCurrency(), "EUR");
        offers.push_back({o.Description, o.Price, o.Shipping, o.ShippingFrom, o.OfferDate, o.Dealer, o.Link});
    }
    return offers;
}

void ExpectOffers(const std::vector<Offer>& got, const std::vector<Offer>& want)
{
    // Fatal, because the loop indexes got by the size of want. It returns from this helper only;
    // the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].description);
        EXPECT_EQ(got[i].description, want[i].description);
        EXPECT_FLOAT_EQ(got[i].price, want[i].price);
        EXPECT_FLOAT_EQ(got[i].shipping, want[i].shipping);
        EXPECT_EQ(got[i].from, want[i].from);
        EXPECT_EQ(got[i].date, want[i].date);
        EXPECT_EQ(got[i].dealer, want[i].dealer);
        EXPECT_EQ(got[i].link, want[i].link);
    }
}

TEST(PriceCompareParser, TakesEveryCompleteOffer)
{
    // Lines with five fields or fewer, empty lines and a price that is no number are left out; an
    // invalid date gives 0; "ab" marks a lower bound and "-" no shipping cost.
    TPriceCompareList list;
    ExpectOffers(ParseOffers("pricecompare_offers.txt", list),
                 {{"Canon EOS 400D Gehäuse", 489.0f, 4.9f, false, EncodeDate(2026, 11, 12), "Foto Müller",
                   "http://www.foto-mueller.example/eos400d"},
                  {"Canon EOS 400D Kit 18-55", 1129.0f, 0.0f, true, EncodeDate(2026, 11, 13), "Kamera-Markt",
                   "http://www.kamera-markt.example/a/4711"},
                  {"Canon EOS 400D Tasche", 19.95f, 0.0f, false, 0, "Taschenland", "http://taschen.example/x"},
                  {"Canon EOS 400D Akku", 39.9f, 3.5f, true, EncodeDate(2026, 11, 14), "Akkuwelt",
                   "http://akkuwelt.example/bp511"}});
    // Counts the offers taken, not the lines of the answer, so the lines left out do not appear in
    // it.
    EXPECT_EQ(list.TotalHits, 4);
}

TEST(PriceCompareParser, ShortLinesGiveNoOffer)
{
    TPriceCompareList list;
    EXPECT_TRUE(ParseOffers("pricecompare_short.txt", list).empty());
    EXPECT_EQ(list.TotalHits, 0);
}

TEST(PriceCompareParser, UTF8AnswerIsTakenAsItIs)
{
    // Read as Windows-1252, each umlaut and quotation mark here would fall apart into two or three
    // characters, so the exact texts show that the answer was recognised as UTF-8.
    TPriceCompareList list;
    ExpectOffers(ParseOffers("pricecompare_utf8.txt", list),
                 {{"Glühbirne „Warmweiß“", 2.49f, 1.99f, true, EncodeDate(2026, 12, 1), "Lichtläden",
                   "http://licht.example/g"}});
}

TEST(PriceCompareParser, PricesFollowTheServicesFormatNotTheUsers)
{
    TFormatSettings& own = FormatSettings();
    // The user's separators are set to the opposite of the German ones, so "1.299,50" gives 1299.5
    // only if the parser ignores them. They are restored before the first ASSERT, which could
    // otherwise return with the changed settings still in force.
    const TFormatSettings saved = own;
    own.DecimalSeparator = '.';
    own.ThousandSeparator = ',';
    TParserPriceCompare parser;
    // The fields are description, price, shipping, date, dealer and link; six are the fewest that
    // make an offer.
    parser.SetPageText("A|1.299,50|4,90|01.12.2026|B|http://x.example/");
    TPriceCompareList list;
    parser.ParseSearchResults(&list);
    own = saved;
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FLOAT_EQ(list.GetSearchResults(0)->Price, 1299.5f);

    // The given format replaces the German one for the next parse: the apostrophe is dropped as
    // the thousand separator, so "1'299.50" is 1299.5, and "ab 4.90" gives 4.9 once its prefix is
    // taken off.
    TFormatSettings swiss = zv::GermanFormatSettings();
    swiss.DecimalSeparator = '.';
    swiss.ThousandSeparator = '\'';
    parser.SetFormatSettings(swiss);
    parser.SetPageText("A|1'299.50|ab 4.90|01.12.2026|B|http://x.example/");
    TPriceCompareList swissList;
    parser.ParseSearchResults(&swissList);
    ASSERT_EQ(swissList.GetCount(), 1);
    EXPECT_FLOAT_EQ(swissList.GetSearchResults(0)->Price, 1299.5f);
    EXPECT_FLOAT_EQ(swissList.GetSearchResults(0)->Shipping, 4.9f);
}

// ---- text helpers ----------------------------------------------------------------------------

TEST(ParserText, DecodeHtmlEntities)
{
    // The refused numbers mark the limits: 129 has no character in Windows-1252, D800 is half of a
    // surrogate pair, 1114112 is one above the highest Unicode code point, and 99999999999 does
    // not fit into 32 bits, so the number must not wrap round into a valid one. Names are compared
    // with regard to case, which is why "&Amp;" stays as written.
    const std::pair<std::string, std::string> cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;fett&lt;/b&gt;", "<b>fett</b>"},
        {"&quot;neu&quot; &apos;alt&apos;", "\"neu\" 'alt'"},
        {"&#196;pfel &#214;l &#220;bel Stra&#223;e", "Äpfel Öl Übel Straße"},
        // what a reference stands for is not read again: an escaped reference is text
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&amp;#39;", "&#39;"},
        // entities side by side, a stray ampersand and a cut-off entity at the end
        {"&#223;&#223;&lt;&&gt", "ßß<&&gt"},
        // numbers, decimal and hex, any letter; 128-159 as Windows-1252 writes them
        {"&#39;&#x27;&#252;ber &#xE9;t&#xE9; &#8364; &#128; &#150; &#x1F600;", "''über été € € – \U0001F600"},
        // the named references of HTML
        {"&nbsp;&auml;&Eacute;&euro;&hellip;&apos;", "\u00A0äÉ€…'"},
        // no character a text holds, unknown names, no ";": as written
        {"&#0;&#7;&#127;&#129;&#xD800;&#1114112;&#99999999999;", "&#0;&#7;&#127;&#129;&#xD800;&#1114112;&#99999999999;"},
        {"&bogus; &Amp; &auml &#; &#x; &#65", "&bogus; &Amp; &auml &#; &#x; &#65"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeHtmlEntities(in), out) << in;
}

TEST(ParserText, EncodeHtmlEntitiesIsTheReverseMapping)
{
    // The five markup characters become named references and the German letters decimal ones, so
    // the result is pure ASCII.
    EXPECT_EQ(EncodeHtmlEntities("Äpfel & \"Öl\" <Übel> 'Straße'"),
              "&#196;pfel &amp; &quot;&#214;l&quot; &lt;&#220;bel&gt; &apos;Stra&#223;e&apos;");
    // The ampersand must not be encoded after the others: "<" would first become "&lt;" and then
    // "&amp;lt;", which decodes to "&lt;" and not to "<".
    EXPECT_EQ(DecodeHtmlEntities(EncodeHtmlEntities("a&b<c>\"Ä\"")), "a&b<c>\"Ä\"");
}

TEST(ParserText, CurrencyTextToID)
{
    // The text is compared as a whole: "$" is 1, but "US $" is not recognised and falls back to 7,
    // as the empty text does. A result of 7 therefore does not prove that the text named the euro.
    const std::pair<std::string, int> cases[] = {{"EUR", 7}, {"CHF", 13}, {"$", 1}, {"£", 3}, {"GBP", 3},
                                                 {"eur", 7}, {"US $", 7}, {"", 7}, {"€", 7}};
    for (const auto& [text, id] : cases)
        EXPECT_EQ(CurrencyTextToID(text), id) << text;
}

TEST(ParserText, PageTextToUtf8)
{
    // Windows-1252 pages: every byte a character; UTF-8 pages: kept, a stray 8-bit byte read as 1252.
    EXPECT_EQ(zv::PageTextToUtf8("Gr\xFC\xDF" "e \x80 \x93x\x94", false), "Grüße € “x”");
    EXPECT_EQ(zv::PageTextToUtf8("Grüße – €", true), "Grüße – €");
    // The byte E4 would open a three-byte sequence, but a blank follows it, so it is read alone as
    // "ä" and the text around it stays.
    EXPECT_EQ(zv::PageTextToUtf8("ok \xE4 ok", true), "ok ä ok");
    // These bytes are the encoded form of a surrogate, which UTF-8 forbids, so each is read as
    // Windows-1252: ED gives "í", A0 the no-break space (C2 A0) and 80 the euro sign (E2 82 AC).
    EXPECT_EQ(zv::PageTextToUtf8("\xED\xA0\x80", true), "í\xC2\xA0\xE2\x82\xAC");
}

TEST(ParserText, ExtractByRegexTrimsTheFilledTemplate)
{
    // The expression may match anywhere in the text. The groups 15, 03 and 2005 are put into the
    // template in reverse order, and the template's outer blanks are trimmed from the result.
    EXPECT_EQ(TParserBase::ExtractByRegex("(\\d+)\\.(\\d+)\\.(\\d{4})", "am  15.03.2005 ", " $3-$2-$1 "), "2005-03-15");
    // Without a match the result is empty, not the unfilled template.
    EXPECT_EQ(TParserBase::ExtractByRegex("x(\\d)", "abc", "$1"), "");
    // Here a plain star is greedy and runs to the last closing tag, so an expression meant for a
    // single element has to limit itself.
    EXPECT_EQ(TParserBase::ExtractByRegex("<b>(.*)</b>", "<b>a</b><b>b</b>", "$1"), "a</b><b>b");
}

} // namespace
