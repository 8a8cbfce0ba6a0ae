#include "grid/QZvGridRowStore.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cstdint>

void TGridRowStore::Release(TObject* object)
{
    if (object && release_)
        release_(object);
}

void TGridRowStore::CheckCol(int col) const
{
    zv::CheckedIndex(col, texts_.size());
}

std::vector<int> TGridRowStore::NewSlots(int count, int height)
{
    std::vector<int> picked;
    picked.reserve(std::size_t(count));
    while (int(picked.size()) < count && !free_.empty()) {
        picked.push_back(free_.back());
        free_.pop_back();
    }
    const std::size_t grown = slots_ + std::size_t(count) - picked.size();
    for (std::size_t p = slots_; p < grown; ++p)
        picked.push_back(int(p));
    if (grown > slots_) {
        for (auto& column : texts_)
            column.resize(grown);
        for (auto& column : objects_)
            column.resize(grown, nullptr);
        heights_.resize(grown);
        marks_.resize(grown);
        slots_ = grown;
    }
    for (int p : picked) {
        heights_[std::size_t(p)] = height;
        marks_[std::size_t(p)] = 0;
    }
    return picked;
}

void TGridRowStore::FreeSlot(std::size_t slot)
{
    for (auto& column : objects_)
        Release(std::exchange(column[slot], nullptr));
    for (auto& column : texts_)
        std::string().swap(column[slot]);
    free_.push_back(int(slot));
}

void TGridRowStore::Pack()
{
    const std::size_t n = order_.size();
    for (auto& column : texts_) {
        std::vector<std::string> packed(n);
        for (std::size_t r = 0; r < n; ++r)
            packed[r] = std::move(column[std::size_t(order_[r])]);
        column.swap(packed);
    }
    for (auto& column : objects_) {
        std::vector<TObject*> packed(n);
        for (std::size_t r = 0; r < n; ++r)
            packed[r] = column[std::size_t(order_[r])];
        column.swap(packed);
    }
    std::vector<int> heights(n);
    std::vector<char> marks(n);
    for (std::size_t r = 0; r < n; ++r) {
        heights[r] = heights_[std::size_t(order_[r])];
        marks[r] = marks_[std::size_t(order_[r])];
    }
    heights_.swap(heights);
    marks_.swap(marks);
    for (std::size_t r = 0; r < n; ++r)
        order_[r] = int(r);
    free_.clear();
    slots_ = n;
}

void TGridRowStore::SetRowCount(int rows, int height)
{
    rows = std::max(0, rows);
    if (rows < RowCount())
        EraseRows(rows, RowCount() - rows);
    else
        InsertRows(RowCount(), rows - RowCount(), height);
}

void TGridRowStore::SetColCount(int cols)
{
    cols = std::max(0, cols);
    for (std::size_t c = std::size_t(cols); c < objects_.size(); ++c)
        for (TObject*& object : objects_[c])
            Release(std::exchange(object, nullptr));
    texts_.resize(std::size_t(cols), std::vector<std::string>(slots_));
    objects_.resize(std::size_t(cols), std::vector<TObject*>(slots_, nullptr));
}

const std::string& TGridRowStore::Text(int col, int row) const
{
    return zv::At(texts_, col)[Slot(row)];
}

void TGridRowStore::SetText(int col, int row, const std::string& text)
{
    zv::At(texts_, col)[Slot(row)] = text;
}

TObject* TGridRowStore::Object(int col, int row) const
{
    return zv::At(objects_, col)[Slot(row)];
}

void TGridRowStore::SetObject(int col, int row, TObject* object)
{
    zv::At(objects_, col)[Slot(row)] = object;
}

void TGridRowStore::SetHeight(int row, int height)
{
    heights_[Slot(row)] = height;
}

bool TGridRowStore::Marked(int row) const
{
    return marks_[Slot(row)] != 0;
}

void TGridRowStore::SetMarked(int row, bool value)
{
    marks_[Slot(row)] = value ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Range operations

void TGridRowStore::InsertRows(int row, int count, int height)
{
    if (count < 0 || row < 0 || row > RowCount() || std::int64_t(RowCount()) + count > INT32_MAX)
        zv::RaiseRangeError();
    if (count == 0)
        return;
    const std::vector<int> picked = NewSlots(count, height);
    order_.insert(order_.begin() + row, picked.begin(), picked.end());
}

void TGridRowStore::EraseRows(int row, int count)
{
    if (count < 0 || row < 0 || std::int64_t(row) + count > RowCount())
        zv::RaiseRangeError();
    if (count == 0)
        return;
    const auto first = order_.begin() + row, last = first + count;
    for (auto it = first; it != last; ++it)
        FreeSlot(std::size_t(*it));
    order_.erase(first, last);
    if (free_.size() > order_.size())
        Pack();
}

void TGridRowStore::Reorder(int first, const std::vector<int>& order)
{
    const int n = int(order.size());
    if (n == 0)
        return;
    if (first < 0 || std::int64_t(first) + n > RowCount())
        zv::RaiseRangeError();
    std::vector<char> taken(order.size(), 0);
    for (int source : order) {
        if (source < first || source - first >= n || taken[std::size_t(source - first)])
            zv::RaiseRangeError();
        taken[std::size_t(source - first)] = 1;
    }
    std::vector<int> picked(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        picked[i] = order_[std::size_t(order[i])];
    std::copy(picked.begin(), picked.end(), order_.begin() + first);
}

void TGridRowStore::ExchangeRows(int row1, int row2)
{
    Slot(row1);
    Slot(row2);
    std::swap(order_[std::size_t(row1)], order_[std::size_t(row2)]);
}

void TGridRowStore::MoveRow(int from, int to)
{
    Slot(from);
    Slot(to);
    const auto f = order_.begin() + from, t = order_.begin() + to;
    if (from < to)
        std::rotate(f, f + 1, t + 1);
    else
        std::rotate(t, f, f + 1);
}

void TGridRowStore::CopyRow(int from, int to)
{
    const std::size_t f = Slot(from), t = Slot(to);
    for (auto& column : texts_)
        column[t] = column[f];
    for (auto& column : objects_)
        column[t] = column[f];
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
    const std::size_t p = Slot(row);
    std::vector<std::pair<std::string, TObject*>> cells;
    cells.reserve(texts_.size());
    for (std::size_t c = 0; c < texts_.size(); ++c)
        cells.emplace_back(std::move(texts_[c][p]), std::exchange(objects_[c][p], nullptr));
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
    if (first < 0 || std::int64_t(first) + std::int64_t(hide.size()) > RowCount())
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
    // The hidden rows' picked go free (their cells are in the hidden store now); the other rows
    // close up in one pass.
    std::size_t out = std::size_t(first);
    for (std::size_t i = 0; i < hide.size(); ++i) {
        const int slot = order_[std::size_t(first) + i];
        if (hide[i])
            FreeSlot(std::size_t(slot));
        else
            order_[out++] = slot;
    }
    order_.erase(order_.begin() + std::ptrdiff_t(out), order_.begin() + std::ptrdiff_t(std::size_t(first) + hide.size()));
    if (free_.size() > order_.size())
        Pack();
    return count;
}

void TGridRowStore::PutBack(TGridItem& item, int row)
{
    for (std::size_t c = 0; c < item.Items.size(); ++c) {
        auto& [text, object] = item.Items[c];
        if (c < texts_.size()) {
            texts_[c][Slot(row)] = std::move(text);
            objects_[c][Slot(row)] = std::exchange(object, nullptr);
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
        if (D > RowCount())
            D = std::max(0, RowCount() - footers);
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
    const int oldCount = RowCount();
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
