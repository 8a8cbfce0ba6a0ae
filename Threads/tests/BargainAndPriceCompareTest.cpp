// The bargain search over a category list and the price comparison, end to end against the fake
// marketplace.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Threads/UnitThreadHandlerPriceCompare.h"
#include "Threads/UnitThreadHandlerSnaepp.h"
#include "Threads/tests/HandlerTestSupport.h"

#include <chrono>
#include <thread>

using namespace zv::test;

namespace {

// Fixture for the searches over a category list. Each test starts a handler, runs its queued
// worker calls by draining the GUI queue on the test thread, then compares the recorded events,
// the merged results and the addresses requested since a mark.
class BargainSearch : public HandlerTest {
protected:
    // The handler's callbacks point into the fixture's event recorder, so the handler must go
    // before the fixture does. The categories have to be in the list before the start: a search
    // works from them and leaves the list empty when it ends.
    std::unique_ptr<TThreadHandlerHtmlSnaepp> NewHandler(const std::vector<std::string>& categories)
    {
        auto handler = std::make_unique<TThreadHandlerHtmlSnaepp>(events.Finished(), events.Start());
        for (const std::string& c : categories)
            handler->Categories().Add(c);
        return handler;
    }

    // The key words are filled in on purpose: the paging test checks that they never reach a
    // request address. The bid count comes back there as the maxbids parameter.
    static TUserInputParams Bargain(int wanted, int bidCount)
    {
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.KeyWords = "wird nicht gesucht";
        p.WantedResults = wanted;
        p.BidCount = bidCount;
        return p;
    }
};

// One row of the paging table. The expected entries per category fit the wanted number shared
// among the categories and kept between 20 and the page size of 50: 100 for one category gives 50,
// 10 gives 20, and 60 for two gives 30.
struct BargainCase {
    const char* name;
    std::vector<std::string> categories;
    int wanted;
    int entriesPerCategory;
    std::vector<std::string> requests;  // the category, count and offset parts of each address
    int count;
    // One event per page, in order. The hits add up over the categories, state 1 means that
    // another page follows, and state 0 marks the last one.
    std::vector<FinishedEvent> finished;
};

// Returns "key=value" without the ampersand, or an empty string when the key is missing. For "cat"
// in "?bargain=y&cat=15234&count=50" it gives "cat=15234". The ampersand in the pattern stops a
// match inside a longer name, but also means that the first parameter, right after the question
// mark, is not found.
std::string QueryPart(const std::string& path, const std::string& key)
{
    const std::size_t at = path.find("&" + key + "=");
    if (at == std::string::npos)
        return "";
    // Searching from at + 1 skips the ampersand just matched. If no other follows, the part runs
    // to the end of the address.
    const std::size_t end = path.find('&', at + 1);
    return path.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST_F(BargainSearch, PagesThroughTheCategoriesWhileMoreResultsAreWanted)
{
    // In the fourth row the first pass brings 30 + 1 = 31 of 60 entries, so the first category is
    // asked again at offset 30 and the total is 61, one more than wanted. The hits stay at 1101
    // because a second page of a category is not counted again. The fifth row swaps the
    // categories: the first has a single hit, so the search stops at 31.
    const std::vector<BargainCase> cases = {
        {"one category, pages at offsets 0 and 50", {"15234"}, 100, 50,
         {"cat=15234 count=50 offset=0", "cat=15234 count=50 offset=50"}, 100, {{1100, 1, 0}, {1100, 0, 0}}},
        {"few wanted: at least 20 per page", {"15234"}, 10, 20, {"cat=15234 count=20 offset=0"}, 20, {{1100, 0, 0}}},
        {"a category with fewer hits than a page", {"15230"}, 100, 50, {"cat=15230 count=50 offset=0"}, 1,
         {{1, 0, 0}}},
        // A further pass over the categories is decided by the first category's hits.
        {"two categories share the wanted number", {"15234", "15230"}, 60, 30,
         {"cat=15234 count=30 offset=0", "cat=15230 count=30 offset=0", "cat=15234 count=30 offset=30"}, 61,
         {{1100, 1, 0}, {1101, 1, 0}, {1101, 0, 0}}},
        {"no further pass when the first category is exhausted", {"15230", "15234"}, 60, 30,
         {"cat=15230 count=30 offset=0", "cat=15234 count=30 offset=0"}, 31, {{1, 1, 0}, {1101, 0, 0}}},
    };
    for (const BargainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is cleared in place for every row, as the events are compared as a whole
        // list.
        events = {};
        // The fake marketplace lives for the whole test suite and its request list keeps growing,
        // so the mark separates this row's requests from earlier ones.
        const std::size_t mark = RequestMark();
        auto handler = NewHandler(c.categories);
        handler->StartNewSnaeppSearch(Bargain(c.wanted, 3));
        EXPECT_EQ(handler->EntriesPerCategory(), c.entriesPerCategory);
        EXPECT_EQ(events.starts, 1);
        // The worker's results arrive through the GUI queue, so the handler goes idle only while
        // the test drains it. The assertion leaves the test on a timeout, before the checks below
        // look at an unfinished search.
        ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
        EXPECT_EQ(events.finished, c.finished);
        EXPECT_EQ(handler->GetSearchResultList()->GetCount(), c.count);
        EXPECT_EQ(handler->Categories().Count(), 0);  // the section fills it before every start
        std::vector<std::string> requests;
        for (const std::string& path : RequestsSince(mark)) {
            EXPECT_EQ(path.find("kw="), std::string::npos) << path;  // a bargain search has no words
            EXPECT_EQ(QueryPart(path, "maxbids"), "maxbids=3") << path;
            requests.push_back(QueryPart(path, "cat") + " " + QueryPart(path, "count") + " " +
                               QueryPart(path, "offset"));
        }
        EXPECT_EQ(requests, c.requests);
    }
}

// A marketplace that reports far more hits than it serves: once a pass over the categories brings
// nothing, the search ends instead of asking for empty pages up to the reported count.
TEST_F(BargainSearch, APassThatBringsNothingEndsTheSearch)
{
    // The replacement changes the search address in the parameter file, so every page of this
    // search reports 5000 hits whatever the category holds.
    LoadParams({{"/ebay/search?bargain=y", "/ebay/search?hits=5000&bargain=y"}});
    auto handler = NewHandler({"15230"});
    const std::size_t mark = RequestMark();
    handler->StartNewSnaeppSearch(Bargain(100, 3));
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // The first page brings the category's one entry and, with 5000 hits reported, a further pass
    // follows. That pass brings nothing and ends the search, with state 0 and no failure status.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{5000, 1, 0}, {5000, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 1);
    std::vector<std::string> offsets;
    for (const std::string& path : RequestsSince(mark))
        offsets.push_back(QueryPart(path, "offset"));
    // The offset moves on by the page size of 50, not by the single entry that the first page
    // delivered.
    EXPECT_EQ(offsets, (std::vector<std::string>{"offset=0", "offset=50"}));
    EXPECT_EQ(handler->Categories().Count(), 0);
}

// With nothing to search, the start is refused before any event or request. The checks need no
// draining because the handler is still idle when the call returns.
TEST_F(BargainSearch, AnEmptyCategoryListFailsTheStartSilently)
{
    auto handler = NewHandler({});
    const std::size_t mark = RequestMark();
    handler->StartNewSnaeppSearch(Bargain(100, 1));
    EXPECT_EQ(handler->State(), hsIdle);
    EXPECT_EQ(events.starts, 0);
    EXPECT_TRUE(events.finished.empty());
    EXPECT_TRUE(RequestsSince(mark).empty());
}

TEST_F(BargainSearch, AFailedPageEndsTheWholeSearch)
{
    LoadParams({{"/ebay/search?bargain=y", "/ebay/missing?bargain=y"}});
    auto handler = NewHandler({"15230", "15234"});
    handler->StartNewSnaeppSearch(Bargain(100, 1));
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // A single event for two categories: the failure of the first page ends the search, and the
    // second category gets no page of its own.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsDownloadFailed}}));
    EXPECT_EQ(handler->LastResult(), iyNotFound);
    EXPECT_EQ(handler->Categories().Count(), 0);
}

TEST_F(BargainSearch, CancellingDuringTheLastCategoryStartsNoFurtherPass)
{
    // The answer is held back for 300 ms so that the cancel reaches the handler while the page is
    // still loading.
    LoadParams({{"/ebay/search?bargain=y", "/ebay/search?delay_ms=300&bargain=y"}});
    auto handler = NewHandler({"15234"});
    const std::size_t mark = RequestMark();
    handler->StartNewSnaeppSearch(Bargain(200, 3));
    // Waits up to about 2.5 seconds for the request to arrive. Cancelling sooner could stop the
    // search before its page was under way, which would be a different case.
    for (int i = 0; i < 500 && RequestsSince(mark).empty(); ++i)
        gui.WaitAndDrain(5);
    handler->CancelAll();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // The page under way is given up: nothing failed, nothing is merged.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0);
    // The 200 wanted results would take four pages of 50, so a single request shows that the
    // cancel stopped the paging.
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

TEST_F(BargainSearch, EndingTheHandlerMidSearchWaitsForThePageWorker)
{
    LoadParams({{"/ebay/search?bargain=y", "/ebay/search?delay_ms=300&bargain=y"}});
    const std::size_t mark = RequestMark();
    {
        auto handler = NewHandler({"15234"});
        handler->StartNewSnaeppSearch(Bargain(200, 3));
        // Sleeps instead of draining, so no queued call is run here and the end of the page is
        // left to the handler's destructor.
        for (int i = 0; i < 500 && RequestsSince(mark).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }  // the page under way is given up and ends in the handler, and no further page starts
    // Checked before the queue is drained again: the event must have been delivered while the
    // handler was being destroyed.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    // Gives a late call or a further page the time to show up before the requests are counted.
    gui.WaitAndDrain(100);
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

class PriceCompare : public HandlerTest {
protected:
    static TUserInputParams Compare(int id, const std::string& words)
    {
        TUserInputParams p;
        p.MarketPlaceID = id;
        p.KeyWords = words;
        return p;
    }
};

// Runs one comparison from start to end. The state is checked before any draining, so the handler
// must count as running as soon as the start call returns.
TEST_F(PriceCompare, OffersOfTheServiceInItsCurrency)
{
    TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
    handler.StartPriceCompare(Compare(FakeMarketplace::PriceCompareID, "canon eos"));
    EXPECT_EQ(handler.State(), hsRunning);
    EXPECT_EQ(events.starts, 1);
    ASSERT_TRUE(DrainUntil([&] { return handler.State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{2, 0, 0}}));
    // An assertion rather than an expectation, because the lines below read an entry that a
    // shorter list would not have.
    ASSERT_EQ(handler.Results()->GetCount(), 2);
    EXPECT_EQ(handler.Results()->GetSearchResults(1)->Description, "Canon EOS 400D Kit");
    EXPECT_FLOAT_EQ(handler.Results()->GetSearchResults(1)->Price, 1129.0f);
    EXPECT_EQ(handler.Results()->GetSearchResults(1)->GetCurrency(), "EUR");
}

TEST_F(PriceCompare, ASecondStartWhileRunningIsIgnored)
{
    const std::size_t mark = RequestMark();
    TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
    handler.StartPriceCompare(Compare(FakeMarketplace::PriceCompareID, "canon eos"));
    handler.StartPriceCompare(Compare(FakeMarketplace::PriceCompareID, "tasche"));
    ASSERT_TRUE(DrainUntil([&] { return handler.State() == hsIdle; }));
    // Goes on draining after the handler is idle, so that a wrongly started second comparison
    // would still be seen in the counts below.
    gui.WaitAndDrain(50);
    EXPECT_EQ(events.starts, 1);
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{2, 0, 0}}));
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

// The ID belongs to a marketplace, not to a price comparison service, so no address can be built.
// The start ends with a log line, whose leading 2 is the log level, and without any event.
TEST_F(PriceCompare, AnIdThatIsNoServiceOnlyLogs)
{
    TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
    handler.StartPriceCompare(Compare(FakeMarketplace::EbayMarketplaceID, "canon eos"));
    EXPECT_EQ(handler.State(), hsIdle);
    EXPECT_TRUE(Logged("2Preisvergleich nicht gestartet - Unbekannte ID 9000001 "
                       "(TThreadhandlerPriceCompare.CreateHttpAdress)"));
    gui.WaitAndDrain(50);
    EXPECT_EQ(events.starts, 0);
    EXPECT_TRUE(events.finished.empty());
}

TEST_F(PriceCompare, AFailedDownloadReportsStatusTwoWithoutOffers)
{
    // Points the service's address at a path that is not found, so the worker starts normally and
    // only its download fails.
    LoadParams({{"/pc?q=", "/nopc?q="}});
    TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
    handler.StartPriceCompare(Compare(FakeMarketplace::PriceCompareID, "canon eos"));
    ASSERT_TRUE(DrainUntil([&] { return handler.State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsDownloadFailed}}));
    EXPECT_EQ(handler.LastResult(), iyNotFound);
}

// The worker fills the handler's offer list: ending the handler (the program's close) gives the
// comparison up and waits for the worker before the list goes. A comparison given up is no failure.
TEST_F(PriceCompare, EndingTheHandlerGivesTheComparisonUpAndWaitsForItsWorker)
{
    // The delay keeps the worker waiting for its answer while the handler leaves its scope right
    // after the start.
    LoadParams({{"/pc?q=", "/pc?delay_ms=300&q="}});
    {
        TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
        handler.StartPriceCompare(Compare(FakeMarketplace::PriceCompareID, "canon eos"));
    }
    // Nothing has been drained, so this event comes from the handler's own end. Status 0 sets a
    // comparison given up apart from a failed download.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
}

} // namespace

namespace {

// Without a GUI queue no worker can start. The failure is reported once, no worker is left behind
// for the handler to wait for, and the next start works.
class WorkerStartFailure : public HandlerTest {
protected:
    // Calls start twice on the same handler, first without a dispatcher and then with one, so
    // start must set up whatever a search uses up. It fits handlers that fail before their start
    // event. A failed assertion in here leaves only this helper, not the calling test.
    template <typename Start>
    void FailThenSucceed(Start start, std::function<std::uint8_t()> state,
                         const std::vector<FinishedEvent>& failed, const FinishedEvent& succeeded)
    {
        events = {};
        SetGuiDispatcher(nullptr);
        start();
        // The queue is back before the checks, since the second run needs it to deliver its
        // worker's end. The failure itself must already be recorded by then, without any draining.
        SetGuiDispatcher(&gui);
        EXPECT_EQ(events.starts, 0);
        EXPECT_EQ(events.finished, failed);
        events = {};
        start();
        EXPECT_EQ(events.starts, 1);
        ASSERT_TRUE(DrainUntil([&] { return state() == hsIdle; }));
        ASSERT_EQ(events.finished.size(), 1u);
        EXPECT_EQ(events.finished[0], succeeded);
    }
};

// The worker of the next page cannot start (the dispatcher went while the page before loaded): the
// failure is reported, then the page that arrived ends the search with the handler idle, and the
// bargain search's categories are emptied as at the end of every search.
TEST_F(WorkerStartFailure, TheNextPageOfASearchOrBargainSearch)
{
    // Both answers are held back for 200 ms, which leaves time to take the dispatcher away while
    // the first page loads. The two searches use different addresses, so each needs its own
    // replacement.
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=200&exact=n"},
                {"/ebay/search?bargain=y", "/ebay/search?delay_ms=200&bargain=y"}});
    {
        SCOPED_TRACE("search");
        events = {};
        TThreadHandlerHtmlSearch handler(events.Finished(), events.Start());
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.KeyWords = "kamera";
        p.WantedResults = 100;
        // Taken before the start, so that the wait for the first page's request cannot miss it.
        const std::size_t mark = RequestMark();
        handler.StartNewAuctionSearch(p, false);
        EndWorkerWithoutDispatcher(mark);
        // The failure comes first because the next page is tried while the arrived one is still
        // being handled. That page then reports its own hits, with state 0 since no other page
        // follows.
        EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsThreadFailed}, {1104, 0, 0}}));
        EXPECT_EQ(handler.State(), hsIdle);
        // The worker that could not start must not stay counted, or the handler would wait for it
        // when it ends.
        EXPECT_EQ(handler.ThreadCount(), 0);
        // The first page's 50 entries are kept although 100 were wanted and the second page never
        // ran.
        EXPECT_EQ(handler.GetSearchResultList()->GetCount(), 50);
    }
    {
        SCOPED_TRACE("bargain");
        events = {};
        TThreadHandlerHtmlSnaepp handler(events.Finished(), events.Start());
        handler.Categories().Add("15234");
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.WantedResults = 100;
        p.BidCount = 3;
        const std::size_t mark = RequestMark();
        handler.StartNewSnaeppSearch(p);
        EndWorkerWithoutDispatcher(mark);
        EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsThreadFailed}, {1100, 0, 0}}));
        EXPECT_EQ(handler.State(), hsIdle);
        EXPECT_EQ(handler.ThreadCount(), 0);
        EXPECT_EQ(handler.Categories().Count(), 0);
    }
}

// The same failure at the very first page. The two searches share the helper, while the price
// comparison is written out because its events come in a different order.
TEST_F(WorkerStartFailure, SearchBargainAndPriceComparison)
{
    {
        SCOPED_TRACE("search");
        TThreadHandlerHtmlSearch handler(events.Finished(), events.Start());
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.KeyWords = "tasche";
        p.WantedResults = 10;
        FailThenSucceed([&] { handler.StartNewAuctionSearch(p, false); }, [&] { return handler.State(); },
                        {{0, hsError, tsThreadFailed}}, {2, 0, 0});
    }
    {
        SCOPED_TRACE("bargain");
        TThreadHandlerHtmlSnaepp handler(events.Finished(), events.Start());
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        p.WantedResults = 10;
        p.BidCount = 3;
        FailThenSucceed(
            [&] {
                // Added inside the start call because the list is emptied when a search ends, so
                // each of the two runs brings its own category.
                handler.Categories().Add("15230");
                handler.StartNewSnaeppSearch(p);
            },
            [&] { return handler.State(); }, {{0, hsError, tsThreadFailed}}, {1, 0, 0});
    }
    {
        SCOPED_TRACE("price comparison");
        TThreadhandlerPriceCompare handler(events.Finished(), events.Start());
        TUserInputParams p;
        p.MarketPlaceID = FakeMarketplace::PriceCompareID;
        p.KeyWords = "kameratasche";
        // The start event has fired when the worker fails to start: the end event follows.
        events = {};
        SetGuiDispatcher(nullptr);
        handler.StartPriceCompare(p);
        SetGuiDispatcher(&gui);
        EXPECT_EQ(handler.State(), hsIdle);
        // Unlike the two searches, which report hsError here, the comparison ends with state 0 and
        // shows the failure in the status alone.
        EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsThreadFailed}}));
        handler.StartPriceCompare(p);
        ASSERT_TRUE(DrainUntil([&] { return handler.State() == hsIdle; }));
        // The recorder was not cleared between the two starts, so the earlier failure is still in
        // the list and only the last event belongs to this run.
        EXPECT_EQ(events.finished.back(), (FinishedEvent{1, 0, 0}));
    }
}

} // namespace
