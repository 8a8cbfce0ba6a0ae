// The controller of the main window's result pages: it owns the four sections, held by tab index
// (0 auctions, 1 bargain search, 2 watch list, 3 price comparison), knows which one is on screen,
// starts searches there (an auction search also starts a price comparison for the same words),
// connects the result pages to the watch list and exports the active page as CSV.
#pragma once

#include "Parser/UnitUserInputParams.h"
#include "Shared/UnitBaseClasses.h"
#include "src/UnitSectionBase.h"

#include <functional>
#include <memory>
#include <string>

class QLabel;
class TSearchResultAuction;
class TSectionPricecompare;

class TZvlController : public TLstBase<TSectionBase> {
public:
    using TChangeTabEvent = std::function<void(int index)>;

    explicit TZvlController(TChangeTabEvent onChangeTab);
    ~TZvlController() override;

    // Appends the section; its index is its tab. A null section keeps its tab's slot empty (a page
    // without a section). Connects the section's watch-list hooks to this controller.
    void AddSection(std::unique_ptr<TSectionBase> section);
    // The section of a tab; nullptr for an empty slot. An index outside the list raises.
    TSectionBase* GetSection(int index) const;
    int Count() const { return GetCount(); }

    // Makes the section of the tab the active one: every other page hides, this one shows.
    void SetActiveSection(int index);
    TSectionBase* ActiveSection() const { return activeSection_; }
    TSectionPricecompare* PriceCompareSection() const { return priceCompareSection_; }
    TSectionBase* WatchSection() const { return watchSection_; }

    // Registers the section that holds the watch list, with its two operations: adding an article
    // and answering whether an article is on the list.
    void SetWatchSection(TSectionBase* section, std::function<void(TSearchResultAuction&)> add,
                         std::function<bool(const TSearchResultAuction&)> isWatched);

    // Starts (or on the auctions page cancels) the search of the active page; a new auction search
    // also starts the price comparison at the marketplace's service when the settings ask for it.
    void StartSearch(TUserInputParams params);

    void AddToWatchList(TSearchResultAuction& article);
    void IsWatched(const TSearchResultAuction& article, bool& watched);

    void AddBestOfferNameLabel(QLabel* label);
    void AddBestOfferPriceLabel(QLabel* label);

    // Writes the active page's results to the file: a header line, then count results (-1: all).
    void ExportCSV(const std::string& fileName, int count, const std::string& delimiter);

    TChangeTabEvent OnChangeTab;

private:
    TSectionBase* activeSection_ = nullptr;
    TSectionPricecompare* priceCompareSection_ = nullptr;
    TSectionBase* watchSection_ = nullptr;
    std::function<void(TSearchResultAuction&)> watchAdd_;
    std::function<bool(const TSearchResultAuction&)> watchIsWatched_;
};
