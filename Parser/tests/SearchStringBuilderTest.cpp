// Addresses of result pages, bargain searches and price comparisons, byte for byte.
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitPreferences.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zv::test;

namespace {

// One row of the table: fill adjusts the base record from Record, offset and count go to
// BuildSearchString, and url must equal the whole result, so a changed order of parameters fails
// too.
struct AddressCase {
    const char* what;
    std::int32_t marketplace;
    std::function<void(TUserInputParams&)> fill;
    int offset;
    int count;
    std::string url;
};

// The base values are set before fill runs, so a case can overwrite them: PriceTo stays Unlimited
// and shows up as saprchi=2147483647 unless the case sets a limit, or sets 0 to leave the part
// out.
TUserInputParams Record(const std::function<void(TUserInputParams&)>& fill)
{
    TUserInputParams p;
    p.KeyWords = "kamera";
    p.PriceTo = TUserInputParams::Unlimited;
    p.WantedResults = TUserInputParams::Unlimited;
    fill(p);
    return p;
}

const std::string EbayDe = "http://search.ebay.de/search/search.dll?MfcISAPICommand=GetResult&ht=1";

// Prices go into addresses in the user's own number format; these tests pin it to a point.
class PointDecimals {
public:
    // The settings are shared, so the copy is taken in the initialiser list, before the body
    // changes the separator; the destructor puts that copy back.
    PointDecimals() : saved_(FormatSettings()) { FormatSettings().DecimalSeparator = '.'; }
    ~PointDecimals() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

// A new fixture object is made for each table row, so the point is in force while the address is
// built and the old format returns afterwards. With a comma in force, 12.5 would not come out as
// saprclo=12.5.
class SearchAddressTest : public ::testing::TestWithParam<AddressCase> {
    PointDecimals decimals_;
};

TEST_P(SearchAddressTest, IsBuiltByteForByte)
{
    const AddressCase& c = GetParam();
    // The builder is reached through the bundle, so the bundle is held in a local variable until
    // the address has been compared.
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(c.marketplace));
    TSearchStringBuilder& builder = *bundle->SearchStringBuilder();
    // The cluster size is set here so that the page sizes and page numbers in the table do not
    // depend on a settings file.
    builder.SetClusterSize(50);
    builder.SetParams(Record(c.fill));
    std::string url;
    builder.BuildSearchString(c.offset, c.count, url);
    EXPECT_EQ(url, c.url);
}

const AddressCase AddressCases[] = {
    {"EbayWordsWithUmlautsAndReservedCharacters", 1007700,
     [](TUserInputParams& p) { p.KeyWords = "Kamera Ölgemälde & Zubehör/+"; }, 0, 50,
     EbayDe + "&from=R40&satitle=Kamera%20%C3%96lgem%C3%A4lde%20%26%20Zubeh%C3%B6r%2F%2B&sacat=-1"
              "&saprchi=2147483647&ipp=50&fsop=1&fsoo=1"},
    {"EbayEveryCriterion", 1007700,
     [](TUserInputParams& p) {
         p.ExactWord = true;
         p.ExcludeKeyWords = "gebraucht defekt";
         p.PriceFrom = 12.5;
         p.PriceTo = 99.99;
         p.CategoryID = 15230;
         // Fewer results are wanted than fit the cluster size of 50, so ipp is 30. The offset is
         // not rounded to that page size: 100 goes out as skip=100.
         p.WantedResults = 30;
         p.SearchIn = 1;
         // Location and proximity may be combined. The location writes salic=DE and saslc=1, the
         // proximity then writes its own saslc=3, so the name stands twice in the address.
         p.LocationMode = 1;
         p.CountryCode = "DE";
         p.ProximityMode = 1;
         p.PostalCode = "10115";
         p.MaxDistance = 25;
         p.SellerMode = 2;
         p.SellerNames = "böser händler";
     },
     100, 50,
     EbayDe + "&exact=y&from=R40&satitle=kamera&saexclude=gebraucht%20defekt&sacat=15230&saprclo=12.5&saprchi=99.99"
              "&ipp=30&skip=100&sabfmts=1&salic=DE&saslc=1&sapczip=10115&saslc=3&sadis=25&saslop=2"
              "&sasl=b%C3%B6ser%20h%C3%A4ndler&fsop=1&fsoo=1"},
    {"EbayTitleAndDescriptionEndingWithin", 1007700,
     [](TUserInputParams& p) {
         p.KeyWords = "lamp*";
         p.TitleAndDescription = true;
         // A price limit of 0 means no limit part at all, unlike Unlimited, which is written out
         // as a number.
         p.PriceTo = 0;
         // 100 wanted results are cut to the cluster size, giving ipp=50; with offset 0 there is
         // no skip part.
         p.WantedResults = 100;
         p.SearchIn = 2;
         p.LocationMode = 2;
         p.CountryCode = "AT";
         p.TimeMode = 1;
         p.Hours = 24;
         p.SellerMode = 1;
         p.SellerNames = "haendler";
     },
     0, 50,
     EbayDe + "&srchdesc=y&from=R40&satitle=lamp%2A&sacat=-1&ipp=50&sabfmts=2&salic=AT&saslc=2"
              "&saendtime=1&saendhrs=24&saslop=1&sasl=haendler&fsop=1&fsoo=1"},
    {"EbayEndingLaterAndChangedSince", 1007700,
     [](TUserInputParams& p) {
         p.TimeMode = 2;
         p.Hours = 3;
         // The case sets no MaxDistance, and the address then carries sadis=200.
         p.ProximityMode = 1;
         p.PostalCode = "80331";
     },
     50, 50,
     EbayDe + "&from=R40&satitle=kamera&sacat=-1&saprchi=2147483647&ipp=50&skip=50&sapczip=80331&saslc=3&sadis=200"
              "&saendtime=2&saendhrs=3&fsop=1&fsoo=1"},
    // A span the table does not have takes its middle entry (12 hours).
    {"EbayChangedSinceUnknownSpan", 1007700, [](TUserInputParams& p) { p.TimeMode = 4; p.Hours = 99; }, 0, 50,
     EbayDe + "&from=R40&satitle=kamera&sacat=-1&saprchi=2147483647&ipp=50&samodhrs=12&fsop=1&fsoo=1"},
    // Words to exclude one by one, search in descriptions, the exact-word default.
    {"StandardMarketplace", 2100000,
     [](TUserInputParams& p) {
         p.KeyWords = "Öl-Lampe";
         // The two spaces between the words must not produce an empty ohne[]= between rost and
         // defekt.
         p.ExcludeKeyWords = "rost  defekt";
         p.TitleAndDescription = true;
         p.PriceTo = 50;
         p.CategoryID = 4711;
         p.WantedResults = 100;
     },
     50, 50,
     "http://www.atrada.de/suche.php?modus=titel&suche=1&begriff=%C3%96l%2DLampe&ohne[]=rost&ohne[]=defekt&in=2"
     "&genau=n&kat=4711&bis=50&anzahl=50&start=50&sort=ende"},
    {"StandardMarketplaceCountsPages", 2300000,
     [](TUserInputParams& p) {
         p.KeyWords = "lampe";
         p.PriceTo = 0;
         // Page size and page number come from different values. 30 wanted results give
         // pro_seite=30, but the page is counted in clusters of 50: 100 / 50 + 1 = 3. Counting in
         // thirties would give 4.
         p.WantedResults = 30;
     },
     100, 50, "http://www.peltoria.net/suche?quelle=zv&q=lampe&beschreibung=1&pro_seite=30&seite=3&sortierung=ende"},
};

// The row's what becomes part of the test name, so it must be unique and consist of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Shipped, SearchAddressTest, ::testing::ValuesIn(AddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.what); });

TEST(SearchStringBuilder, PageNumberWithOddClusterSizes)
{
    auto bundle = BundleFor(*Shipped().GetMarketplaceByID(2300000));
    TSearchStringBuilder& builder = *bundle->SearchStringBuilder();
    builder.SetParams(Record([](TUserInputParams& p) {
        p.PriceTo = 0;
        p.WantedResults = 0;
    }));
    // Offset 100 is page 100 / 50 + 1 = 3 or 100 / 20 + 1 = 6. Sizes of 0 and -5 count as 50,
    // which also keeps the division from failing.
    const std::pair<int, std::string> cases[] = {{50, "&seite=3"}, {20, "&seite=6"}, {0, "&seite=3"}, {-5, "&seite=3"}};
    for (const auto& [clusterSize, page] : cases) {
        builder.SetClusterSize(clusterSize);
        std::string url;
        builder.BuildSearchString(100, 50, url);
        // The closing & keeps a longer number such as 60 from passing as page 6.
        EXPECT_NE(url.find(page + "&"), std::string::npos) << clusterSize << ": " << url;
    }
    // The last size set was -5; the builder reports the 50 it works with instead.
    EXPECT_EQ(builder.ClusterSize(), 50);
}

TEST(SearchStringBuilder, PageSizeComesFromTheSettingsFileAndZeroOrLessMeansFifty)
{
    ScratchDir home;
    // Preferences are looked up below the home directory, so it is pointed at the scratch
    // directory before the first bundle is made.
    Environment().HomeDir = home.Path();
    const std::pair<const char*, const char*> cases[] = {{"20", "&seite=6&"}, {"0", "&seite=3&"}, {"-5", "&seite=3&"}};
    for (const auto& [clusterSize, page] : cases) {
        // Preferences already loaded would hide the new file, so they are dropped before it is
        // written and the bundle is made. SetClusterSize is not called here, which leaves the file
        // as the source of the size.
        FreePreferences();
        home.WriteFile(".zandrovik/Preferences.ini", std::string("[ZvOptions]\nClusterSize=") + clusterSize + "\n");
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(2300000));
        TSearchStringBuilder& builder = *bundle->SearchStringBuilder();
        builder.SetParams(Record([](TUserInputParams& p) { p.PriceTo = 0; }));
        std::string url;
        builder.BuildSearchString(100, 50, url);
        EXPECT_NE(url.find(page), std::string::npos) << "ClusterSize=" << clusterSize << ": " << url;
    }
    // The shared objects still refer to the scratch directory, which goes away at the end of the
    // test; freeing them keeps later tests from using it.
    FreePreferences();
    FreeEnvironment();
}

TEST(SearchStringBuilder, BargainSearches)
{
    {
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(1007700));
        TSearchStringBuilder& builder = *bundle->SnaeppStringBuilder();
        TUserInputParams p = Record([](TUserInputParams& r) {
            // Base words are removed to show that a bargain search works without any: satitle=
            // stays in the address with nothing after it.
            r.KeyWords.clear();
            r.BidCount = 5;
            r.PriceFrom = 1;
            r.CategoryID = 99;
            r.WantedResults = 100;
            r.TimeMode = 1;
            r.Hours = 1;
        });
        builder.SetParams(p);
        builder.SetMaxResults("50");
        // The category set on the builder wins over the one in the record, so sacat is 15230 and
        // not 99.
        builder.SetCategory("15230");
        std::string url;
        builder.BuildSearchString(50, 50, url);
        EXPECT_EQ(url, "http://search.ebay.de/ws/search/SaleSearch?sasaleclass=1&satitle=&sacat=15230&saprclo=1"
                       "&saprchi=2147483647&ipp=50&skip=50&sabidhi=5&saendtime=1&saendhrs=1&fsop=1&fsoo=1");
    }
    {
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(2300000));
        TSearchStringBuilder& builder = *bundle->SnaeppStringBuilder();
        // No SetCategory here, so the record's 120 is used. The base word kamera does not appear
        // in this address, and offset 0 adds no page number.
        builder.SetParams(Record([](TUserInputParams& r) {
            r.CategoryID = 120;
            r.BidCount = 3;
            r.PriceTo = 0;
            r.WantedResults = 20;
            r.SellerNames = "a b";
        }));
        std::string url;
        builder.BuildSearchString(0, 50, url);
        EXPECT_EQ(url, "http://www.peltoria.net/schnaeppchen?quelle=zv&rubrik=120&pro_seite=20&max_gebote=3"
                       "&ohne_anbieter=a%20b&sortierung=ende");
    }
}

TEST(SearchStringBuilder, PriceComparison)
{
    // This is a plain test without the fixture, so it pins the decimal point itself for 5.5.
    PointDecimals decimals;
    TUserInputParams p;
    p.KeyWords = "Öl*lampe & Docht";
    p.PriceFrom = 5.5;
    p.PriceTo = TUserInputParams::Unlimited;
    std::string url;
    // The words lose their asterisk and take + for a space, so "Öl*lampe & Docht" becomes
    // %C3%96llampe+%26+Docht.
    TSearchStringbuilderPriceCompare(Shipped().GetPriceCompareByID(3007700)->SearchServer).BuildURL(p, url);
    EXPECT_EQ(url, "http://preisvergleich.zandrovik.de/suche.php?land=de&q=%C3%96llampe+%26+Docht&von=5.5&bis=2147483647");

    // The address is a template with markers for words and prices. The first keyword is filled in,
    // while the later KEYWORD stays as written.
    TSearchStringbuilderPriceCompare("http://x.example/?q=keyword&min=MINPREIS&max=MAXPREIS&again=KEYWORD").BuildURL(p, url);
    EXPECT_EQ(url, "http://x.example/?q=%C3%96llampe+%26+Docht&min=5.5&max=2147483647&again=KEYWORD");
}

TEST(SearchStringBuilder, URLEncode)
{
    // Encoding goes byte by byte over UTF-8: ä gives two escapes and € three. Letters and digits
    // pass unchanged, the other characters tried here are escaped, even dot, tilde and underscore.
    // The flag turns a space into + instead of %20.
    const struct {
        std::string in;
        bool plus;
        std::string out;
    } cases[] = {
        {"aZ09", false, "aZ09"},
        {"a-b c", false, "a%2Db%20c"},
        {"a b", true, "a+b"},
        {"ä€", false, "%C3%A4%E2%82%AC"},
        {"*.~_&=?#%/", false, "%2A%2E%7E%5F%26%3D%3F%23%25%2F"},
        {"", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode(c.in, c.plus), c.out) << c.in;
}

TEST(SearchStringBuilder, QueryParts)
{
    TSearchStringQueriesList queries;
    // Fills one query part and hands its ownership to the list. In the text, the replacement marks
    // where the value goes; the default stands in when there is no usable value.
    auto add = [&](TQueryTyp type, const char* text, const char* def, const char* replacement, bool inUse) {
        auto q = std::make_unique<TQueryParam>();
        q->type = type;
        q->Text = text;
        q->Default = def;
        q->Replacement = replacement;
        q->InUse = inUse;
        queries.Add(std::move(q));
    };
    add(qtKeyword, "&a=X&b=X", "&a=", "X", true);
    add(qtCategory, "&c=CAT", "&c=all", "CAT", false);
    add(qtWildCardInUse, "/wild/W", "", "W", true);
    TSearchStrings strings{"http://s.example/?", "", "", ""};
    TSearchStringBuilderDefault builder(strings, true, queries);
    builder.SetClusterSize(50);
    EXPECT_EQ(builder.GetQueryPart(qtKeyword, "v"), "&a=v&b=X");  // only the first replacement
    // "0", "n" and the empty string count as no value, so the part falls back to its default text
    // instead of "&a=0&b=X".
    EXPECT_EQ(builder.GetQueryPart(qtKeyword, "0"), "&a=");
    EXPECT_EQ(builder.GetQueryPart(qtKeyword, "n"), "&a=");
    EXPECT_EQ(builder.GetQueryPart(qtKeyword, ""), "&a=");
    EXPECT_EQ(builder.GetQueryPart(qtCategory, "7"), "");  // not in use
    EXPECT_EQ(builder.GetQueryPart(qtMinPrice, "7"), "");  // not there

    // Wildcard searches add the marketplace's wildcard form of the words.
    TUserInputParams p;
    // The asterisk switches the wildcard part on. There the escapes are written with Q and small
    // hex digits, so "* " becomes Q2aQ20, while the normal part has %2A%20.
    p.KeyWords = "ab* c-d";
    builder.SetParams(p);
    std::string url;
    builder.BuildSearchString(0, 50, url);
    EXPECT_EQ(url, "http://s.example/?&a=ab%2A%20c%2Dd&b=X/wild/abQ2aQ20cQ2dd");
    p.KeyWords = "abc";
    builder.SetParams(p);
    // The same string is passed again and must hold just the new address, so building replaces its
    // content. Without an asterisk the wildcard part is gone altogether.
    builder.BuildSearchString(0, 50, url);
    EXPECT_EQ(url, "http://s.example/?&a=abc&b=X");
}

} // namespace
