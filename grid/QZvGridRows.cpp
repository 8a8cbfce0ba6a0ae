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
    SetRowCount(zv::CheckedAdd(RowCount(), ACount));
    for (int r = RowCount() - 1; r >= ARow + ACount; --r) {
        ExchangeRowData(r, r - ACount);
        SetRowHeights(r, RowHeights(r - ACount));
    }
    for (int r = ARow; r < ARow + ACount; ++r)
        SetRowHeights(r, DefaultRowHeight());
    // The second row selection stays with its rows, as it does when rows are removed; the new
    // rows are not selected.
    if (MouseActions.DisjunctRowSelect && ARow < int(rowSelection_.size()))
        rowSelection_.insert(rowSelection_.begin() + ARow, std::size_t(ACount), false);
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
}

void TZvStringGrid::RemoveRowsOnly(int ARow, int ACount)
{
    for (int i = 0; i < ACount; ++i) {
        DeleteRow(ARow);
        if (MouseActions.DisjunctRowSelect && ARow < int(rowSelection_.size()))
            rowSelection_.erase(rowSelection_.begin() + ARow);
    }
}

void TZvStringGrid::RemoveRows(int ARow, int ACount)
{
    if (!RangeInside(ARow, ACount, RowCount()))
        return;
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    const int rememberedRow = Row(), rememberedTop = TopRow();
    RemoveRowsOnly(ARow, ACount);
    const int L = RowCount() - FixedFooters;
    if (L > rememberedRow) {
        SetRow(rememberedRow);
        SetTopRow(rememberedTop);
    } else if (L > FixedRows()) {
        SetRow(L - 1);
    }
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    CellsChanged(TRect{0, ARow, ColCount() - 1, ARow + ACount});
    if (TopRow() >= RowCount() - 1)
        SetTopRow(RowCount() - 1);
}

void TZvStringGrid::RemoveRowsMoving(int ARow, int ACount)
{
    if (!RangeInside(ARow, ACount, RowCount()))
        return;
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    const int rememberedRow = Row(), rememberedTop = TopRow();
    RemoveRowsOnly(ARow, ACount);
    if (RowCount() > rememberedRow) {
        SetRow(rememberedRow);
        SetTopRow(rememberedTop);
    } else if (RowCount() > FixedRows()) {
        SetRow(FixedRows());
        SetTopRow(FixedRows());
    }
    if (ColCount() > 0)
        SetColWidths(ColCount() - 1, lastWidth);
    CellsChanged(TRect{0, ARow, ColCount() - 1, ARow + ACount});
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
    return std::any_of(hiddenRows_.begin(), hiddenRows_.end(), [R](const TGridItem& i) { return i.Idx == R; });
}

int TZvStringGrid::StoredBelow(int R) const
{
    return int(std::count_if(hiddenRows_.begin(), hiddenRows_.end(), [R](const TGridItem& i) { return i.Idx < R; }));
}

int TZvStringGrid::DisplayRowIndex(int R) const
{
    return R - StoredBelow(R);
}

int TZvStringGrid::RealRowIndex(int D) const
{
    std::vector<int> hidden;
    hidden.reserve(hiddenRows_.size());
    for (const auto& item : hiddenRows_)
        hidden.push_back(item.Idx);
    std::sort(hidden.begin(), hidden.end());
    int R = D;
    for (int idx : hidden)
        if (idx <= R)
            ++R;
    return R;
}

std::vector<std::pair<std::string, TObject*>> TZvStringGrid::DetachRow(int ARow)
{
    std::vector<std::pair<std::string, TObject*>> cells;
    cells.reserve(std::size_t(ColCount()));
    for (int c = 0; c < ColCount(); ++c) {
        cells.emplace_back(Cells(c, ARow), Objects(c, ARow));
        // The store keeps the graphic; removing the row must not free it.
        if (Objects(c, ARow))
            SetObjects(c, ARow, nullptr);
    }
    return cells;
}

void TZvStringGrid::HideRowsWith(int FromRow, int ToRow, bool moving)
{
    // A range that reaches beyond the last real row hides nothing.
    if (FromRow < 0 || ToRow < FromRow || std::int64_t(ToRow) >= std::int64_t(RowCount()) + HiddenRowCount())
        return;
    // Rows of the range that are stored already stay where they are; every other row is stored
    // with its own real index, so a range that spans hidden rows hides exactly the shown ones.
    std::vector<int> rows;
    for (int R = FromRow; R <= ToRow; ++R)
        if (!IsHiddenRow(R))
            rows.push_back(R);
    if (rows.empty())
        return;
    const int D = DisplayRowIndex(rows.front());
    const int count = int(rows.size());
    if (D + count > RowCount())
        return;
    BeginUpdate();
    for (int i = 0; i < count; ++i)
        hiddenRows_.push_back(TGridItem{rows[std::size_t(i)], DetachRow(D + i)});
    if (moving)
        RemoveRowsMoving(D, count);
    else
        RemoveRows(D, count);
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
    std::vector<int> rows;
    for (const auto& item : hiddenRows_)
        if (item.Idx >= FromRow && item.Idx <= ToRow)
            rows.push_back(item.Idx);
    std::sort(rows.begin(), rows.end());
    BeginUpdate();
    // Each run of consecutive real rows goes back in front of the first shown row after it;
    // shown rows inside the range keep their places between the runs.
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] + 1)
            ++j;
        const int first = rows[i];
        int D = DisplayRowIndex(first);
        // Rows removed since these were hidden can leave their place beyond the last row: they
        // come back at the end of the normal rows instead of being lost.
        if (D > RowCount())
            D = std::max(0, RowCount() - FixedFooters);
        InsertRows(D, int(j - i));
        for (std::size_t k = i; k < j; ++k) {
            auto it = std::find_if(hiddenRows_.begin(), hiddenRows_.end(),
                                   [&](const TGridItem& item) { return item.Idx == rows[k]; });
            const int shown = D + int(k - i);
            for (int c = 0; c < ColCount() && c < int(it->Items.size()); ++c) {
                SetCells(c, shown, it->Items[std::size_t(c)].first);
                SetObjects(c, shown, it->Items[std::size_t(c)].second);
            }
            // Cells of columns that were removed while the row was hidden have no place left.
            for (std::size_t c = std::size_t(std::max(0, ColCount())); c < it->Items.size(); ++c)
                if (TObject* orphan = it->Items[c].second)
                    graphics_.erase(orphan);
            hiddenRows_.erase(it);
        }
        i = j;
    }
    EndUpdate();
}

void TZvStringGrid::UnHideAllRows()
{
    while (!hiddenRows_.empty()) {
        const int first = hiddenRows_.front().Idx;
        int last = first;
        for (std::size_t i = 1; i < hiddenRows_.size() && hiddenRows_[i].Idx == last + 1; ++i)
            last = hiddenRows_[i].Idx;
        UnHideRows(first, last);
    }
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
    const int total = RowCount() - FixedFooters - FixedRows();
    int done = 0;
    bool open = false;
    int runShown = 0, runFirst = 0, runLast = 0;
    int R = FixedRows();
    while (R < RowCount() - FixedFooters) {
        if (!MatchesFilter(R)) {
            // The run's end is the real row of this shown row: rows hidden before (by a node)
            // may lie between two shown rows.
            if (!open) {
                open = true;
                runShown = R;
                runFirst = RealRowIndex(R);
            }
            runLast = RealRowIndex(R);
            ++R;
        } else {
            if (open) {
                HideRows(runFirst, runLast);
                open = false;
                R = runShown;
            }
            ++R;
        }
        ++done;
        if (OnFilterProgress && total > 0)
            OnFilterProgress(this, std::int16_t(std::lround(double(done) * 100.0 / double(total))));
    }
    if (open)
        HideRowsMoving(runFirst, runLast);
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
