// The eBay API requests of the handlers over HTTPS end to end: the program's secure transport
// installed as at program start, the fake API behind Python's TLS server with a certificate of a
// test authority that the transport trusts.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitZandrovikDat.h"
#include "Threads/UnitAPICall.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "Threads/tests/HandlerTestSupport.h"
#include "testsupport/FakeEbayApi.h"
#include "testsupport/TestPki.h"
#include "Threads/ScApiTransport.h"

#include <chrono>

using namespace zv::test;

namespace {

// Runs search, watch list and single API calls against a fake API behind TLS and checks both the
// events they raise and the requests that reached the server. One certificate store and one server
// serve the whole suite, while the secure transport is installed before each test and taken out
// after it. The server's request log therefore carries over from test to test, so tests compare
// its size with a mark taken at their start. A test sets the endpoint through ProductData, starts
// a handler and drains until it is idle before it reads any result.
class ApiHttps : public HandlerTest {
protected:
    static void SetUpTestSuite()
    {
        HandlerTest::SetUpTestSuite();
        const TestPki& pki = TestPki::Get();
        trusted = new TScMemoryCertStorage;
        zv::LoadTrustedCertificates(pki.Cert("ca"), *trusted);
        api = new FakeEbayApi(pki.Cert("localhost"), pki.Key("localhost"));
    }
    static void TearDownTestSuite()
    {
        // The transport holds the raw pointer to this store, so the store may go only here, after
        // the last TearDown has emptied the factory.
        delete api;
        api = nullptr;
        delete trusted;
        trusted = nullptr;
        HandlerTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        HandlerTest::SetUp();
        zv::InstallSecureApiTransport(trusted);
    }
    void TearDown() override
    {
        // The factory is static state of the call class; left in place, it would still apply to
        // tests outside this suite.
        TAPICallBase::SetSSLIOHandlerFactory({});
        FreeZandrovikDat();
        HandlerTest::TearDown();
    }

    static TUserInputParams Search(const std::string& words, int wanted)
    {
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.KeyWords = words;
        p.WantedResults = wanted;
        return p;
    }

    static inline TScMemoryCertStorage* trusted = nullptr;
    static inline FakeEbayApi* api = nullptr;
};

// A search call that gives up soon.
class ImpatientSearchCall : public TAPICallEbaySearchResults {
public:
    using TAPICallEbaySearchResults::TAPICallEbaySearchResults;
    // Must stay well below the five seconds that the stall test allows for the whole call.
    int GetReadTimeout() const override { return 700; }
};

} // namespace

TEST_F(ApiHttps, SearchAndWatchListUpdateRunOverHttps)
{
    ProductData(api->URL("/api/search", "localhost"));
    const std::size_t mark = api->Requests().size();
    TThreadHandlerAPISearch search(events.Finished(), events.Start());
    search.StartNewAuctionSearch(Search("kamera", 450), false);
    // An assertion that ends the test, because the list read below is complete only once the
    // handler is idle.
    ASSERT_TRUE(DrainUntil([&] { return search.State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{450, 1, 0}, {450, 1, 0}, {450, 0, 0}}));
    const TSearchResultList& list = *search.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 450);
    // Article IDs count up from 300000000, so index 449, the last of 450, shows that the final
    // page was appended in order.
    EXPECT_EQ(static_cast<TSearchResultAuction*>(list.GetListItem(449))->ArticleID, "300000449");
    std::vector<ApiRequest> requests = api->Requests();
    ASSERT_EQ(requests.size(), mark + 3);
    EXPECT_NE(requests.back().body.find("<eBayAuthToken>TOKEN-1</eBayAuthToken>"), std::string::npos);
    EXPECT_EQ(requests.back().Header("X-EBAY-API-CALL-NAME"), "GetSearchResults");

    // Drops the data with the search endpoint before the item endpoint is set; TearDown frees the
    // second set.
    FreeZandrovikDat();
    ProductData(api->URL("/api/item", "localhost"));
    events.finished.clear();
    TThreadHandlerRemind watchList(true, events.Finished(), events.Start(), false);
    for (const char* id : {"300000007", "300000012"}) {
        TSearchResultAuction found;
        found.ArticleID = id;
        found.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        // A stale text that the update has to replace: item 300000007 comes back as "Kamera 8
        // aktualisiert", its number plus one.
        found.Description = "alt";
        watchList.AddArticle(found, true);
    }
    watchList.StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return watchList.State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{2, 0, 0}}));
    const TDetailsList& articles = *watchList.GetWatchList();
    ASSERT_EQ(articles.GetCount(), 2);
    EXPECT_EQ(articles.GetAuction(0)->Description, "Kamera 8 aktualisiert");
    EXPECT_EQ(articles.GetAuction(1)->SellerName, "verkaeufer12");
    requests = api->Requests();
    // Three search requests and one GetItem for each of the two articles make five since the mark.
    ASSERT_EQ(requests.size(), mark + 5);
    EXPECT_EQ(requests.back().Header("X-EBAY-API-CALL-NAME"), "GetItem");
}

TEST_F(ApiHttps, AServerThatCannotProveTheHostGetsNoRequest)
{
    // The certificate names localhost, the endpoint is the address.
    ProductData(api->URL("/api/search", "127.0.0.1"));
    const std::size_t mark = api->Requests().size();
    TThreadHandlerAPISearch search(events.Finished(), events.Start());
    search.StartNewAuctionSearch(Search("kamera", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return search.State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsDownloadFailed}}));
    EXPECT_EQ(search.LastResult(), iyUnknown);
    // An unchanged log shows that the connection failed before any request, and with it the token,
    // was sent.
    EXPECT_EQ(api->Requests().size(), mark);
}

TEST_F(ApiHttps, AnAnswerThatStopsInTheMiddleOfARecordTimesOut)
{
    ImpatientSearchCall call(api->URL("/api/stall", "localhost"));
    std::uint8_t code = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(call.Post(code));
    // The code must name the timeout, not just some failed download.
    EXPECT_EQ(code, iyRequestTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
