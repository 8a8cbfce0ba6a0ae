// Every kind of worker that waits on the network stops when its handler cancels it or goes (the
// program's close), however slowly the host answers: a host that never answers and one that keeps
// its answer coming two bytes a second, so that no read time-out ever trips.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitZandrovikDat.h"
#include "Threads/UnitThreadHandlerPriceCompare.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "Threads/UnitThreadHandlerSnaepp.h"
#include "Threads/tests/HandlerTestSupport.h"
#include "testsupport/PeerProcess.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

using namespace zv::test;

namespace {

// A request of a stopped worker is given up within about a second. Without that the worker waits
// for the host: a time-out of 15 s or more for a host that never answers, the two-minute deadline
// for one that drips. Only such a wait exceeds this bound, and the watchdog then ends the test
// program instead of letting it run on.
constexpr int EndBoundMs = 10000;

// A handler with a request under way, seen from the test.
struct Running {
    std::shared_ptr<void> handler;  // letting it go is the program's close
    std::function<void()> cancel;   // what a cancel does
    std::function<bool()> idle;
};

class WorkerCancel;

struct WorkerKind {
    const char* name;
    // The parameter-file text of the host this worker asks (after the fake marketplace's address),
    // which the test sends to the slow server; empty for the API workers, whose endpoint is the
    // product data's.
    const char* host;
    std::function<Running(WorkerCancel&)> start;
};

void PrintTo(const WorkerKind& kind, std::ostream* os)
{
    *os << kind.name;
}

enum class Slowness { Stalled, Dripping };
enum class Ending { Cancel, Close };

void PrintTo(Slowness slowness, std::ostream* os)
{
    *os << (slowness == Slowness::Stalled ? "Stalled" : "Dripping");
}

void PrintTo(Ending ending, std::ostream* os)
{
    *os << (ending == Ending::Cancel ? "Cancel" : "Close");
}

class WorkerCancel : public HandlerTest,
                     public ::testing::WithParamInterface<std::tuple<WorkerKind, Slowness, Ending>> {
protected:
    // One slow server for all cases: the requests it holds or drips end with their client.
    static void SetUpTestSuite()
    {
        HandlerTest::SetUpTestSuite();
        slow = new PeerProcess({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
    }
    static void TearDownTestSuite()
    {
        delete slow;
        slow = nullptr;
        HandlerTest::TearDownTestSuite();
    }

    void TearDown() override
    {
        FreeZandrovikDat();
        HandlerTest::TearDown();
    }

    // Waits until the slow server has the request for the path.
    static void WaitForRequest(const std::string& path)
    {
        ReturnsWithin(
            60000,
            [&] {
                for (std::string got = slow->NextLine(); got.rfind("GOT " + path, 0) != 0; got = slow->NextLine())
                    ASSERT_FALSE(got.empty()) << "the slow server has ended";
            },
            "The request to the slow host");
    }

    static inline PeerProcess* slow = nullptr;

public:
    template <typename Handler>
    Running Wrap(std::shared_ptr<Handler> handler)
    {
        return {handler, [h = handler.get()] { h->CancelAll(); }, [h = handler.get()] { return h->IsIdle(); }};
    }

    static std::unique_ptr<TSearchResultAuction> Watched(const std::string& id)
    {
        auto a = std::make_unique<TSearchResultAuction>();
        a->ArticleID = id;
        a->MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        a->Description = "alt";
        return a;
    }

    static TUserInputParams Bargain()
    {
        TUserInputParams p = SearchFor(FakeMarketplace::EbayMarketplaceID, "", 100);
        p.CategoryID = 15230;
        p.Hours = 3;
        return p;
    }

    EventLog& Events() { return events; }
};

// The web-page or the API variant of a search handler, started.
template <typename Base, typename Html, typename Api>
Running SearchHandler(WorkerCancel& t, bool api, const std::function<void(Base&)>& start)
{
    std::shared_ptr<Base> handler;
    if (api)
        handler = std::make_shared<Api>(t.Events().Finished(), t.Events().Start());
    else
        handler = std::make_shared<Html>(t.Events().Finished(), t.Events().Start());
    start(*handler);
    return t.Wrap(handler);
}

Running AuctionSearch(WorkerCancel& t, bool api)
{
    return SearchHandler<TThreadHandlerSearch, TThreadHandlerHtmlSearch, TThreadHandlerAPISearch>(
        t, api, [](TThreadHandlerSearch& h) {
            h.StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
        });
}

Running BargainSearch(WorkerCancel& t, bool api)
{
    return SearchHandler<TThreadHandlerSnaepp, TThreadHandlerHtmlSnaepp, TThreadHandlerAPISnaepp>(
        t, api, [](TThreadHandlerSnaepp& h) {
            h.Categories().Add("15230");
            h.StartNewSnaeppSearch(WorkerCancel::Bargain());
        });
}

Running WatchListRefresh(WorkerCancel& t, bool api)
{
    auto handler = std::make_shared<TThreadHandlerRemind>(api, t.Events().Finished(), t.Events().Start(), false);
    handler->AddArticle(*WorkerCancel::Watched("900000000001"), true);
    handler->StartArticleUpdate();
    return t.Wrap(handler);
}

Running PriceComparison(WorkerCancel& t)
{
    auto handler = std::make_shared<TThreadhandlerPriceCompare>(t.Events().Finished(), t.Events().Start());
    TUserInputParams p;
    p.MarketPlaceID = FakeMarketplace::PriceCompareID;
    p.KeyWords = "canon eos";
    handler->StartPriceCompare(p);
    // The user cannot cancel a comparison; the only way to give it up is the wait of the close.
    return {handler, [h = handler.get()] { h->WaitUntilIdle(); }, [h = handler.get()] { return h->State() == hsIdle; }};
}

const WorkerKind Kinds[] = {
    {"AuctionSearchPage", "/ebay/search", [](WorkerCancel& t) { return AuctionSearch(t, false); }},
    {"AuctionSearchApi", "", [](WorkerCancel& t) { return AuctionSearch(t, true); }},
    {"BargainSearchPage", "/ebay/search", [](WorkerCancel& t) { return BargainSearch(t, false); }},
    {"BargainSearchApi", "", [](WorkerCancel& t) { return BargainSearch(t, true); }},
    {"PriceComparison", "/pc", PriceComparison},
    {"WatchListRefreshPage", "/ebay/item", [](WorkerCancel& t) { return WatchListRefresh(t, false); }},
    {"WatchListRefreshApi", "", [](WorkerCancel& t) { return WatchListRefresh(t, true); }},
};

std::string CaseName(const ::testing::TestParamInfo<WorkerCancel::ParamType>& info)
{
    const auto& [kind, slowness, ending] = info.param;
    return std::string(kind.name) + "_" + ::testing::PrintToString(slowness) + "_" + ::testing::PrintToString(ending);
}

TEST_P(WorkerCancel, EndsPromptlyWhateverTheHostDoes)
{
    const auto& [kind, slowness, ending] = GetParam();
    const std::string path = slowness == Slowness::Stalled ? "/stall/1" : "/drip/100000";
    const std::string slowHost = "127.0.0.1:" + slow->FirstLine().substr(5) + path;
    if (*kind.host)
        LoadParams({{"127.0.0.1:" + std::to_string(server->Port()) + kind.host, slowHost}});
    else
        ProductData("http://" + slowHost);

    Running running = kind.start(*this);
    ASSERT_FALSE(running.idle()) << "nothing started";
    WaitForRequest(path);

    const auto start = std::chrono::steady_clock::now();
    if (ending == Ending::Cancel) {
        ReturnsWithin(
            EndBoundMs,
            [&] {
                running.cancel();
                ASSERT_TRUE(DrainUntil(running.idle, EndBoundMs));
            },
            "The cancel");
    } else {
        ReturnsWithin(EndBoundMs, [&] { running.handler.reset(); }, "The handler's end");
    }
    RecordProperty("end_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count()));
    // A request given up is no failure: the end reports nothing but the state it left.
    ASSERT_FALSE(events.finished.empty());
    EXPECT_EQ(events.finished.back().state, hsIdle);
    EXPECT_EQ(events.finished.back().status, tsOk);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWorker, WorkerCancel,
    ::testing::Combine(::testing::ValuesIn(Kinds), ::testing::Values(Slowness::Stalled, Slowness::Dripping),
                       ::testing::Values(Ending::Cancel, Ending::Close)),
    CaseName);

} // namespace
