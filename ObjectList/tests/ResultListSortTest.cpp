#include "ObjectList/UnitResultList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// The expected order of a sort: groups of labels in order; the labels inside one group compare
// equal, so their order among themselves is free.
using Groups = std::vector<std::set<std::string>>;

constexpr double Hour = 1.0 / 24;
constexpr double HalfMillisecond = 0.5 / (24.0 * 60 * 60 * 1000);

// Watched articles covering every key of kinds 0-25, with ties. FullKey is no sort key and serves
// as the label.
struct DetailsRow {
    const char* label;
    float standard, buyNowPrice;
    bool buyNow;
    const char* description;
    int bids;
    double endTime;
    const char* articleID;
    bool galleryPic, reminded;
    const char* marketPlace;
    float shipping;
    bool shippingUnknown;
    int priority;
};

const DetailsRow detailsRows[] = {
    {"A", 10, 0, false, " apple", 3, 46000 + Hour, "a1", true, false, "eBay", 2, false, 1},
    // Unknown shipping: sorted by price alone (0), not by 0 + 3.
    {"B", 0, 15, true, "Banana", 0, 46000 + 2 * Hour, "B2", false, true, " Amazon", 3, true, 3},
    // Ends half a millisecond after A: the same end time for sorting.
    {"C", 10, 20, true, "APPLE ", 3, 46000 + Hour + HalfMillisecond, "A1", true, false, "ebay ", 5, false, 2},
    {"D", 2.5f, 0, false, "cherry", 7, 46000 - 1, "c3", false, true, "Hood", 4.5f, false, 1},
    {"E", 0, 0, false, "apples", 1, 46000 + 3 * Hour, "a10", false, false, "eBay", 1, false, 5},
};

// Price-comparison offers covering kinds 26-41; Link is the label.
struct OfferRow {
    const char* label;
    const char* description;
    float price, shipping;
    bool shippingFrom;
    double offerDate;
    const char* dealer;
    const char* currency;
};

const OfferRow offerRows[] = {
    {"P", "apple", 10, 5, false, 45000, "Zeta", "EUR"},
    // Its "ab" shipping does not change the total it is sorted by.
    {"Q", "Banana", 12, 3, true, 45002, "alpha", "CHF"},
    {"R", "apple pie", 8, 0, false, 45001, "Zeta", "EUR"},
    {"S", "Apple", 10, 6, false, 45001, "beta", "USD"},
};

std::unique_ptr<TSearchResultAuctionDetails> MakeDetails(const DetailsRow& r)
{
    auto d = std::make_unique<TSearchResultAuctionDetails>();
    d->FullKey = r.label;
    d->PriceStandard = r.standard;
    d->PriceBuyNow = r.buyNowPrice;
    d->BuyNow = r.buyNow;
    d->Description = r.description;
    d->BidCount = r.bids;
    d->EndTime = r.endTime;
    d->ArticleID = r.articleID;
    d->HasGaleryPic = r.galleryPic;
    d->Reminded = r.reminded;
    d->MarketPlaceName = r.marketPlace;
    d->ShippingAmount = r.shipping;
    d->ShippingUnknown = r.shippingUnknown;
    d->Priority = r.priority;
    return d;
}

std::unique_ptr<TPriceCompareResult> MakeOffer(const OfferRow& r)
{
    auto o = std::make_unique<TPriceCompareResult>();
    o->Link = r.label;
    o->Description = r.description;
    o->Price = r.price;
    o->Shipping = r.shipping;
    o->ShippingFrom = r.shippingFrom;
    o->OfferDate = r.offerDate;
    o->Dealer = r.dealer;
    o->SetCurrency(r.currency);
    return o;
}

std::string Label(const TSearchResult* item)
{
    if (auto* d = dynamic_cast<const TSearchResultAuctionDetails*>(item))
        return d->FullKey;
    if (auto* o = dynamic_cast<const TPriceCompareResult*>(item))
        return o->Link;
    return "?";
}

std::vector<std::string> Labels(const TResultList& list)
{
    std::vector<std::string> labels;
    for (int i = 0; i < list.GetCount(); ++i)
        labels.push_back(Label(list.GetListItem(i)));
    return labels;
}

// Checks the list against the groups: the first |g0| items are g0, the next |g1| are g1, ...
void ExpectGroups(const std::vector<std::string>& labels, const Groups& groups, const std::string& context)
{
    std::size_t at = 0;
    for (const auto& group : groups) {
        std::set<std::string> found;
        for (std::size_t i = 0; i < group.size() && at < labels.size(); ++i)
            found.insert(labels[at++]);
        EXPECT_EQ(found, group) << context;
    }
    EXPECT_EQ(at, labels.size()) << context;
}

struct SortCase {
    int kind;
    Groups expected;
};

// Sorts the rows from every starting order, so that no result depends on where the items began.
template <class List, class Rows, class Make>
void CheckFromEveryStartingOrder(const Rows& rows, Make make, const SortCase& c)
{
    std::vector<std::size_t> order(std::size(rows));
    std::iota(order.begin(), order.end(), 0);
    do {
        List list;
        std::string start;
        for (std::size_t i : order) {
            list.Add(make(rows[i]));
            start += rows[i].label;
        }
        list.Sort(c.kind);
        ExpectGroups(Labels(list), c.expected, "kind " + std::to_string(c.kind) + " from " + start);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ResultListSort, AuctionAndWatchListKindsInBothDirections)
{
    const SortCase cases[] = {
        {0, {{"E"}, {"D"}, {"A", "C"}, {"B"}}},
        {1, {{"B"}, {"A", "C"}, {"D"}, {"E"}}},
        {2, {{"A", "D", "E"}, {"B"}, {"C"}}},
        {3, {{"C"}, {"B"}, {"A", "D", "E"}}},
        {4, {{"A", "C"}, {"E"}, {"B"}, {"D"}}},
        {5, {{"D"}, {"B"}, {"E"}, {"A", "C"}}},
        {6, {{"B"}, {"E"}, {"A", "C"}, {"D"}}},
        {7, {{"D"}, {"A", "C"}, {"E"}, {"B"}}},
        {8, {{"D"}, {"A", "C"}, {"B"}, {"E"}}},
        {9, {{"E"}, {"B"}, {"A", "C"}, {"D"}}},
        {10, {{"A", "C"}, {"E"}, {"B"}, {"D"}}},
        {11, {{"D"}, {"B"}, {"E"}, {"A", "C"}}},
        {12, {{"A", "C"}, {"B", "D", "E"}}},
        {13, {{"B", "D", "E"}, {"A", "C"}}},
        {14, {{"A", "D", "E"}, {"B"}, {"C"}}},
        {15, {{"A", "D", "E"}, {"B", "C"}}},
        {16, {{"B", "D"}, {"A", "C", "E"}}},
        {17, {{"A", "C", "E"}, {"B", "D"}}},
        {18, {{"B"}, {"A", "C", "E"}, {"D"}}},
        {19, {{"D"}, {"A", "C", "E"}, {"B"}}},
        {20, {{"E"}, {"A"}, {"B"}, {"D"}, {"C"}}},
        {21, {{"C"}, {"D"}, {"B"}, {"A"}, {"E"}}},
        {22, {{"B"}, {"E"}, {"D"}, {"A"}, {"C"}}},
        {23, {{"C"}, {"A"}, {"D"}, {"E"}, {"B"}}},
        {24, {{"A", "D"}, {"C"}, {"B"}, {"E"}}},
        {25, {{"E"}, {"B"}, {"C"}, {"A", "D"}}},
    };
    for (const auto& c : cases)
        CheckFromEveryStartingOrder<TDetailsList>(detailsRows, MakeDetails, c);
}

TEST(ResultListSort, PriceComparisonKindsInBothDirections)
{
    const SortCase cases[] = {
        {26, {{"S"}, {"Q"}, {"P"}, {"R"}}},  // byte order: capitals first, a prefix first
        {27, {{"R"}, {"P"}, {"Q"}, {"S"}}},
        {28, {{"R"}, {"P", "S"}, {"Q"}}},
        {29, {{"Q"}, {"P", "S"}, {"R"}}},
        {30, {{"R"}, {"Q"}, {"P"}, {"S"}}},
        {31, {{"S"}, {"P"}, {"Q"}, {"R"}}},
        {32, {{"R"}, {"P", "Q"}, {"S"}}},
        {33, {{"S"}, {"P", "Q"}, {"R"}}},
        {34, {{"P"}, {"R", "S"}, {"Q"}}},
        {35, {{"Q"}, {"R", "S"}, {"P"}}},
        {36, {{"P", "R"}, {"Q"}, {"S"}}},
        {37, {{"S"}, {"Q"}, {"P", "R"}}},
        {40, {{"Q"}, {"P", "R"}, {"S"}}},
        {41, {{"S"}, {"P", "R"}, {"Q"}}},
    };
    for (const auto& c : cases)
        CheckFromEveryStartingOrder<TPriceCompareList>(offerRows, MakeOffer, c);
}

TEST(ResultListSort, KindsWithoutKeyKeepTheOrder)
{
    for (int kind : {38, 39}) {
        TPriceCompareList offers;
        TDetailsList details;
        for (const auto& r : offerRows)
            offers.Add(MakeOffer(r));
        for (const auto& r : detailsRows)
            details.Add(MakeDetails(r));
        offers.Sort(kind);
        details.Sort(kind);
        EXPECT_EQ(Labels(offers), (std::vector<std::string>{"P", "Q", "R", "S"}));
        EXPECT_EQ(Labels(details), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    }
}

TEST(ResultListSort, UnknownKindRaisesAndKeepsTheOrder)
{
    TDetailsList details;
    for (const auto& r : detailsRows)
        details.Add(MakeDetails(r));
    for (int kind : {-1, 42, 1000}) {
        try {
            details.Sort(kind);
            ADD_FAILURE() << "kind " << kind << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Nicht unterstuetzte Sortierfunktion!");
        }
        EXPECT_EQ(Labels(details), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    }
}

TEST(ResultListSort, KindOfAnotherListSortsNothingAway)
{
    // Offer kinds on auctions and watch-list kinds on plain auctions find no key: nothing fails and
    // every item stays in the list.
    TSearchResultList auctions;
    for (int i = 0; i < 6; ++i) {
        auto a = std::make_unique<TSearchResultAuction>();
        a->ArticleID = std::to_string(i);
        auctions.Add(std::move(a));
    }
    for (int kind = 0; kind < SortKindCount; ++kind) {
        auctions.Sort(kind);
        std::set<std::string> ids;
        for (int i = 0; i < auctions.GetCount(); ++i)
            ids.insert(auctions.GetSearchResult(i)->ArticleID);
        EXPECT_EQ(ids.size(), 6u) << "kind " << kind;
    }
}

TEST(ResultListSort, EndTimesLessThanAMillisecondApartCompareEqual)
{
    // Items that compare equal keep their order, so the order of a pair put in against the sort
    // shows whether their end times counted as equal.
    constexpr double T = 46000 + Hour;
    const struct {
        int kind;
        double first, second;
        bool reordered;
    } cases[] = {
        {skEndTimeAsc, T + HalfMillisecond, T, false},
        {skEndTimeDesc, T, T + HalfMillisecond, false},
        {skEndTimeAsc, T + 4 * HalfMillisecond, T, true},
        {skEndTimeDesc, T, T + 4 * HalfMillisecond, true},
    };
    for (const auto& c : cases) {
        TSearchResultList list;
        for (double end : {c.first, c.second}) {
            auto a = std::make_unique<TSearchResultAuction>();
            a->EndTime = end;
            list.Add(std::move(a));
        }
        list.Sort(c.kind);
        EXPECT_EQ(list.GetSearchResult(0)->EndTime, c.reordered ? c.second : c.first)
            << "kind " << c.kind << ", " << (c.first - c.second) / HalfMillisecond << " half milliseconds apart";
    }
}

TEST(ResultListSort, EqualItemsKeepTheirListOrder)
{
    // Prices in ten classes, the article numbers counting up in list order: after a sort by price
    // the article numbers of each price still count up, for every length around the sort's runs.
    for (int count : {2, 23, 24, 25, 49, 100, 1001}) {
        for (int kind : {skPriceStandardAsc, skPriceStandardDesc}) {
            TSearchResultList list;
            for (int i = 0; i < count; ++i) {
                auto a = std::make_unique<TSearchResultAuction>();
                a->ArticleID = std::to_string(100000 + i);
                a->PriceStandard = static_cast<float>((i * 7) % 10);
                list.Add(std::move(a));
            }
            list.Sort(kind);
            for (int i = 1; i < count; ++i) {
                const auto* before = list.GetSearchResult(i - 1);
                const auto* after = list.GetSearchResult(i);
                if (before->PriceStandard == after->PriceStandard) {
                    ASSERT_LT(before->ArticleID, after->ArticleID) << count << " items, kind " << kind << ", at " << i;
                } else {
                    ASSERT_EQ(before->PriceStandard < after->PriceStandard, kind == skPriceStandardAsc)
                        << count << " items, kind " << kind << ", at " << i;
                }
            }
        }
    }
}

// The shapes in which result pages arrive or that defeat a simple pivot choice.
std::vector<int> Shape(const std::string& name, int n)
{
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (name == "sorted")
            keys[i] = i;
        else if (name == "reversed")
            keys[i] = n - i;
        else if (name == "two sorted runs")
            keys[i] = i < n / 2 ? i : i - n / 2;
        else if (name == "organ pipe")
            keys[i] = i < n / 2 ? i : n - i;
        else if (name == "all equal")
            keys[i] = 7;
        else
            keys[i] = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % 1000003u);
    }
    return keys;
}

TEST(ResultListSort, EveryShapeSortsWithinNLogNCompares)
{
    // The number of compares a sort makes is its cost; a pivot that the input's shape defeats makes
    // it grow with the square of the list.
    constexpr int N = 20000;
    const double bound = 2.0 * N * std::log2(double(N));
    for (const char* name : {"random", "sorted", "reversed", "two sorted runs", "organ pipe", "all equal"}) {
        TObjectListEx list;
        for (int key : Shape(name, N)) {
            auto a = std::make_unique<TSearchResultAuction>();
            a->BidCount = key;
            list.Add(std::move(a));
        }
        long compares = 0;
        list.Sort([&compares](const TSearchResult& x, const TSearchResult& y) {
            ++compares;
            const int a = static_cast<const TSearchResultAuction&>(x).BidCount;
            const int b = static_cast<const TSearchResultAuction&>(y).BidCount;
            return a < b ? -1 : a > b ? 1 : 0;
        });
        EXPECT_LE(compares, bound) << name;
        for (int i = 1; i < N; ++i)
            ASSERT_LE(static_cast<const TSearchResultAuction*>(list.Get(i - 1))->BidCount,
                      static_cast<const TSearchResultAuction*>(list.Get(i))->BidCount)
                << name << " at " << i;
    }
}

TEST(ResultListSort, ACompareThatContradictsItselfStaysInsideTheList)
{
    // A compare whose answers follow no order at all: the sort must end, read and write only inside
    // the list (AddressSanitizer watches) and keep every item exactly once.
    for (int n : {1, 2, 24, 25, 1000, 5003}) {
        TObjectListEx list;
        std::set<const TSearchResult*> items;
        for (int i = 0; i < n; ++i) {
            auto a = std::make_unique<TSearchResultAuction>();
            items.insert(a.get());
            list.Add(std::move(a));
        }
        unsigned state = 12345u + static_cast<unsigned>(n);
        long compares = 0;
        list.Sort([&](const TSearchResult&, const TSearchResult&) {
            ++compares;
            state = state * 1103515245u + 12345u;
            return static_cast<int>((state >> 16) % 3) - 1;
        });
        std::set<const TSearchResult*> after;
        for (int i = 0; i < list.Count(); ++i)
            after.insert(list.Get(i));
        EXPECT_EQ(after, items) << n << " items";
        EXPECT_LE(compares, 2.0 * n * std::log2(double(n) + 1) + n) << n << " items";
    }
}

TEST(ResultListSort, LargeListsSortCompletely)
{
    // Many equal keys and a chain of end times each half a millisecond apart, whose "equal" does
    // not carry over: the sort must finish inside the list and keep every item.
    TSearchResultList list;
    for (int i = 0; i < 2000; ++i) {
        auto a = std::make_unique<TSearchResultAuction>();
        a->ArticleID = std::to_string(i);
        a->PriceStandard = static_cast<float>((i * 7919) % 97);
        a->EndTime = 46000 + ((i * 31) % 2000) * HalfMillisecond * 1.2;
        list.Add(std::move(a));
    }
    list.Sort(skPriceStandardAsc);
    for (int i = 1; i < list.GetCount(); ++i)
        ASSERT_LE(list.GetSearchResult(i - 1)->PriceStandard, list.GetSearchResult(i)->PriceStandard);
    list.Sort(skEndTimeDesc);
    list.Sort(skEndTimeAsc);
    std::set<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.insert(list.GetSearchResult(i)->ArticleID);
    EXPECT_EQ(ids.size(), 2000u);
    // Items further apart than a millisecond keep their order.
    EXPECT_LT(list.GetSearchResult(0)->EndTime, list.GetSearchResult(1999)->EndTime);
}

TEST(ResultListSort, ACompareThatThrowsLeavesTheListWhole)
{
    // A compare can fail (an allocation in the trimming of a title): wherever the sort is when it
    // does, in the sorted runs or in any merge, every item is in the list once, in the order it had.
    // Freeing the list afterwards frees each once.
    constexpr int n = 100;
    auto makeList = [] {
        auto list = std::make_unique<TSearchResultList>();
        for (int i = 0; i < n; ++i) {
            auto a = std::make_unique<TSearchResultAuction>();
            a->ArticleID = std::to_string(i);
            a->PriceStandard = static_cast<float>((i * 37) % n);  // a fixed shuffle: every run merges
            list->Add(std::move(a));
        }
        return list;
    };
    int compares = 0;
    int throwAt = 0;
    const auto compare = [&](const TSearchResult& x, const TSearchResult& y) {
        if (++compares == throwAt)
            throw std::bad_alloc();
        return static_cast<int>(static_cast<const TSearchResultAuction&>(x).PriceStandard) -
               static_cast<int>(static_cast<const TSearchResultAuction&>(y).PriceStandard);
    };
    auto counted = makeList();
    counted->Items.Sort(compare);
    const int total = compares;
    ASSERT_GT(total, 2 * n);
    for (throwAt = 1; throwAt <= total; ++throwAt) {
        SCOPED_TRACE("compare " + std::to_string(throwAt) + " of " + std::to_string(total) + " throws");
        auto list = makeList();
        std::vector<TSearchResult*> before;
        for (int i = 0; i < n; ++i)
            before.push_back(list->GetListItem(i));
        compares = 0;
        EXPECT_THROW(list->Items.Sort(compare), std::bad_alloc);
        ASSERT_EQ(list->GetCount(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(list->GetListItem(i), before[static_cast<std::size_t>(i)]) << "at " << i;
    }
}

} // namespace
