// The page "Auktionen": the auction search of the search mask through its thread handler, with the
// auctions found in an eight-column grid, page by page: article number, picture icon, description
// (the link to the article), price, buy-now price, bids, time left and the watch-list column.
#pragma once

#include "src/UnitSectionBase.h"

#include "Parser/UnitZandrovikDat.h"

#include <cstdint>
#include <memory>

class TSearchResultList;
class TThreadHandlerSearch;

// Image-list icons of the result grids.
enum : int {
    iconWatched = 0,     // on the watch list
    iconAddToWatch = 1,  // not on the watch list: a click adds it
    iconGallery = 2,     // gallery picture
    iconPicture = 3,     // picture
};

namespace zv {

// The auctions of a list in the CSV format of the result pages: a header of the quoted column names,
// then article number, description, price, buy-now, bids and remaining time of each, every field
// followed by the delimiter. Count -1 exports all.
void ExportAuctionsCSV(const TResultList& list, TStringList& lines, int count, const std::string& delimiter);
// The picture cell of an auction in a result grid: the picture icon, else the gallery icon, else " - ".
void DrawPictureCell(TZvStringGrid& grid, int col, int row, const TSearchResultAuction& auction);

// A page's thread handler of its kind: the API variant when the product data switches the eBay API
// on, else the web-page one. Both kinds report to the page through the events it sets afterwards.
template <class TApiHandler, class THtmlHandler>
std::unique_ptr<TThreadHandlerSearch> NewSearchHandler()
{
    if (ZandrovikDat().APIActive)
        return std::make_unique<TApiHandler>(nullptr, nullptr);
    return std::make_unique<THtmlHandler>(nullptr, nullptr);
}

} // namespace zv

// What the auction and the bargain pages share: the grid of auctions and its clicks, sorting, export
// and the handler's start and end events.
class TSectionAuctionResults : public TSectionSearch {
public:
    // Grid columns.
    enum : int {
        colArticleID = 0, colPicture = 1, colDescription = 2, colPrice = 3, colBuyNow = 4, colBids = 5,
        colTimeLeft = 6, colWatch = 7, ColumnCount = 8,
    };

    // The page takes its handler; the concrete page's constructor sets the column widths, which
    // depend on its own rule.
    TSectionAuctionResults(TZvStringGrid* grid, std::unique_ptr<TThreadHandlerSearch> handler);
    ~TSectionAuctionResults() override;

    // Starts a new search, or cancels the running one.
    void StartSearch(TUserInputParams params) override;

    void PanelResized() override { SetColumnWidths(); }
    void SetColumnWidths() override;
    void FillPage() override;
    void CellClick(int ARow, int ACol) override;
    std::string GetItemURL(int index) override;
    std::string GetPictureURL(int index) override;
    void SortByColumn(int ACol) override;
    void ExportCSV(TStringList& lines, int count, const std::string& delimiter) override;
    bool IsSearching() const override;

    TSearchResultList* GetSearchResultList() const;

protected:
    // The handler's events.
    void OnSearchBegin(void* sender);
    void OnSearchEnd(void* sender, std::int32_t hits, std::uint8_t state, std::uint8_t status);
    void CancelHandler() override;
    TThreadHandlerSearch* SearchHandler() const { return handler_.get(); }
    // Hands the record to the idle handler: the page's own kind of search.
    virtual void StartHandler(const TUserInputParams& params) = 0;
    // The width of a column of the given relative width (of 736) in a grid of the given width.
    virtual int ColumnWidth(int gridWidth, int weight) const = 0;
    // Whether the watch column asks the watch list.
    virtual bool ShowsWatchState() const = 0;

private:
    std::unique_ptr<TThreadHandlerSearch> handler_;
};

class TSectionAuctions final : public TSectionAuctionResults {
public:
    explicit TSectionAuctions(TZvStringGrid* grid);

    TThreadHandlerSearch* Handler() const { return SearchHandler(); }

protected:
    void StartHandler(const TUserInputParams& params) override;
    int ColumnWidth(int gridWidth, int weight) const override;
    bool ShowsWatchState() const override { return true; }
};
