// The auction search over web pages, end to end against the fake marketplace: pages fetched one
// after the other until the wanted number or the hit count is reached, failures, cancelling and
// the handler's end while a page is still loading.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "Threads/tests/HandlerTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

using namespace zv::test;

namespace {

class SearchHandler : public HandlerTest {
protected:
    // The handler reports into the fixture's events, which outlive it; tests can therefore end the
    // handler and still read what it reported on its way out.
    std::unique_ptr<TThreadHandlerHtmlSearch> NewHandler()
    {
        return std::make_unique<TThreadHandlerHtmlSearch>(events.Finished(), events.Start());
    }

    // Waits until the fake marketplace has received `count` requests since the mark: the worker
    // is then inside its request.
    void WaitForRequests(std::size_t mark, std::size_t count)
    {
        // Polls for at most 500 times 5 ms, or 2.5 seconds, without draining the GUI queue, so no
        // worker's end is handled in the meantime.
        for (int i = 0; i < 500 && RequestsSince(mark).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A fatal failure here leaves only this function; the test that called it goes on.
        ASSERT_EQ(RequestsSince(mark).size(), count);
    }

    // Answers of the eBay-type result pages held back by `ms`.
    void SlowEbayPages(int ms)
    {
        // Puts the delay in front of the first parameter and leaves the rest alone: with 300 the
        // address starts "/ebay/search?delay_ms=300&exact=n". Standard-type pages are not slowed
        // down.
        LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=" + std::to_string(ms) + "&exact=n"}});
    }
};

// One search with the requests and events it must cause. The wanted number is a lower limit for
// paging, not a cut: what the last page brings beyond it is kept.
struct PagingCase {
    const char* name;
    int marketplace;
    const char* words;
    int pageSize;
    int wanted;
    std::vector<std::string> requests;  // after the base address
    int count;                          // results merged
    std::vector<FinishedEvent> finished;
};

TEST_F(SearchHandler, PagesUntilTheWantedNumberOrTheHitCount)
{
    const int ebay = FakeMarketplace::EbayMarketplaceID;
    // The name does not get in the way of std::vector below, since a name in front of "::" is
    // looked up among namespaces and types only.
    const int std = FakeMarketplace::StandardMarketplaceID;
    // In the events the first number is the reported hits, and the second is 1 while another page
    // follows and 0 at the end. With pages of 40 and 100 wanted, two pages give 80, so a third is
    // fetched and 120 are merged. With 290 hits and pages of 100 the third page brings the last
    // 90, and paging stops far below the 1000 wanted.
    const std::vector<PagingCase> cases = {
        {"two pages reach the wanted number", ebay, "kamera", 50, 100,
         {"/ebay/search?exact=n&site=de&kw=kamera&count=50&offset=0",
          "/ebay/search?exact=n&site=de&kw=kamera&count=50&offset=50"},
         100, {{1104, 1, 0}, {1104, 0, 0}}},
        {"fewer hits than one page", ebay, "tasche", 50, 100,
         {"/ebay/search?exact=n&site=de&kw=tasche&count=50&offset=0"}, 2, {{2, 0, 0}}},
        {"the last page overshoots the wanted number", std, "Zubehör", 40, 100,
         {"/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=1", "/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=2",
          "/std/search?x=1&q=Zubeh%C3%B6r&count=40&page=3"},
         120, {{1100, 1, 0}, {1100, 1, 0}, {1100, 0, 0}}},
        {"paging stops at the hit count", std, "Zubehör 7", 100, 1000,
         {"/std/search?x=1&q=Zubeh%C3%B6r%207&count=100&page=1", "/std/search?x=1&q=Zubeh%C3%B6r%207&count=100&page=2",
          "/std/search?x=1&q=Zubeh%C3%B6r%207&count=100&page=3"},
         290, {{290, 1, 0}, {290, 1, 0}, {290, 0, 0}}},
        {"a search that finds nothing", ebay, "gibtsnicht", 50, 100,
         {"/ebay/search?exact=n&site=de&kw=gibtsnicht&count=50&offset=0"}, 0, {{0, 0, 0}}},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The events belong to the fixture, so each case starts with empty ones and a start count
        // of 0.
        events = {};
        SetPageSize(c.pageSize);
        const std::size_t mark = RequestMark();
        auto handler = NewHandler();
        handler->StartNewAuctionSearch(SearchFor(c.marketplace, c.words, c.wanted), false);
        // Checked before anything is drained: the state and the start event are set within the
        // call itself.
        EXPECT_EQ(handler->State(), hsRunning);
        EXPECT_EQ(events.starts, 1);
        ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
        EXPECT_EQ(events.finished, c.finished);
        EXPECT_EQ(handler->GetSearchResultList()->GetCount(), c.count);
        EXPECT_EQ(handler->ThreadCount(), 0);
        std::vector<std::string> expected;
        for (const std::string& r : c.requests)
            expected.push_back(r);
        // Compares the full addresses in order, which also covers how the words are encoded and
        // whether paging goes by offset or by page number.
        EXPECT_EQ(RequestsSince(mark), expected);
    }
}

TEST_F(SearchHandler, MergedItemsCarryTheMarketplaceAndKeepThePageOrder)
{
    // Holds the time still, since the page gives only the time left. One day, two hours and 15
    // minutes are 1440 + 120 + 15 = 1575 minutes, so the first item ends at 12:15 local time on
    // November 21. The check converts that to UTC and allows one second.
    PinnedClock clock(EncodeDateTime(2026, 11, 20, 10, 0, 0, 0));
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    TSearchResultList& results = *handler->GetSearchResultList();
    ASSERT_EQ(results.GetCount(), 100);
    EXPECT_EQ(results.TotalHits, 1104);
    EXPECT_EQ(results.GetSearchResult(0)->ArticleID, "900000000001");
    // "1T 02Std 15Min" left when the page was read
    EXPECT_NEAR(results.GetSearchResult(0)->EndTime,
                TTimeZoneUtils().LocalToUTC(clock.Now() + 1575.0 / MinsPerDay), 1.0 / SecsPerDay);
    EXPECT_EQ(results.GetSearchResult(50)->Description, "Kamera Zubehör Nr. 47");  // first of page two
    // The first item, the first of page two and the last one, so items from both pages are
    // checked.
    for (int i : {0, 50, 99}) {
        EXPECT_EQ(results.GetSearchResult(i)->MarketPlaceID, FakeMarketplace::EbayMarketplaceID);
        EXPECT_EQ(results.GetSearchResult(i)->MarketPlaceName, "Testmarkt eBay");
    }
}

// A marketplace that reports more hits than it serves: the empty page ends the search, and the
// end event still carries the hits reported with the results.
TEST_F(SearchHandler, AnEmptyPageAfterResultsEndsTheSearchWithTheReportedHits)
{
    // The search really has two hits, but the page now claims 1000. After page one the two results
    // are below both 100 and 1000, so a second page is asked for, and that one is empty.
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?hits=1000&exact=n"}});
    auto handler = NewHandler();
    const std::size_t mark = RequestMark();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1000, 1, 0}, {1000, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 2);
    EXPECT_EQ(handler->GetSearchResultList()->TotalHits, 1000);
    EXPECT_EQ(RequestsSince(mark).size(), 2u);
}

TEST_F(SearchHandler, ANewSearchReplacesTheResultsOfTheLastOne)
{
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 50), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // Uses the same handler again once it is idle. The 50 results of the first search are gone
    // afterwards, while the events of both searches add up in the fixture.
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::StandardMarketplaceID, "tasche", 50), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    TSearchResultList& results = *handler->GetSearchResultList();
    ASSERT_EQ(results.GetCount(), 2);
    EXPECT_EQ(results.GetSearchResult(0)->MarketPlaceName, "Testmarkt Standard");
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1104, 0, 0}, {2, 0, 0}}));
}

TEST_F(SearchHandler, AFailedPageEndsTheSearchWithTheDownloadStatus)
{
    // Sends the search to a page the server does not have, so the very first request fails and no
    // page event comes before the end event.
    LoadParams({{"/std/search?x=1", "/std/missing?x=1"}});
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::StandardMarketplaceID, "kamera", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, tsDownloadFailed}}));
    EXPECT_EQ(handler->LastResult(), iyNotFound);
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0);
}

TEST_F(SearchHandler, ASilentServerEndsInTheReadTimeOut)
{
    SilentServer silent;
    // Swaps host and port for those of a server that does not answer, and leaves the path as it
    // is.
    LoadParams({{"127.0.0.1:" + std::to_string(server->Port()) + "/std/",
                 "127.0.0.1:" + std::to_string(silent.Port()) + "/std/"}});
    // A static setting that holds for the workers in general, so it is made before the search
    // starts. The wait below is given 8000 ms to leave room for the time-out to strike.
    TThreadAuctionBase::SetPageReadTimeout(1);
    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::StandardMarketplaceID, "kamera", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }, 8000));
    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_EQ(events.finished[0], (FinishedEvent{0, 0, tsDownloadFailed}));
    // Asks only for some failure and not for a particular code.
    EXPECT_FALSE(InternetResultIsSuccess(static_cast<TInternetResult>(handler->LastResult())));
}

TEST_F(SearchHandler, AnUnknownMarketplaceStartsNothingAndReportsNothing)
{
    auto handler = NewHandler();
    const std::size_t mark = RequestMark();
    handler->StartNewAuctionSearch(SearchFor(4711, "kamera", 100), false);
    EXPECT_EQ(handler->State(), hsIdle);
    EXPECT_TRUE(Logged("2Suche nicht gestartet - Unbekannte Marktplatz-ID 4711 "
                       "(TThreadHandlerSearch.StartNewAuctionSearch)"));
    // Events that should not come can only be ruled out after some time: a worker started by
    // mistake would have the chance to report here.
    gui.WaitAndDrain(50);
    EXPECT_EQ(events.starts, 0);
    EXPECT_TRUE(events.finished.empty());
    EXPECT_TRUE(RequestsSince(mark).empty());
}

TEST_F(SearchHandler, AStartWhileRunningIsIgnored)
{
    // Keeps the first search running for sure when the second start follows.
    SlowEbayPages(200);
    auto handler = NewHandler();
    const std::size_t mark = RequestMark();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 100), false);
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.starts, 1);
    // The 2 hits belong to "tasche"; had the second search taken over, "kamera" would have
    // reported 1104.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{2, 0, 0}}));
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

TEST_F(SearchHandler, CancellingGivesUpThePageUnderWayAndStartsNoFurtherOne)
{
    SlowEbayPages(300);
    auto handler = NewHandler();
    const std::size_t mark = RequestMark();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500), false);
    // Makes sure that the cancel meets a worker inside its request and not one that has yet to
    // begin.
    WaitForRequests(mark, 1);
    handler->CancelAll();
    // The handler stays in this state until the worker's end has been drained; only then is it
    // idle.
    EXPECT_EQ(handler->State(), hsCancelling);
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // A cancel is no failure: the search ends with nothing merged.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0);
    // Leaves time for a further page to be requested, which the 500 wanted results would call for
    // had the search not been cancelled.
    gui.WaitAndDrain(100);
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

TEST_F(SearchHandler, EndingTheHandlerMidSearchWaitsForThePageWorker)
{
    SlowEbayPages(300);
    // Taken outside the block, because the requests are counted after the handler has gone.
    const std::size_t mark = RequestMark();
    {
        auto handler = NewHandler();
        handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500), false);
        WaitForRequests(mark, 1);
    }  // the destructor pumps the GUI queue until the worker has given up its page and ended
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    gui.WaitAndDrain(100);
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

// The dispatcher went away while a page loaded (the object that installed it ended first): waiting
// for the handler still ends, the page given up.
TEST_F(SearchHandler, WaitingEndsWhenTheDispatcherWentWhileAPageLoaded)
{
    SlowEbayPages(300);
    auto handler = NewHandler();
    const std::size_t mark = RequestMark();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500), false);
    WaitForRequests(mark, 1);
    // From here on the worker's end cannot arrive through the GUI queue, so WaitUntilIdle has to
    // finish without it.
    SetGuiDispatcher(nullptr);
    ReturnsWithin(10000, [&] { handler->WaitUntilIdle(); }, "WaitUntilIdle");
    // Put back before the expectations, so that the rest of the test and the fixture's end find
    // the dispatcher they expect.
    SetGuiDispatcher(&gui);
    EXPECT_EQ(handler->ThreadCount(), 0);
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));
    EXPECT_EQ(handler->GetSearchResultList()->GetCount(), 0);
}

// The program's own loop: termination events arrive through Qt's event queue, and the handler's
// end pumps that queue.
TEST_F(SearchHandler, RunsOnQtsEventLoop)
{
    // Declared before the handler's block, so Qt's dispatcher is still in place while the
    // handler's destructor waits for its worker.
    TQtGuiDispatcherScope qtLoop;
    SlowEbayPages(100);
    const std::size_t mark = RequestMark();
    {
        auto handler = NewHandler();
        handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
        QElapsedTimer timer;
        timer.start();
        // Stands in for DrainUntil, which serves the fixture's own queue; here the events come
        // through Qt.
        while (events.finished.empty() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(events.finished.size(), 1u);
        // The 1 says that the search goes on: 50 of the 100 wanted results are there.
        EXPECT_EQ(events.finished[0], (FinishedEvent{1104, 1, 0}));
        // Waits for the request of page two, so that the handler ends in the middle of a page and
        // not between two.
        WaitForRequests(mark, 2);
    }  // page two is still loading
    EXPECT_EQ(events.finished.size(), 2u);
    // The end caused by the destructor still carries the hits that page one reported.
    EXPECT_EQ(events.finished.back(), (FinishedEvent{1104, 0, 0}));
}

// A page worker given up before its request: it tells whoever listens for the cancel, never reports
// an end, makes no request and still frees itself.
TEST_F(SearchHandler, ACancelledWorkerReportsOnlyTheCancelAndFreesItself)
{
    // Tells the test through a reference when it is destroyed. The flag has to outlive the worker,
    // which the wait below ensures.
    struct Worker : TThreadAuctionSearchHtml {
        explicit Worker(bool& destroyed) : TThreadAuctionSearchHtml(nullptr), destroyed_(destroyed) {}
        ~Worker() override { destroyed_ = true; }
        bool& destroyed_;
    };
    bool destroyed = false;
    bool ended = false;
    TThread* cancelled = nullptr;
    // Held by a raw pointer, because with FreeOnTerminate the worker deletes itself; the test must
    // neither delete it nor touch it once it has been started.
    auto* worker = new Worker(destroyed);
    worker->SetURL(Base() + "/ebay/search?kw=kamera");
    worker->SetFreeOnTerminate(true);
    worker->OnTerminate = [&](TThread*) { ended = true; };
    worker->OnCancel = [&](TThread* sender) { cancelled = sender; };
    const std::size_t mark = RequestMark();
    worker->CancelThread();
    // The cancel is reported within CancelThread, before the thread has been started at all.
    EXPECT_EQ(cancelled, worker);
    EXPECT_TRUE(worker->Terminated());
    // Starting is still needed: the worker frees itself at the end of its run, even if that run
    // does nothing.
    worker->Start();
    ASSERT_TRUE(DrainUntil([&] { return destroyed; }));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(RequestsSince(mark).empty());
}

TEST(BuildQuery, WordsExcludesAndWildcard)
{
    struct Case {
        const char* words;
        const char* exclude;
        bool exact;
        const char* query;
    };
    // Excluded words each get a minus sign. A "*" is appended only if the words hold none, nothing
    // is excluded and the exact word is not asked for; with the exact word, stars are removed, so
    // "la*mp*" becomes "lamp". The last case shows markup characters and some letters turned into
    // HTML entities.
    const Case cases[] = {
        {"lamp", "foo bar", false, "lamp -foo -bar"},
        {"lamp", "", false, "lamp*"},
        {"lamp", "", true, "lamp"},
        {"la*mp*", "", true, "lamp"},
        {"la*mp", "", false, "la*mp"},
        {"lamp*", "foo", false, "lamp* -foo"},
        {"Bär & <Öl>", "\"Süß\"", false, "Bär &amp; &lt;&#214;l&gt; -&quot;Sü&#223;&quot;"},
    };
    for (const Case& c : cases) {
        TUserInputParams p;
        p.KeyWords = c.words;
        p.ExcludeKeyWords = c.exclude;
        p.ExactWord = c.exact;
        std::string query;
        TThreadHandlerSearch::BuildQuery(p, query);
        EXPECT_EQ(query, c.query) << c.words << " / " << c.exclude;
    }
}

} // namespace

// A marketplace that keeps its page coming two bytes a second never trips the read time-out: a
// cancel and the handler's end (the program's close) give the page up instead of waiting for it.
TEST_F(SearchHandler, ADrippingPageIsGivenUpOnCancelAndOnTheHandlersEnd)
{
    // Runs the slow server as a process of its own. The first line it prints gives its port after
    // five leading characters, and it prints a further line for a request it receives.
    PeerProcess dripping({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
    // Replaces the address up to the path, so the query still follows it. At two bytes a second,
    // 100000 bytes take 50000 seconds, or nearly 14 hours.
    LoadParams({{"127.0.0.1:" + std::to_string(server->Port()) + "/ebay/search",
                 "127.0.0.1:" + dripping.FirstLine().substr(5) + "/drip/100000"}});
    const auto waitForRequest = [&] {
        // A search from position 0 only, so this checks how the line begins; the query behind the
        // path does not matter.
        ASSERT_EQ(dripping.NextLine().rfind("GOT /drip/100000", 0), 0u);
    };
    const auto ms = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    };

    auto handler = NewHandler();
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
    waitForRequest();
    auto start = std::chrono::steady_clock::now();
    handler->CancelAll();
    // Generous bounds: without the cancel reaching the download these would take the page's 14 hours.
    ReturnsWithin(10000, [&] { ASSERT_TRUE(DrainUntil([&] { return handler->IsIdle(); }, 10000)); }, "Cancel");
    // Writes the measured time to the test report without judging it; the limit itself is enforced
    // by ReturnsWithin.
    RecordProperty("cancel_ms", std::to_string(ms(start)));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}}));

    // The handler is used again after the cancel, so this also shows that giving up a page leaves
    // it able to start a new search.
    handler->StartNewAuctionSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100), false);
    waitForRequest();
    start = std::chrono::steady_clock::now();
    // Here nothing cancels beforehand: the destructor itself has to give the page up and wait for
    // its worker.
    ReturnsWithin(10000, [&] { handler.reset(); }, "Ending the handler");
    RecordProperty("end_ms", std::to_string(ms(start)));
}
