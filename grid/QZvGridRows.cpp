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
    DeleteRows(ARow, ACount);
    if (MouseActions.DisjunctRowSelect && ARow < int(rowSelection_.size()))
        rowSelection_.erase(rowSelection_.begin() + ARow,
                            rowSelection_.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(ARow) + ACount, std::ptrdiff_t(rowSelection_.size())));
}

void TZvStringGrid::RemoveRowSet(int first, int last, const std::vector<char>& remove)
{
    // The rows that stay move up over the removed ones in one pass; the removed ones end up
    // below them and go at once.
    std::vector<int> order;
    order.reserve(std::size_t(last - first));
    for (int r = first; r < last; ++r)
        if (!remove[std::size_t(r - first)])
            order.push_back(r);
    const int kept = int(order.size());
    for (int r = first; r < last; ++r)
        if (remove[std::size_t(r - first)])
            order.push_back(r);
    if (kept == last - first)
        return;
    ReorderRows(first, order);
    if (MouseActions.DisjunctRowSelect && first < int(rowSelection_.size())) {
        rowSelection_.resize(std::max(rowSelection_.size(), std::size_t(last)), false);
        std::vector<bool> flags;
        for (int source : order)
            flags.push_back(rowSelection_[std::size_t(source)]);
        for (std::size_t i = 0; i < flags.size(); ++i)
            rowSelection_[std::size_t(first) + i] = flags[i];
    }
    RemoveRowsOnly(first + kept, last - first - kept);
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
    return std::binary_search(hiddenIndex_.begin(), hiddenIndex_.end(), R);
}

int TZvStringGrid::StoredBelow(int R) const
{
    return int(std::lower_bound(hiddenIndex_.begin(), hiddenIndex_.end(), R) - hiddenIndex_.begin());
}

void TZvStringGrid::StoreHiddenRows(std::vector<TGridItem> items)
{
    const std::size_t old = hiddenIndex_.size();
    for (auto& item : items) {
        hiddenIndex_.push_back(item.Idx);
        hiddenRows_.push_back(std::move(item));
    }
    std::sort(hiddenIndex_.begin() + std::ptrdiff_t(old), hiddenIndex_.end());
    std::inplace_merge(hiddenIndex_.begin(), hiddenIndex_.begin() + std::ptrdiff_t(old), hiddenIndex_.end());
}

int TZvStringGrid::DisplayRowIndex(int R) const
{
    return R - StoredBelow(R);
}

int TZvStringGrid::RealRowIndex(int D) const
{
    // Shown row D lies past every hidden row j with Idx(j) - j <= D; that count rises with j.
    std::size_t lo = 0, hi = hiddenIndex_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (std::int64_t(hiddenIndex_[mid]) - std::int64_t(mid) <= D)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(zv::CheckedAdd<std::int64_t>(D, std::int64_t(lo)));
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
    std::vector<TGridItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(TGridItem{rows[std::size_t(i)], DetachRow(D + i)});
    StoreHiddenRows(std::move(items));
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
    // The stored rows of the range, by real index, with their places in the store.
    std::vector<std::pair<int, int>> found;
    for (std::size_t i = 0; i < hiddenRows_.size(); ++i)
        if (hiddenRows_[i].Idx >= FromRow && hiddenRows_[i].Idx <= ToRow)
            found.emplace_back(hiddenRows_[i].Idx, int(i));
    std::sort(found.begin(), found.end());
    std::vector<int> rows, storePos;
    for (const auto& [idx, pos] : found) {
        rows.push_back(idx);
        storePos.push_back(pos);
    }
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
            TGridItem& item = hiddenRows_[std::size_t(storePos[k])];
            PutBackRow(item, D + int(k - i));
            hiddenIndex_.erase(std::lower_bound(hiddenIndex_.begin(), hiddenIndex_.end(), item.Idx));
            item.Idx = -1; // marked as put back
        }
        i = j;
    }
    hiddenRows_.erase(std::remove_if(hiddenRows_.begin(), hiddenRows_.end(), [](const TGridItem& item) { return item.Idx < 0; }),
                      hiddenRows_.end());
    EndUpdate();
}

void TZvStringGrid::PutBackRow(TGridItem& item, int shown)
{
    for (int c = 0; c < ColCount() && c < int(item.Items.size()); ++c) {
        SetCells(c, shown, item.Items[std::size_t(c)].first);
        SetObjects(c, shown, item.Items[std::size_t(c)].second);
    }
    // Cells of columns that were removed while the row was hidden have no place left.
    for (std::size_t c = std::size_t(std::max(0, ColCount())); c < item.Items.size(); ++c)
        if (TObject* orphan = item.Items[c].second)
            graphics_.erase(orphan);
}

void TZvStringGrid::UnHideAllRows()
{
    if (hiddenRows_.empty())
        return;
    // Every stored row goes back to its real index in one pass: the stored rows are appended,
    // then all rows move into their places at once. A row whose place went with rows removed
    // since comes back at the end of the normal rows.
    std::vector<std::size_t> byIdx(hiddenRows_.size());
    for (std::size_t i = 0; i < byIdx.size(); ++i)
        byIdx[i] = i;
    std::stable_sort(byIdx.begin(), byIdx.end(), [&](std::size_t a, std::size_t b) { return hiddenRows_[a].Idx < hiddenRows_[b].Idx; });
    BeginUpdate();
    const int lastWidth = ColCount() > 0 ? ColWidths(ColCount() - 1) : 0;
    const int oldCount = RowCount();
    const int footers = std::min(FixedFooters, oldCount);
    const int normalEnd = oldCount - footers;
    const int h = int(byIdx.size());
    SetRowCount(zv::CheckedAdd(oldCount, h));
    for (int k = 0; k < h; ++k) {
        PutBackRow(hiddenRows_[byIdx[std::size_t(k)]], oldCount + k);
        SetRowHeights(oldCount + k, DefaultRowHeight());
    }
    std::vector<int> order;
    order.reserve(std::size_t(oldCount + h));
    int s = 0, k = 0;
    for (int p = 0; p < normalEnd + h; ++p) {
        if (k < h && (hiddenRows_[byIdx[std::size_t(k)]].Idx <= p || s == normalEnd))
            order.push_back(oldCount + k++);
        else
            order.push_back(s++);
    }
    for (int f = normalEnd; f < oldCount; ++f)
        order.push_back(f);
    ReorderRows(0, order);
    if (MouseActions.DisjunctRowSelect && !rowSelection_.empty()) {
        rowSelection_.resize(std::size_t(oldCount + h), false);
        std::vector<bool> flags;
        for (int source : order)
            flags.push_back(source < oldCount && rowSelection_[std::size_t(source)]);
        rowSelection_.assign(flags.begin(), flags.end());
    }
    hiddenRows_.clear();
    hiddenIndex_.clear();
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
    std::vector<TGridItem> items;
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
    for (int R = first; R < last; ++R)
        if (fails[std::size_t(R - first)])
            items.push_back(TGridItem{RealRowIndex(R), DetachRow(R)});
    StoreHiddenRows(std::move(items));
    RemoveRowSet(first, last, fails);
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
