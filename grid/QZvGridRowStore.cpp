#include "grid/QZvGridRowStore.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cstdint>

namespace {

// Moves the elements first + i of v into the order given (old positions), through buffer.
template <class T>
void Permute(std::vector<T>& v, int first, const std::vector<int>& order, std::vector<T>& buffer)
{
    buffer.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        buffer[i] = std::move(v[std::size_t(order[i])]);
    std::move(buffer.begin(), buffer.end(), v.begin() + first);
}

// Keeps the elements first + i whose remove[i] is clear, in order, and drops the others.
template <class T>
void Compact(std::vector<T>& v, int first, const std::vector<char>& remove)
{
    std::size_t out = std::size_t(first);
    for (std::size_t i = 0; i < remove.size(); ++i)
        if (!remove[i]) {
            if (out != std::size_t(first) + i)
                v[out] = std::move(v[std::size_t(first) + i]);
            ++out;
        }
    v.erase(v.begin() + std::ptrdiff_t(out), v.begin() + std::ptrdiff_t(std::size_t(first) + remove.size()));
}

} // namespace

void TGridRowStore::Release(TObject* object)
{
    if (object && release_)
        release_(object);
}

void TGridRowStore::CheckRow(int row) const
{
    zv::CheckedIndex(row, std::size_t(rowCount_));
}

void TGridRowStore::CheckCol(int col) const
{
    zv::CheckedIndex(col, texts_.size());
}

void TGridRowStore::SetRowCount(int rows, int height)
{
    rows = std::max(0, rows);
    if (rows < rowCount_)
        for (auto& column : objects_)
            for (std::size_t r = std::size_t(rows); r < column.size(); ++r)
                Release(std::exchange(column[r], nullptr));
    for (auto& column : texts_)
        column.resize(std::size_t(rows));
    for (auto& column : objects_)
        column.resize(std::size_t(rows), nullptr);
    heights_.resize(std::size_t(rows), height);
    marks_.resize(std::size_t(rows), 0);
    rowCount_ = rows;
}

void TGridRowStore::SetColCount(int cols)
{
    cols = std::max(0, cols);
    for (std::size_t c = std::size_t(cols); c < objects_.size(); ++c)
        for (TObject*& object : objects_[c])
            Release(std::exchange(object, nullptr));
    texts_.resize(std::size_t(cols), std::vector<std::string>(std::size_t(rowCount_)));
    objects_.resize(std::size_t(cols), std::vector<TObject*>(std::size_t(rowCount_), nullptr));
}

const std::string& TGridRowStore::Text(int col, int row) const
{
    return zv::At(zv::At(texts_, col), row);
}

void TGridRowStore::SetText(int col, int row, const std::string& text)
{
    zv::At(zv::At(texts_, col), row) = text;
}

TObject* TGridRowStore::Object(int col, int row) const
{
    return zv::At(zv::At(objects_, col), row);
}

void TGridRowStore::SetObject(int col, int row, TObject* object)
{
    zv::At(zv::At(objects_, col), row) = object;
}

int TGridRowStore::Height(int row) const
{
    return zv::At(heights_, row);
}

void TGridRowStore::SetHeight(int row, int height)
{
    zv::At(heights_, row) = height;
}

bool TGridRowStore::Marked(int row) const
{
    return zv::At(marks_, row) != 0;
}

void TGridRowStore::SetMarked(int row, bool value)
{
    zv::At(marks_, row) = value ? 1 : 0;
}

const std::vector<std::string>& TGridRowStore::ColumnTexts(int col) const
{
    return zv::At(texts_, col);
}

// ---------------------------------------------------------------------------------------------
// Range operations

void TGridRowStore::InsertRows(int row, int count, int height)
{
    if (count < 0 || row < 0 || row > rowCount_ || std::int64_t(rowCount_) + count > INT32_MAX)
        zv::RaiseRangeError();
    if (count == 0)
        return;
    const auto at = std::ptrdiff_t(row);
    for (auto& column : texts_)
        column.insert(column.begin() + at, std::size_t(count), std::string());
    for (auto& column : objects_)
        column.insert(column.begin() + at, std::size_t(count), nullptr);
    heights_.insert(heights_.begin() + at, std::size_t(count), height);
    marks_.insert(marks_.begin() + at, std::size_t(count), 0);
    rowCount_ += count;
}

void TGridRowStore::EraseRows(int row, int count)
{
    if (count < 0 || row < 0 || std::int64_t(row) + count > rowCount_)
        zv::RaiseRangeError();
    if (count == 0)
        return;
    const auto first = std::ptrdiff_t(row), last = std::ptrdiff_t(row) + count;
    for (auto& column : objects_) {
        for (std::ptrdiff_t r = first; r < last; ++r)
            Release(std::exchange(column[std::size_t(r)], nullptr));
        column.erase(column.begin() + first, column.begin() + last);
    }
    for (auto& column : texts_)
        column.erase(column.begin() + first, column.begin() + last);
    heights_.erase(heights_.begin() + first, heights_.begin() + last);
    marks_.erase(marks_.begin() + first, marks_.begin() + last);
    rowCount_ -= count;
}

void TGridRowStore::Reorder(int first, const std::vector<int>& order)
{
    const int n = int(order.size());
    if (n == 0)
        return;
    if (first < 0 || std::int64_t(first) + n > rowCount_)
        zv::RaiseRangeError();
    std::vector<char> taken(order.size(), 0);
    for (int source : order) {
        if (source < first || source - first >= n || taken[std::size_t(source - first)])
            zv::RaiseRangeError();
        taken[std::size_t(source - first)] = 1;
    }
    // Column by column: each pass reads one column's array and writes it back in order.
    std::vector<std::string> textBuffer;
    for (auto& column : texts_)
        Permute(column, first, order, textBuffer);
    std::vector<TObject*> objectBuffer;
    for (auto& column : objects_)
        Permute(column, first, order, objectBuffer);
    std::vector<int> heightBuffer;
    Permute(heights_, first, order, heightBuffer);
    std::vector<char> markBuffer;
    Permute(marks_, first, order, markBuffer);
}

void TGridRowStore::ExchangeRows(int row1, int row2)
{
    CheckRow(row1);
    CheckRow(row2);
    for (auto& column : texts_)
        std::swap(column[std::size_t(row1)], column[std::size_t(row2)]);
    for (auto& column : objects_)
        std::swap(column[std::size_t(row1)], column[std::size_t(row2)]);
    std::swap(heights_[std::size_t(row1)], heights_[std::size_t(row2)]);
    std::swap(marks_[std::size_t(row1)], marks_[std::size_t(row2)]);
}

void TGridRowStore::MoveRow(int from, int to)
{
    CheckRow(from);
    CheckRow(to);
    const auto move = [&](auto& v) {
        const auto f = v.begin() + from, t = v.begin() + to;
        if (from < to)
            std::rotate(f, f + 1, t + 1);
        else
            std::rotate(t, f, f + 1);
    };
    for (auto& column : texts_)
        move(column);
    for (auto& column : objects_)
        move(column);
    move(heights_);
    move(marks_);
}

void TGridRowStore::CopyRow(int from, int to)
{
    CheckRow(from);
    CheckRow(to);
    for (auto& column : texts_)
        column[std::size_t(to)] = column[std::size_t(from)];
    for (auto& column : objects_)
        column[std::size_t(to)] = column[std::size_t(from)];
}

void TGridRowStore::ExchangeCols(int col1, int col2)
{
    CheckCol(col1);
    CheckCol(col2);
    std::swap(texts_[std::size_t(col1)], texts_[std::size_t(col2)]);
    std::swap(objects_[std::size_t(col1)], objects_[std::size_t(col2)]);
}

std::vector<std::pair<std::string, TObject*>> TGridRowStore::TakeRow(int row)
{
    CheckRow(row);
    std::vector<std::pair<std::string, TObject*>> cells;
    cells.reserve(texts_.size());
    for (std::size_t c = 0; c < texts_.size(); ++c)
        cells.emplace_back(std::move(texts_[c][std::size_t(row)]), std::exchange(objects_[c][std::size_t(row)], nullptr));
    return cells;
}

// ---------------------------------------------------------------------------------------------
// Hidden rows

bool TGridRowStore::IsHidden(int real) const
{
    return std::binary_search(hiddenIndex_.begin(), hiddenIndex_.end(), real);
}

int TGridRowStore::HiddenBelow(int real) const
{
    return int(std::lower_bound(hiddenIndex_.begin(), hiddenIndex_.end(), real) - hiddenIndex_.begin());
}

int TGridRowStore::RealIndex(int display) const
{
    // Shown row `display` lies past every hidden row j with Idx(j) - j <= display; that count rises
    // with j.
    std::size_t lo = 0, hi = hiddenIndex_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (std::int64_t(hiddenIndex_[mid]) - std::int64_t(mid) <= display)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(zv::CheckedAdd<std::int64_t>(display, std::int64_t(lo)));
}

void TGridRowStore::Store(std::vector<TGridItem> items)
{
    const std::size_t old = hiddenIndex_.size();
    for (auto& item : items) {
        hiddenIndex_.push_back(item.Idx);
        hidden_.push_back(std::move(item));
    }
    std::sort(hiddenIndex_.begin() + std::ptrdiff_t(old), hiddenIndex_.end());
    std::inplace_merge(hiddenIndex_.begin(), hiddenIndex_.begin() + std::ptrdiff_t(old), hiddenIndex_.end());
}

int TGridRowStore::Hide(int first, const std::vector<char>& hide)
{
    if (first < 0 || std::int64_t(first) + std::int64_t(hide.size()) > rowCount_)
        zv::RaiseRangeError();
    // The real indexes are taken before any row goes, while the display rows still mean what the
    // caller saw.
    std::vector<TGridItem> items;
    for (std::size_t i = 0; i < hide.size(); ++i)
        if (hide[i])
            items.push_back(TGridItem{RealIndex(first + int(i)), {}});
    if (items.empty())
        return 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < hide.size(); ++i)
        if (hide[i])
            items[k++].Items = TakeRow(first + int(i));
    const int count = int(items.size());
    Store(std::move(items));
    for (auto& column : texts_)
        Compact(column, first, hide);
    for (auto& column : objects_)
        Compact(column, first, hide);
    Compact(heights_, first, hide);
    Compact(marks_, first, hide);
    rowCount_ -= count;
    return count;
}

void TGridRowStore::PutBack(TGridItem& item, int row)
{
    for (std::size_t c = 0; c < item.Items.size(); ++c) {
        auto& [text, object] = item.Items[c];
        if (c < texts_.size()) {
            texts_[c][std::size_t(row)] = std::move(text);
            objects_[c][std::size_t(row)] = std::exchange(object, nullptr);
        } else {
            // The column went while the row was hidden.
            Release(std::exchange(object, nullptr));
        }
    }
}

int TGridRowStore::Unhide(int from, int to, int footers, int height)
{
    // The hidden rows of the range by real index, with their places in the store.
    std::vector<std::pair<int, std::size_t>> found;
    for (std::size_t i = 0; i < hidden_.size(); ++i)
        if (hidden_[i].Idx >= from && hidden_[i].Idx <= to)
            found.emplace_back(hidden_[i].Idx, i);
    if (found.empty())
        return 0;
    std::sort(found.begin(), found.end());
    std::size_t i = 0;
    while (i < found.size()) {
        std::size_t j = i + 1;
        while (j < found.size() && found[j].first == found[j - 1].first + 1)
            ++j;
        int D = DisplayIndex(found[i].first);
        if (D > rowCount_)
            D = std::max(0, rowCount_ - footers);
        InsertRows(D, int(j - i), height);
        for (std::size_t k = i; k < j; ++k) {
            TGridItem& item = hidden_[found[k].second];
            PutBack(item, D + int(k - i));
            hiddenIndex_.erase(std::lower_bound(hiddenIndex_.begin(), hiddenIndex_.end(), item.Idx));
            item.Idx = -1; // marked as put back
        }
        i = j;
    }
    hidden_.erase(std::remove_if(hidden_.begin(), hidden_.end(), [](const TGridItem& item) { return item.Idx < 0; }), hidden_.end());
    return int(found.size());
}

int TGridRowStore::UnhideAll(int footers, int height)
{
    if (hidden_.empty())
        return 0;
    // The hidden rows are appended, then all rows move into their places at once.
    std::vector<std::size_t> byIdx(hidden_.size());
    for (std::size_t i = 0; i < byIdx.size(); ++i)
        byIdx[i] = i;
    std::stable_sort(byIdx.begin(), byIdx.end(), [&](std::size_t a, std::size_t b) { return hidden_[a].Idx < hidden_[b].Idx; });
    const int oldCount = rowCount_;
    const int normalEnd = oldCount - std::clamp(footers, 0, oldCount);
    const int h = int(byIdx.size());
    InsertRows(oldCount, h, height);
    for (int k = 0; k < h; ++k)
        PutBack(hidden_[byIdx[std::size_t(k)]], oldCount + k);
    std::vector<int> order;
    order.reserve(std::size_t(oldCount + h));
    int s = 0, k = 0;
    for (int p = 0; p < normalEnd + h; ++p) {
        if (k < h && (hidden_[byIdx[std::size_t(k)]].Idx <= p || s == normalEnd))
            order.push_back(oldCount + k++);
        else
            order.push_back(s++);
    }
    for (int f = normalEnd; f < oldCount; ++f)
        order.push_back(f);
    Reorder(0, order);
    hidden_.clear();
    hiddenIndex_.clear();
    return h;
}
