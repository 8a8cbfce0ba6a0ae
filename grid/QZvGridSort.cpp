// The grid's own sort: an in-place quicksort of the normal rows with typed cell comparisons.
#include "grid/QZvGrid.h"

#include "grid/QZvHTML.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

template <class T>
int Compare3(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::string UpperAsciiCopy(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

void EraseFirst(std::string& s, const std::string& part)
{
    if (part.empty())
        return;
    const std::size_t p = s.find(part);
    if (p != std::string::npos)
        s.erase(p, part.size());
}

// The number a cell shows for the numeric styles; false when the text is no number.
bool NumericValue(std::string s, const std::string& prefix, const std::string& suffix, bool financial,
                  const TFormatSettings& format, double& value)
{
    EraseFirst(s, suffix);
    EraseFirst(s, prefix);
    if (financial)
        s.erase(std::remove(s.begin(), s.end(), format.ThousandSeparator), s.end());
    if (format.DecimalSeparator != '.') {
        const std::size_t p = s.find(format.DecimalSeparator);
        if (p != std::string::npos)
            s[p] = '.';
    }
    if (TryStrToFloat(s, value, zv::PointFormatSettings()))
        return true;
    if (s.empty()) {
        value = 0;
        return true;
    }
    return false;
}

template <class F>
TDateTime DateOrZero(F&& parse)
{
    try {
        return parse();
    } catch (const EConvertError&) {
        return 0;
    }
}

std::string StrippedHTML(const std::string& text)
{
    std::string out;
    bool inTag = false;
    for (char c : text) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out.push_back(c);
    }
    return out;
}

// Grows the grid by the sort's spare rows and takes them away again, whatever happens in between.
class SpareRows {
public:
    SpareRows(TZvStringGrid& grid) : grid_(grid)
    {
        grid_.BeginUpdate();
        lastWidth_ = grid_.ColCount() > 0 ? grid_.ColWidths(grid_.ColCount() - 1) : 0;
        grid_.SetRowCount(zv::CheckedAdd(grid_.RowCount(), 3));
    }
    ~SpareRows()
    {
        const int n = grid_.RowCount();
        for (int c = 0; c < grid_.ColCount(); ++c)
            for (int r = n - 2; r < n; ++r) {
                grid_.SetCells(c, r, std::string());
                grid_.SetObjects(c, r, nullptr);
            }
        if (grid_.ColCount() > 0)
            grid_.SetColWidths(grid_.ColCount() - 1, lastWidth_);
        grid_.SetRowCount(n - 3);
        grid_.EndUpdate();
    }

private:
    TZvStringGrid& grid_;
    int lastWidth_ = 0;
};

} // namespace

void TZvStringGrid::GetCellFormat(int ACol, TSortStyle& AStyle, std::string& APrefix, std::string& ASuffix)
{
    if (OnGetFormat)
        OnGetFormat(this, ACol, AStyle, APrefix, ASuffix);
}

void TZvStringGrid::SortAll()
{
    sortIndexes_.Clear();
    if (SortColumn < 0 || SortColumn >= ColCount())
        return;
    std::vector<std::pair<std::string, TObject*>> column0;
    const bool keepColumn0 = SortNormalCellsOnly && FixedCols() > 0;
    if (keepColumn0)
        for (int r = 0; r < RowCount(); ++r)
            column0.emplace_back(Cells(0, r), Objects(0, r));
    SortRange(false, SortColumn, FixedRows(), RowCount() - 1 - FixedFooters);
    if (keepColumn0)
        for (int r = 0; r < RowCount() && r < int(column0.size()); ++r) {
            SetCells(0, r, column0[std::size_t(r)].first);
            SetObjects(0, r, column0[std::size_t(r)].second);
        }
}

void TZvStringGrid::SortByIndex()
{
    if (sortIndexes_.Count() == 0)
        throw EZvGridError("No indexes specified for indexed sort");
    for (int i = 0; i < sortIndexes_.Count(); ++i) {
        const int c = TSortIndexList::ColumnOf(sortIndexes_.Items(i));
        if (c >= ColCount())
            throw EZvGridError("Invalid column in indexed sort");
    }
    SortRange(true, 0, FixedRows(), RowCount() - 1 - FixedFooters);
}

void TZvStringGrid::SortRange(bool byIndex, int key, int L, int R)
{
    // The pivot row lives in a spare row below the table; whatever the comparisons throw, the
    // spare rows go again and no later sort takes a table row for its pivot.
    struct RunningSort {
        TZvStringGrid& grid;
        ~RunningSort()
        {
            grid.pivotRow_ = -1;
            grid.sortRememberedRow_ = -1;
        }
    };
    int remembered = -1;
    {
        RunningSort running{*this};
        SpareRows spare(*this);
        sortRememberedRow_ = Row();
        pivotRow_ = RowCount() - 2;
        QuickSortRange(byIndex, key, L, R);
        remembered = sortRememberedRow_;
    }
    // The current row comes back once the spare rows are gone, on the row its data moved to.
    if (remembered >= FixedRows() && remembered < RowCount())
        SetRow(remembered);
}

void TZvStringGrid::QuickSortRows(int Col, int L, int R)
{
    SortRows(false, Col, L, R);
}

void TZvStringGrid::QuickSortByIndex(int Pos, int L, int R)
{
    SortRows(true, Pos, L, R);
}

void TZvStringGrid::SortRows(bool byIndex, int key, int L, int R)
{
    if (pivotRow_ >= 0) {
        QuickSortRange(byIndex, key, L, R);
        return;
    }
    // Called on its own: the rows must be rows of the table, and the pivot gets a spare row.
    if (L < R && (L < 0 || R >= RowCount()))
        zv::RaiseRangeError();
    SortRange(byIndex, key, L, R);
}

void TZvStringGrid::QuickSortRange(bool byIndex, int key, int L, int R)
{
    const int pivot = pivotRow_;
    auto compare = [&](int a, int b) { return byIndex ? CompareByIndex(key, a, b) : CompareRows(key, a, b); };
    // The smaller part is sorted by recursion, the larger one by the loop, so the depth stays
    // logarithmic whatever the rows hold.
    while (L < R) {
        sortSign_ = byIndex ? 1 : (SortDirection == TSortDirection::sdAscending ? 1 : -1);
        const int sign = sortSign_;
        int i = L, j = R;
        CopyRowData((L + R) / 2, pivot);
        do {
            // Bounded on both sides: a comparison that is not consistent (the automatic format is
            // chosen from one text of each pair) must not walk the scan out of the rows.
            while (i < R && compare(pivot, i) == sign)
                ++i;
            while (j > L && compare(j, pivot) == sign)
                --j;
            if (i <= j) {
                if (i != j && (byIndex || compare(i, j) != 0))
                    SwapRows(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - L < R - i) {
            if (L < j)
                QuickSortRange(byIndex, key, L, j);
            L = i;
        } else {
            if (i < R)
                QuickSortRange(byIndex, key, i, R);
            R = j;
        }
    }
}

int TZvStringGrid::CompareRows(int Col, int Row1, int Row2)
{
    for (;;) {
        const int r = CompareCells(Col, Row1, Row2);
        if (r == 0 && SortFull && Col <= ColCount() - 2) {
            ++Col;
            continue;
        }
        return r;
    }
}

int TZvStringGrid::CompareByIndex(int Pos, int Row1, int Row2)
{
    for (;;) {
        const std::int32_t entry = sortIndexes_.Items(Pos);
        const int r = CompareCells(TSortIndexList::ColumnOf(entry), Row1, Row2);
        if (r == 0 && SortFull && Pos < sortIndexes_.Count() - 1) {
            ++Pos;
            continue;
        }
        return TSortIndexList::IsDescending(entry) ? -r : r;
    }
}

int TZvStringGrid::CompareCells(int Col, int Row1, int Row2)
{
    TSortStyle style = SortAutoFormat ? TSortStyle::ssAutomatic : TSortStyle::ssAlphabetic;
    std::string prefix, suffix;
    GetCellFormat(Col, style, prefix, suffix);
    int result = 1;
    // The sort compares the same cells many times: read them in place unless a subclass or the
    // display-text event may show something else than the stored text.
    const bool plainTexts = !OnGetDisplText && typeid(*this) == typeid(TZvStringGrid);
    std::string copy1, copy2;
    if (!plainTexts) {
        copy1 = GetDisplayText(Col, Row1);
        copy2 = GetDisplayText(Col, Row2);
    }
    const std::string& s1 = plainTexts ? Cells(Col, Row1) : copy1;
    const std::string& s2 = plainTexts ? Cells(Col, Row2) : copy2;
    const TFormatSettings& format = FormatSettings;

    if (style == TSortStyle::ssAutomatic) {
        if (NumberKind(s1, format) < nkOther) {
            style = TSortStyle::ssNumeric;
        } else {
            const std::size_t slash = s1.find('/');
            const std::size_t p = slash == std::string::npos ? 0 : slash + 1; // 1-based
            if (p > 1 && p < s1.size() && p < 4 && s1[p - 2] >= '0' && s1[p - 2] <= '9' && s1[p] >= '0' && s1[p] <= '9')
                style = TSortStyle::ssDate;
            else
                style = TSortStyle::ssAlphabetic;
        }
    }

    switch (style) {
    case TSortStyle::ssAlphabetic:
    case TSortStyle::ssAlphaCase:
        result = Sign(s1.compare(s2));
        break;
    case TSortStyle::ssAlphaNoCase:
        result = Sign(UpperAsciiCopy(s1).compare(UpperAsciiCopy(s2)));
        break;
    case TSortStyle::ssAnsiAlphaCase:
        result = Sign(std::strcoll(s1.c_str(), s2.c_str()));
        break;
    case TSortStyle::ssAnsiAlphaNoCase:
        result = Sign(std::strcoll(AnsiLowerCase(s1).c_str(), AnsiLowerCase(s2).c_str()));
        break;
    case TSortStyle::ssNumeric:
    case TSortStyle::ssFinancial: {
        const bool financial = style == TSortStyle::ssFinancial;
        double a = 0, b = 0;
        if (!NumericValue(s1, prefix, suffix, financial, format, a) || !NumericValue(s2, prefix, suffix, financial, format, b))
            result = 0;
        else
            result = Compare3(a, b);
        break;
    }
    case TSortStyle::ssDate:
    case TSortStyle::ssShortDateEU:
    case TSortStyle::ssShortDateUS: {
        auto value = [&](const std::string& s) -> TDateTime {
            if (style == TSortStyle::ssShortDateEU)
                return DateOrZero([&] { return ParseDayFirstDate(s); });
            if (style == TSortStyle::ssShortDateUS)
                return DateOrZero([&] { return ParseMonthFirstDate(s); });
            TDateTime d = 0;
            return TryStrToDateTime(s, d, format) ? d : 0.0;
        };
        result = Compare3(value(s1), value(s2));
        break;
    }
    case TSortStyle::ssCustom:
        result = 0;
        if (OnCustomCompare)
            OnCustomCompare(this, s1, s2, result);
        break;
    case TSortStyle::ssRaw:
        result = 0;
        if (OnRawCompare)
            OnRawCompare(this, Col, Row1, Row2, result);
        break;
    case TSortStyle::ssHTML:
        // Linked or formatted texts sort by what they show.
        result = Sign(StrippedHTML(s1).compare(StrippedHTML(s2)));
        break;
    case TSortStyle::ssImages: {
        // Icon cells sort by their image number; cells without one come first.
        auto imageOf = [&](int row) {
            const TCellGraphic* g = GetCellGraphic(Col, row);
            return g && g->Kind == ctImageList ? g->Value : -1;
        };
        result = Compare3(imageOf(Row1), imageOf(Row2));
        break;
    }
    default:
        break;
    }

    if (SortIgnoreBlanks && (s1.empty() != s2.empty())) {
        const int first = SortBlankPos == TSortBlankPosition::blFirst ? -1 : 1;
        result = s1.empty() ? first : -first;
        if (SortDirection == TSortDirection::sdDescending)
            result = -result;
    }
    return result;
}

void TZvStringGrid::SwapRows(int ARow1, int ARow2)
{
    if (SortSingleColumn) {
        const std::string a = GetDisplayText(SortColumn, ARow1);
        const std::string b = GetDisplayText(SortColumn, ARow2);
        SetCellText(SortColumn, ARow1, b);
        SetCellText(SortColumn, ARow2, a);
        return;
    }
    ExchangeRowData(ARow1, ARow2);
    const int h1 = RowHeights(ARow1), h2 = RowHeights(ARow2);
    if (h1 != h2) {
        SetRowHeights(ARow1, h2);
        SetRowHeights(ARow2, h1);
    }
    if (MouseActions.DisjunctRowSelect) {
        const int needed = std::max(ARow1, ARow2) + 1;
        if (int(rowSelection_.size()) < needed)
            rowSelection_.resize(std::size_t(needed), false);
        std::vector<bool>::swap(rowSelection_[std::size_t(ARow1)], rowSelection_[std::size_t(ARow2)]);
    }
    if (sortRememberedRow_ == ARow1)
        sortRememberedRow_ = ARow2;
    else if (sortRememberedRow_ == ARow2)
        sortRememberedRow_ = ARow1;
}
