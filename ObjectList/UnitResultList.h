// The result lists behind the result pages: the auctions of a search, the watched articles and the
// offers of a price comparison. A list owns its results, carries the hit count the marketplace
// reported, takes over the results of a worker's list and sorts itself by one of 42 sort kinds, one
// per column and direction of the result tables.
#pragma once

#include "ObjectList/UnitSearchResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sort kinds; "Asc" puts the smaller value first. Kinds 0-15 apply to auctions and watched articles,
// 16-25 to watched articles, 26-41 to price-comparison offers.
enum TSortKind : int {
    skPriceStandardAsc = 0,
    skPriceStandardDesc = 1,
    skPriceBuyNowAsc = 2,
    skPriceBuyNowDesc = 3,
    skDescriptionAsc = 4,
    skDescriptionDesc = 5,
    skBidCountAsc = 6,
    skBidCountDesc = 7,
    skEndTimeAsc = 8,
    skEndTimeDesc = 9,
    skArticleIDAsc = 10,
    skArticleIDDesc = 11,
    skGaleryPicFirst = 12,
    skGaleryPicLast = 13,
    skPriceBuyNowAsc2 = 14,
    skBuyNowLast = 15,
    skRemindedFirst = 16,
    skRemindedLast = 17,
    skMarketPlaceAsc = 18,
    skMarketPlaceDesc = 19,
    skShippingAsc = 20,
    skShippingDesc = 21,
    skTotalPriceAsc = 22,
    skTotalPriceDesc = 23,
    skPriorityAsc = 24,
    skPriorityDesc = 25,
    skOfferDescriptionAsc = 26,
    skOfferDescriptionDesc = 27,
    skOfferPriceAsc = 28,
    skOfferPriceDesc = 29,
    skOfferShippingAsc = 30,
    skOfferShippingDesc = 31,
    skOfferTotalPriceAsc = 32,
    skOfferTotalPriceDesc = 33,
    skOfferDateAsc = 34,
    skOfferDateDesc = 35,
    skOfferDealerAsc = 36,
    skOfferDealerDesc = 37,
    skUnused38 = 38,
    skUnused39 = 39,
    skOfferCurrencyAsc = 40,
    skOfferCurrencyDesc = 41,
};

constexpr int SortKindCount = 42;

// An object list that frees its items on deletion while it owns them, and reports every deletion
// after it has been handled.
class TObjectListEx {
public:
    TObjectListEx() = default;
    ~TObjectListEx();
    TObjectListEx(const TObjectListEx&) = delete;
    TObjectListEx& operator=(const TObjectListEx&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TSearchResult* Get(int index) const;
    int Add(std::unique_ptr<TSearchResult> item);
    void Delete(int index);
    void Clear();
    // Empties the list without freeing anything and hands the items that the list owned to the caller.
    std::vector<std::unique_ptr<TSearchResult>> TakeAll();

    bool OwnsObjects() const { return ownsObjects_; }
    // A list that does not own its items never frees them: whoever switches ownership off keeps the
    // items alive elsewhere.
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    // Orders the items by a three-way compare; items that compare equal keep their order. Any compare
    // is safe, even one whose "equal" does not carry over: the sort stays inside the list and calls it
    // O(n log n) times. A compare that throws leaves the list in the order it had.
    void Sort(const std::function<int(const TSearchResult&, const TSearchResult&)>& compare);

    std::function<void()> OnDeleted;

private:
    void Release(TSearchResult* item);

    std::vector<TSearchResult*> items_;
    bool ownsObjects_ = true;
};

class TResultList {
public:
    TResultList();
    virtual ~TResultList() = default;
    TResultList(const TResultList&) = delete;
    TResultList& operator=(const TResultList&) = delete;

    virtual bool LoadFromFile(const std::string& fileName);
    // Takes over every item of the source in order; the source is left empty (its hit count stays).
    virtual void AppendFrom(TResultList* source) = 0;
    virtual void SaveToFile(const std::string& fileName);

    void Clear();
    int Add(std::unique_ptr<TSearchResult> item);
    void Delete(int index);
    int GetCount() const { return Items.Count(); }
    TSearchResult* GetListItem(int index) const;
    void SetOwnsObjects(bool value) { Items.SetOwnsObjects(value); }

    // Sorts by one of the kinds 0-41; any other kind raises and leaves the order as it was.
    void Sort(int kind);

    TObjectListEx Items;
    std::int32_t TotalHits = 0;
    std::function<void(TResultList* sender)> OnItemDeleted;

protected:
    // Moves every item of the source to the end of this list.
    void TakeItemsOf(TResultList& source);
};

class TSearchResultList : public TResultList {
public:
    void AppendFrom(TResultList* source) override;
    TSearchResultAuction* GetSearchResult(int index) const;
};

class TPriceCompareList : public TResultList {
public:
    void AppendFrom(TResultList* source) override;
    TPriceCompareResult* GetSearchResults(int index) const;
};

class TDetailsList : public TResultList {
public:
    // Reads the watch-list file into the list; False when the file is missing or no XML.
    bool LoadFromFile(const std::string& fileName) override;
    void SaveToFile(const std::string& fileName) override;
    void AppendFrom(TResultList* source) override;

    TSearchResultAuctionDetails* GetAuction(int index) const;
    // Exact, case-sensitive match; -1 when none.
    int IndexOfArticleID(const std::string& articleID) const;
    TSearchResultAuctionDetails* FindByArticleID(const std::string& articleID) const;
    // Updates the listed article of the same id (its reminder stays) or appends a copy. False when
    // taking the data failed; a listed article is never freed by that.
    bool AddOrUpdate(const TSearchResultAuctionDetails& article);
    // Deletes every article that has ended by the program clock, except never-ending ones and those
    // whose end is not known.
    void DeleteFinished();
};
