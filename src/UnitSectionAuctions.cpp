/*
 * Runs one results page of auctions: a search handler fills a list, and the page shows it in the
 * grid, sorts it and exports it. A button press goes through StartSearch to the concrete page's
 * StartHandler, and the handler answers through its start and finish events. OnSearchEnd passes
 * each finish event to the base class, which redraws the table through FillPage. The list is
 * obtained from the handler, so the order of teardown in the destructor matters. Header clicks
 * made during a search are held back until the handler is idle.
 */
#include "src/UnitSectionAuctions.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Shared/CheckedInt.h"
#include "Shared/StringList.h"
#include "Threads/UnitThreadHandler.h"
#include "grid/QZvGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative column widths: the widths of a 736-pixel grid.
constexpr int ColumnWeights[TSectionAuctionResults::ColumnCount] = {90, 50, 240, 60, 70, 60, 70, 75};
// The weights add up to 715, so the columns leave about 21/736 of the grid's width free.
constexpr int WeightTotal = 736;

// Column of the grid -> sort criterion; the watch column does not sort.
constexpr int LastSortableColumn = TSectionAuctionResults::colTimeLeft;

} // namespace

void zv::ExportAuctionsCSV(const TResultList& list, TStringList& lines, int count, const std::string& delimiter)
{
    if (count == -1)
        count = list.GetCount();
    std::string header;
    for (const char* name : {"Artikelnummer", "Beschreibung", "Preis", "Sofort-Kauf", "Gebote", "Restzeit"})
        header += CSVField(name, delimiter);
    lines.Add(header);
    // A count above the list's size is capped: 50 asked of 12 results gives 12. Entries that are
    // not auctions are skipped but still use up the count.
    const int n = std::min(count, list.GetCount());
    for (int i = 0; i < n; ++i) {
        const auto* a = dynamic_cast<const TSearchResultAuction*>(list.GetListItem(i));
        if (!a)
            continue;
        lines.Add(CSVField(a->ArticleID, delimiter) + CSVField(a->Description, delimiter) +
                  CSVField(a->GetPriceText(), delimiter) + CSVField(a->GetBuyNowText(), delimiter) +
                  CSVField(a->GetBidCountText(), delimiter) + CSVField(a->GetTimeLeftText(true), delimiter));
    }
}

void zv::DrawPictureCell(TZvStringGrid& grid, int col, int row, const TSearchResultAuction& auction)
{
    // With both flags set, the picture icon wins.
    if (auction.HasPic)
        grid.AddCellImage(col, row, iconPicture, gpCenter, gpMiddle);
    else if (auction.HasGaleryPic)
        grid.AddCellImage(col, row, iconGallery, gpCenter, gpMiddle);
    else
        grid.SetCells(col, row, " - ");
}

// ---- TSectionAuctionResults ---------------------------------------------------------------------

TSectionAuctionResults::TSectionAuctionResults(TZvStringGrid* grid, std::unique_ptr<TThreadHandlerSearch> handler)
    : TSectionSearch(grid), handler_(std::move(handler))
{
    // The grid is only ever widened here, so a grid with more columns keeps them.
    if (grid && grid->ColCount() < ColumnCount)
        grid->SetColCount(ColumnCount);
    SetPictureColumn(colPicture);
    SetLinkColumn(colDescription);
    handler_->OnStart = [this](void* sender) { OnSearchBegin(sender); };
    handler_->OnFinished = [this](void* sender, std::int32_t hits, std::uint8_t state, std::uint8_t status) {
        OnSearchEnd(sender, hits, state, status);
    };
    SetResults(handler_->Results());
}

TSectionAuctionResults::~TSectionAuctionResults()
{
    // The widgets and the handler's events are cut before the handler goes: its wait for its
    // workers lets the event loop run.
    UnbindWidgets();
    handler_->OnStart = nullptr;
    handler_->OnFinished = nullptr;
    handler_.reset();
    SetResults(nullptr);
}

void TSectionAuctionResults::StartSearch(TUserInputParams params)
{
    // The base call empties the list and returns to page 1 before the state is looked at, so a
    // press that cancels also clears the table.
    TSectionSearch::StartSearch(params);
    if (handler_->IsIdle()) {
        StartHandler(params);
        // A search that could not start leaves the search glyph.
        SetSearchButtonState(handler_->State() == hsRunning ? 1 : 0);
    } else if (handler_->State() == hsRunning) {
        handler_->CancelAll();
        // State 2 shows the cancel glyph on a disabled button, until an idle finish event sets it
        // back to 0.
        SetSearchButtonState(2);
    }
}

TSearchResultList* TSectionAuctionResults::GetSearchResultList() const
{
    return SearchHandler() ? SearchHandler()->GetSearchResultList() : nullptr;
}

bool TSectionAuctionResults::IsSearching() const
{
    // The handler pointer is already null while the destructor's reset waits for the workers, and
    // events handled in that time may ask here.
    return SearchHandler() && SearchHandler()->State() == hsRunning;
}

void TSectionAuctionResults::CancelHandler()
{
    if (SearchHandler())
        SearchHandler()->CancelAll();
}

void TSectionAuctionResults::SetColumnWidths()
{
    if (!Grid())
        return;
    const int width = Grid()->width();
    for (int c = 0; c < ColumnCount && c < Grid()->ColCount(); ++c)
        Grid()->SetColWidths(c, ColumnWidth(width, ColumnWeights[c]));
}

void TSectionAuctionResults::FillPage()
{
    int first = 0;
    int last = -1;
    // On page 2 with 50 rows and 120 results this gives 50 to 99, drawn from grid row 1. An empty
    // page gives 0 to -1, and DrawRows then just clears the table.
    PageRange(first, last);
    DrawRows(first, last, [this](TZvStringGrid& grid, int index, int row) {
        const TSearchResultAuction* a = AuctionAt(index);
        if (!a)
            return;
        grid.SetCells(colArticleID, row, a->ArticleID);
        zv::DrawPictureCell(grid, colPicture, row, *a);
        grid.SetCells(colDescription, row, a->Description);
        grid.SetCells(colPrice, row, a->GetPriceText());
        grid.SetCells(colBuyNow, row, a->GetBuyNowText());
        grid.SetCells(colBids, row, a->GetBidCountText());
        grid.SetCells(colTimeLeft, row, a->GetTimeLeftText(true));
        // Stays false without a watch callback, so the row then offers the add icon.
        bool watched = false;
        if (ShowsWatchState() && OnIsWatched)
            OnIsWatched(*a, watched);
        grid.AddCellImage(colWatch, row, watched ? iconWatched : iconAddToWatch, gpCenter, gpMiddle);
    });
}

void TSectionAuctionResults::CellClick(int ARow, int ACol)
{
    const int index = IndexOfRow(ARow);
    // With a callback set, a click in this column ends here even if the row holds no auction.
    if (ACol == colWatch && OnAddToWatchList) {
        if (TSearchResultAuction* article = AuctionAt(index))
            OnAddToWatchList(*article);
        return;
    }
    TSectionSearch::CellClick(ARow, ACol);
}

std::string TSectionAuctionResults::GetItemURL(int index)
{
    // ArticleURL accepts null and returns an empty string, which VisitArticle takes as nothing to
    // open.
    return ArticleURL(AuctionAt(index));
}

std::string TSectionAuctionResults::GetPictureURL(int index)
{
    return ArticlePictureURL(AuctionAt(index));
}

// The column number doubles as the sort criterion: column 5 leads to kind 6 or, in the other
// direction, 7. The running search is tested before the empty list, so a click made before the
// first result arrives is kept and not refused.
void TSectionAuctionResults::SortByColumn(int ACol)
{
    // While pages still arrive the list is not sorted, and neither may the table be: the click is
    // carried out when they are in.
    if (ACol < 0 || ACol > LastSortableColumn)
        RefuseSort();
    else if (IsSearching())
        DeferSort(ACol, ACol);
    else if (ResultCount() == 0)
        RefuseSort();
    else
        ApplySortCriterion(ACol, ACol, false);
}

void TSectionAuctionResults::ExportCSV(TStringList& lines, int count, const std::string& delimiter)
{
    // Without a list nothing is written, not even the header.
    if (Results())
        zv::ExportAuctionsCSV(*Results(), lines, count, delimiter);
}

void TSectionAuctionResults::OnSearchBegin(void*)
{
    SearchBegun();
}

// SearchEnded stands left of the && because it must update the page for events that are not idle
// too. It returns false for a failed or discarded search, and then drops a waiting sort itself
// once idle.
void TSectionAuctionResults::OnSearchEnd(void*, std::int32_t hits, std::uint8_t state, std::uint8_t status)
{
    // A search whose set-up failed leaves the error state without a worker: nothing runs any more.
    const bool idle = state == hsIdle || (state == hsError && SearchHandler() && SearchHandler()->IsIdle());
    // Every page is in: a header click made while they came is carried out now.
    if (SearchEnded(hits, idle, status, SearchHandler() ? SearchHandler()->LastResult() : 0) && idle)
        ApplyPendingSort();
}

// ---- TSectionAuctions ------------------------------------------------------------------------------

TSectionAuctions::TSectionAuctions(TZvStringGrid* grid)
    : TSectionAuctionResults(grid, zv::NewSearchHandler<TThreadHandlerAPISearch, TThreadHandlerHtmlSearch>())
{
    // Called here because ColumnWidth is pure virtual in the base and cannot be reached from its
    // constructor.
    SetColumnWidths();
}

// A width of 1000 and weight 90 give 122.28, so 122; a width of 184 and weight 50 give 12.5, so
// 12. Multiplying as double keeps the product from overflowing an int.
int TSectionAuctions::ColumnWidth(int gridWidth, int weight) const
{
    // Rounded to the nearest whole pixel, halves to even.
    return int(std::nearbyint(double(gridWidth) * weight / WeightTotal));
}

void TSectionAuctions::StartHandler(const TUserInputParams& params)
{
    SearchHandler()->StartNewAuctionSearch(params, false);
}
