// Reading the marketplace parameter file: the shipped file as packed by the build, order lists,
// fallbacks, and elements that cannot be read.
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitZandrovikDat.h"
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/RegExpr.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitLogging.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace zv::test;

namespace {

// Spliced into each marketplace at its FORMAT mark. The tests swap pieces of this text by exact
// match, such as the CurrencyFormat element or the list of month names, so a changed spelling or
// value here has to be followed in their replace pairs. It has no ListSeparator element on
// purpose: FormatRecordAndFlags expects NUL for that field.
const char* FormatRecord = R"(<FormatSettings><CurrencyFormat>3</CurrencyFormat><NegCurrFormat>8</NegCurrFormat>
<ThousandSeparator>.</ThousandSeparator><DecimalSeparator>,</DecimalSeparator><CurrencyDecimals>2</CurrencyDecimals>
<DateSeparator>.</DateSeparator><TimeSeparator>:</TimeSeparator><ShortDateFormat>dd.mm.yyyy</ShortDateFormat>
<ShortMonthNames>Jan,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez</ShortMonthNames>
<TwoDigitYearCenturyWindow>50</TwoDigitYearCenturyWindow></FormatSettings>)";

// One marketplace element; `replace` swaps a piece of the default text for a variant.
std::string Marketplace(int id, std::pair<std::string, std::string> replace = {})
{
    // The raw string needs its own delimiter, xml, because the link expression contains a closing
    // parenthesis followed by a quote, which would end a plain raw string. The price comparison
    // number 7 is the first entry ParameterFile writes by default.
    std::string m = R"xml(<Marketplace id="@ID@" position="@ID@"><Type>standard</Type><Name>Markt @ID@</Name>
<SearchStringParams><Query type="qtKeyword"><Text>&amp;q=KEYWORD</Text><Default></Default><Replacement>KEYWORD</Replacement><InUse>True</InUse></Query></SearchStringParams>
<SearchStrings><Standard>http://m.example/?a=1</Standard><StandardStar>s</StandardStar><Descript>d</Descript><Snaepp>b</Snaepp></SearchStrings>
<VisitURL>http://m.example/v/</VisitURL><UpdateURL>http://m.example/u/</UpdateURL>
<SearchRegExpressions><Link><RegExpression>href="([^"]+)"</RegExpression><Subsitute>$1</Subsitute></Link></SearchRegExpressions>
FORMAT<PriceCompareID>7</PriceCompareID><APISiteID>77</APISiteID><DomainForLinkReplace>.de</DomainForLinkReplace></Marketplace>
)xml";
    m = StringReplace(m, "FORMAT", FormatRecord, rfReplaceAll);
    // The number goes in before the variant is applied, so callers write their pieces with the
    // final text: id="2", not id="@ID@".
    m = StringReplace(m, "@ID@", IntToStr(id), rfReplaceAll);
    if (!replace.first.empty()) {
        // A piece that is not in the text would leave the default marketplace unchanged, and the
        // test would then check nothing. It is an EXPECT because the ASSERT macros only work in
        // functions that return void.
        EXPECT_NE(m.find(replace.first), std::string::npos) << replace.first;
        // Without rfReplaceAll only the first place is changed. A pair that names just an opening
        // tag therefore leaves its closing tag as it was.
        m = StringReplace(m, replace.first, replace.second, 0);
    }
    return m;
}

// Wraps the marketplaces in a whole file. A non-empty `rest` takes the place of both the price
// comparisons and the web searches, so a caller that passes only one group gets a file without the
// other.
std::string ParameterFile(const std::string& marketplaces, const std::string& rest = {})
{
    std::string others = rest.empty() ? "<PriceCompares><PriceCompare id=\"7\"><Country>Testland</Country>"
                                        "<SearchServer>http://p.example/?q=KEYWORD</SearchServer></PriceCompare>"
                                        "<PriceCompare id=\"8\"><Country>Zweitland</Country>"
                                        "<SearchServer>http://p2.example/?q=KEYWORD</SearchServer></PriceCompare></PriceCompares>"
                                        "<WebSearches><WebSearch><SearchServer>http://w.example/?q=KEYWORD</SearchServer></WebSearch></WebSearches>"
                                      : rest;
    return "<?xml version=\"1.0\"?>\n<Params>\n<Marketplaces>\n" + marketplaces + "</Marketplaces>\n" + others +
           "\n</Params>\n";
}

// The numbers in the order the list holds its marketplaces, so a comparison checks selection and
// sorting at once.
std::vector<int> Ids(const TMarketPlaceParameterList& params)
{
    std::vector<int> ids;
    for (int i = 0; i < params.GetMarketplaceCount(); ++i)
        ids.push_back(params.GetMarketplace(i)->id);
    return ids;
}

std::vector<int> Items(const TIntegerList& list)
{
    std::vector<int> items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        zv::SetLoggingSwitch(true);
        zv::SetLoggingThread(&queue_);
        logging_ = std::make_unique<TLogging>(1, "", 0);
    }
    ~LogCapture()
    {
        // The logger goes first, while its queue is still registered and alive. The registered
        // pointer is cleared next, because queue_ ends with this object and the pointer would
        // otherwise outlive it.
        logging_.reset();
        zv::SetLoggingThread(nullptr);
        zv::SetLoggingSwitch(false);
        FreeLogging();
    }
    std::string Text() { return queue_.TakeMessages().Text(); }

private:
    // Declared before logging_, so it is also destroyed after it.
    TLoggingThread queue_;
    std::unique_ptr<TLogging> logging_;
};

// Takes the text through a real file with an empty pass phrase, so the tests can hand in plain
// XML. A null order list stands for no order.
std::unique_ptr<TMarketPlaceParameterList> Read(const std::string& text, const TIntegerList* order = nullptr,
                                                const TIntegerList* pcOrder = nullptr)
{
    ScratchDir dir;
    auto params = std::make_unique<TMarketPlaceParameterList>(dir.WriteFile("read.xml", text), "");
    // Has to run here and not in the caller: the scratch directory goes out of scope on return,
    // and only the list leaves the function.
    params->InitParserParams(order, pcOrder);
    return params;
}

TEST(MarketPlaceParams, PackedShippedFileLoadsInTheProductsOrder)
{
    // The way the program starts: product data first, its lists order the marketplaces.
    TZandrovikDat dat;
    dat.LoadFromFile(std::string(ZV_BIN_DIR) + "/Zandrovik.dat", zv::ZandrovikDatPassPhrase);
    // Stops the test here, since the order checked below comes from this file's lists.
    ASSERT_TRUE(dat.Loaded());
    TMarketPlaceParameterList params(std::string(ZV_BIN_DIR) + "/SearchRegExpressions2.dat",
                                     zv::SearchRegExpressionsPassPhrase);
    params.InitParserParams(&dat.MarketplaceIDs, &dat.PriceCompareIDs);
    ASSERT_TRUE(params.ParamsLoaded());
    // Every entry of the shipped file is read: the program names none to the user at start.
    EXPECT_TRUE(params.SkippedEntries().empty());
    // This is the order of the product data's list, not necessarily that of the parameter file.
    EXPECT_EQ(Ids(params), (std::vector<int>{1007700, 1001600, 1019300, 1000300, 1000000, 2100000, 2300000}));
    // Equal lists mean that no number in the product data lacks a readable marketplace.
    EXPECT_EQ(Items(params.MarketplaceIDs), Ids(params));
    EXPECT_EQ(Items(params.PriceCompareIDs), (std::vector<int>{3007700, 3001600, 3019300}));
    EXPECT_EQ(params.GetWebSearchCount(), 2);

    const TMarketPlaceParameter& de = *params.GetMarketplaceByID(1007700);
    EXPECT_EQ(de.Name, "eBay Deutschland");
    EXPECT_EQ(de.ParserType, ptEbay);
    EXPECT_EQ(de.APISiteID, 77);
    EXPECT_EQ(de.PriceCompareID, 3007700);
    EXPECT_EQ(de.TimeZoneName, "Europe/Berlin");
    EXPECT_EQ(de.FormatSettings.DecimalSeparator, ',');
    EXPECT_EQ(de.FormatSettings.ShortMonthNames[2], "Mär");
    EXPECT_EQ(de.UpdateURL, "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=");
    EXPECT_FALSE(de.UsesUTF8);
    EXPECT_EQ(de.FeedbackRegExpressions, nullptr);
    ASSERT_NE(de.SearchRegExpressions, nullptr);
    EXPECT_EQ(de.SearchRegExpressions->Count(), 20);
    // The file holds XML text, so an ampersand written as an entity has to arrive here as a plain
    // character.
    EXPECT_EQ(de.Queries.FindByType(qtKeyword)->Text, "&satitle=KEYWORD");
    EXPECT_TRUE(params.GetMarketplaceByID(2300000)->UsesUTF8);
    EXPECT_EQ(params.GetMarketplaceByID(2300000)->ParserType, ptStandard);
    EXPECT_EQ(params.GetMarketplaceByID(1019300)->FormatSettings.ThousandSeparator, '\'');
    EXPECT_EQ(params.GetPriceCompareByID(3019300)->DefaultCurrency, "CHF");

    // Every marketplace's own link reading finds the article number of its links.
    TRegExpr rx(de.ArticleIDFromLink->RegExpression);
    // Substitute fills its template from the last match, so a failed Exec must end the test before
    // the next line.
    ASSERT_TRUE(rx.Exec("http://cgi.ebay.de/Artikel_W0QQitemZ110000000001QQcmdZViewItem"));
    EXPECT_EQ(rx.Substitute(de.ArticleIDFromLink->Subsitute), "110000000001");
}

TEST(MarketPlaceParams, ProductDataSwitchesTheApiOff)
{
    TZandrovikDat dat;
    dat.LoadFromFile(std::string(ZV_BIN_DIR) + "/Zandrovik.dat", zv::ZandrovikDatPassPhrase);
    ASSERT_TRUE(dat.Loaded());
    EXPECT_FALSE(dat.APIActive);
    EXPECT_EQ(dat.MainMarketplaceID, 1007700);
    EXPECT_EQ(dat.URLUpdateFilesLinux, "https://update.zandrovik.de/Linux/ZvLinux10/");
}

// An order list does two jobs: it sorts the marketplaces and it selects them. Each case gives the
// list, the marketplaces that must be loaded, and what MarketplaceIDs must hold afterwards.
TEST(MarketPlaceParams, OrderLists)
{
    const std::string file = ParameterFile(Marketplace(1) + Marketplace(2) + Marketplace(3));
    struct Case {
        std::vector<int> order;
        std::vector<int> ids;
        // Not always equal to `ids`: with an empty order three marketplaces are loaded, yet
        // MarketplaceIDs stays empty. Code that wants all the loaded marketplaces has to go by
        // GetMarketplaceCount.
        std::vector<int> listed;
    };
    const Case cases[] = {
        {{3, 1}, {3, 1}, {3, 1}},        // marketplace 2 is dropped
        {{4, 2}, {2}, {2}},              // an unknown id is skipped
        {{}, {1, 2, 3}, {}},             // no order: every marketplace, in file order
        {{2, 2}, {2}, {2}},              // an id named twice is taken once
    };
    for (const Case& c : cases) {
        TIntegerList order;
        for (int id : c.order)
            order.Add(id);
        auto params = Read(file, &order);
        EXPECT_TRUE(params->ParamsLoaded());
        EXPECT_EQ(Ids(*params), c.ids);
        EXPECT_EQ(Items(params->MarketplaceIDs), c.listed);
    }
    // A null list and an empty one give the same result.
    EXPECT_EQ(Ids(*Read(file, nullptr)), (std::vector<int>{1, 2, 3}));

    // Price comparisons follow the same rule: naming only 8 drops 7, although all three
    // marketplaces refer to 7. GetPriceCompare takes a position, so the remaining entry is at 0.
    TIntegerList pcOrder;
    pcOrder.Add(8);
    auto params = Read(file, nullptr, &pcOrder);
    ASSERT_EQ(params->GetPriceCompareCount(), 1);
    EXPECT_EQ(params->GetPriceCompare(0)->Country, "Zweitland");
}

TEST(MarketPlaceParams, UnknownIdsGetTheFallbacks)
{
    auto params = Read(ParameterFile(Marketplace(1)));
    EXPECT_EQ(params->GetMarketplaceByID(99)->Name, "<unbekannter Marktplatz>");
    // The same address, not just equal content: unknown numbers share one object. A lookup by
    // number does not show by a null pointer that it failed; HasMarketplaceID does.
    EXPECT_EQ(params->GetMarketplaceByID(99), &EmptyMarketplaceParams());
    EXPECT_EQ(params->IndexOfMarketplaceID(99), -1);
    EXPECT_FALSE(params->HasMarketplaceID(99));
    EXPECT_TRUE(params->HasMarketplaceID(1));
    // Price comparisons fall back differently: an unknown number gets the first entry, here number
    // 7, and a placeholder only when there are no entries, as with `none` below.
    EXPECT_EQ(params->GetPriceCompareByID(99)->Country, "Testland");
    // Two entries make 0 and 1 the valid positions. Access by position returns null past the end,
    // unlike the lookup by number.
    EXPECT_EQ(params->GetPriceCompare(2), nullptr);

    auto none = Read(ParameterFile(Marketplace(1), "<PriceCompares></PriceCompares>"));
    EXPECT_EQ(none->GetPriceCompareByID(7)->Country, "<unbekannte ID im Preisvergleich>");
}

TEST(MarketPlaceParams, UnreadableMarketplaceIsLeftOutAndReported)
{
    // Each pair spoils marketplace 2, which stands between two good ones, in one way: an element
    // or attribute missing, a name unknown, a text that is no number, or a value out of range. 256
    // and 65536 are one more than 8 and 16 bits can hold. Where only the opening tag is renamed,
    // as with VisitURL, the closing tag no longer matches, and marketplace 3 must still be read
    // after it.
    const std::pair<std::string, std::string> breaks[] = {
        {"<Type>standard</Type>", ""},
        {"<Type>standard</Type>", "<Type>Auktion</Type>"},
        {"id=\"2\"", ""},
        {"position=\"2\"", "position=\"zwei\""},
        {"<VisitURL>", "<Visit>"},
        {"<SearchStrings>", "<SearchStringz>"},
        {"<CurrencyFormat>3</CurrencyFormat>", "<CurrencyFormat>256</CurrencyFormat>"},
        {"<CurrencyDecimals>2</CurrencyDecimals>", ""},
        {"<TwoDigitYearCenturyWindow>50", "<TwoDigitYearCenturyWindow>65536"},
        {"<PriceCompareID>7</PriceCompareID>", "<PriceCompareID>sieben</PriceCompareID>"},
        {"<DomainForLinkReplace>.de</DomainForLinkReplace>", ""},
    };
    LogCapture log;
    for (const auto& b : breaks) {
        // Names the variant in any failure of this round, as all eleven share the same checks.
        SCOPED_TRACE(b.first + " -> " + b.second);
        auto params = Read(ParameterFile(Marketplace(1) + Marketplace(2, b) + Marketplace(3)));
        // The program starts with the others.
        EXPECT_TRUE(params->ParamsLoaded());
        EXPECT_EQ(Ids(*params), (std::vector<int>{1, 3}));
        const std::string lines = log.Text();
        // The log counts from 0 in file order, so the second marketplace is number 1, the same
        // value as skipped.Index below.
        EXPECT_NE(lines.find("Nr. 1"), std::string::npos) << lines;
        EXPECT_NE(lines.find("\"Markt 2\" übersprungen"), std::string::npos) << lines;
        // The entry is named for the user too, with the reason it was dropped.
        ASSERT_EQ(params->SkippedEntries().size(), 1u);
        const TSkippedParamEntry& skipped = params->SkippedEntries()[0];
        EXPECT_EQ(skipped.Group, TSkippedParamEntry::sgMarketplace);
        EXPECT_EQ(skipped.Index, 1);
        // The number is kept as text, so an entry without an id attribute can still be reported,
        // with an empty ID.
        EXPECT_EQ(skipped.ID, b.first == "id=\"2\"" ? "" : "2");
        EXPECT_EQ(skipped.Name, "Markt 2");
        // The log and the list for the user must give the same reason, word for word.
        EXPECT_NE(lines.find(skipped.Reason), std::string::npos) << skipped.Reason;
    }
    // The counter-check: the unspoiled text leaves nothing out, so the entries above come from the
    // breaks alone.
    EXPECT_TRUE(Read(ParameterFile(Marketplace(1) + Marketplace(2)))->SkippedEntries().empty());
    // Nothing readable at all is no parameter file.
    auto none = Read(ParameterFile(Marketplace(1, breaks[1])));
    // breaks[1], the unknown type, also fits marketplace 1 because it contains no number. With its
    // only marketplace dropped, the file counts as not loaded.
    EXPECT_FALSE(none->ParamsLoaded());
}

TEST(MarketPlaceParams, UnreadablePriceComparisonIsLeftOutAndReported)
{
    LogCapture log;
    // Entry 7 lacks its SearchServer. Marketplace 1 refers to 7 and has to load all the same.
    auto params = Read(ParameterFile(
        Marketplace(1), "<PriceCompares><PriceCompare id=\"7\"><Country>Testland</Country></PriceCompare>"
                        "<PriceCompare id=\"8\"><Country>Zweitland</Country>"
                        "<SearchServer>http://p2.example/?q=KEYWORD</SearchServer></PriceCompare></PriceCompares>"));
    EXPECT_TRUE(params->ParamsLoaded());
    ASSERT_EQ(params->GetPriceCompareCount(), 1);
    EXPECT_EQ(params->GetPriceCompare(0)->id, 8);
    EXPECT_NE(log.Text().find("id=7 \"Testland\" übersprungen"), std::string::npos) << log.Text();
    ASSERT_EQ(params->SkippedEntries().size(), 1u);
    const TSkippedParamEntry& skipped = params->SkippedEntries()[0];
    EXPECT_EQ(skipped.Group, TSkippedParamEntry::sgPriceCompare);
    // Index is the position in the file. In the loaded list position 0 now belongs to entry 8.
    EXPECT_EQ(skipped.Index, 0);
    EXPECT_EQ(skipped.ID, "7");
    EXPECT_EQ(skipped.Name, "Testland");
    EXPECT_NE(skipped.Reason.find("SearchServer"), std::string::npos) << skipped.Reason;
}

TEST(MarketPlaceParams, GroupsThatAreMissing)
{
    // The marketplaces decide: without the group, or with an empty one, nothing counts as loaded.
    // An empty price comparison group and no web searches, as in `noWeb`, do not prevent loading.
    EXPECT_FALSE(Read("<Params><PriceCompares/><WebSearches/></Params>")->ParamsLoaded());
    EXPECT_FALSE(Read("<Params><Marketplaces/><WebSearches/></Params>")->ParamsLoaded());
    auto noWeb = Read("<Params><Marketplaces>" + Marketplace(1) + "</Marketplaces><PriceCompares/></Params>");
    EXPECT_TRUE(noWeb->ParamsLoaded());
    EXPECT_EQ(noWeb->GetMarketplaceCount(), 1);
}

TEST(MarketPlaceParams, FilesThatCannotBeRead)
{
    ScratchDir dir;
    // A missing file throws neither in the constructor nor in InitParserParams. The caller learns
    // of it from ParamsLoaded, and lookups still return the fallback.
    TMarketPlaceParameterList missing(dir.Path("no_such_file.dat"), zv::SearchRegExpressionsPassPhrase);
    missing.InitParserParams(nullptr, nullptr);
    EXPECT_FALSE(missing.ParamsLoaded());
    EXPECT_EQ(missing.GetMarketplaceCount(), 0);
    EXPECT_EQ(missing.GetMarketplaceByID(1007700)->Name, "<unbekannter Marktplatz>");

    // A wrong pass phrase ends in the same state as a missing file: not loaded, no marketplaces
    // and no exception.
    TMarketPlaceParameterList wrongPhrase(std::string(ZV_BIN_DIR) + "/SearchRegExpressions2.dat", "{falsch}");
    wrongPhrase.InitParserParams(nullptr, nullptr);
    EXPECT_FALSE(wrongPhrase.ParamsLoaded());
    EXPECT_EQ(wrongPhrase.GetMarketplaceCount(), 0);
}

TEST(MarketPlaceParams, QueriesAndExpressionsAreReadOneByOne)
{
    // A query whose InUse is no Boolean is dropped; a type name in other letter case counts as
    // qtPreFix; an expression that does not compile is left out and the rest stays.
    const std::string queries =
        "<Query type=\"qtCount\"><Text>&amp;n=COUNT</Text><Default></Default><Replacement>COUNT</Replacement>"
        "<InUse>vielleicht</InUse></Query>"
        "<Query type=\"qtpostfix\"><Text></Text><Default>&amp;ende</Default><Replacement></Replacement>"
        "<InUse>True</InUse></Query>";
    // The first expression opens a class and a group and closes neither, so it cannot compile. The
    // second is sound and shows that reading goes on after it.
    const std::string expressions =
        "<Price><RegExpression>([0-9</RegExpression><Subsitute>$1</Subsitute></Price>"
        "<Currency><RegExpression>(EUR)</RegExpression><Subsitute>$1</Subsitute></Currency>";
    std::string m = Marketplace(1, {"</Query></SearchStringParams>", "</Query>" + queries + "</SearchStringParams>"});
    // Unlike Marketplace, this does not check that the piece was found. The Currency check below
    // would fail if it were not.
    m = StringReplace(m, "</Link></SearchRegExpressions>", "</Link>" + expressions + "</SearchRegExpressions>", 0);
    auto params = Read(ParameterFile(m));
    ASSERT_EQ(params->GetMarketplaceCount(), 1);
    const TMarketPlaceParameter& mp = *params->GetMarketplace(0);
    // Three queries are in the text: the default keyword query, the dropped qtCount and the one
    // stored as qtPreFix.
    EXPECT_EQ(mp.Queries.Count(), 2);
    EXPECT_EQ(mp.Queries.FindByType(qtCount), nullptr);
    ASSERT_NE(mp.Queries.FindByType(qtPreFix), nullptr);
    EXPECT_EQ(mp.Queries.FindByType(qtPreFix)->Default, "&ende");
    EXPECT_EQ(mp.SearchRegExpressions->FindParam("Price"), nullptr);
    EXPECT_NE(mp.SearchRegExpressions->FindParam("Currency"), nullptr);
    // The text has no DetailRegExpressions element, and the member is then null rather than an
    // empty list, so users have to test it first.
    EXPECT_EQ(mp.DetailRegExpressions, nullptr);
}

TEST(MarketPlaceParams, FormatRecordAndFlags)
{
    std::string m = Marketplace(1, {"Jan,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez", "Jan,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov"});
    // The element says False on purpose, and marketplace 2 gets an empty one. Both must switch
    // UTF-8 on.
    m = StringReplace(m, "<APISiteID>", "<UsesUTF8>False</UsesUTF8><APISiteID>", 0);
    auto params = Read(ParameterFile(m + Marketplace(2, {"<DomainForLinkReplace>", "<UsesUTF8/><DomainForLinkReplace>"})));
    ASSERT_TRUE(params->ParamsLoaded());
    const TMarketPlaceParameter& first = *params->GetMarketplaceByID(1);
    EXPECT_EQ(first.FormatSettings.ShortMonthNames[0], "");  // eleven names are no list of months
    EXPECT_EQ(first.FormatSettings.ThousandSeparator, '.');
    EXPECT_EQ(first.FormatSettings.ListSeparator, '\0');      // no element: NUL
    EXPECT_EQ(first.FormatSettings.CurrencyFormat, 3);
    EXPECT_EQ(first.FormatSettings.TwoDigitYearCenturyWindow, 50);
    EXPECT_TRUE(first.UsesUTF8);                              // presence counts, not the text
    EXPECT_TRUE(params->GetMarketplaceByID(2)->UsesUTF8);
    EXPECT_EQ(params->GetMarketplaceByID(2)->FormatSettings.ShortMonthNames[2], "Mär");
}

TEST(MarketPlaceParams, MonthNamesAreReadOnlyAsTwelve)
{
    const std::string twelve = "Jan,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez";
    // The refused lists split into 11, 13 and 13 names; the trailing comma adds an empty
    // thirteenth. The last case has twelve names with a changed first one, which shows that
    // accepted names come from the file.
    const struct {
        std::string names;
        std::string first;  // "": the list was refused
    } cases[] = {
        {"Jan,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov", ""},
        {twelve + ",Xtra", ""},
        {twelve + ",", ""},
        {"Jän,Feb,Mär,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez", "Jän"},
    };
    for (const auto& c : cases) {
        auto params = Read(ParameterFile(Marketplace(1, {twelve, c.names})));
        // A refused list of months leaves the names empty but does not cost the marketplace,
        // unlike the breaks in UnreadableMarketplaceIsLeftOutAndReported.
        ASSERT_TRUE(params->ParamsLoaded()) << c.names;
        EXPECT_EQ(params->GetMarketplaceByID(1)->FormatSettings.ShortMonthNames[0], c.first) << c.names;
    }
}

// The two readers differ. Parser types ignore letter case and throw on an unknown name; query
// types need the exact case and turn anything else into qtPreFix without an error, so "qtkeyword"
// does not become qtKeyword.
TEST(MarketPlaceParams, ParserTypeAndQueryTypeNames)
{
    EXPECT_EQ(StringToParserTyp("EBAY"), ptEbay);
    EXPECT_EQ(StringToParserTyp("Standard"), ptStandard);
    EXPECT_THROW(StringToParserTyp("api"), Exception);
    EXPECT_EQ(StringToQueryTyp("qtWildCardInUse"), qtWildCardInUse);
    EXPECT_EQ(StringToQueryTyp("qtLocationltAvailableTo"), qtLocationltAvailableTo);
    EXPECT_EQ(StringToQueryTyp("qtkeyword"), qtPreFix);
}

TEST(MarketPlaceParams, BiddingURL)
{
    TMarketPlaceParameter mp;
    TSearchResultAuction article;
    article.ArticleID = "4711";
    article.FullKey = "lampe,4711";
    // Without a template the result is empty, even though the article has its numbers.
    EXPECT_EQ(mp.GetBiddingURL(article), "");
    mp.BiddingURL = "http://b.example/$ITEMID$/$FULLKEY$?again=$ITEMID$";
    // ITEMID stands in the template twice and both places must be filled. The comma of the full
    // key is passed on unchanged.
    EXPECT_EQ(mp.GetBiddingURL(article), "http://b.example/4711/lampe,4711?again=4711");
}

TEST(MarketPlaceParams, ProcessWideObject)
{
    // The object is shared by the whole process, so one left by an earlier test has to go first.
    // The call must also work when there is none.
    FreeMarketPlaceParams();
    EXPECT_THROW(MarketPlaceParams(), Exception);
    TMarketPlaceParameterList& params = CreateMarketPlaceParams(ShippedXml(), nullptr, nullptr, "");
    EXPECT_EQ(&MarketPlaceParams(), &params);
    EXPECT_TRUE(params.ParamsLoaded());
    // Written with try and catch instead of EXPECT_THROW because the message is compared as well;
    // ADD_FAILURE covers the case that nothing is thrown.
    try {
        CreateMarketPlaceParams(ShippedXml(), nullptr, nullptr, "");
        ADD_FAILURE() << "created twice";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Objekt existiert bereits.");
    }
    // From here on `params` refers to a freed object and must not be used. Freeing also leaves no
    // object behind for later tests.
    FreeMarketPlaceParams();
    try {
        MarketPlaceParams();
        ADD_FAILURE() << "fetched after free";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Objekt existiert noch nicht. Beim Erzeugen muss der Dateiname angegeben werden.");
    }
}

} // namespace
