/*
 * Routes the main window's actions to the section that is on screen. AddSection recognises the
 * price comparison and the watch list by their type and remembers them beside the owning list;
 * these pointers own nothing. Searches and exports go to the active section, while watch-list
 * requests from any section pass through the controller to the watch section.
 */
#include "src/UnitZvlController.h"

#include "Parser/UnitMarketPlaceParams.h"
#include "Shared/Exceptions.h"
#include "Shared/StringList.h"
#include "Shared/UnitPreferences.h"
#include "Threads/UnitThreadHandler.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitSectionAuctions.h"
#include "src/UnitSectionPricecompare.h"

TZvlController::TZvlController(TChangeTabEvent onChangeTab) : TLstBase(true), OnChangeTab(std::move(onChangeTab)) {}

TZvlController::~TZvlController()
{
    // The sections go in list order; none of them may be reached through the pointers any more.
    activeSection_ = nullptr;
    priceCompareSection_ = nullptr;
    // With this null, AddToWatchList and IsWatched no longer call the stored functions, which
    // still hold the raw section pointer.
    watchSection_ = nullptr;
    Clear();
}

void TZvlController::AddSection(std::unique_ptr<TSectionBase> section)
{
    TSectionBase* added = AddItem(std::move(section));
    if (!added)
        return;
    if (auto* priceCompare = dynamic_cast<TSectionPricecompare*>(added))
        priceCompareSection_ = priceCompare;
    if (auto* watch = dynamic_cast<TSectionAuctionWatch*>(added))
        SetWatchSection(
            watch, [watch](TSearchResultAuction& article) { watch->AddArticle(article); },
            [watch](const TSearchResultAuction& article) { return watch->IsWatched(article); });
    // The hooks look up the watch section when they are called, so sections added before it are
    // connected too.
    added->OnAddToWatchList = [this](TSearchResultAuction& article) { AddToWatchList(article); };
    added->OnIsWatched = [this](const TSearchResultAuction& article, bool& watched) { IsWatched(article, watched); };
}

TSectionBase* TZvlController::GetSection(int index) const
{
    return GetItem(index);
}

void TZvlController::SetWatchSection(TSectionBase* section, std::function<void(TSearchResultAuction&)> add,
                                     std::function<bool(const TSearchResultAuction&)> isWatched)
{
    watchSection_ = section;
    watchAdd_ = std::move(add);
    watchIsWatched_ = std::move(isWatched);
}

void TZvlController::SetActiveSection(int index)
{
    TSectionBase* next = GetItem(index);  // an index outside the list raises before anything changes
    for (int i = 0; i < GetCount(); ++i)
        if (TSectionBase* section = GetItem(i))
            section->SetActive(i == index);
    // Null for an empty slot: StartSearch then raises and ExportCSV writes nothing.
    activeSection_ = next;
}

void TZvlController::StartSearch(TUserInputParams params)
{
    auto* search = dynamic_cast<TSectionSearch*>(activeSection_);
    if (!search)
        throw Exception("Could not start search in a section withou search-function.");
    // The section receives its own copy, so the marketplace id changed below does not reach the
    // auction search.
    search->StartSearch(params);

    // The comparison follows only if the auction search is running after the call. When the call
    // cancelled a search or started none, the method ends here.
    auto* auctions = dynamic_cast<TSectionAuctions*>(search);
    if (!auctions || !priceCompareSection_ || !auctions->Handler() || auctions->Handler()->State() != hsRunning ||
        !Preferences().PriceComp())
        return;
    // An id the parameters do not know has no price-comparison service to ask.
    const int index = MarketPlaceParams().IndexOfMarketplaceID(params.MarketPlaceID);
    if (index < 0)
        return;
    // The price comparison expects the id of its service in this field, not that of the
    // marketplace.
    params.MarketPlaceID = MarketPlaceParams().GetMarketplace(index)->PriceCompareID;
    priceCompareSection_->StartSearch(params);
}

void TZvlController::AddToWatchList(TSearchResultAuction& article)
{
    if (!watchSection_ || !watchAdd_)
        return;
    watchAdd_(article);
    // The tab changes after the article has been added; the section's list index is its tab index.
    if (Preferences().ChangeTabOnAddWatch() && OnChangeTab)
        OnChangeTab(IndexOf(watchSection_));
}

void TZvlController::IsWatched(const TSearchResultAuction& article, bool& watched)
{
    // Without a watch list every article counts as not watched.
    watched = watchSection_ && watchIsWatched_ ? watchIsWatched_(article) : false;
}

void TZvlController::AddBestOfferNameLabel(QLabel* label)
{
    // The price comparison section must be added before any label is registered.
    if (!priceCompareSection_)
        throw Exception("No Pricecompare added yet.");
    priceCompareSection_->AddBestOfferNameLabel(label);
}

void TZvlController::AddBestOfferPriceLabel(QLabel* label)
{
    if (!priceCompareSection_)
        throw Exception("No Pricecompare added yet.");
    priceCompareSection_->AddBestOfferPriceLabel(label);
}

void TZvlController::ExportCSV(const std::string& fileName, int count, const std::string& delimiter)
{
    // Without an active section no file is created or overwritten.
    if (!activeSection_)
        return;
    TStringList lines;
    activeSection_->ExportCSV(lines, count, delimiter);
    lines.SaveToFile(fileName);
}
