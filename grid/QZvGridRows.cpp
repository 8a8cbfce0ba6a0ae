// Rows and columns that move with their cells, rows hidden in a store and put back at their old
// places, node rows that collapse the rows below them, the row filter, and integer and date cells.
#include "grid/QZvGrid.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whether count items from first on lie within 0..limit - 1, without the sum wrapping around.
bool RangeInside(int first, int count, int limit)
{
    return first >= 0 && count > 0 && std::int64_t(first) + count <= limit;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows and columns

void TZvStringGrid::InsertRows(int ARow, int ACount)
{
    if (ACount <= 0 || ARow < 0 || ARow > RowCount())
        return;
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    zv::CheckedAdd(RowCount(), ACount);
    // The new rows are empty, of the default height and not selected; the rows below move down
    // with everything that belongs to them.
    InsertRowRange(ARow, ACount);
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
}

void TZvStringGrid::RemoveRowsWith(int ARow, int ACount, bool moving, const std::function<void()>& removal)
{
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    const int rememberedRow = Row(), rememberedTop = TopRow();
    removal();
    // The current row stays where it was while that row exists. Otherwise RemoveRows takes the
    // last normal row and the moving variant starts again at the first normal row.
    const int L = moving ? RowCount() : RowCount() - FixedFooters;
    if (L > rememberedRow) {
        SetRow(rememberedRow);
        SetTopRow(rememberedTop);
    } else if (moving && RowCount() > FixedRows()) {
        SetRow(FixedRows());
        SetTopRow(FixedRows());
    } else if (!moving && L > FixedRows()) {
        SetRow(L - 1);
    }
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    CellsChanged(TRect{0, ARow, ColCount() - 1, ARow + ACount});
    if (!moving && TopRow() >= RowCount() - 1)
        SetTopRow(RowCount() - 1);
}

void TZvStringGrid::RemoveRows(int ARow, int ACount)
{
    if (!RangeInside(ARow, ACount, RowCount()))
        return;
    RemoveRowsWith(ARow, ACount, false, [&] { DeleteRows(ARow, ACount); });
}

void TZvStringGrid::RemoveRowsMoving(int ARow, int ACount)
{
    if (!RangeInside(ARow, ACount, RowCount()))
        return;
    RemoveRowsWith(ARow, ACount, true, [&] { DeleteRows(ARow, ACount); });
}

void TZvStringGrid::InsertCols(int ACol, int ACount)
{
    if (ACount <= 0 || ACol < 0 || ACol > ColCount())
        return;
    SetColCount(zv::CheckedAdd(ColCount(), ACount));
    // The new empty columns appended at the end travel left to their place.
    for (int c = ColCount() - 1; c >= ACol + ACount; --c)
        ExchangeColData(c, c - ACount);
    for (int c = ACol; c < ACol + ACount; ++c)
        SetColWidths(c, DefaultColWidth());
}

void TZvStringGrid::RemoveCols(int ACol, int ACount)
{
    if (!RangeInside(ACol, ACount, ColCount()))
        return;
    ClearCols(ACol, ACount);
    // The graphics of the removed columns go with them; moving pointers over them would leave the
    // grid holding graphics no cell shows, and a later shrink would free ones that moved left.
    for (int c = ACol; c < ACol + ACount; ++c)
        for (int r = 0; r < RowCount(); ++r)
            RemoveCellGraphic(c, r);
    for (int c = ACol; c + ACount < ColCount(); ++c)
        ExchangeColData(c, c + ACount);
    SetColCount(ColCount() - ACount);
    CellsChanged(TRect{ACol, 0, ACol + ACount, RowCount() - 1});
}

void TZvStringGrid::InsertRowAt(int ARow)
{
    InsertRows(ARow, 1);
    if (OnAutoInsertRow)
        OnAutoInsertRow(this, ARow);
}

void TZvStringGrid::DeleteRowAt(int ARow)
{
    if (RowCount() - FixedRows() - FixedFooters == 1)
        ClearRows(ARow, 1);
    else
        RemoveRows(ARow, 1);
    if (OnAutoDeleteRow)
        OnAutoDeleteRow(this, ARow);
}

// ---------------------------------------------------------------------------------------------
// Hidden rows

bool TZvStringGrid::IsHiddenRow(int R) const
{
    return RowStore().IsHidden(R);
}

int TZvStringGrid::DisplayRowIndex(int R) const
{
    return RowStore().DisplayIndex(R);
}

int TZvStringGrid::RealRowIndex(int D) const
{
    return RowStore().RealIndex(D);
}

void TZvStringGrid::HideRowsWith(int FromRow, int ToRow, bool moving)
{
    // A range that reaches beyond the last real row hides nothing, and so does one that starts
    // at a row that is hidden already.
    if (FromRow < 0 || ToRow < FromRow || std::int64_t(ToRow) >= std::int64_t(RowCount()) + HiddenRowCount())
        return;
    if (IsHiddenRow(FromRow))
        return;
    // Rows of the range that are hidden already stay where they are; every other row is hidden
    // under its own real index, so a range that spans hidden rows hides exactly the shown ones.
    // Those are consecutive shown rows, from FromRow's on.
    const int D = DisplayRowIndex(FromRow);
    const int count = (ToRow - FromRow + 1) - (RowStore().HiddenBelow(ToRow + 1) - RowStore().HiddenBelow(FromRow));
    BeginUpdate();
    RemoveRowsWith(D, count, moving, [&] {
        ChangeRowStore([&](TGridRowStore& rows) { rows.Hide(D, std::vector<char>(std::size_t(count), 1)); });
    });
    EndUpdate();
}

void TZvStringGrid::HideRows(int FromRow, int ToRow)
{
    HideRowsWith(FromRow, ToRow, false);
}

void TZvStringGrid::HideRowsMoving(int FromRow, int ToRow)
{
    HideRowsWith(FromRow, ToRow, true);
}

void TZvStringGrid::UnHideRows(int FromRow, int ToRow)
{
    if (!IsHiddenRow(FromRow))
        return;
    BeginUpdate();
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    // Every hidden row of the range comes back at its real index; shown rows inside the range keep
    // their places between them.
    ChangeRowStore([&](TGridRowStore& rows) { rows.Unhide(FromRow, ToRow, DefaultRowHeight()); });
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    EndUpdate();
}

void TZvStringGrid::UnHideAllRows()
{
    if (HiddenRowCount() == 0)
        return;
    BeginUpdate();
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    ChangeRowStore([&](TGridRowStore& rows) { rows.UnhideAll(DefaultRowHeight()); });
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// Nodes

bool TZvStringGrid::IsNode(int ARow) const
{
    return ColCount() > 0 && ARow >= 0 && ARow < RowCount() && GetCellType(0, ARow) == ctNode;
}

int TZvStringGrid::NodeEnd(int D) const
{
    const int limit = RowCount() - FixedFooters;
    for (int r = D + 1; r < limit; ++r)
        if (IsNode(r))
            return r;
    return limit;
}

void TZvStringGrid::ContractNode(int R)
{
    HideSpecialEditor();
    // A hidden row is no node row of the grid; its display index names the next shown row.
    if (IsHiddenRow(R))
        return;
    const int D = DisplayRowIndex(R);
    if (!IsNode(D))
        return;
    TCellGraphic* node = GetCellGraphic(0, D);
    if (node->Flag)
        return;
    node->Flag = true;
    InvalidateCell(0, D);
    // A span that reaches beyond the rows ends at the last normal row.
    const int limit = RowCount() - FixedFooters;
    const int E = node->Value > 0 ? int(std::min<std::int64_t>(std::int64_t(D) + node->Value, limit)) : NodeEnd(D);
    if (E > D + 1)
        HideRows(RealRowIndex(D) + 1, RealRowIndex(E - 1));
}

void TZvStringGrid::ExpandNode(int R)
{
    if (IsHiddenRow(R))
        return;
    const int D = DisplayRowIndex(R);
    if (!IsNode(D))
        return;
    TCellGraphic* node = GetCellGraphic(0, D);
    if (!node->Flag)
        return;
    node->Flag = false;
    InvalidateCell(0, D);
    const int E = node->Value > 0 ? D + 1 : NodeEnd(D);
    UnHideRows(RealRowIndex(D) + 1, RealRowIndex(E) - 1);
}

// ---------------------------------------------------------------------------------------------
// Filter

bool TZvStringGrid::MatchesFilter(int ARow)
{
    for (int i = 0; i < Filter.Count(); ++i) {
        const TFilterData& item = Filter.Items(i);
        const std::string value = item.Column >= 0 && item.Column < ColCount() ? GetDisplayText(item.Column, ARow) : std::string();
        if (!MatchesFilterCondition(item.Condition, value, item.CaseSensitive, FormatSettings))
            return false;
    }
    return true;
}

void TZvStringGrid::ApplyFilter()
{
    const int first = FixedRows();
    const int last = RowCount() - FixedFooters;
    const int total = last - first;
    if (total <= 0)
        return;
    // Every shown row is tested once; the rows that fail go into the store with their real
    // indexes and leave the grid together, in one pass instead of one removal per run.
    std::vector<char> fails(std::size_t(total), 0);
    int lastFailing = -1;
    for (int R = first; R < last; ++R) {
        if (!MatchesFilter(R)) {
            fails[std::size_t(R - first)] = 1;
            lastFailing = R;
        }
        if (OnFilterProgress)
            OnFilterProgress(this, std::int16_t(std::lround(double(R - first + 1) * 100.0 / double(total))));
    }
    if (lastFailing < 0)
        return;
    BeginUpdate();
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    const int rememberedRow = Row(), rememberedTop = TopRow();
    ChangeRowStore([&](TGridRowStore& rows) { rows.Hide(first, fails); });
    // The current row stays where it was while that row exists; a grid whose last rows went
    // starts again at its first normal row.
    if (RowCount() > rememberedRow) {
        SetRow(rememberedRow);
        SetTopRow(rememberedTop);
    } else if (RowCount() > FixedRows()) {
        SetRow(FixedRows());
        SetTopRow(FixedRows());
    }
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    CellsChanged(TRect{0, first, ColCount() - 1, last});
    EndUpdate();
}

void TZvStringGrid::SetFilterActive(bool Value)
{
    if (Value == filterActive_)
        return;
    filterActive_ = Value;
    BeginUpdate();
    if (Value) {
        const int fixedRows = FixedRows();
        filterSavedFixedRows_ = fixedRows;
        ApplyFilter();
        if (fixedRows + FixedFooters >= RowCount() && !FixedRowAlways) {
            // No row passed: one empty row keeps the fixed rows fixed.
            SetRowCount(RowCount() + 1);
            SetFixedRows(fixedRows);
            filterFixedRows_ = fixedRows;
            filterAddedRow_ = true;
        } else {
            filterFixedRows_ = 0;
            filterAddedRow_ = false;
        }
    } else {
        // The row added when nothing passed goes again, also on a grid without fixed rows (where
        // FilterFixedRows cannot tell that a row was added).
        if (filterAddedRow_ && RowCount() == FixedRows() + FixedFooters + 1)
            SetRowCount(RowCount() - 1);
        filterFixedRows_ = 0;
        filterAddedRow_ = false;
        UnHideAllRows();
        // Removing every normal row shrinks the fixed rows to what is left; with the rows back,
        // the fixed rows are those the grid had when the filter came on.
        if (filterSavedFixedRows_ < RowCount())
            SetFixedRows(std::max(FixedRows(), filterSavedFixedRows_));
    }
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// Cell values

int TZvStringGrid::GetCellInteger(int ACol, int ARow) const
{
    std::string text = GetDisplayText(ACol, ARow);
    if (text.empty())
        text = "0";
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EZvGridError("Cell does not contain integer value");
    return value;
}

void TZvStringGrid::SetCellInteger(int ACol, int ARow, int Value)
{
    SetCellText(ACol, ARow, std::to_string(Value));
}

void TZvStringGrid::SetCellDate(int ACol, int ARow, TDateTime Value)
{
    SetCellText(ACol, ARow, DateToStr(Value, FormatSettings));
}
