// Hidden rows against a plain model: every row in real order with its cells, its height and a
// hidden flag. Random steps of every row operation that touches hidden rows run on the grid and on
// the model, and after each step the shown rows, the hidden rows and the index questions must agree.
//
// Size from the environment: ZV_GRID_MODEL_SEEDS runs (default 50) of ZV_GRID_MODEL_STEPS steps
// (default 400), seeds counting up from ZV_GRID_MODEL_SEED (default 1). A mismatch prints its seed
// and the shortest step list found that still shows it.
#include "grid/QZvGrid.h"
#include "grid/QZvUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultHeight = 24;

enum class Op {
    HideRows,
    HideRowsMoving,
    UnHideRows,
    UnHideAllRows,
    SortAll,
    SortByIndex,
    InsertRows,
    InsertRowAt,
    RemoveRows,
    RemoveRowsMoving,
    DeleteRowAt,
    MoveRow,
    SwapRows,
    SetRowCount,
    SetCellText,
    SetRowHeights,
    SetFixedRows,
    SetFixedFooters,
    ApplyFilter,
    SetFilterActive,
    InsertCols,
    RemoveCols,
    MakeNode,
    ContractNode,
    ExpandNode,
};

// One step; what a, b, c and text mean depends on the operation (see Describe).
struct Step {
    Op op;
    int a = 0;
    int b = 0;
    int c = 0;
    std::string text = {};
};

std::string Describe(const Step& s)
{
    std::ostringstream o;
    switch (s.op) {
    case Op::HideRows: o << "HideRows(" << s.a << ", " << s.b << ")"; break;
    case Op::HideRowsMoving: o << "HideRowsMoving(" << s.a << ", " << s.b << ")"; break;
    case Op::UnHideRows: o << "UnHideRows(" << s.a << ", " << s.b << ")"; break;
    case Op::UnHideAllRows: o << "UnHideAllRows()"; break;
    case Op::SortAll:
        o << "SortAll(column " << s.a << (s.b ? ", descending" : ", ascending") << (s.c ? ", SortFull" : "") << ")";
        break;
    case Op::SortByIndex:
        o << "SortByIndex(column " << s.a << (s.b & 1 ? " descending" : " ascending") << ", then column " << s.c
          << (s.b & 2 ? " descending" : " ascending") << ", SortFull)";
        break;
    case Op::InsertRows: o << "InsertRows(" << s.a << ", " << s.b << ")"; break;
    case Op::InsertRowAt: o << "InsertRowAt(" << s.a << ")"; break;
    case Op::RemoveRows: o << "RemoveRows(" << s.a << ", " << s.b << ")"; break;
    case Op::RemoveRowsMoving: o << "RemoveRowsMoving(" << s.a << ", " << s.b << ")"; break;
    case Op::DeleteRowAt: o << "DeleteRowAt(" << s.a << ")"; break;
    case Op::MoveRow: o << "MoveRow(" << s.a << ", " << s.b << ")"; break;
    case Op::SwapRows: o << "SwapRows(" << s.a << ", " << s.b << ")"; break;
    case Op::SetRowCount: o << "SetRowCount(" << s.a << ")"; break;
    case Op::SetCellText: o << "SetCellText(" << s.a << ", " << s.b << ", \"" << s.text << "\")"; break;
    case Op::SetRowHeights: o << "SetRowHeights(" << s.a << ", " << s.b << ")"; break;
    case Op::SetFixedRows: o << "SetFixedRows(" << s.a << ")"; break;
    case Op::SetFixedFooters: o << "FixedFooters = " << s.a; break;
    case Op::ApplyFilter: o << "ApplyFilter(column " << s.a << " matches \"" << s.text << "\")"; break;
    case Op::SetFilterActive:
        if (s.b)
            o << "SetFilterActive(true) with column " << s.a << " matching \"" << s.text << "\"";
        else
            o << "SetFilterActive(false)";
        break;
    case Op::InsertCols: o << "InsertCols(" << s.a << ", " << s.b << ")"; break;
    case Op::RemoveCols: o << "RemoveCols(" << s.a << ", " << s.b << ")"; break;
    case Op::MakeNode: o << "node in shown row " << s.a << " with span " << s.b; break;
    case Op::ContractNode: o << "ContractNode(" << s.a << ")"; break;
    case Op::ExpandNode: o << "ExpandNode(" << s.a << ")"; break;
    }
    return o.str();
}

struct ModelRow {
    std::vector<std::string> cells;
    int height = kDefaultHeight;
    bool hidden = false;
    std::uint64_t hiddenAt = 0; // when it was hidden: the store lists rows in that order
    // The column whose cell holds a node graphic (-1: none; a node row has it in column 0), with
    // the node's span and state.
    int nodeCol = -1;
    int span = 0;
    bool collapsed = false;
};

// The rows as the grid should hold them. A real index is a place in `rows`; a display index counts
// the rows that are not hidden.
class Model {
public:
    std::vector<ModelRow> rows;
    int cols = 4;
    int fixedRows = 1;
    int footers = 0;
    std::uint64_t hideClock = 0;
    bool filterActive = false;
    bool filterAddedRow = false; // switching the filter on left no normal row and added one
    int filterSavedFixedRows = 0;

    int Shown() const
    {
        return int(std::count_if(rows.begin(), rows.end(), [](const ModelRow& r) { return !r.hidden; }));
    }
    std::vector<int> ShownPlaces() const
    {
        std::vector<int> places;
        for (int r = 0; r < int(rows.size()); ++r)
            if (!rows[std::size_t(r)].hidden)
                places.push_back(r);
        return places;
    }
    // The real index of shown row d; one past the last shown row is the end of all rows.
    int RealOf(int d) const
    {
        const std::vector<int> places = ShownPlaces();
        return d < int(places.size()) ? places[std::size_t(d)] : int(rows.size()) + d - int(places.size());
    }
    ModelRow& ShownRow(int d) { return rows[std::size_t(RealOf(d))]; }
    // Hides the normal rows whose cell in col does not match the condition.
    void Filter(int col, const std::string& condition, const TFormatSettings& format)
    {
        std::vector<int> fails;
        const std::vector<int> places = ShownPlaces();
        for (int d = fixedRows; d < int(places.size()) - footers; ++d) {
            const ModelRow& row = rows[std::size_t(places[std::size_t(d)])];
            if (!MatchesFilterCondition(condition, row.cells[std::size_t(col)], false, format))
                fails.push_back(places[std::size_t(d)]);
        }
        if (!fails.empty())
            Hide(fails);
    }
    // Fixed rows shrink to leave at least one row that is not fixed, as the grid's do.
    void CountChanged()
    {
        if (fixedRows >= Shown())
            fixedRows = std::max(0, Shown() - 1);
    }
    ModelRow EmptyRow() const
    {
        ModelRow row;
        row.cells.resize(std::size_t(cols));
        return row;
    }

    void Hide(const std::vector<int>& reals)
    {
        ++hideClock;
        for (int r : reals) {
            ModelRow& row = rows[std::size_t(r)];
            row.hidden = true;
            row.hiddenAt = hideClock;
            // A hidden row keeps its cells only; it comes back at the default height.
            row.height = kDefaultHeight;
        }
        CountChanged();
    }
    // HideRows: a range beyond the rows or starting at a hidden row hides nothing; otherwise every
    // shown row of the range goes, each under its own real index.
    void HideRange(int from, int to)
    {
        if (from < 0 || to < from || to >= int(rows.size()) || rows[std::size_t(from)].hidden)
            return;
        std::vector<int> reals;
        for (int r = from; r <= to; ++r)
            if (!rows[std::size_t(r)].hidden)
                reals.push_back(r);
        Hide(reals);
    }
    // UnHideRows: nothing unless the range starts at a hidden row.
    void UnhideRange(int from, int to)
    {
        if (from < 0 || from >= int(rows.size()) || !rows[std::size_t(from)].hidden)
            return;
        for (int r = from; r <= to && r < int(rows.size()); ++r)
            rows[std::size_t(r)].hidden = false;
    }
    bool IsNode(int d)
    {
        return cols > 0 && d >= 0 && d < Shown() && ShownRow(d).nodeCol == 0;
    }
    // The first shown node row after d, or the first footer row.
    int NodeEnd(int d)
    {
        const int limit = Shown() - footers;
        for (int r = d + 1; r < limit; ++r)
            if (IsNode(r))
                return r;
        return limit;
    }
    void InsertShown(int d, int count)
    {
        const int at = RealOf(d);
        rows.insert(rows.begin() + at, std::size_t(count), EmptyRow());
        CountChanged();
    }
    void RemoveShown(int d, int count)
    {
        std::vector<int> places = ShownPlaces();
        for (int k = d + count - 1; k >= d; --k)
            rows.erase(rows.begin() + places[std::size_t(k)]);
        CountChanged();
    }
    // Puts the shown rows first.. into the order given, leaving hidden rows where they are.
    void ReorderShown(int first, const std::vector<ModelRow>& order)
    {
        const std::vector<int> places = ShownPlaces();
        for (std::size_t i = 0; i < order.size(); ++i)
            rows[std::size_t(places[std::size_t(first) + i])] = order[i];
    }
    std::vector<ModelRow> ShownRange(int first, int last) const
    {
        const std::vector<int> places = ShownPlaces();
        std::vector<ModelRow> out;
        for (int d = first; d <= last; ++d)
            out.push_back(rows[std::size_t(places[std::size_t(d)])]);
        return out;
    }
};

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Applies one step to the grid and the model. Returns false, touching neither, when the step does
// not apply to the rows as they are (so that a shortened step list still runs).
bool Apply(const Step& s, TZvStringGrid& grid, Model& m)
{
    const int shown = m.Shown();
    const int total = int(m.rows.size());
    switch (s.op) {
    case Op::HideRows:
    case Op::HideRowsMoving: {
        if (s.op == Op::HideRows)
            grid.HideRows(s.a, s.b);
        else
            grid.HideRowsMoving(s.a, s.b);
        m.HideRange(s.a, s.b);
        return true;
    }
    case Op::UnHideRows:
        grid.UnHideRows(s.a, s.b);
        m.UnhideRange(s.a, s.b);
        return true;
    case Op::UnHideAllRows:
        grid.UnHideAllRows();
        for (ModelRow& row : m.rows)
            row.hidden = false;
        return true;
    case Op::SortAll:
    case Op::SortByIndex: {
        if (s.a >= m.cols || (s.op == Op::SortByIndex && s.c >= m.cols))
            return false;
        grid.SortFull = s.op == Op::SortByIndex || s.c != 0;
        if (s.op == Op::SortAll) {
            grid.SortColumn = s.a;
            grid.SortDirection = s.b ? TSortDirection::sdDescending : TSortDirection::sdAscending;
            grid.SortAll();
        } else {
            grid.SortIndexes().Clear();
            grid.SortIndexes().AddColumn(s.a, !(s.b & 1));
            grid.SortIndexes().AddColumn(s.c, !(s.b & 2));
            grid.SortByIndex();
        }
        const int first = m.fixedRows, last = shown - 1 - m.footers;
        if (first >= last)
            return true;
        std::vector<ModelRow> range = m.ShownRange(first, last);
        const int cols = m.cols;
        const auto byColumns = [cols](const ModelRow& x, const ModelRow& y, int col, bool full) {
            for (;;) {
                const int r = Sign(x.cells[std::size_t(col)].compare(y.cells[std::size_t(col)]));
                if (r == 0 && full && col <= cols - 2) {
                    ++col;
                    continue;
                }
                return r;
            }
        };
        // The grid's sort keeps rows that compare equal in their order.
        if (s.op == Op::SortAll) {
            const int sign = s.b ? -1 : 1;
            const bool full = s.c != 0;
            std::stable_sort(range.begin(), range.end(),
                             [&](const ModelRow& x, const ModelRow& y) { return byColumns(x, y, s.a, full) * sign < 0; });
        } else {
            std::stable_sort(range.begin(), range.end(), [&](const ModelRow& x, const ModelRow& y) {
                int r = Sign(x.cells[std::size_t(s.a)].compare(y.cells[std::size_t(s.a)])) * (s.b & 1 ? -1 : 1);
                if (r == 0)
                    r = Sign(x.cells[std::size_t(s.c)].compare(y.cells[std::size_t(s.c)])) * (s.b & 2 ? -1 : 1);
                return r < 0;
            });
        }
        m.ReorderShown(first, range);
        return true;
    }
    case Op::InsertRows:
    case Op::InsertRowAt:
        if (s.op == Op::InsertRows)
            grid.InsertRows(s.a, s.b);
        else
            grid.InsertRowAt(s.a);
        if (s.a < 0 || s.a > shown || (s.op == Op::InsertRows && s.b <= 0))
            return true;
        m.InsertShown(s.a, s.op == Op::InsertRows ? s.b : 1);
        return true;
    case Op::RemoveRows:
    case Op::RemoveRowsMoving:
        if (s.op == Op::RemoveRows)
            grid.RemoveRows(s.a, s.b);
        else
            grid.RemoveRowsMoving(s.a, s.b);
        if (s.a < 0 || s.b <= 0 || std::int64_t(s.a) + s.b > shown)
            return true;
        m.RemoveShown(s.a, s.b);
        return true;
    case Op::DeleteRowAt:
        if (s.a < 0 || s.a >= shown)
            return false;
        grid.DeleteRowAt(s.a);
        // The last normal row is emptied instead of removed.
        if (shown - m.fixedRows - m.footers == 1)
            for (std::string& cell : m.ShownRow(s.a).cells)
                cell.clear();
        else
            m.RemoveShown(s.a, 1);
        return true;
    case Op::MoveRow:
    case Op::SwapRows: {
        if (s.a < 0 || s.b < 0 || s.a >= shown || s.b >= shown)
            return false;
        if (s.op == Op::MoveRow)
            grid.MoveRow(s.a, s.b);
        else
            grid.SwapRows(s.a, s.b);
        std::vector<ModelRow> all = m.ShownRange(0, shown - 1);
        if (s.op == Op::MoveRow) {
            ModelRow moved = all[std::size_t(s.a)];
            all.erase(all.begin() + s.a);
            all.insert(all.begin() + s.b, moved);
        } else {
            std::swap(all[std::size_t(s.a)], all[std::size_t(s.b)]);
        }
        m.ReorderShown(0, all);
        return true;
    }
    case Op::SetRowCount:
        if (s.a < 0)
            return false;
        grid.SetRowCount(s.a);
        if (s.a < shown)
            m.RemoveShown(s.a, shown - s.a);
        else
            m.rows.insert(m.rows.end(), std::size_t(s.a - shown), m.EmptyRow());
        m.CountChanged();
        return true;
    case Op::SetCellText:
        if (s.a < 0 || s.a >= m.cols || s.b < 0 || s.b >= shown)
            return false;
        grid.SetCellText(s.a, s.b, s.text);
        m.ShownRow(s.b).cells[std::size_t(s.a)] = s.text;
        return true;
    case Op::SetRowHeights:
        if (s.a < 0 || s.a >= shown)
            return false;
        grid.SetRowHeights(s.a, s.b);
        m.ShownRow(s.a).height = s.b;
        return true;
    case Op::SetFixedRows:
        if (s.a < 0 || (s.a > 0 && s.a >= shown))
            return false;
        grid.SetFixedRows(s.a);
        m.fixedRows = s.a;
        return true;
    case Op::SetFixedFooters:
        grid.FixedFooters = s.a;
        m.footers = s.a;
        return true;
    case Op::ApplyFilter: {
        if (s.a >= m.cols)
            return false;
        grid.Filter.Clear();
        TFilterData& f = grid.Filter.Add();
        f.Column = s.a;
        f.Condition = s.text;
        grid.ApplyFilter();
        m.Filter(s.a, s.text, grid.FormatSettings);
        return true;
    }
    case Op::SetFilterActive: {
        if (s.b && s.a >= m.cols)
            return false;
        if (s.b) {
            grid.Filter.Clear();
            TFilterData& f = grid.Filter.Add();
            f.Column = s.a;
            f.Condition = s.text;
        }
        grid.SetFilterActive(s.b != 0);
        if (m.filterActive == (s.b != 0))
            return true;
        m.filterActive = s.b != 0;
        if (m.filterActive) {
            // A filter that leaves no normal row adds an empty one, which goes again when the
            // filter is switched off while it is the only normal row.
            m.filterSavedFixedRows = m.fixedRows;
            m.Filter(s.a, s.text, grid.FormatSettings);
            m.filterAddedRow = m.filterSavedFixedRows + m.footers >= m.Shown();
            if (m.filterAddedRow) {
                m.rows.push_back(m.EmptyRow());
                m.fixedRows = m.filterSavedFixedRows;
            }
        } else {
            if (m.filterAddedRow && m.Shown() == m.fixedRows + m.footers + 1)
                m.RemoveShown(m.Shown() - 1, 1);
            m.filterAddedRow = false;
            for (ModelRow& row : m.rows)
                row.hidden = false;
            if (m.filterSavedFixedRows < m.Shown())
                m.fixedRows = std::max(m.fixedRows, m.filterSavedFixedRows);
        }
        return true;
    }
    case Op::InsertCols:
        grid.InsertCols(s.a, s.b);
        if (s.b <= 0 || s.a < 0 || s.a > m.cols)
            return true;
        for (ModelRow& row : m.rows) {
            row.cells.insert(row.cells.begin() + s.a, std::size_t(s.b), std::string());
            if (row.nodeCol >= s.a)
                row.nodeCol += s.b;
        }
        m.cols += s.b;
        return true;
    case Op::RemoveCols:
        grid.RemoveCols(s.a, s.b);
        if (s.a < 0 || s.b <= 0 || std::int64_t(s.a) + s.b > m.cols)
            return true;
        for (ModelRow& row : m.rows) {
            row.cells.erase(row.cells.begin() + s.a, row.cells.begin() + s.a + s.b);
            // A graphic goes with its column.
            if (row.nodeCol >= s.a + s.b)
                row.nodeCol -= s.b;
            else if (row.nodeCol >= s.a)
                row.nodeCol = -1;
        }
        m.cols -= s.b;
        return true;
    case Op::MakeNode: {
        // The model keeps one graphic a row: not where a column insert moved one away from column 0.
        if (m.cols == 0 || s.a < 0 || s.a >= shown || m.ShownRow(s.a).nodeCol > 0)
            return false;
        TCellGraphic* node = grid.CreateCellGraphic(0, s.a);
        node->Kind = ctNode;
        node->Value = s.b;
        ModelRow& row = m.ShownRow(s.a);
        row.nodeCol = 0;
        row.span = s.b;
        row.collapsed = false;
        return true;
    }
    case Op::ContractNode:
    case Op::ExpandNode: {
        const bool contract = s.op == Op::ContractNode;
        if (contract)
            grid.ContractNode(s.a);
        else
            grid.ExpandNode(s.a);
        // A hidden row is no node; otherwise R names a node row by its real index.
        if (s.a < 0 || s.a >= total || m.rows[std::size_t(s.a)].hidden)
            return true;
        int d = 0;
        for (int r = 0; r < s.a; ++r)
            d += m.rows[std::size_t(r)].hidden ? 0 : 1;
        if (!m.IsNode(d) || m.ShownRow(d).collapsed == contract)
            return true;
        ModelRow& node = m.ShownRow(d);
        node.collapsed = contract;
        const int span = node.span;
        if (contract) {
            // A span reaching past the normal rows ends at the last of them.
            const int limit = m.Shown() - m.footers;
            const int e = span > 0 ? int(std::min<std::int64_t>(std::int64_t(d) + span, limit)) : m.NodeEnd(d);
            if (e > d + 1)
                m.HideRange(m.RealOf(d) + 1, m.RealOf(e - 1));
        } else {
            const int e = span > 0 ? d + 1 : m.NodeEnd(d);
            m.UnhideRange(m.RealOf(d) + 1, m.RealOf(e) - 1);
        }
        return true;
    }
    }
    return false;
}

// The first difference between the grid and the model, or an empty text.
std::string Difference(const TZvStringGrid& grid, const Model& m)
{
    std::ostringstream o;
    const int shown = m.Shown();
    const int total = int(m.rows.size());
    if (grid.RowCount() != shown)
        return (o << "RowCount " << grid.RowCount() << ", expected " << shown, o.str());
    if (grid.ColCount() != m.cols)
        return (o << "ColCount " << grid.ColCount() << ", expected " << m.cols, o.str());
    if (grid.FixedRows() != m.fixedRows)
        return (o << "FixedRows " << grid.FixedRows() << ", expected " << m.fixedRows, o.str());
    if (grid.HiddenRowCount() != total - shown)
        return (o << "HiddenRowCount " << grid.HiddenRowCount() << ", expected " << total - shown, o.str());
    int d = 0;
    for (int r = 0; r < total; ++r) {
        const ModelRow& row = m.rows[std::size_t(r)];
        if (grid.IsHiddenRow(r) != row.hidden)
            return (o << "IsHiddenRow(" << r << ") " << grid.IsHiddenRow(r), o.str());
        if (grid.DisplayRowIndex(r) != d)
            return (o << "DisplayRowIndex(" << r << ") " << grid.DisplayRowIndex(r) << ", expected " << d, o.str());
        if (row.hidden)
            continue;
        if (grid.RealRowIndex(d) != r)
            return (o << "RealRowIndex(" << d << ") " << grid.RealRowIndex(d) << ", expected " << r, o.str());
        for (int c = 0; c < m.cols; ++c)
            if (grid.Cells(c, d) != row.cells[std::size_t(c)])
                return (o << "shown row " << d << " column " << c << ": \"" << grid.Cells(c, d) << "\", expected \""
                          << row.cells[std::size_t(c)] << "\"",
                        o.str());
        if (grid.RowHeights(d) != row.height)
            return (o << "RowHeights(" << d << ") " << grid.RowHeights(d) << ", expected " << row.height, o.str());
        for (int c = 0; c < m.cols; ++c) {
            const TCellGraphic* g = grid.GetCellGraphic(c, d);
            if ((g != nullptr) != (row.nodeCol == c))
                return (o << "shown row " << d << " column " << c << (g ? " holds" : " lacks") << " a node graphic", o.str());
            if (g && (g->Kind != ctNode || g->Value != row.span || g->Flag != row.collapsed))
                return (o << "shown row " << d << ": node span " << g->Value << (g->Flag ? " collapsed" : " expanded")
                          << ", expected span " << row.span << (row.collapsed ? " collapsed" : " expanded"),
                        o.str());
        }
        ++d;
    }
    if (grid.IsHiddenRow(total))
        return (o << "IsHiddenRow(" << total << ") past the last row", o.str());
    if (grid.DisplayRowIndex(total) != shown)
        return (o << "DisplayRowIndex(" << total << ") " << grid.DisplayRowIndex(total), o.str());
    if (grid.RealRowIndex(shown) != total)
        return (o << "RealRowIndex(" << shown << ") " << grid.RealRowIndex(shown) << ", expected " << total, o.str());
    // The store lists the hidden rows in the order they were hidden, each with its own cells.
    std::uint64_t lastHiddenAt = 0;
    for (const TGridItem& item : grid.HiddenRows()) {
        if (item.Idx < 0 || item.Idx >= total || !m.rows[std::size_t(item.Idx)].hidden)
            return (o << "a stored row has real index " << item.Idx, o.str());
        const ModelRow& row = m.rows[std::size_t(item.Idx)];
        if (row.hiddenAt < lastHiddenAt)
            return (o << "stored row " << item.Idx << " is listed after rows hidden later", o.str());
        lastHiddenAt = row.hiddenAt;
        for (int c = 0; c < m.cols; ++c) {
            const std::string& cell = std::size_t(c) < item.Items.size() ? item.Items[std::size_t(c)].first : std::string();
            if (cell != row.cells[std::size_t(c)])
                return (o << "stored row " << item.Idx << " column " << c << ": \"" << cell << "\", expected \""
                          << row.cells[std::size_t(c)] << "\"",
                        o.str());
            const TObject* object = std::size_t(c) < item.Items.size() ? item.Items[std::size_t(c)].second : nullptr;
            if ((object != nullptr) != (row.nodeCol == c))
                return (o << "stored row " << item.Idx << " column " << c << (object ? " holds" : " lacks") << " a node graphic",
                        o.str());
        }
    }
    return {};
}

struct Outcome {
    int failedAt = -1; // the step after which the grid and the model first differed, -1: none
    std::string difference;
};

// A fresh grid of `rows` rows with four columns and one fixed row, each cell holding a text that
// names its row and column.
struct Start {
    int rows = 0;
};

void Fill(TZvStringGrid& grid, Model& m, const Start& start)
{
    grid.SetColCount(4);
    grid.SetRowCount(start.rows);
    grid.EnableGraphics = true;
    m.rows.assign(std::size_t(start.rows), m.EmptyRow());
    for (int r = 0; r < start.rows; ++r)
        for (int c = 0; c < 4; ++c) {
            // Column 1 holds few distinct texts, so that sorts meet equal keys.
            const std::string text = c == 1 ? std::string(1, char('a' + r % 3)) : "r" + std::to_string(r) + "c" + std::to_string(c);
            grid.SetCellText(c, r, text);
            m.rows[std::size_t(r)].cells[std::size_t(c)] = text;
        }
    if (start.rows > 1)
        grid.SetFixedRows(1);
    m.fixedRows = start.rows > 1 ? 1 : 0;
}

Outcome Replay(const Start& start, const std::vector<Step>& steps, std::vector<char>* applied = nullptr)
{
    TZvStringGrid grid;
    Model m;
    Fill(grid, m, start);
    if (applied)
        applied->assign(steps.size(), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::string difference;
        try {
            if (!Apply(steps[i], grid, m))
                continue;
            difference = Difference(grid, m);
        } catch (const std::exception& e) {
            difference = std::string("raised ") + e.what();
        }
        if (applied)
            (*applied)[i] = 1;
        if (!difference.empty())
            return Outcome{int(i), difference};
    }
    return {};
}

// Leaves out steps while the grid and the model still differ: halves, then quarters, down to
// single steps. Steps that no longer apply are dropped as well.
std::vector<Step> Shrink(const Start& start, std::vector<Step> steps)
{
    // A bound on the replays rather than on time, so that the same failure always shrinks the same.
    int replays = 2000;
    Outcome outcome = Replay(start, steps);
    steps.resize(std::size_t(outcome.failedAt + 1));
    for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk >= 1; chunk /= 2) {
        for (std::size_t i = 0; i < steps.size() && replays > 0; --replays) {
            std::vector<Step> candidate(steps.begin(), steps.begin() + std::ptrdiff_t(i));
            candidate.insert(candidate.end(), steps.begin() + std::ptrdiff_t(std::min(steps.size(), i + chunk)), steps.end());
            std::vector<char> applied;
            const Outcome shorter = Replay(start, candidate, &applied);
            if (shorter.failedAt >= 0) {
                std::vector<Step> kept;
                for (int k = 0; k <= shorter.failedAt; ++k)
                    if (applied[std::size_t(k)])
                        kept.push_back(candidate[std::size_t(k)]);
                steps.swap(kept);
            } else {
                i += chunk;
            }
        }
        if (chunk == 1)
            break;
    }
    return steps;
}

// Random steps with their arguments drawn from the rows as they are at that point, mostly valid,
// now and then one past an end.
class StepSource {
public:
    explicit StepSource(std::uint32_t seed) : rng_(seed) {}

    Step Next(const Model& m)
    {
        const int shown = m.Shown();
        const int total = int(m.rows.size());
        const int hidden = total - shown;
        // Rows come and go in about equal measure, around a few dozen.
        const bool grow = total < 12 || (total < 60 && Pick(2) == 0);
        Step s{Op::UnHideAllRows};
        const int kind = Pick(100);
        if (kind < 22) {
            s.op = Pick(4) == 0 ? Op::HideRowsMoving : Op::HideRows;
            s.a = Pick(total + 1);
            s.b = s.a + Pick(Pick(3) == 0 ? 8 : 3);
        } else if (kind < 36) {
            s.op = Op::UnHideRows;
            // Mostly a hidden row to start at.
            s.a = Pick(total + 1);
            for (int tries = 0; tries < 4 && hidden > 0 && s.a < total && !m.rows[std::size_t(s.a)].hidden; ++tries)
                s.a = Pick(total);
            s.b = s.a + Pick(Pick(3) == 0 ? 10 : 2);
        } else if (kind < 39) {
            s.op = Op::UnHideAllRows;
        } else if (kind < 49) {
            s.op = Pick(4) == 0 ? Op::SortByIndex : Op::SortAll;
            s.a = Pick(m.cols);
            s.b = Pick(4);
            s.c = s.op == Op::SortByIndex ? Pick(m.cols) : Pick(3) == 0;
        } else if (kind < 57) {
            s.op = Pick(3) == 0 ? Op::InsertRowAt : Op::InsertRows;
            s.a = Pick(shown + 2);
            s.b = grow ? 1 + Pick(4) : 1;
        } else if (kind < 66) {
            const int what = Pick(3);
            s.op = what == 0 ? Op::RemoveRowsMoving : (what == 1 ? Op::DeleteRowAt : Op::RemoveRows);
            s.a = Pick(shown + 1);
            s.b = grow ? 1 : 1 + Pick(4);
        } else if (kind < 72) {
            s.op = Pick(2) == 0 ? Op::MoveRow : Op::SwapRows;
            s.a = Pick(shown);
            s.b = Pick(shown);
        } else if (kind < 77) {
            s.op = Op::SetRowCount;
            s.a = std::max(0, shown + (grow ? Pick(5) : -Pick(5)));
        } else if (kind < 80) {
            const int what = Pick(3);
            s.op = what == 0 ? Op::MakeNode : (what == 1 ? Op::ContractNode : Op::ExpandNode);
            if (s.op == Op::MakeNode) {
                s.a = Pick(shown);
                s.b = Pick(2) ? 0 : 1 + Pick(4);
            } else {
                // Mostly the real index of a node row.
                s.a = Pick(total + 1);
                for (int tries = 0; tries < 6 && s.a < total && m.rows[std::size_t(s.a)].nodeCol != 0; ++tries)
                    s.a = Pick(total);
            }
        } else if (kind < 87) {
            s.op = Op::SetCellText;
            s.a = Pick(m.cols);
            s.b = Pick(shown);
            s.text = std::string(1, char('a' + Pick(4))) + (Pick(2) ? std::to_string(Pick(100)) : std::string());
        } else if (kind < 90) {
            s.op = Op::SetRowHeights;
            s.a = Pick(shown);
            s.b = 10 + Pick(20);
        } else if (kind < 92) {
            s.op = Op::SetFixedRows;
            s.a = Pick(3);
        } else if (kind < 94) {
            s.op = Op::SetFixedFooters;
            s.a = Pick(3);
        } else if (kind < 97) {
            s.op = Pick(2) == 0 ? Op::ApplyFilter : Op::SetFilterActive;
            s.a = Pick(m.cols);
            s.b = Pick(2);
            static const char* const conditions[] = {"a*", "!b*", "*1*", "r*", "<c"};
            s.text = conditions[Pick(5)];
        } else if (kind < 99 || m.cols <= 2) {
            s.op = m.cols < 7 ? Op::InsertCols : Op::RemoveCols;
            s.a = Pick(m.cols + 1);
            s.b = 1 + Pick(2);
        } else {
            s.op = Op::RemoveCols;
            s.a = Pick(m.cols);
            s.b = 1 + Pick(2);
        }
        return s;
    }

    int Pick(int n) { return n <= 0 ? 0 : int(rng_() % std::uint32_t(n)); }

private:
    std::mt19937 rng_;
};

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

std::string Report(const Start& start, const std::vector<Step>& steps, const Outcome& outcome)
{
    std::ostringstream o;
    o << "start with " << start.rows << " rows; " << steps.size() << " steps:\n";
    for (const Step& s : steps)
        o << "  " << Describe(s) << "\n";
    o << "then: " << outcome.difference;
    return o.str();
}

void ExpectAgrees(const Start& start, const std::vector<Step>& steps)
{
    const Outcome outcome = Replay(start, steps);
    EXPECT_EQ(outcome.failedAt, -1) << Report(start, steps, outcome);
}

// The sequences found against this model that lost rows: they stay here as fixed cases.
TEST(GridHiddenRowsModel, KnownSequencesAgree)
{
    // Rows hidden, one more row, everything back, rows hidden across the new one, and a
    // descending sort of what is left shown, on a few grid sizes, with and without a fixed row.
    for (int rows = 5; rows <= 8; ++rows)
        for (int fixed = 0; fixed <= 1; ++fixed)
            for (const Step& oneMore : {Step{Op::SetRowCount, rows - 3}, Step{Op::InsertRows, rows - 4, 1}}) {
                SCOPED_TRACE(rows);
                ExpectAgrees(Start{rows}, {{Op::SetFixedRows, fixed},
                                           {Op::HideRows, 1, 4},
                                           oneMore,
                                           {Op::UnHideAllRows},
                                           {Op::HideRows, 2, 5},
                                           {Op::SortAll, 1, 1},
                                           {Op::SortAll, 0, 1, 1},
                                           {Op::UnHideAllRows}});
            }
    // Removing shown rows in front of hidden ones moves the real indexes of those behind them:
    // the last row is real row 4 afterwards and hiding it must take it.
    ExpectAgrees(Start{8}, {{Op::HideRows, 5, 6}, {Op::RemoveRows, 1, 3}, {Op::HideRows, 4, 4}, {Op::UnHideRows, 2, 4}});
    // Rows inserted in front of a hidden row move it along.
    ExpectAgrees(Start{5}, {{Op::HideRows, 2, 2}, {Op::InsertRows, 0, 1}, {Op::UnHideAllRows}});
    // A hidden row loses the cells of a removed column like every other row, and gets an empty
    // cell in an inserted one.
    ExpectAgrees(Start{5}, {{Op::HideRows, 2, 3}, {Op::RemoveCols, 1, 1}, {Op::InsertCols, 0, 1}, {Op::UnHideAllRows}});
    // A range that starts at a hidden row hides nothing, even where shown rows follow.
    ExpectAgrees(Start{6}, {{Op::HideRows, 2, 2}, {Op::HideRows, 2, 4}});
}

TEST(GridHiddenRowsModel, RandomStepsAgree)
{
    const int seeds = EnvInt("ZV_GRID_MODEL_SEEDS", 50);
    const int stepCount = EnvInt("ZV_GRID_MODEL_STEPS", 400);
    const int firstSeed = EnvInt("ZV_GRID_MODEL_SEED", 1);
    int failures = 0;
    for (int seed = firstSeed; seed < firstSeed + seeds && failures < 3; ++seed) {
        StepSource source{std::uint32_t(seed)};
        const Start start{source.Pick(40)};
        // Each step is drawn from the rows as the model holds them at that point.
        TZvStringGrid grid;
        Model m;
        Fill(grid, m, start);
        std::vector<Step> steps;
        steps.reserve(std::size_t(stepCount));
        Outcome outcome;
        for (int i = 0; i < stepCount && outcome.failedAt < 0; ++i) {
            steps.push_back(source.Next(m));
            try {
                if (Apply(steps.back(), grid, m))
                    outcome.difference = Difference(grid, m);
            } catch (const std::exception& e) {
                outcome.difference = std::string("raised ") + e.what();
            }
            if (!outcome.difference.empty())
                outcome.failedAt = i;
        }
        if (outcome.failedAt < 0)
            continue;
        ++failures;
        const std::vector<Step> shortest = Shrink(start, steps);
        ADD_FAILURE() << "seed " << seed << " (ZV_GRID_MODEL_SEED=" << seed << " ZV_GRID_MODEL_SEEDS=1 ZV_GRID_MODEL_STEPS="
                      << stepCount << "), first difference after step " << outcome.failedAt + 1 << ": "
                      << outcome.difference << "\nshortest: " << Report(start, shortest, Replay(start, shortest));
    }
}

} // namespace
