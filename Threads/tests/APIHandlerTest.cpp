// The eBay API side of the handlers against the fake API endpoint: an auction search page by page,
// the search record mapped onto the request, error answers and failed posts, and the watch list
// brought up to date through GetItem.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitParser.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/UnitConvert.h"
#include "Threads/UnitAPICall.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "Threads/UnitThreadHandlerSnaepp.h"
#include "Threads/tests/HandlerTestSupport.h"
#include "testsupport/FakeEbayApi.h"

#include <chrono>
#include <thread>

using namespace zv::test;

namespace {

std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return "<none>";
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

class ApiHandler : public HandlerTest {
protected:
    static void SetUpTestSuite()
    {
        HandlerTest::SetUpTestSuite();
        api = new FakeEbayApi;
    }
    static void TearDownTestSuite()
    {
        delete api;
        api = nullptr;
        HandlerTest::TearDownTestSuite();
    }

    void TearDown() override
    {
        FreeZandrovikDat();
        HandlerTest::TearDown();
    }

    std::unique_ptr<TThreadHandlerAPISearch> NewHandler()
    {
        return std::make_unique<TThreadHandlerAPISearch>(events.Finished(), events.Start());
    }

    // A bargain search of category 15230 for 100 results with at most one bid, ending within 3 hours.
    TUserInputParams BargainSearch() const
    {
        TUserInputParams p;
        p.MarketPlaceID = ebay;
        p.CategoryID = 15230;
        p.WantedResults = 100;
        p.BidCount = 1;
        p.Hours = 3;
        return p;
    }

    std::vector<ApiRequest> ApiRequestsSince(std::size_t mark) const
    {
        auto all = api->Requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }

    static inline FakeEbayApi* api = nullptr;
    const int ebay = FakeMarketplace::EbayMarketplaceID;
    const int standard = FakeMarketplace::StandardMarketplaceID;
};

TEST_F(ApiHandler, SearchRunsPageByPage)
{
    ProductData(api->URL("/api/search"));
    auto handler = NewHandler();
    const std::size_t mark = api->Requests().size();
    handler->StartNewAuctionSearch(SearchFor(ebay, "kamera", 450), false);
    EXPECT_EQ(events.starts, 1);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));

    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{450, 1, 0}, {450, 1, 0}, {450, 0, 0}}));
    const std::vector<ApiRequest> requests = ApiRequestsSince(mark);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& body = requests[i].body;
        EXPECT_EQ(Between(body, "<PageNumber>", "</PageNumber>"), std::to_string(i + 1));
        EXPECT_EQ(Between(body, "<EntriesPerPage>", "</EntriesPerPage>"), "200");
        EXPECT_EQ(Between(body, "<Query>", "</Query>"), "kamera*");
        EXPECT_EQ(Between(body, "<eBayAuthToken>", "</eBayAuthToken>"), "TOKEN-1");
        EXPECT_EQ(requests[i].Header("X-EBAY-API-SITEID"), "77");
        EXPECT_EQ(requests[i].Header("X-EBAY-API-COMPATIBILITY-LEVEL"), "459");
        EXPECT_EQ(requests[i].Header("X-EBAY-API-SESSION-CERTIFICATE"), "dev-id;app-id;cert-id");
    }

    const TSearchResultList& list = *handler->GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 450);
    EXPECT_EQ(list.TotalHits, 450);
    const auto& first = *static_cast<TSearchResultAuction*>(list.GetListItem(0));
    EXPECT_EQ(first.ArticleID, "300000000");
    EXPECT_EQ(first.Description, "Kamera 1");
    EXPECT_EQ(first.Link, "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=300000000");
    EXPECT_EQ(first.MarketPlaceID, ebay);
    EXPECT_EQ(first.MarketPlaceName, "Testmarkt eBay");
    EXPECT_TRUE(first.HasPic);
    EXPECT_TRUE(first.HasGaleryPic);
    const auto& last = *static_cast<TSearchResultAuction*>(list.GetListItem(449));
    EXPECT_EQ(last.ArticleID, "300000449");
    EXPECT_TRUE(last.BuyNow);  // every fifth article is a fixed-price offer
    // The answers name no marketplace: the last page's articles get the searched one too.
    EXPECT_EQ(last.MarketPlaceID, ebay);
    EXPECT_EQ(last.MarketPlaceName, "Testmarkt eBay");
    EXPECT_FLOAT_EQ(last.PriceBuyNow, 450.5f);

    // A new search starts from page 1 again, with the call object of the first.
    TAPICallEbaySearchResults* call = handler->ApiCall();
    events.finished.clear();
    handler->StartNewAuctionSearch(SearchFor(ebay, "tasche", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(handler->ApiCall(), call);
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{3, 0, 0}}));
    EXPECT_EQ(Between(api->Requests().back().body, "<PageNumber>", "</PageNumber>"), "1");
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 3);
}

TEST_F(ApiHandler, NoHitsIsOneFinishedEvent)
{
    ProductData(api->URL("/api/search"));
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(ebay, "leer", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
}

struct FailedSearchCase {
    const char* name;
    std::string path;  // on the fake endpoint; empty: an https address of it
    FinishedEvent finished;
    std::uint8_t lastResult;
};

TEST_F(ApiHandler, FailedPagesEndTheSearch)
{
    const std::vector<FailedSearchCase> cases = {
        {"invalid token", "/api/fixture/ErrorInvalidToken", {0, 0, tsParseFailed}, 0},
        {"error page", "/api/fixture/ErrorPage", {0, 0, tsParseFailed}, 0},
        {"malformed answer", "/api/fixture/Truncated", {0, 0, tsParseFailed}, 0},
        {"empty answer", "/api/empty", {0, 0, tsParseFailed}, 0},
        {"server error", "/api/status/503", {0, 0, tsDownloadFailed}, iyServiceUnavailable},
        {"closed without answer", "/api/hangup", {0, 0, tsDownloadFailed}, iyUnknown},
        {"https without a secure handler", "", {0, 0, tsDownloadFailed}, iyUnknown},
    };
    for (const FailedSearchCase& c : cases) {
        ProductData(c.path.empty() ? "https://127.0.0.1:" + std::to_string(api->Port()) + "/api/search"
                                   : api->URL(c.path));
        events.finished.clear();
        auto handler = NewHandler();
        handler->StartNewAuctionSearch(SearchFor(ebay, "kamera", 450), false);
        ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; })) << c.name;
        EXPECT_EQ(events.finished, std::vector<FinishedEvent>{c.finished}) << c.name;
        EXPECT_EQ(handler->LastResult(), c.lastResult) << c.name;
        EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0) << c.name;
        handler.reset();
        FreeZandrovikDat();
    }
}

TEST_F(ApiHandler, WithoutProductDataTheCallCannotBeMade)
{
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(ebay, "kamera", 100), false);
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsApiCallFailed}}));
    EXPECT_EQ(events.starts, 0);
    EXPECT_TRUE(Logged("2Suche nicht gestartet - (FParseType = ptStandard) or CreateCallSearchResults() liefert False "
                       "(TThreadHandlerSearch.StartNewAuctionSearch)"));
    // Once the product data is there, the next start succeeds.
    ProductData(api->URL("/api/search"));
    handler->StartNewAuctionSearch(SearchFor(ebay, "tasche", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished.back(), (FinishedEvent{3, 0, 0}));
}

TEST_F(ApiHandler, StandardMarketplacesUseTheirWebPages)
{
    ProductData(api->URL("/api/search"));
    SetPageSize(40);
    auto handler = NewHandler();
    const std::size_t apiMark = api->Requests().size();
    handler->StartNewAuctionSearch(SearchFor(ebay, "tasche", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    const std::size_t mark = RequestMark();
    events.finished.clear();
    handler->StartNewAuctionSearch(SearchFor(standard, "Zubehör", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(api->Requests().size(), apiMark + 1);
    // Pages advance by the page size.
    EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=1",
                                                             "/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=2",
                                                             "/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=3"}));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1100, 1, 0}, {1100, 1, 0}, {1100, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 120);
}

TEST_F(ApiHandler, CancelGivesUpThePageUnderWay)
{
    ProductData(api->URL("/api/search?delay_ms=300"));
    auto handler = NewHandler();
    const std::size_t mark = api->Requests().size();
    handler->StartNewAuctionSearch(SearchFor(ebay, "kamera", 450), false);
    // Cancelled while the first page is under way.
    for (int i = 0; i < 500 && api->Requests().size() == mark; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handler->CancelAll();
    EXPECT_EQ(handler->State(), hsCancelling);
    handler->WaitUntilIdle();
    // The call under way is given up: nothing failed, nothing is merged.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0);
}

// The call object and the parser that the page worker uses belong to the handler: ending the handler
// while a page is under way waits for the worker before they go.
TEST_F(ApiHandler, EndingAHandlerMidPageWaitsForTheWorker)
{
    ProductData(api->URL("/api/search?delay_ms=300"));
    const auto waitForRequest = [&](std::size_t mark) {
        for (int i = 0; i < 500 && api->Requests().size() == mark; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    {
        SCOPED_TRACE("auction search");
        events = {};
        const std::size_t mark = api->Requests().size();
        {
            auto handler = NewHandler();
            handler->StartNewAuctionSearch(SearchFor(ebay, "kamera", 450), false);
            waitForRequest(mark);
        }  // the page under way is given up
        EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
        EXPECT_EQ(api->Requests().size(), mark + 1);
    }
    {
        SCOPED_TRACE("bargain search");
        events = {};
        const std::size_t mark = api->Requests().size();
        {
            TThreadHandlerAPISnaepp handler(events.Finished(), events.Start());
            handler.Categories().Add("15230");
            handler.StartNewSnaeppSearch(BargainSearch());
            waitForRequest(mark);
        }
        ASSERT_EQ(events.finished.size(), 1u);
        EXPECT_EQ(events.finished[0].state, hsIdle);
        EXPECT_EQ(events.finished[0].status, tsOk);
        EXPECT_EQ(api->Requests().size(), mark + 1);
    }
}

TEST_F(ApiHandler, CallsTakeTheProductDataAndTheProxy)
{
    ProductData(api->URL("/api/search"));
    TProxySettings proxy;
    proxy.Reset();
    proxy.UsesProxy = true;
    proxy.Server = "proxy.local";
    proxy.Port = 3128;
    TAPICallEbayArticleDetails call(ZandrovikDat().APIServerProduction);
    zv::ConfigureApiCall(call, proxy);
    EXPECT_EQ(call.URL, api->URL("/api/search"));
    EXPECT_EQ(call.DevName, "dev-id");
    EXPECT_EQ(call.AppName, "app-id");
    EXPECT_EQ(call.CertName, "cert-id");
    EXPECT_EQ(call.AuthToken, "TOKEN-1");
    EXPECT_EQ(call.CompatibilityLevel, 459);
    EXPECT_TRUE(call.ProxySettings().UsesProxy);
    EXPECT_EQ(call.ProxySettings().Server, "proxy.local");
    EXPECT_EQ(call.ProxySettings().Port, 3128);
}

TEST_F(ApiHandler, AFailureNobodyMappedIsADownloadFailure)
{
    ProductData(api->URL("/api/search"));
    TAPICallEbaySearchResults call(api->URL("/api/search"));
    call.ResetFilters();
    call.Order = 9;  // the request cannot be built
    TXMLeBayApiSearchParser parser("");
    bool ended = false, download = true, parse = true;
    std::uint8_t result = 0;
    auto* worker = new TThreadAuctionSearchAPI(&call, &parser);
    worker->OnTerminate = [&](TThread* sender) {
        auto* w = static_cast<TThreadAuctionSearchAPI*>(sender);
        download = w->DownloadOk();
        parse = w->ParseOk();
        result = w->ResultCode();
        ended = true;
    };
    worker->Start();
    ASSERT_TRUE(DrainUntil([&] { return ended; }));
    EXPECT_FALSE(download);
    EXPECT_FALSE(parse);
    EXPECT_EQ(result, iyUnknown);
}

// ---- the bargain search over the API ------------------------------------------------------------

TEST_F(ApiHandler, BargainSearchPagesThroughItsCategory)
{
    ProductData(api->URL("/api/search"));
    SetPageSize(50);
    const TDateTime now = EncodeDateTime(2026, 7, 1, 12, 0, 0, 0);
    PinnedClock clock(now);
    TThreadHandlerAPISnaepp handler(events.Finished(), events.Start());
    handler.Categories().Add("15230");
    TUserInputParams p = BargainSearch();
    p.PriceTo = TUserInputParams::Unlimited;
    const std::size_t mark = api->Requests().size();
    handler.StartNewSnaeppSearch(p);
    ASSERT_TRUE(DrainUntil([&] { return handler.State() == hsIdle; }));

    // Articles with more than one bid are left out, so four pages of 50 bring the wanted 100.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{450, 1, 0}, {450, 1, 0}, {450, 1, 0}, {450, 0, 0}}));
    const std::vector<ApiRequest> requests = ApiRequestsSince(mark);
    ASSERT_EQ(requests.size(), 4u);
    const TTimeZoneUtils& zones = TimeZoneUtils();
    TFormatSettings fs;
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& body = requests[i].body;
        EXPECT_EQ(Between(body, "<PageNumber>", "</PageNumber>"), std::to_string(i + 1));
        EXPECT_EQ(Between(body, "<EntriesPerPage>", "</EntriesPerPage>"), "50");
        EXPECT_EQ(Between(body, "<CategoryID>", "</CategoryID>"), "15230");
        EXPECT_EQ(Between(body, "<Query>", "</Query>"), "");
        EXPECT_EQ(Between(body, "<PriceRangeFilter>", "</PriceRangeFilter>"), "");
        EXPECT_EQ(Between(body, "<EndTimeFrom>", "</EndTimeFrom>"),
                  FormatDateTime("yyyy-mm-dd hh:nn:ss", zones.LocalToUTC(now), fs));
        EXPECT_EQ(Between(body, "<EndTimeTo>", "</EndTimeTo>"),
                  FormatDateTime("yyyy-mm-dd hh:nn:ss", zones.LocalToUTC(IncHour(now, 3)), fs));
    }
    const TSearchResultList& list = *handler.GetSearchResultList();
    EXPECT_EQ(list.GetCount(), 120);
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto& article = *static_cast<TSearchResultAuction*>(list.GetListItem(i));
        EXPECT_LE(article.BidCount, 1);
        // The answers name no marketplace: every page's articles get the searched one.
        EXPECT_EQ(article.MarketPlaceID, ebay);
        EXPECT_EQ(article.MarketPlaceName, "Testmarkt eBay");
    }
    EXPECT_EQ(handler.Categories().Count(), 0);
}

TEST_F(ApiHandler, BargainHandlerWithoutProductData)
{
    TThreadHandlerAPISnaepp handler(events.Finished(), events.Start());
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsApiCallFailed}}));
    EXPECT_EQ(handler.ApiCall(), nullptr);
}

// ---- the search record on the request -------------------------------------------------------

TEST(ApiSearchMapping, RecordFieldsBecomeFilters)
{
    TimeZoneUtils();
    const TDateTime now = EncodeDateTime(2026, 7, 1, 12, 0, 0, 0);
    ExactTime().SetClock([now] { return now; });
    const TTimeZoneUtils& zones = TimeZoneUtils();

    TUserInputParams p;
    p.KeyWords = "Größe & Maß";
    p.ExcludeKeyWords = "defekt bastler";
    p.CategoryID = 15230;
    p.PriceFrom = 5;
    p.PriceTo = 99.5;
    p.WantedResults = 500;
    p.LocationMode = 2;
    p.CountryCode = "AT";
    p.ProximityMode = 1;
    p.PostalCode = "10115";
    p.TitleAndDescription = true;
    p.Lot = true;
    p.Gallery = true;
    p.StoreName = "Laden";
    p.SellerMode = 2;
    p.SellerNames = "anna bert";
    p.TimeMode = 1;
    p.Hours = 5;
    p.SearchIn = 1;
    TAPICallEbaySearchResults call("http://127.0.0.1:1/api");
    call.PageNumber = 7;
    zv::MapSearchToApiCall(p, true, 16, call);
    EXPECT_EQ(call.SiteID, 16);
    EXPECT_EQ(call.CategoryID, 15230);
    EXPECT_DOUBLE_EQ(call.MinPrice, 5);
    EXPECT_DOUBLE_EQ(call.MaxPrice, 99.5);
    EXPECT_EQ(call.EntriesPerPage, 200);
    // The words as the entity encoding gives them, each excluded word with its minus.
    EXPECT_EQ(call.Query, EncodeHtmlEntities("Größe & Maß") + " -defekt -bastler");
    EXPECT_EQ(call.Query.find('&', call.Query.find("e ")), call.Query.find("&amp;"));
    EXPECT_EQ(call.ItemLocation, "ebayavail");
    EXPECT_EQ(call.CountryCode, "AT");
    EXPECT_EQ(call.PostalCode, "10115");
    EXPECT_EQ(call.MaxDistance, "10");
    EXPECT_EQ(call.RegionID, "");
    EXPECT_TRUE(call.SearchInDescription);
    EXPECT_TRUE(call.Lot);
    EXPECT_TRUE(call.Gallery);
    EXPECT_EQ(call.StoreName, "Laden");
    EXPECT_EQ(call.ExcludeSellers, "anna bert");
    EXPECT_EQ(call.IncludeSellers, "");
    EXPECT_DOUBLE_EQ(call.EndTimeFrom, zones.LocalToUTC(now));
    EXPECT_DOUBLE_EQ(call.EndTimeTo, zones.LocalToUTC(IncHour(now, 5)));
    EXPECT_DOUBLE_EQ(call.ModTimeFrom, 0);
    EXPECT_EQ(call.ItemType, 1);
    EXPECT_EQ(call.StoreSearch, 4);
    EXPECT_EQ(call.PageNumber, 0);

    struct TimeCase {
        std::uint8_t mode;
        TDateTime from, to, modified;
    };
    p.DateFrom = EncodeDateTime(2026, 7, 2, 8, 0, 0, 0);
    p.DateTo = EncodeDateTime(2026, 7, 3, 20, 0, 0, 0);
    const std::vector<TimeCase> times = {
        {2, zones.LocalToUTC(IncHour(now, 5)), 0, 0},
        {3, zones.LocalToUTC(p.DateFrom), zones.LocalToUTC(p.DateTo), 0},
        {4, 0, 0, zones.LocalToUTC(IncHour(now, -5))},
        {0, zones.LocalToUTC(IncSecond(now, 30)), 0, 0},
    };
    for (const TimeCase& t : times) {
        p.TimeMode = t.mode;
        zv::MapSearchToApiCall(p, false, 77, call);
        EXPECT_DOUBLE_EQ(call.EndTimeFrom, t.from) << int(t.mode);
        EXPECT_DOUBLE_EQ(call.EndTimeTo, t.to) << int(t.mode);
        EXPECT_DOUBLE_EQ(call.ModTimeFrom, t.modified) << int(t.mode);
        EXPECT_EQ(call.StoreSearch, 0);
    }

    p.ProximityMode = 1;
    p.MaxDistance = 25;
    p.SellerMode = 1;
    p.LocationMode = 1;
    p.WantedResults = 50;
    zv::MapSearchToApiCall(p, false, 77, call);
    EXPECT_EQ(call.MaxDistance, "25");
    EXPECT_EQ(call.IncludeSellers, "anna bert");
    EXPECT_EQ(call.ExcludeSellers, "");
    EXPECT_EQ(call.ItemLocation, "ebayctry");
    EXPECT_EQ(call.EntriesPerPage, 50);
    p.ProximityMode = 2;
    zv::MapSearchToApiCall(p, false, 77, call);
    EXPECT_EQ(call.RegionID, "10115");
    EXPECT_EQ(call.PostalCode, "");
    EXPECT_EQ(call.MaxDistance, "10");
    p.ProximityMode = 0;
    p.LocationMode = 0;
    zv::MapSearchToApiCall(p, false, 77, call);
    EXPECT_EQ(call.MaxDistance, "");
    EXPECT_EQ(call.ItemLocation, "");
    EXPECT_EQ(call.CountryCode, "");

    p.SearchIn = 4;
    EXPECT_THROW(zv::MapSearchToApiCall(p, false, 77, call), ERangeError);
    ExactTime().SetClock({});
}

// ---- the watch list over the API ------------------------------------------------------------

class ApiWatchList : public ApiHandler {
protected:
    std::unique_ptr<TThreadHandlerRemind> NewRemindHandler()
    {
        auto handler = std::make_unique<TThreadHandlerRemind>(true, events.Finished(), events.Start(), false);
        handler->OnProgress = [this](void*, std::int32_t index, TSearchResultAuctionDetails* article) {
            progress.push_back({index, article->ArticleID});
        };
        return handler;
    }
    static std::unique_ptr<TSearchResultAuction> Found(const std::string& id, int marketplace)
    {
        auto a = std::make_unique<TSearchResultAuction>();
        a->ArticleID = id;
        a->MarketPlaceID = marketplace;
        a->MarketPlaceName = "vom Suchergebnis";
        a->Description = "alt";
        return a;
    }
    std::vector<std::pair<std::int32_t, std::string>> progress;
};

TEST_F(ApiWatchList, ArticlesAreUpdatedThroughGetItem)
{
    ProductData(api->URL("/api/item"));
    auto handler = NewRemindHandler();
    handler->AddArticle(*Found("300000007", ebay), true);
    handler->AddArticle(*Found("900000000004", standard), true);  // web pages: not an eBay-type marketplace
    handler->AddArticle(*Found("300000012", ebay), true);
    const std::size_t apiMark = api->Requests().size();
    const std::size_t pageMark = RequestMark();
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));

    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{3, 0, 0}}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::int32_t, std::string>>{
                            {1, "300000007"}, {2, "900000000004"}, {3, "300000012"}}));
    const std::vector<ApiRequest> calls = ApiRequestsSince(apiMark);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Between(calls[0].body, "<ItemID>", "</ItemID>"), "300000007");
    EXPECT_EQ(calls[0].Header("X-EBAY-API-CALL-NAME"), "GetItem");
    EXPECT_EQ(Between(calls[1].body, "<ItemID>", "</ItemID>"), "300000012");
    EXPECT_EQ(RequestsSince(pageMark), (std::vector<std::string>{"/std/item?id=900000000004"}));

    const TDetailsList& list = *handler->GetWatchList();
    ASSERT_EQ(list.GetCount(), 3);
    const TSearchResultAuctionDetails& a = *list.GetAuction(0);
    EXPECT_EQ(a.ArticleID, "300000007");
    EXPECT_EQ(a.MarketPlaceID, ebay);
    EXPECT_EQ(a.Description, "Kamera 8 aktualisiert");
    EXPECT_EQ(a.SellerName, "verkaeufer7");
    EXPECT_EQ(a.FeedBack, 107);
    EXPECT_FLOAT_EQ(a.Stars, 4);
    EXPECT_EQ(a.BidCount, 8);
    EXPECT_FLOAT_EQ(a.PriceStandard, 9.75f);
    EXPECT_FLOAT_EQ(a.MinimumToBid, 10.25f);
    EXPECT_FLOAT_EQ(a.ShippingAmount, 4.9f);
    EXPECT_EQ(a.ShippingTo, "DE");
    EXPECT_EQ(a.Location, "Berlin");
    EXPECT_DOUBLE_EQ(a.EndTime, EncodeDateTime(2026, 12, 24, 12, 0, 0, 0));
    EXPECT_EQ(list.GetAuction(2)->SellerName, "verkaeufer12");
}

TEST_F(ApiWatchList, AnErrorAnswerStopsTheRun)
{
    ProductData(api->URL("/api/item"));
    auto handler = NewRemindHandler();
    handler->AddArticle(*Found("300000001", ebay), true);
    handler->AddArticle(*Found("12345", ebay), true);  // the API does not know it
    handler->AddArticle(*Found("300000002", ebay), true);
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1, 0, tsParseFailed}}));
    EXPECT_EQ(handler->GetWatchList()->GetCount(), 1);
    EXPECT_EQ(handler->GetPendingCount(), 0);

    FreeZandrovikDat();
    ProductData(api->URL("/api/status/500"));
    events.finished.clear();
    handler->AddArticle(*Found("300000003", ebay), true);
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsDownloadFailed}}));
    EXPECT_EQ(handler->LastResult(), iyInternalServerError);
}

TEST_F(ApiWatchList, WithoutProductDataNoWorkerStarts)
{
    auto handler = NewRemindHandler();
    handler->AddArticle(*Found("300000001", ebay), true);
    handler->StartArticleUpdate();
    EXPECT_EQ(handler->ThreadCount(), 0);
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsParseFailed}, {0, hsError, tsThreadFailed}}));
    EXPECT_EQ(handler->GetPendingCount(), 0);
}

} // namespace
