/*
 * Runs a price comparison in a thread handler and shows the offers found in a six-column grid
 * page. The handler keeps the result list and the section only reads it, and not while a
 * comparison runs. StartSearch hands the parameters over; the handler's two events then come back
 * through OnSearchBegin and OnSearchEnd, which refresh the page, the best-offer labels and any
 * header click that had to wait. The best offer is whatever stands at list index 0.
 */
#include "src/UnitSectionPricecompare.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Shared/CheckedInt.h"
#include "Shared/StringList.h"
#include "Shared/UnitPreferences.h"
#include "Threads/UnitThreadHandlerPriceCompare.h"
#include "grid/QZvGrid.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Column widths for a grid 736 pixels wide. They add up to 715, so 21 pixels stay free at that
// width.
constexpr int ColumnWidthRules[TSectionPricecompare::ColumnCount] = {260, 60, 60, 60, 100, 175};
// Column -> sort criterion: description, price, shipping, total, date, dealer.
constexpr int ColumnCriteria[TSectionPricecompare::ColumnCount] = {12, 14, 15, 16, 17, 18};

} // namespace

// Works without a grid too: the column setup and the widths are then skipped. A grid that already
// has more columns keeps them.
TSectionPricecompare::TSectionPricecompare(TZvStringGrid* grid) : TSectionSearch(grid)
{
    if (grid && grid->ColCount() < ColumnCount)
        grid->SetColCount(ColumnCount);
    handler_ = std::make_unique<TThreadhandlerPriceCompare>(
        [this](void* sender, std::int32_t hits, std::uint8_t state, std::uint8_t status) {
            OnSearchEnd(sender, hits, state, status);
        },
        [this](void* sender) { OnSearchBegin(sender); });
    SetResults(handler_->Results());
    SetLinkColumn(colDescription);
    SetColumnWidths();
}

// The order matters: widgets are unbound and both events emptied before the handler goes, so
// nothing that happens during its shutdown reaches a half-destroyed section. The list pointer is
// cleared last because the list goes with the handler.
TSectionPricecompare::~TSectionPricecompare()
{
    UnbindWidgets();
    handler_->OnStart = nullptr;
    handler_->OnFinished = nullptr;
    handler_.reset();
    SetResults(nullptr);
}

TPriceCompareList* TSectionPricecompare::GetPriceCompareList() const
{
    return handler_ ? handler_->Results() : nullptr;
}

// The exact opposite of IsSearching: a section without a handler counts as readable and not
// searching.
bool TSectionPricecompare::ResultsReadable() const
{
    return !handler_ || handler_->State() != hsRunning;
}

bool TSectionPricecompare::IsSearching() const
{
    return handler_ && handler_->State() == hsRunning;
}

void TSectionPricecompare::SetColumnWidths()
{
    if (!Grid())
        return;
    const int width = Grid()->width();
    // Multiplies before dividing to keep the proportion: at width 1000 the first column gets
    // 260000 / 736 = 353, whereas 1000 / 736 first would round to 1 and give 260.
    for (int c = 0; c < ColumnCount && c < Grid()->ColCount(); ++c)
        Grid()->SetColWidths(c, zv::CheckedMul(width, ColumnWidthRules[c]) / 736);
}

void TSectionPricecompare::FillPage()
{
    int first = 0;
    int last = -1;
    PageRange(first, last);
    DrawRows(first, last, [this](TZvStringGrid& grid, int index, int row) {
        const auto* offer = dynamic_cast<const TPriceCompareResult*>(ResultAt(index));
        // The row stays blank, since DrawRows has emptied the table beforehand.
        if (!offer)
            return;
        grid.SetCells(colDescription, row, offer->Description);
        grid.SetCells(colPrice, row, offer->GetPriceText());
        grid.SetCells(colShipping, row, offer->GetShippingText());
        grid.SetCells(colTotal, row, offer->GetTotalPriceText());
        grid.SetCells(colDate, row, offer->GetDateText());
        grid.SetCells(colDealer, row, offer->Dealer);
    });
}

std::string TSectionPricecompare::GetItemURL(int index)
{
    const auto* offer = dynamic_cast<const TPriceCompareResult*>(ResultAt(index));
    return offer ? offer->Link : std::string();
}

// The running search is tested before the empty list: while it runs the page counts no results, so
// the other order would refuse a click that should be deferred.
void TSectionPricecompare::SortByColumn(int ACol)
{
    // While offers still arrive the click is carried out when they are in.
    if (ACol < 0 || ACol >= ColumnCount)
        RefuseSort();
    else if (IsSearching())
        DeferSort(ColumnCriteria[ACol], ACol);
    else if (ResultCount() == 0)
        RefuseSort();
    else
        ApplySortCriterion(ColumnCriteria[ACol], ACol, false);
}

// Header and rows must list the same five fields in the same order; the total price is not among
// them. A count above the list length is cut, 500 of 120 giving 120 lines, and a negative count
// other than -1 leaves just the header.
void TSectionPricecompare::ExportCSV(TStringList& lines, int count, const std::string& delimiter)
{
    const int total = ResultCount();
    if (count == -1)
        count = total;
    std::string header;
    for (const char* name : {"Beschreibung", "Preis", "Versand", "Angebot vom", "Händler"})
        header += zv::CSVField(name, delimiter);
    lines.Add(header);
    const int n = std::min(count, total);
    for (int i = 0; i < n; ++i) {
        const auto* offer = dynamic_cast<const TPriceCompareResult*>(ResultAt(i));
        if (!offer)
            continue;
        lines.Add(zv::CSVField(offer->Description, delimiter) + zv::CSVField(offer->GetPriceText(), delimiter) +
                  zv::CSVField(offer->GetShippingText(), delimiter) + zv::CSVField(offer->GetDateText(), delimiter) +
                  zv::CSVField(offer->Dealer, delimiter));
    }
}

void TSectionPricecompare::StartSearch(TUserInputParams params)
{
    TSectionSearch::StartSearch(params);
    if (handler_->State() == hsIdle) {
        // Changes only this method's own copy, after the base class has received the parameters as
        // the caller gave them.
        params.TimeMode = 1;
        params.Hours = Preferences().SnaeppSearchTimeSpan();
        handler_->StartPriceCompare(params);
        // The state is read again because the start need not have led to a running comparison; the
        // button then returns to the search glyph.
        SetSearchButtonState(handler_->State() == hsRunning ? 1 : 0);
    } else if (handler_->State() == hsRunning) {
        // A running comparison cannot be cancelled: the button waits for its end.
        SetSearchButtonState(2);
    }
}

void TSectionPricecompare::OnSearchBegin(void*)
{
    SearchBegun();
}

void TSectionPricecompare::OnSearchEnd(void*, std::int32_t hits, std::uint8_t state, std::uint8_t status)
{
    const bool refilled = SearchEnded(hits, state == hsIdle, status, handler_->LastResult());
    // After a failed comparison the labels show no offer of an earlier one.
    if (state == hsIdle || status == 0)
        UpdateBestOffer();
    // Every offer is in: a header click made while they came is carried out now.
    if (refilled && state == hsIdle)
        ApplyPendingSort();
}

void TSectionPricecompare::WatchBestOfferLabel(QLabel* label)
{
    hook_->Watch(label, [this, label](QObject*, QEvent* event) {
        switch (event->type()) {
        case QEvent::Enter:
            if (!label->text().isEmpty())
                label->setCursor(Qt::PointingHandCursor);
            break;
        case QEvent::Leave:
            label->unsetCursor();
            break;
        case QEvent::MouseButtonRelease:
            // Qt sends the release to the label that was pressed even when the pointer has left
            // it, so dragging off before letting go cancels the click.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                OpenBestOffer();
            break;
        default:
            break;
        }
        // The event is not taken, so the label still handles it itself.
        return false;
    });
}

void TSectionPricecompare::AddBestOfferNameLabel(QLabel* label)
{
    if (!label)
        return;
    nameLabels_.emplace_back(label);
    WatchBestOfferLabel(label);
}

void TSectionPricecompare::AddBestOfferPriceLabel(QLabel* label)
{
    if (!label)
        return;
    priceLabels_.emplace_back(label);
    WatchBestOfferLabel(label);
}

void TSectionPricecompare::OpenBestOffer()
{
    const std::string url = GetItemURL(0);
    if (!url.empty())
        OpenLink(url);
}

// With no offer at index 0 both texts stay empty, which clears the labels.
void TSectionPricecompare::UpdateBestOffer()
{
    std::string name;
    std::string price;
    if (const auto* offer = dynamic_cast<const TPriceCompareResult*>(ResultAt(0))) {
        name = offer->Description;
        price = offer->GetPriceText();
    }
    for (const QPointer<QLabel>& label : nameLabels_)
        SetLabel(label, name);
    for (const QPointer<QLabel>& label : priceLabels_)
        SetLabel(label, price);
}
