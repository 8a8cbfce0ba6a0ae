// The watch-list updater against the fake marketplace (articles refreshed one at a time, additions
// queued while busy, failures) and the queue of articles added while busy.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "Threads/tests/HandlerTestSupport.h"
#include "Parser/UnitZandrovikDat.h"
#include "testsupport/FakeEbayApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace zv::test;

namespace {

// Builds a plain search result owned by the caller. The texts "alt" and "vom Suchergebnis" differ
// from what the fake marketplace serves, so a test can tell a refreshed article from one that kept
// its old values. The type is TSearchResultAuction, not TSearchResultAuctionDetails, which the
// queue tests at the end rely on.
std::unique_ptr<TSearchResultAuction> Found(const std::string& id, int marketplace)
{
    auto a = std::make_unique<TSearchResultAuction>();
    a->ArticleID = id;
    a->MarketPlaceID = marketplace;
    a->MarketPlaceName = "vom Suchergebnis";
    a->Description = "alt";
    a->Link = "http://link/" + id;
    return a;
}

// One OnProgress call. The index is the article's position in its run, counted from 1, or 0 for an
// article that joins from the queue without an update. The defaulted comparison lets whole vectors
// be compared in one expectation.
struct Progress {
    std::int32_t index;
    std::string articleID;
    bool operator==(const Progress&) const = default;
};

// GoogleTest picks this up to print the entries of a vector that did not match; without it a
// failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Progress& p)
{
    return os << "{" << p.index << ", " << p.articleID << "}";
}

class WatchList : public HandlerTest {
protected:
    // Makes a handler whose details come from web pages; the tests that go over the API construct
    // theirs directly with true as the first argument. With loadList set, the constructor reads
    // the saved watch list. The callbacks capture the fixture, so the handler must end before it,
    // which a local unique_ptr in the test body ensures.
    std::unique_ptr<TThreadHandlerRemind> NewHandler(bool loadList = false)
    {
        auto handler = std::make_unique<TThreadHandlerRemind>(false, events.Finished(), events.Start(), loadList);
        // Copies the index and the ID at once instead of keeping the pointer, because the article
        // may be changed or deleted before the test looks at what was recorded.
        handler->OnProgress = [this](void*, std::int32_t index, TSearchResultAuctionDetails* article) {
            progress.push_back({index, article->ArticleID});
        };
        handler->OnQueued = [this](void*) { ++queued; };
        return handler;
    }

    // The IDs in list order, so that one comparison checks both which articles are on the list and
    // where they stand.
    static std::vector<std::string> IDs(const TDetailsList& list)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.GetAuction(i)->ArticleID);
        return ids;
    }

    // Filled by the handlers that NewHandler makes. A test that creates several handlers in a loop
    // has to clear it between rounds if it reads it.
    std::vector<Progress> progress;
    int queued = 0;
    const int ebay = FakeMarketplace::EbayMarketplaceID;
    const int standard = FakeMarketplace::StandardMarketplaceID;
};

TEST_F(WatchList, RefreshesThePendingArticlesOneAtATime)
{
    auto handler = NewHandler();
    // Each worker starts only after the one before it has delivered its article.
    std::vector<std::size_t> doneAtStart;
    // Notes how many articles had been delivered when a worker started. Workers running side by
    // side would give a repeated number, such as 0, 0, 1, instead of the 0, 1, 2 expected below.
    handler->OnStart = [&](void*) { doneAtStart.push_back(progress.size()); };
    handler->AddArticle(*Found("900000000001", ebay), true);
    handler->AddArticle(*Found("900000000004", standard), true);
    handler->AddArticle(*Found("900000000002", ebay), true);
    // With true as the second argument an article goes to the pending ones and reaches the watch
    // list only after its update, so three are pending while the list is still empty.
    EXPECT_EQ(handler->GetPendingCount(), 3);
    EXPECT_EQ(handler->GetWatchList()->GetCount(), 0);

    // Taken before the start, so that RequestsSince below returns the requests of this run and
    // nothing earlier.
    const std::size_t mark = RequestMark();
    handler->StartArticleUpdate();
    // A worker's end is handled on this thread when the GUI queue is drained, and that is also
    // where the next article is started. Without draining, the run would stop after the first
    // article.
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(progress, (std::vector<Progress>{{1, "900000000001"}, {2, "900000000004"}, {3, "900000000002"}}));
    // One end event covers the whole run of three articles; the workers in between report no end
    // of their own.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{3, 0, 0}}));
    EXPECT_EQ(doneAtStart, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000001", "/std/item?id=900000000004",
                                                             "/ebay/item?id=900000000002"}));
    EXPECT_EQ(handler->GetPendingCount(), 0);

    const TDetailsList& list = *handler->GetWatchList();
    ASSERT_EQ(IDs(list), (std::vector<std::string>{"900000000001", "900000000004", "900000000002"}));
    const TSearchResultAuctionDetails& canon = *list.GetAuction(0);
    // The values of the detail page have replaced "alt" and the defaults of the search result.
    EXPECT_EQ(canon.Description, "Canon EOS 400D Kamera & Tasche");
    // 6.9 has no exact binary form, so the amount is compared with a float tolerance.
    EXPECT_FLOAT_EQ(canon.ShippingAmount, 6.9f);
    EXPECT_EQ(canon.BidCount, 3);
    EXPECT_EQ(canon.Location, "Berlin");
    EXPECT_EQ(canon.MarketPlaceID, ebay);
    EXPECT_EQ(list.GetAuction(1)->Description, "Blitzgerät für Kamera");
    EXPECT_EQ(list.GetAuction(1)->MarketPlaceID, standard);
}

TEST_F(WatchList, AdditionsWhileBusyAreQueuedAndTakenOverAfterTheRun)
{
    auto handler = NewHandler();
    handler->AddArticle(*Found("900000000001", ebay), true);
    handler->StartArticleUpdate();
    // The state changes inside StartArticleUpdate itself, so the additions that follow meet a busy
    // handler without any waiting.
    ASSERT_EQ(handler->State(), hsRunning);

    // A details object rather than a plain search result, since it carries a reminder and a group
    // that must survive the way through the queue.
    TSearchResultAuctionDetails withReminder;
    withReminder.ArticleID = "900000000003";
    withReminder.MarketPlaceID = ebay;
    withReminder.Reminded = true;
    withReminder.RemindTime = EncodeDateTime(2026, 12, 24, 18, 0, 0, 0);
    withReminder.RelatedGroup = 77;
    handler->AddArticle(withReminder, false);                      // joins as it is
    handler->AddArticle(*Found("900000000002", ebay), true);       // waits for its update
    // Both additions are reported through OnQueued, whether they want an update or not.
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(handler->Queue().PendingCount(), 2);
    // The first article is not listed yet either: its worker may be done, but nothing has been
    // drained so far.
    EXPECT_EQ(handler->GetWatchList()->GetCount(), 0);

    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle && handler->Queue().PendingCount() == 0; }));
    // An idle handler with an empty queue does not prove that the queued article's run has
    // reported its end, so this wait also asks for the second end event.
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle && events.finished.size() == 2; }));
    // The first run delivers its article at position 1. The queued article with the reminder then
    // joins at 0, and the one that wanted an update gets a run of its own that counts from 1
    // again.
    EXPECT_EQ(progress, (std::vector<Progress>{{1, "900000000001"}, {0, "900000000003"}, {1, "900000000002"}}));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1, 0, 0}, {1, 0, 0}}));
    const TDetailsList& list = *handler->GetWatchList();
    // The order of the list is the order of arrival: the first run, then the queue from front to
    // back.
    ASSERT_EQ(IDs(list), (std::vector<std::string>{"900000000001", "900000000003", "900000000002"}));
    EXPECT_TRUE(list.GetAuction(1)->Reminded);
    EXPECT_EQ(list.GetAuction(1)->RemindTime, EncodeDateTime(2026, 12, 24, 18, 0, 0, 0));
    EXPECT_EQ(list.GetAuction(1)->RelatedGroup, 77);
    EXPECT_EQ(list.GetAuction(2)->Description, "Ärmel-Tasche für Kamera");
}

TEST_F(WatchList, AnArticleDeletedDuringTheRunStaysDeletedAndTheRunGoesOn)
{
    auto handler = NewHandler();
    // Puts two articles on the watch list directly, so that the run below refreshes listed
    // articles as well as bringing in a new one.
    for (const char* id : {"900000000001", "900000000002"})
        handler->AddArticle(*Found(id, ebay), false);
    // The IDs have twelve characters, so id[11] is the last one: "900000000004" goes to the
    // standard marketplace, the other two to the eBay-type one.
    for (const char* id : {"900000000001", "900000000002", "900000000004"})
        handler->AddArticle(*Found(id, id[11] == '4' ? standard : ebay), true);  // the last one is new
    // Joining the list while idle already reports an end event for each article; those two would
    // otherwise stand in front of the run's own event.
    events.finished.clear();
    handler->StartArticleUpdate();
    ASSERT_EQ(handler->State(), hsRunning);
    // The user deletes the article whose page is on the way; its end is handled only when drained.
    handler->GetWatchList()->Delete(0);
    LogLines();

    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // The deleted article still counts as position 1, so the positions and the total of 3 are the
    // same as without the deletion.
    EXPECT_EQ(progress, (std::vector<Progress>{{1, "900000000001"}, {2, "900000000002"}, {3, "900000000004"}}));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{3, 0, 0}}));
    const TDetailsList& list = *handler->GetWatchList();
    // The late answer does not bring the deleted article back. The second article was refreshed in
    // its place and the new one was appended.
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"900000000002", "900000000004"}));
    EXPECT_EQ(list.GetAuction(0)->Description, "Ärmel-Tasche für Kamera");
    EXPECT_TRUE(Logged("2Update fehlgeschlagen - TThreadHandlerRemind.OnTerminateThreadDetails"));
}

TEST_F(WatchList, ArticlesOfUnknownMarketplacesAreSkipped)
{
    auto handler = NewHandler();
    handler->AddArticle(*Found("900000000001", ebay), true);
    handler->AddArticle(*Found("900000000004", 4711), true);
    handler->AddArticle(*Found("900000000002", ebay), true);
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // The skipped article uses up position 2 without a progress call, and the end event below
    // still counts 3.
    EXPECT_EQ(progress, (std::vector<Progress>{{1, "900000000001"}, {3, "900000000002"}}));
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{3, 0, 0}}));
    EXPECT_TRUE(Logged("2Aktualisieren nicht möglich - unbekannte ID 4711 (TThreadHandlerRemind.UpdateArticles)"));
    EXPECT_EQ(IDs(*handler->GetWatchList()), (std::vector<std::string>{"900000000001", "900000000002"}));
}

TEST_F(WatchList, AFailedDownloadDropsTheRestOfTheRun)
{
    auto handler = NewHandler();
    handler->AddArticle(*Found("900000000001", ebay), true);
    handler->AddArticle(*Found("123", ebay), true);  // the marketplace does not know it
    handler->AddArticle(*Found("900000000002", ebay), true);
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    // One article had been updated when the second failed, hence the 1. The third is neither
    // fetched nor left pending, so a later start does not pick up the remains of this run.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1, 0, tsDownloadFailed}}));
    // The status in the end event says only that the download failed; LastResult keeps the reason.
    EXPECT_EQ(handler->LastResult(), iyNotFound);
    EXPECT_EQ(handler->GetPendingCount(), 0);
    EXPECT_EQ(IDs(*handler->GetWatchList()), (std::vector<std::string>{"900000000001"}));
}

// An answer that is not the article's detail page (status 200 each time) is a failed update: the
// watched articles keep what they had, and a refresh against a sound marketplace updates them later.
TEST_F(WatchList, AnswersThatAreNotTheArticlesPageLeaveTheWatchedArticlesUnchanged)
{
    // An unusual answer is obtained by replacing a piece of the marketplace's address: "from" is
    // the text in the parameters, "to" what stands there instead.
    struct Answer {
        const char* what;
        std::string from;
        std::string to;
    };
    // The ID is appended to the end of the replaced text. For the last entry
    // "/ebay/item?id=900000000001" becomes "/ebay/item?id=900000000002&wanted=900000000001", so
    // the server sends a sound page, but of article 2.
    const std::vector<Answer> answers = {
        {"random bytes", "/ebay/item?id=", "/ebay/item?answer=garbage&id="},
        {"error page", "/ebay/item?id=", "/ebay/item?answer=error&id="},
        {"another article", "/ebay/item?id=", "/ebay/item?id=900000000002&wanted="},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        // The events and the progress belong to the fixture and would otherwise carry over from
        // the round before.
        events.finished.clear();
        progress.clear();
        auto handler = NewHandler();
        auto watched = std::make_unique<TSearchResultAuctionDetails>();
        // Fills in the ID, the marketplace and the old texts; the lines below add values that the
        // page would overwrite, so that any partial takeover shows up.
        watched->CopyFrom(*Found("900000000001", ebay));
        watched->PriceStandard = 99.5f;
        watched->BidCount = 1;
        watched->SellerName = "vorher";
        watched->ShippingAmount = 1.5f;
        watched->EndTime = EncodeDateTime(2026, 12, 1, 12, 0, 0, 0);
        handler->AddArticle(*watched, false);
        // Hands the listed article back with the wish for an update and runs the handler until it
        // is idle. The list already holds that ID, so a good answer changes the entry in place and
        // the count stays 1. The result is false if the handler did not become idle in time.
        const auto refresh = [&] {
            handler->AddArticle(*handler->GetWatchList()->GetAuction(0), true);
            handler->StartArticleUpdate();
            return DrainUntil([&] { return handler->State() == hsIdle; });
        };

        LoadParams({{answer.from, answer.to}});
        ASSERT_TRUE(refresh());
        // Looks at the last event, because putting the article on the list reported one of its own
        // before.
        EXPECT_EQ(events.finished.back(), (FinishedEvent{0, hsIdle, tsParseFailed}));
        ASSERT_EQ(handler->GetWatchList()->GetCount(), 1);
        const TSearchResultAuctionDetails& kept = *handler->GetWatchList()->GetAuction(0);
        EXPECT_EQ(kept.ArticleID, "900000000001");
        EXPECT_EQ(kept.Description, "alt");
        EXPECT_FLOAT_EQ(kept.PriceStandard, 99.5f);
        EXPECT_EQ(kept.BidCount, 1);
        EXPECT_EQ(kept.SellerName, "vorher");
        EXPECT_FLOAT_EQ(kept.ShippingAmount, 1.5f);
        EXPECT_EQ(kept.EndTime, EncodeDateTime(2026, 12, 1, 12, 0, 0, 0));
        // An answer that could not be used must not turn the article into one without an end.
        EXPECT_FALSE(kept.NeverEnding);

        // Without replacements the normal addresses apply again, and the same handler uses them
        // for its next refresh.
        LoadParams({});
        ASSERT_TRUE(refresh());
        EXPECT_EQ(events.finished.back(), (FinishedEvent{1, 0, 0}));
        const TSearchResultAuctionDetails& updated = *handler->GetWatchList()->GetAuction(0);
        EXPECT_EQ(updated.Description, "Canon EOS 400D Kamera & Tasche");
        EXPECT_EQ(updated.BidCount, 3);
        EXPECT_NE(updated.EndTime, EncodeDateTime(2026, 12, 1, 12, 0, 0, 0));
    }
}

// Every road by which fresh values reach a watched article (the detail page of each marketplace
// kind, the API's GetItem answer): the article's own answer without its end, its price or both is a
// failed update. The article keeps what it had, its last update included, and the next refresh asks
// again and takes a complete answer.
TEST_F(WatchList, AnAnswerWithoutEndOrPriceLeavesTheWatchedArticleAsItWas)
{
    FakeEbayApi api;
    // One way by which details arrive, with the names the fake marketplace uses on that way for
    // the end and the price. They go into its "drop" parameter, which takes several names
    // separated by commas.
    struct Road {
        const char* what;
        int marketplace;
        std::string id;
        bool overApi;
        std::string itemPath;  // the detail pages' address, or the API's
        std::string end;       // what carries the end and the price there
        std::string price;
    };
    const std::vector<Road> roads = {
        {"eBay-type detail page", ebay, "900000000001", false, "/ebay/item?", "endtime", "price,binrow"},
        {"standard-type detail page", standard, "900000000004", false, "/std/item?", "ende", "gebot,festpreis"},
        {"API answer", ebay, "300000007", true, "/api/item?", "EndTime", "CurrentPrice"},
    };
    const TDateTime endBefore = EncodeDateTime(2026, 12, 1, 12, 0, 0, 0);
    const TDateTime updatedBefore = EncodeDateTime(2026, 11, 30, 8, 0, 0, 0);
    for (const Road& road : roads) {
        // Three rounds per road: without the end, without the price and without both. For the
        // first road the last round drops "endtime,price,binrow".
        for (const std::string& drop : {road.end, road.price, road.end + "," + road.price}) {
            SCOPED_TRACE(std::string(road.what) + " without " + drop);
            events.finished.clear();
            // The handler for the API road is made directly, as NewHandler always passes false; it
            // therefore records no progress, and this test does not look at it.
            auto handler = road.overApi ? std::make_unique<TThreadHandlerRemind>(true, events.Finished(), events.Start(), false)
                                        : NewHandler();
            auto watched = std::make_unique<TSearchResultAuctionDetails>();
            watched->CopyFrom(*Found(road.id, road.marketplace));
            watched->PriceStandard = 99.5f;
            watched->BidCount = 1;
            watched->SellerName = "vorher";
            watched->EndTime = endBefore;
            // Set to a known time so that the test can see whether a failed refresh moved it.
            watched->LastUpdate = updatedBefore;
            handler->AddArticle(*watched, false);
            // Where the answers come from; a changed layout or answer leaves out what is dropped.
            const auto source = [&](const std::string& query) {
                if (road.overApi) {
                    FreeZandrovikDat();
                    ProductData(api.URL(road.itemPath + query));
                } else {
                    LoadParams({{road.itemPath + "id=", road.itemPath + query + "&id="}});
                }
            };
            const auto refresh = [&] {
                handler->AddArticle(*handler->GetWatchList()->GetAuction(0), true);
                handler->StartArticleUpdate();
                return DrainUntil([&] { return handler->State() == hsIdle; });
            };

            source("drop=" + drop);
            ASSERT_TRUE(refresh());
            EXPECT_EQ(events.finished.back(), (FinishedEvent{0, hsIdle, tsParseFailed}));
            ASSERT_EQ(handler->GetWatchList()->GetCount(), 1);
            const TSearchResultAuctionDetails& kept = *handler->GetWatchList()->GetAuction(0);
            EXPECT_FLOAT_EQ(kept.PriceStandard, 99.5f);
            EXPECT_EQ(kept.BidCount, 1);
            EXPECT_EQ(kept.SellerName, "vorher");
            EXPECT_EQ(kept.Description, "alt");
            EXPECT_EQ(kept.EndTime, endBefore);
            EXPECT_FALSE(kept.NeverEnding);
            // A failed refresh does not count as an update, so the article still shows when its
            // values were really taken.
            EXPECT_EQ(kept.LastUpdate, updatedBefore);

            source("full=1");
            // Read just before the refresh, so a LastUpdate at or after this moment can only come
            // from the refresh itself and not from the value set above.
            const TDateTime beforeRefresh = ExactTime().Now();
            ASSERT_TRUE(refresh());
            EXPECT_EQ(events.finished.back(), (FinishedEvent{1, 0, 0}));
            const TSearchResultAuctionDetails& updated = *handler->GetWatchList()->GetAuction(0);
            EXPECT_NE(updated.SellerName, "vorher");
            EXPECT_NE(updated.EndTime, endBefore);
            EXPECT_GT(updated.EndTime, 0);
            EXPECT_FALSE(updated.NeverEnding);
            EXPECT_GT(updated.GetPriceStandard(), 0);
            EXPECT_GE(updated.LastUpdate, beforeRefresh);
            // The handler is ended before the product data is freed, so that the next round starts
            // with neither of them.
            handler.reset();
            FreeZandrovikDat();
        }
    }
}

TEST_F(WatchList, AddingWhileIdle)
{
    auto handler = NewHandler();
    auto never = Found("900000000003", ebay);
    never->NeverEnding = true;
    handler->AddArticle(*never, true);  // a shop article without end waits for no update
    // The wish for an update is dropped for an article without end. It does not join the watch
    // list either: the counts 1 and 2 below come from the two articles that follow.
    EXPECT_EQ(handler->GetPendingCount(), 0);

    TSearchResultAuctionDetails watched;
    watched.ArticleID = "42";
    watched.Reminded = true;
    watched.RemindTime = EncodeDateTime(2026, 12, 24, 18, 0, 0, 0);
    handler->AddArticle(watched, false);
    handler->AddArticle(*Found("43", ebay), false);
    // Joining while idle needs no worker: the article is on the list when AddArticle returns, and
    // the end event carries the number of articles then listed, first 1, then 2.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{1, 0, 0}, {2, 0, 0}}));
    ASSERT_EQ(handler->GetWatchList()->GetCount(), 2);
    EXPECT_TRUE(handler->GetWatchList()->GetAuction(0)->Reminded);
    EXPECT_EQ(handler->GetWatchList()->GetAuction(1)->Link, "http://link/43");
    handler->StartArticleUpdate();  // nothing pending: nothing starts
    EXPECT_EQ(handler->State(), hsIdle);
    EXPECT_EQ(events.starts, 0);
}

TEST_F(WatchList, DeletingAWatchedArticleReportsTheChange)
{
    auto handler = NewHandler();
    int changes = 0;
    // Set before the article is added, so the single change expected below also shows that adding
    // does not call it; the deletion does.
    handler->OnListChanged = [&](void*) { ++changes; };
    handler->AddArticle(*Found("42", ebay), false);
    handler->GetWatchList()->Delete(0);
    EXPECT_EQ(changes, 1);
}

TEST_F(WatchList, LoadsTheWatchListFileOfTheDataDirectory)
{
    {
        // Written in its own scope and before the handler exists, because the handler reads the
        // file in its constructor. Add takes over the article, so it must not be used afterwards.
        TDetailsList saved;
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = "900000000001";
        a->MarketPlaceID = ebay;
        a->Description = "gespeichert";
        saved.Add(std::move(a));
        saved.SaveToFile(Environment().GetRemindListFileName());
    }
    auto handler = NewHandler(true);
    ASSERT_EQ(handler->GetWatchList()->GetCount(), 1);
    EXPECT_EQ(handler->GetWatchList()->GetAuction(0)->Description, "gespeichert");
}

TEST_F(WatchList, EndingTheHandlerMidUpdateWaitsForTheDetailWorker)
{
    // Holds the page back for 300 ms, which leaves time to end the run while the fetch is under
    // way.
    LoadParams({{"/ebay/item?id=", "/ebay/item?delay_ms=300&id="}});
    const std::size_t mark = RequestMark();
    {
        auto handler = NewHandler();
        handler->AddArticle(*Found("900000000001", ebay), true);
        handler->AddArticle(*Found("900000000002", ebay), true);
        handler->StartArticleUpdate();
        // Waits until the server has seen the request, for at most 500 times 5 ms, or 2.5 seconds.
        // The GUI queue is not drained here, so the worker's end cannot be handled before
        // WaitUntilIdle is called.
        for (int i = 0; i < 500 && RequestsSince(mark).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // What the section does when it goes: the run is given up, and the articles the user put on
        // the list are kept as they were given, not lost.
        handler->WaitUntilIdle();
        EXPECT_EQ(IDs(*handler->GetWatchList()), (std::vector<std::string>{"900000000001", "900000000002"}));
    }
    // Counted after the handler has gone: its destructor finds nothing running and adds no second
    // end event.
    ASSERT_EQ(events.finished.size(), 1u);
    // Cancelled: the fetch under way is given up and the second article is not fetched.
    EXPECT_EQ(events.finished[0], (FinishedEvent{0, 0, 0}));
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

// The section waits for the handler when it goes. When the run it cancelled hands over to an article
// queued meanwhile whose update cannot start (over the API, without product data), nothing runs any
// more and the wait ends.
TEST_F(WatchList, WaitingEndsWhenTheQueuedUpdateCannotStart)
{
    LoadParams({{"/std/item?id=", "/std/item?delay_ms=300&id="}});
    // Over the API, yet the standard-type article is still fetched from its web page; the
    // eBay-type one added below is the one that needs the product data.
    auto handler = std::make_unique<TThreadHandlerRemind>(true, events.Finished(), events.Start(), false);
    handler->AddArticle(*Found("900000000004", standard), true);
    const std::size_t mark = RequestMark();
    handler->StartArticleUpdate();
    ASSERT_EQ(handler->State(), hsRunning);
    // Added while the first one loads, so it waits in the queue and its turn comes only when the
    // cancelled run has ended.
    handler->AddArticle(*Found("900000000001", ebay), true);
    for (int i = 0; i < 500 && RequestsSince(mark).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Run under a limit of ten seconds, so that a wait that never ends fails the test instead of
    // hanging it.
    ReturnsWithin(10000, [&] { handler->WaitUntilIdle(); }, "WaitUntilIdle");
    EXPECT_EQ(handler->ThreadCount(), 0);
    EXPECT_TRUE(handler->IsIdle());
    // The fetch under way was given up; its article joined as it was given.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, 0, 0}, {0, hsError, tsParseFailed},
                                                           {0, hsError, tsThreadFailed}}));
    // The article whose update could not start is not on the list.
    EXPECT_EQ(IDs(*handler->GetWatchList()), (std::vector<std::string>{"900000000004"}));
    EXPECT_EQ(handler->GetWatchList()->GetAuction(0)->Description, "alt");
    ReturnsWithin(10000, [&] { handler.reset(); }, "Ending the handler");
}

// The next article's worker cannot start (the dispatcher went while the article before loaded): the
// failure is reported, the rest of the run is dropped, and what was added meanwhile still joins.
TEST_F(WatchList, ANextArticleThatCannotStartEndsTheRunButKeepsTheQueue)
{
    LoadParams({{"/ebay/item?id=", "/ebay/item?delay_ms=200&id="}});
    auto handler = NewHandler();
    handler->AddArticle(*Found("900000000001", ebay), true);
    handler->AddArticle(*Found("900000000002", ebay), true);
    const std::size_t mark = RequestMark();
    handler->StartArticleUpdate();
    // Wants no update, but the handler is busy, so it has to wait in the queue like any other.
    handler->AddArticle(*Found("43", ebay), false);
    EXPECT_EQ(queued, 1);
    EndWorkerWithoutDispatcher(mark);
    // The event counts 0 although the first article was updated: a start that fails is reported
    // with the error state and no count.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsThreadFailed}}));
    // The first article was delivered normally before the next start failed, and the queued one
    // then joined at position 0. The second article of the run appears nowhere.
    EXPECT_EQ(progress, (std::vector<Progress>{{1, "900000000001"}, {0, "43"}}));
    EXPECT_EQ(handler->ThreadCount(), 0);
    EXPECT_TRUE(handler->IsIdle());
    EXPECT_EQ(handler->GetPendingCount(), 0);
    EXPECT_EQ(IDs(*handler->GetWatchList()), (std::vector<std::string>{"900000000001", "43"}));
    // The second article's worker never got as far as a request.
    EXPECT_EQ(RequestsSince(mark).size(), 1u);
}

TEST(RemiderQueue, TakesItemsInOrderAndPurgesOnlyTakenOnes)
{
    TRemiderQueue queue;
    TSearchResultAuctionDetails watched;
    watched.ArticleID = "1";
    watched.RelatedGroup = 5;
    watched.Reminded = true;
    queue.Enqueue(watched, false);
    queue.Enqueue(*Found("2", 1), true);
    queue.Enqueue(*Found("3", 1), true);
    EXPECT_EQ(queue.PendingCount(), 3);

    std::shared_ptr<TQueListItem> first = queue.Dequeue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Article->ArticleID, "1");
    // The item has its own copy of the group, taken from a details object. A plain search result
    // has none, which gives the 0 checked for the second item.
    EXPECT_EQ(first->RelatedGroup, 5);
    EXPECT_FALSE(first->UpdateFirst);
    // The queue keeps the kind of article it was given, so the reminder is still there. The second
    // item, a plain search result, stays one.
    ASSERT_NE(dynamic_cast<TSearchResultAuctionDetails*>(first->Article.get()), nullptr);
    EXPECT_TRUE(static_cast<TSearchResultAuctionDetails&>(*first->Article).Reminded);
    std::shared_ptr<TQueListItem> second = queue.Dequeue();
    EXPECT_EQ(second->Article->ArticleID, "2");
    EXPECT_EQ(second->RelatedGroup, 0);
    EXPECT_EQ(dynamic_cast<TSearchResultAuctionDetails*>(second->Article.get()), nullptr);
    EXPECT_EQ(queue.PendingCount(), 1);
    // Count includes items already taken, PendingCount does not: of three items two are taken,
    // which leaves 1 pending and 3 in all until the purge.
    EXPECT_EQ(queue.Count(), 3);

    queue.PurgeConsumed();
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(first->Article->ArticleID, "1");  // whoever took it still holds it
    EXPECT_EQ(queue.Dequeue()->Article->ArticleID, "3");
    // An empty queue gives a null pointer, so whoever takes items has to test the result.
    EXPECT_EQ(queue.Dequeue(), nullptr);
}

TEST(RemiderQueue, ThePurgeTickFreesTakenItems)
{
    // A short interval, so that the tick comes well within the waiting time below.
    TRemiderQueue queue(50);
    queue.Enqueue(*Found("1", 1), true);
    queue.Enqueue(*Found("2", 1), true);
    // Only a weak reference is kept. The shared pointer returned by Dequeue ends with this
    // statement, so the queue is the last to hold the item and freeing it makes the reference
    // expire.
    std::weak_ptr<TQueListItem> taken = queue.Dequeue();
    QElapsedTimer timer;
    timer.start();
    // The tick arrives through Qt's event loop, so events have to be processed while waiting;
    // after five seconds the test gives up and the expectations fail.
    while (queue.Count() == 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_TRUE(taken.expired());
    EXPECT_EQ(queue.PendingCount(), 1);
}

// Threads other than the GUI thread may use the queue while its purge runs.
TEST(RemiderQueueThreads, EnqueueDequeueAndPurgeSideBySide)
{
    TRemiderQueue queue;
    // Three producers with 300 items each use the IDs 0 to 899 without overlap: the last producer
    // starts at 2 * 300 = 600.
    constexpr int PerThread = 300;
    std::atomic<int> taken{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    // The number t is captured by value because the loop goes on changing it while the threads
    // already run.
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                queue.Enqueue(*Found(std::to_string(t * PerThread + i), 1), i % 2 == 0);
        });
    std::thread consumer([&] {
        // The flag alone would not do: items may still be waiting when the last producer ends.
        // Nothing is added after the flag falls and nobody else takes items, so the pending count
        // then only goes down to 0.
        while (producing || queue.PendingCount() > 0) {
            if (std::shared_ptr<TQueListItem> item = queue.Dequeue()) {
                EXPECT_FALSE(item->Article->ArticleID.empty());
                ++taken;
            }
        }
    });
    std::thread purger([&] {
        while (producing)
            queue.PurgeConsumed();
    });
    for (auto& p : producers)
        p.join();
    // Cleared only after all producers have been joined; earlier, the consumer could find the
    // queue empty for a moment and leave while items were still to come.
    producing = false;
    consumer.join();
    purger.join();
    EXPECT_EQ(taken, 3 * PerThread);
    // The purging thread may have stopped before the last items were taken, so one more purge is
    // needed before the queue can be expected to be empty.
    queue.PurgeConsumed();
    EXPECT_EQ(queue.Count(), 0);
}

} // namespace

namespace {

TEST_F(WatchList, ADetailWorkerThatCannotStartDropsTheRunAndLeavesTheHandlerUsable)
{
    auto handler = NewHandler();
    handler->AddArticle(*Found("900000000001", ebay), true);
    // Without a dispatcher a worker cannot start. It is put back right after the attempt, because
    // the second half of the test needs it.
    SetGuiDispatcher(nullptr);
    handler->StartArticleUpdate();
    SetGuiDispatcher(&gui);
    // The failure is reported during StartArticleUpdate itself, so no draining is needed before
    // looking at it.
    EXPECT_EQ(events.finished, (std::vector<FinishedEvent>{{0, hsError, tsThreadFailed}}));
    EXPECT_EQ(handler->GetPendingCount(), 0);
    EXPECT_EQ(handler->ThreadCount(), 0);

    handler->AddArticle(*Found("900000000001", ebay), true);  // not queued: nothing runs
    EXPECT_EQ(queued, 0);
    handler->StartArticleUpdate();
    ASSERT_TRUE(DrainUntil([&] { return handler->State() == hsIdle; }));
    EXPECT_EQ(events.finished.back(), (FinishedEvent{1, 0, 0}));
    // The dropped first attempt left nothing behind, so the article is listed once.
    EXPECT_EQ(handler->GetWatchList()->GetCount(), 1);
}

} // namespace
