/*
 * Checks the rules of the result lists: which indexes they refuse, when they free their items, how
 * items move between lists, and how articles are found, merged and purged. The tests fill small
 * lists by handing over unique_ptrs, call an operation and read back counts, ids and callback
 * totals. Freed items show up in a counter that ProbeAuction raises, error texts come through
 * ExceptionText. Purging depends on the process-wide clock, so that test replaces the clock and
 * resets it before its checks.
 */
#include "ObjectList/UnitResultList.h"

#include "Shared/UnitConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// An auction that reports its destruction, to see who frees what.
class ProbeAuction : public TSearchResultAuction {
public:
    // The counter is held by pointer and raised in the destructor, so it must outlive the auction;
    // the tests declare it before the list. ArticleID is inherited and therefore set in the body,
    // not in the initialiser list.
    explicit ProbeAuction(int* destroyed, std::string id = {}) : destroyed_(destroyed) { ArticleID = std::move(id); }
    ~ProbeAuction() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// Builds a details article with only an id and an end time. The time is UTC, counted in days; the
// default 0 stands for an end that is not known.
std::unique_ptr<TSearchResultAuctionDetails> Article(const std::string& id, TDateTime endTimeUtc = 0)
{
    auto d = std::make_unique<TSearchResultAuctionDetails>();
    d->ArticleID = id;
    d->EndTime = endTimeUtc;
    return d;
}

// Only Exception is turned into its message; another exception type leaves the function and fails
// the test. The fallback text equals no expected message, so a call that does not throw is noticed
// too.
std::string ExceptionText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no exception";
}

TEST(ResultList, IndexErrorsNameTheAccessor)
{
    TSearchResultList auctions;
    TPriceCompareList offers;
    TDetailsList details;
    // One item makes 0 a valid index and 1 the first one past the end. The other two lists stay
    // empty, so they must refuse 0 already.
    auctions.Add(std::make_unique<TSearchResultAuction>());
    const struct {
        std::function<void()> access;
        const char* message;
    } cases[] = {
        {[&] { auctions.GetListItem(1); }, "Unzulaessiger Listenindex: GetListItem"},
        {[&] { auctions.GetListItem(-1); }, "Unzulaessiger Listenindex: GetListItem"},
        {[&] { auctions.GetSearchResult(1); }, "Unzulaessiger Listenindex: TSearchResultList.GetSearchResult"},
        {[&] { offers.GetSearchResults(0); }, "Unzulaessiger Listenindex: TPriceCompareList.GetSearchResults"},
        {[&] { details.GetAuction(0); }, "Unzulaessiger Listenindex: TDetailsList.GetAuction"},
        {[&] { auctions.LoadFromFile("/nonexistent"); }, "nicht implementiert"},
        {[&] { details.AppendFrom(&auctions); }, "nicht implementiert"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionText(c.access), c.message);
    EXPECT_NE(auctions.GetSearchResult(0), nullptr);
}

TEST(ResultList, DeleteFreesOwnedItemsAndReportsEachDeletion)
{
    int destroyed = 0;
    int reported = 0;
    TSearchResultList list;
    list.OnItemDeleted = [&](TResultList* sender) {
        EXPECT_EQ(sender, &list);
        ++reported;
    };
    for (int i = 0; i < 4; ++i)
        list.Add(std::make_unique<ProbeAuction>(&destroyed, std::to_string(i)));
    list.TotalHits = 1234;

    list.Delete(-1); // ignored
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(reported, 0);

    // From the ids 0, 1, 2, 3 this leaves 0, 2, 3: "2" moves up to index 1, and index 3 is now
    // past the end. Unlike a negative index, that one throws.
    list.Delete(1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(list.GetSearchResult(1)->ArticleID, "2");
    EXPECT_THROW(list.Delete(3), Exception);

    // Clear frees and reports the three remaining items one by one, so both counters go from 1 to
    // 4.
    list.Clear();
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(reported, 4);
    EXPECT_EQ(list.TotalHits, 0);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ResultList, ListWithoutOwnershipFreesNothing)
{
    int destroyed = 0;
    ProbeAuction kept(&destroyed, "kept");
    {
        TSearchResultList list;
        // Must be set before the list can free anything: kept lives on the stack and is entered
        // twice, so an owning list would delete a stack object. The unique_ptrs only carry its
        // address into Add.
        list.SetOwnsObjects(false);
        list.Add(std::unique_ptr<TSearchResult>(&kept));
        list.Add(std::unique_ptr<TSearchResult>(&kept));
        list.Delete(0);
        EXPECT_EQ(destroyed, 0);
    }
    // The list has been destroyed here with one entry left; kept itself dies only after this
    // check.
    EXPECT_EQ(destroyed, 0);
}

TEST(ResultList, AppendFromMovesTheItemsInOrder)
{
    int destroyed = 0;
    TSearchResultList target;
    target.Add(std::make_unique<ProbeAuction>(&destroyed, "t"));
    {
        TSearchResultList page;
        page.TotalHits = 77;
        for (const char* id : {"a", "b", "c"})
            page.Add(std::make_unique<ProbeAuction>(&destroyed, id));
        // The target goes from t to t, a, b, c. The page has to give its items up, because it dies
        // at the end of this block and would otherwise free what the target now holds.
        target.AppendFrom(&page);
        EXPECT_EQ(page.GetCount(), 0);
        EXPECT_EQ(page.TotalHits, 77); // the handler still reads the page's hit count
        target.AppendFrom(&target);    // taking over its own items changes nothing
        target.AppendFrom(nullptr);
    }
    EXPECT_EQ(destroyed, 0); // the source is gone, the items live on in the target
    ASSERT_EQ(target.GetCount(), 4);
    EXPECT_EQ(target.GetSearchResult(0)->ArticleID, "t");
    EXPECT_EQ(target.GetSearchResult(1)->ArticleID, "a");
    EXPECT_EQ(target.GetSearchResult(3)->ArticleID, "c");
}

TEST(ResultList, PriceComparisonAppendFromTakesOffersAndIgnoresNoSource)
{
    TPriceCompareList target;
    TPriceCompareList page;
    auto offer = std::make_unique<TPriceCompareResult>();
    offer->Dealer = "Shop";
    page.Add(std::move(offer));
    target.AppendFrom(nullptr);
    target.AppendFrom(&page);
    ASSERT_EQ(target.GetCount(), 1);
    EXPECT_EQ(target.GetSearchResults(0)->Dealer, "Shop");
    EXPECT_EQ(page.GetCount(), 0);
}

TEST(DetailsList, FindsArticlesByExactId)
{
    TDetailsList list;
    list.Add(Article("abc"));
    list.Add(Article("XYZ"));
    // The repeated id shows that the first match wins: "abc" gives 0, not 2.
    list.Add(Article("abc"));
    EXPECT_EQ(list.IndexOfArticleID("abc"), 0);
    EXPECT_EQ(list.IndexOfArticleID("XYZ"), 1);
    EXPECT_EQ(list.IndexOfArticleID("ABC"), -1);
    EXPECT_EQ(list.IndexOfArticleID(""), -1);
    EXPECT_EQ(list.FindByArticleID("XYZ"), list.GetAuction(1));
    EXPECT_EQ(list.FindByArticleID("xyz"), nullptr);
}

TEST(DetailsList, AddOrUpdateUpdatesWithoutTouchingTheReminder)
{
    TDetailsList list;
    auto watched = Article("100");
    watched->Description = "alt";
    watched->SetReminded(true);
    watched->RemindTime = 46000;
    watched->Priority = 3;
    list.Add(std::move(watched));

    TSearchResultAuctionDetails fresh;
    fresh.ArticleID = "100";
    fresh.Description = "neu";
    fresh.Priority = 1;
    // The id is already stored, so the entry is overwritten in place, yet its Priority stays 3
    // although fresh carries 1. The result is true here and for an append below, so it does not
    // tell the two apart.
    EXPECT_TRUE(list.AddOrUpdate(fresh));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAuction(0)->Description, "neu");
    EXPECT_TRUE(list.GetAuction(0)->GetReminded());
    EXPECT_EQ(list.GetAuction(0)->RemindTime, 46000);
    EXPECT_EQ(list.GetAuction(0)->Priority, 3);

    // An id that differs only in case is another article: it is appended as a copy.
    TSearchResultAuctionDetails other;
    other.ArticleID = "a100";
    other.SetReminded(true);
    TSearchResultAuctionDetails otherCase;
    otherCase.ArticleID = "A100";
    otherCase.Description = "gross";
    EXPECT_TRUE(list.AddOrUpdate(other));
    EXPECT_TRUE(list.AddOrUpdate(otherCase));
    ASSERT_EQ(list.GetCount(), 3);
    // The list holds an object of its own, not the address of the local one. The reminder set on
    // other is not carried over.
    EXPECT_NE(list.GetAuction(1), &other);
    EXPECT_EQ(list.GetAuction(1)->ArticleID, "a100");
    EXPECT_FALSE(list.GetAuction(1)->GetReminded());
    EXPECT_EQ(list.GetAuction(1)->Priority, 1);
    EXPECT_EQ(list.GetAuction(2)->Description, "gross");
}

// An article whose pages never gave an end time has not ended: deleting it would lose it for good.
TEST(DetailsList, DeleteFinishedKeepsRunningNeverEndingAndUnknownEndArticles)
{
    const TDateTime now = EncodeDateTime(2026, 6, 15, 12, 0, 0, 0);
    ExactTime().SetClock([now] { return now; });
    // EndTime is UTC while the clock runs in local time, so noon is converted before offsets are
    // applied. An offset of 1 is a day, 1.0 / SecsPerDay a second.
    const TDateTime nowUtc = TimeZoneUtils().LocalToUTC(now);
    TDetailsList list;
    list.Add(Article("ended", nowUtc - 1));
    list.Add(Article("running", nowUtc + 1));
    auto shop = Article("shop", nowUtc - 10);
    shop->NeverEnding = true;
    list.Add(std::move(shop));
    list.Add(Article("ended too", nowUtc - 1.0 / SecsPerDay));
    list.Add(Article("no end time"));
    list.Add(Article("ends at the clock", nowUtc));
    // Going to UTC and back can change the last bits of a floating-point time, so the clock is set
    // to the converted value of entry 5 instead of to noon again.
    const TDateTime endsAt = list.GetAuction(5)->GetEndTimeLocal(); // "now" exactly, not a bit off
    ExactTime().SetClock([endsAt] { return endsAt; });

    int reported = 0;
    list.OnItemDeleted = [&](TResultList*) { ++reported; };
    list.DeleteFinished();
    // Reset before ASSERT_EQ, which leaves the test on failure and would keep the clock fixed for
    // later tests.
    ExactTime().SetClock({});
    // Of six articles, "ended", "ended too" and "ends at the clock" go. An end equal to the clock
    // is already over for DeleteFinished.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAuction(0)->ArticleID, "running");
    EXPECT_EQ(list.GetAuction(1)->ArticleID, "shop");
    EXPECT_EQ(list.GetAuction(2)->ArticleID, "no end time");
    EXPECT_EQ(reported, 3);
}

} // namespace
