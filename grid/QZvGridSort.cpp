// The grid's own sort of the normal rows with typed cell comparisons: the order is worked out on
// row numbers (or on keys taken out of the rows) and the rows move into it once.
#include "grid/QZvGrid.h"

#include "grid/QZvHTML.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// The number of a text as it stands, with a decimal point; an empty text is 0.
bool PointNumber(const std::string& s, double& value)
{
    if (TryStrToFloat(s, value, zv::PointFormatSettings()))
        return true;
    if (s.empty()) {
        value = 0;
        return true;
    }
    return false;
}

// The number a cell shows for the numeric styles; false when the text is no number.
bool NumericValue(const std::string& text, const std::string& prefix, const std::string& suffix, bool financial,
                  const TFormatSettings& format, double& value)
{
    // A plain number with a decimal point is read as it stands, without a copy to edit.
    if (prefix.empty() && suffix.empty() && !financial && format.DecimalSeparator == '.')
        return PointNumber(text, value);
    std::string s = text;
    EraseFirst(s, suffix);
    EraseFirst(s, prefix);
    if (financial)
        s.erase(std::remove(s.begin(), s.end(), format.ThousandSeparator), s.end());
    if (format.DecimalSeparator != '.') {
        const std::size_t p = s.find(format.DecimalSeparator);
        if (p != std::string::npos)
            s[p] = '.';
    }
    return PointNumber(s, value);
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

// The style the automatic format takes, from the text of the first row of a pair.
TSortStyle AutomaticStyle(const std::string& s1, const TFormatSettings& format)
{
    if (NumberKind(s1, format) < nkOther)
        return TSortStyle::ssNumeric;
    const std::size_t slash = s1.find('/');
    const std::size_t p = slash == std::string::npos ? 0 : slash + 1; // 1-based
    if (p > 1 && p < s1.size() && p < 4 && s1[p - 2] >= '0' && s1[p - 2] <= '9' && s1[p] >= '0' && s1[p] <= '9')
        return TSortStyle::ssDate;
    return TSortStyle::ssAlphabetic;
}

TDateTime DateValue(TSortStyle style, const std::string& s, const TFormatSettings& format)
{
    if (style == TSortStyle::ssShortDateEU)
        return DateOrZero([&] { return ParseDayFirstDate(s); });
    if (style == TSortStyle::ssShortDateUS)
        return DateOrZero([&] { return ParseMonthFirstDate(s); });
    TDateTime d = 0;
    return TryStrToDateTime(s, d, format) ? d : 0.0;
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

// A stable merge sort of row numbers. It needs n log n comparisons whatever order the rows come in
// (rows sorted already, reversed or in organ-pipe order take the fewest), and its merges stay
// within their runs even when the comparison is not consistent (the automatic format is chosen
// from the first text of each pair).
template <class T, class Less>
void MergeSortRows(std::vector<T>& v, std::vector<T>& buf, Less less)
{
    const std::size_t n = v.size();
    constexpr std::size_t run = 8;
    for (std::size_t s = 0; s < n; s += run) {
        const std::size_t e = std::min(n, s + run);
        for (std::size_t i = s + 1; i < e; ++i) {
            T x = std::move(v[i]);
            std::size_t j = i;
            while (j > s && less(x, v[j - 1])) {
                v[j] = std::move(v[j - 1]);
                --j;
            }
            v[j] = std::move(x);
        }
    }
    buf.resize(n);
    for (std::size_t width = run; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            // Two runs in order already, or the second wholly before the first, need no merging.
            if (mid < hi && less(v[hi - 1], v[lo])) {
                std::move(v.begin() + std::ptrdiff_t(mid), v.begin() + std::ptrdiff_t(hi), buf.begin() + std::ptrdiff_t(lo));
                std::move(v.begin() + std::ptrdiff_t(lo), v.begin() + std::ptrdiff_t(mid), buf.begin() + std::ptrdiff_t(lo + hi - mid));
                continue;
            }
            if (mid < hi && less(v[mid], v[mid - 1]))
                while (i < mid && j < hi) {
                    // Written without a branch on the comparison: over keys in random order that
                    // branch is a coin toss the processor mispredicts half the time.
                    const bool right = less(v[j], v[i]);
                    buf[k++] = std::move(right ? v[j] : v[i]);
                    j += right;
                    i += !right;
                }
            while (i < mid)
                buf[k++] = std::move(v[i++]);
            while (j < hi)
                buf[k++] = std::move(v[j++]);
        }
        v.swap(buf);
    }
}

unsigned char UpperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// As Sign(UpperAsciiCopy(a).compare(UpperAsciiCopy(b))), without the copies.
int CompareUpperAscii(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = UpperAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = UpperAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return Compare3(a.size(), b.size());
}

} // namespace

TZvStringGrid::TextKey TZvStringGrid::TextKey::Of(const std::string& s, int row, bool noCase)
{
    unsigned char bytes[16] = {};
    const std::size_t n = std::min<std::size_t>(16, s.size());
    std::memcpy(bytes, s.data(), n);
    if (noCase)
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = UpperAscii(bytes[i]);
    TextKey key;
    std::memcpy(&key.high, bytes, 8);
    std::memcpy(&key.low, bytes + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
        key.high = __builtin_bswap64(key.high);
        key.low = __builtin_bswap64(key.low);
    }
    key.size = std::uint32_t(std::min<std::size_t>(s.size(), UINT32_MAX));
    key.row = row;
    key.text = &s;
    return key;
}

int TZvStringGrid::TextKey::Compare(const TextKey& a, const TextKey& b, bool noCase)
{
    if (a.high != b.high)
        return a.high < b.high ? -1 : 1;
    if (a.low != b.low)
        return a.low < b.low ? -1 : 1;
    // Equal first bytes: texts that end within them order by length, as compare does.
    if (a.size <= 16 || b.size <= 16)
        return Compare3(a.size, b.size);
    return noCase ? CompareUpperAscii(*a.text, *b.text) : Sign(a.text->compare(*b.text));
}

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
    // Whatever the comparisons throw, no later sort takes itself for a part of this one.
    struct RunningSort {
        TZvStringGrid& grid;
        ~RunningSort()
        {
            grid.sortCache_.reset();
            grid.sortRememberedRow_ = -1;
            grid.EndUpdate();
        }
    };
    BeginUpdate();
    RunningSort running{*this};
    sortRememberedRow_ = Row();
    QuickSortRange(byIndex, key, L, R);
    const int remembered = sortRememberedRow_;
    // The current row comes back on the row its data moved to.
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
    if (L < R && (L < 0 || R >= RowCount()))
        zv::RaiseRangeError();
    if (sortCache_) {
        QuickSortRange(byIndex, key, L, R);
        return;
    }
    SortRange(byIndex, key, L, R);
}

void TZvStringGrid::QuickSortRange(bool byIndex, int key, int L, int R)
{
    if (L >= R)
        return;
    sortSign_ = byIndex ? 1 : (SortDirection == TSortDirection::sdAscending ? 1 : -1);
    const int sign = sortSign_;
    const bool ownCache = !sortCache_;
    if (ownCache)
        sortCache_ = std::make_unique<SortCache>();
    // An open editor writes its value into its cell before any cell is compared.
    CellsMoving();
    std::vector<int> order(std::size_t(R - L + 1));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = L + int(i);
    // The order is worked out on row numbers; the rows move once, at the end. Rows that compare
    // equal keep their order.
    std::vector<int> buffer;
    if (byIndex)
        MergeSortRows(order, buffer, [&](int a, int b) { return CompareByIndex(key, a, b) < 0; });
    else if (!SortByKeys(key, sign, L, R, order))
        MergeSortRows(order, buffer, [&](int a, int b) { return CompareRows(key, a, b) * sign < 0; });
    if (ownCache)
        sortCache_.reset();
    MoveRowsInto(L, order);
}

bool TZvStringGrid::SortByKeys(int Col, int sign, int L, int R, std::vector<int>& order)
{
    // When every pair of the column compares by one key of the same kind (one style for all rows,
    // every number valid, no blank rule), the keys are taken out next to their row numbers in one
    // pass over the rows and sorted there: the comparisons then read small neighbouring keys
    // instead of the table's cells. The order is the one the pairwise comparison gives, and as the
    // keys order strictly the library's stable sort can do it.
    if (SortIgnoreBlanks || Col < 0 || Col >= ColCount() || L < 0 || R >= RowCount())
        return false;
    SortCache::Column& column = SortColumnCache(Col);
    const auto text = [&](int r) -> const std::string& {
        return column.displayTexts ? column.texts[std::size_t(r)] : Cells(Col, r);
    };
    const bool automatic = column.style == TSortStyle::ssAutomatic;
    TSortStyle style = automatic ? AutomaticStyle(text(L), FormatSettings) : column.style;
    const bool alpha = style == TSortStyle::ssAlphabetic || style == TSortStyle::ssAlphaCase || style == TSortStyle::ssAlphaNoCase;
    const bool number = style == TSortStyle::ssNumeric || style == TSortStyle::ssFinancial;
    const bool date = style == TSortStyle::ssDate || style == TSortStyle::ssShortDateEU || style == TSortStyle::ssShortDateUS;
    if (!alpha && !number && !date)
        return false;
    const bool noCase = style == TSortStyle::ssAlphaNoCase;
    const TSortStyle dateStyle = automatic ? TSortStyle::ssDate : column.style;
    const bool financial = column.style == TSortStyle::ssFinancial;
    const std::size_t n = order.size();
    // The key arrays of the last sort are used again: fresh memory for every sort of a large
    // table costs more in page faults than the sort itself.
    if (!sortScratch_)
        sortScratch_ = std::make_unique<SortScratch>();
    std::vector<TextKey>& textKeys = sortScratch_->textKeys;
    std::vector<std::pair<double, int>>& valueKeys = sortScratch_->valueKeys;
    // Each row's key goes to its own place, whatever order the rows are read in.
    if (alpha) {
        textKeys.resize(n);
        valueKeys.clear();
    } else {
        valueKeys.resize(n);
        textKeys.clear();
    }
    const auto takeKey = [&](int r, const std::string& s) {
        // The automatic format is decided per text; one that differs from the first row's makes
        // the comparison depend on the pair, which only the pairwise sort can follow.
        if (automatic && r > L && AutomaticStyle(s, FormatSettings) != style)
            return false;
        const std::size_t at = std::size_t(r - L);
        if (alpha) {
            textKeys[at] = TextKey::Of(s, r, noCase);
            return true;
        }
        double v = 0;
        if (number) {
            if (!NumericValue(s, column.prefix, column.suffix, financial, FormatSettings, v))
                return false; // such a pair compares equal to everything
        } else {
            v = DateValue(dateStyle, s, FormatSettings);
        }
        // A number that is no number orders nothing.
        if (std::isnan(v))
            return false;
        valueKeys[at] = {v, r};
        return true;
    };
    if (column.displayTexts) {
        for (int r = L; r <= R; ++r)
            if (!takeKey(r, column.texts[std::size_t(r)]))
                return false;
    } else if (!RowStore().VisitColumn(Col, L, R, takeKey)) {
        return false;
    }
    const bool tieByNext = SortFull && Col <= ColCount() - 2;
    const auto tie = [&](int a, int b) { return tieByNext && CompareRows(Col + 1, a, b) * sign < 0; };
    // Without a tie-break by the next column the comparison is the keys' own, in either direction.
    if (alpha) {
        auto& buffer = sortScratch_->textBuffer;
        if (tieByNext)
            MergeSortRows(textKeys, buffer, [&](const TextKey& a, const TextKey& b) {
                const int c = TextKey::Compare(a, b, noCase) * sign;
                return c < 0 || (c == 0 && tie(a.row, b.row));
            });
        else if (sign > 0)
            MergeSortRows(textKeys, buffer, [&](const TextKey& a, const TextKey& b) { return TextKey::Compare(a, b, noCase) < 0; });
        else
            MergeSortRows(textKeys, buffer, [&](const TextKey& a, const TextKey& b) { return TextKey::Compare(b, a, noCase) < 0; });
        for (std::size_t i = 0; i < n; ++i)
            order[i] = textKeys[i].row;
    } else {
        using Key = std::pair<double, int>;
        auto& buffer = sortScratch_->valueBuffer;
        if (tieByNext)
            MergeSortRows(valueKeys, buffer, [&](const Key& a, const Key& b) {
                const int c = Compare3(a.first, b.first) * sign;
                return c < 0 || (c == 0 && tie(a.second, b.second));
            });
        else if (sign > 0)
            MergeSortRows(valueKeys, buffer, [](const Key& a, const Key& b) { return a.first < b.first; });
        else
            MergeSortRows(valueKeys, buffer, [](const Key& a, const Key& b) { return b.first < a.first; });
        for (std::size_t i = 0; i < n; ++i)
            order[i] = valueKeys[i].second;
    }
    return true;
}

void TZvStringGrid::MoveRowsInto(int L, const std::vector<int>& order)
{
    const int n = int(order.size());
    if (SortSingleColumn) {
        std::vector<std::string> texts;
        texts.reserve(order.size());
        for (int source : order)
            texts.push_back(GetDisplayText(SortColumn, source));
        for (int i = 0; i < n; ++i)
            SetCellText(SortColumn, L + i, texts[std::size_t(i)]);
        return;
    }
    // Texts, objects, heights and the second row selection move together.
    ReorderRows(L, order);
    for (int i = 0; i < n; ++i)
        if (order[std::size_t(i)] == sortRememberedRow_) {
            sortRememberedRow_ = L + i;
            break;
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
    if (sortCache_ && Col >= 0 && Col < ColCount() && Row1 >= 0 && Row2 >= 0 && Row1 < RowCount() && Row2 < RowCount())
        return CompareCachedCells(Col, Row1, Row2);
    TSortStyle style = SortAutoFormat ? TSortStyle::ssAutomatic : TSortStyle::ssAlphabetic;
    std::string prefix, suffix;
    GetCellFormat(Col, style, prefix, suffix);
    const std::string s1 = GetDisplayText(Col, Row1);
    const std::string s2 = GetDisplayText(Col, Row2);
    const TFormatSettings& format = FormatSettings;
    if (style == TSortStyle::ssAutomatic)
        style = AutomaticStyle(s1, format);

    int result = 1;
    switch (style) {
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
    case TSortStyle::ssShortDateUS:
        result = Compare3(DateValue(style, s1, format), DateValue(style, s2, format));
        break;
    default:
        result = CompareByStyle(style, Col, Row1, Row2, s1, s2, prefix, suffix);
        break;
    }
    return BlanksPlaced(result, s1, s2);
}

int TZvStringGrid::CompareByStyle(TSortStyle style, int Col, int Row1, int Row2, const std::string& s1,
                                  const std::string& s2, const std::string& prefix, const std::string& suffix)
{
    int result = 1;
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
    return result;
}

int TZvStringGrid::BlanksPlaced(int result, const std::string& s1, const std::string& s2) const
{
    if (SortIgnoreBlanks && (s1.empty() != s2.empty())) {
        const int first = SortBlankPos == TSortBlankPosition::blFirst ? -1 : 1;
        result = s1.empty() ? first : -first;
        if (SortDirection == TSortDirection::sdDescending)
            result = -result;
    }
    return result;
}

TZvStringGrid::SortCache::Column& TZvStringGrid::SortColumnCache(int Col)
{
    SortCache& cache = *sortCache_;
    if (int(cache.columns.size()) < ColCount())
        cache.columns.resize(std::size_t(ColCount()));
    SortCache::Column& column = cache.columns[std::size_t(Col)];
    if (!column.known) {
        column.style = SortAutoFormat ? TSortStyle::ssAutomatic : TSortStyle::ssAlphabetic;
        GetCellFormat(Col, column.style, column.prefix, column.suffix);
        column.displayTexts = OnGetDisplText || typeid(*this) != typeid(TZvStringGrid);
        if (column.displayTexts) {
            column.texts.reserve(std::size_t(RowCount()));
            for (int r = 0; r < RowCount(); ++r)
                column.texts.push_back(GetDisplayText(Col, r));
        }
        column.known = true;
    }
    return column;
}

int TZvStringGrid::CompareCachedCells(int Col, int Row1, int Row2)
{
    SortCache::Column& column = SortColumnCache(Col);
    if (column.cells.empty())
        column.cells.resize(std::size_t(RowCount()));
    const std::string& s1 = column.displayTexts ? column.texts[std::size_t(Row1)] : Cells(Col, Row1);
    const std::string& s2 = column.displayTexts ? column.texts[std::size_t(Row2)] : Cells(Col, Row2);
    SortCache::Cell& c1 = column.cells[std::size_t(Row1)];
    SortCache::Cell& c2 = column.cells[std::size_t(Row2)];
    const TFormatSettings& format = FormatSettings;

    TSortStyle style = column.style;
    if (style == TSortStyle::ssAutomatic) {
        if (!c1.styleKnown) {
            c1.autoStyle = AutomaticStyle(s1, format);
            c1.styleKnown = true;
        }
        style = c1.autoStyle;
    }
    const auto number = [&](SortCache::Cell& c, const std::string& text) {
        if (!c.numberKnown) {
            c.numberOk = NumericValue(text, column.prefix, column.suffix, column.style == TSortStyle::ssFinancial, format, c.number);
            c.numberKnown = true;
        }
    };
    const auto date = [&](SortCache::Cell& c, const std::string& text) {
        if (!c.dateKnown) {
            c.date = DateValue(column.style == TSortStyle::ssAutomatic ? TSortStyle::ssDate : column.style, text, format);
            c.dateKnown = true;
        }
        return c.date;
    };
    const auto upper = [&](SortCache::Cell& c, const std::string& text) -> const std::string& {
        if (!c.upperKnown) {
            c.upper = UpperAsciiCopy(text);
            c.upperKnown = true;
        }
        return c.upper;
    };

    int result = 1;
    switch (style) {
    case TSortStyle::ssAlphabetic:
    case TSortStyle::ssAlphaCase:
        result = Sign(s1.compare(s2));
        break;
    case TSortStyle::ssAlphaNoCase:
        result = Sign(upper(c1, s1).compare(upper(c2, s2)));
        break;
    case TSortStyle::ssNumeric:
    case TSortStyle::ssFinancial:
        number(c1, s1);
        number(c2, s2);
        result = c1.numberOk && c2.numberOk ? Compare3(c1.number, c2.number) : 0;
        break;
    case TSortStyle::ssDate:
    case TSortStyle::ssShortDateEU:
    case TSortStyle::ssShortDateUS:
        result = Compare3(date(c1, s1), date(c2, s2));
        break;
    default:
        result = CompareByStyle(style, Col, Row1, Row2, s1, s2, column.prefix, column.suffix);
        break;
    }
    return BlanksPlaced(result, s1, s2);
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
    const bool m1 = RowStore().Marked(ARow1), m2 = RowStore().Marked(ARow2);
    RowStore().SetMarked(ARow1, m2);
    RowStore().SetMarked(ARow2, m1);
    if (sortRememberedRow_ == ARow1)
        sortRememberedRow_ = ARow2;
    else if (sortRememberedRow_ == ARow2)
        sortRememberedRow_ = ARow1;
}
