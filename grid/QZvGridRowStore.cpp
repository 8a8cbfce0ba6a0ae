#include "grid/QZvGridRowStore.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// TFlagCounter

void TFlagCounter::Assign(std::vector<char> flags)
{
    flags_ = std::move(flags);
    const std::size_t n = flags_.size();
    tree_.assign(n + 1, 0);
    count_ = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const int set = flags_[i - 1] ? 1 : 0;
        count_ += std::size_t(set);
        tree_[i] += set;
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree_[parent] += tree_[i];
    }
}

void TFlagCounter::Clear()
{
    flags_.clear();
    tree_.clear();
    count_ = 0;
}

void TFlagCounter::Set(std::size_t i, bool value)
{
    char& flag = zv::At(flags_, i);
    if ((flag != 0) == value)
        return;
    flag = value ? 1 : 0;
    const int delta = value ? 1 : -1;
    count_ = value ? count_ + 1 : count_ - 1;
    for (std::size_t j = i + 1; j < tree_.size(); j += j & (~j + 1))
        tree_[j] += delta;
}

std::size_t TFlagCounter::Below(std::size_t i) const
{
    std::size_t sum = 0;
    for (std::size_t j = std::min(i, flags_.size()); j > 0; j -= j & (~j + 1))
        sum += std::size_t(tree_[j]);
    return sum;
}

std::size_t TFlagCounter::Find(std::size_t k, bool set) const
{
    if (k >= (set ? count_ : flags_.size() - count_))
        zv::RaiseRangeError();
    // Down the tree: each step either skips a block of `step` places whose wanted flags are too few,
    // or halves the block.
    const std::size_t n = flags_.size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    std::size_t place = 0, left = k;
    for (; step > 0; step /= 2) {
        if (place + step > n)
            continue;
        const std::size_t inBlock = set ? std::size_t(tree_[place + step]) : step - std::size_t(tree_[place + step]);
        if (inBlock <= left) {
            place += step;
            left -= inBlock;
        }
    }
    return place;
}

// ---------------------------------------------------------------------------------------------
// TGridRowStore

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

std::size_t TGridRowStore::Place(int row) const
{
    zv::CheckedIndex(row, std::size_t(RowCount()));
    if (gaps_ == 0)
        return std::size_t(row);
    // Paints and scrolls ask for row after row: a row next to the last one asked for is found by
    // stepping over the gaps between them, as long as they are few.
    std::size_t place = 0;
    bool found = false;
    if (lastRow_ >= 0 && std::abs(row - lastRow_) <= 2) {
        place = lastPlace_;
        int at = lastRow_;
        const int dir = row > at ? 1 : -1;
        int budget = 64;
        while (at != row && budget > 0) {
            place = std::size_t(std::ptrdiff_t(place) + dir);
            --budget;
            if (order_[place] >= 0)
                at += dir;
        }
        found = at == row;
    }
    if (!found)
        place = present_.FindSet(std::size_t(row));
    lastRow_ = row;
    lastPlace_ = place;
    return place;
}

void TGridRowStore::CloseGaps()
{
    if (gaps_ == 0)
        return;
    order_.erase(std::remove(order_.begin(), order_.end(), -1), order_.end());
    gaps_ = 0;
    present_.Clear();
    lastRow_ = -1;
}

void TGridRowStore::Pack()
{
    CloseGaps();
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
    CloseGaps();
    const std::vector<int> picked = NewSlots(count, height);
    order_.insert(order_.begin() + row, picked.begin(), picked.end());
}

void TGridRowStore::EraseRows(int row, int count)
{
    if (count < 0 || row < 0 || std::int64_t(row) + count > RowCount())
        zv::RaiseRangeError();
    if (count == 0)
        return;
    CloseGaps();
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
    CloseGaps();
    std::vector<int> picked(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        picked[i] = order_[std::size_t(order[i])];
    std::copy(picked.begin(), picked.end(), order_.begin() + first);
}

void TGridRowStore::ExchangeRows(int row1, int row2)
{
    std::swap(order_[Place(row1)], order_[Place(row2)]);
}

void TGridRowStore::MoveRow(int from, int to)
{
    Slot(from);
    Slot(to);
    CloseGaps();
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
    return real >= 0 && hiddenFlags_.Get(std::size_t(real));
}

int TGridRowStore::HiddenBelow(int real) const
{
    return real <= 0 ? 0 : int(hiddenFlags_.Below(std::size_t(real)));
}

int TGridRowStore::RealIndex(int display) const
{
    // Shown row `display` is the display-th real index that is not hidden.
    if (display < 0 || hiddenFlags_.Count() == 0)
        return display;
    const std::size_t clear = hiddenFlags_.Size() - hiddenFlags_.Count();
    if (std::size_t(display) < clear)
        return int(hiddenFlags_.FindClear(std::size_t(display)));
    return int(zv::CheckedAdd<std::int64_t>(std::int64_t(display - int(clear)), std::int64_t(hiddenFlags_.Size())));
}

void TGridRowStore::Store(std::vector<TGridItem> items)
{
    int highest = -1;
    for (const auto& item : items)
        highest = std::max(highest, item.Idx);
    if (std::size_t(highest) >= hiddenFlags_.Size()) {
        // Room for twice as many real indexes keeps the rebuilds to a constant share of the hides.
        std::vector<char> flags(std::max({std::size_t(highest) + 1, 2 * hiddenFlags_.Size(), std::size_t(64)}), 0);
        for (std::size_t i = 0; i < hiddenFlags_.Size(); ++i)
            flags[i] = hiddenFlags_.Get(i) ? 1 : 0;
        hiddenFlags_.Assign(std::move(flags));
    }
    for (auto& item : items) {
        hiddenFlags_.Set(std::size_t(item.Idx), true);
        hidden_.push_back(std::move(item));
    }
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
    // The hidden rows' slots go free (their cells are in the hidden store now) and their places in
    // the order become gaps; the places are all found before the first gap changes them.
    std::vector<std::size_t> places;
    places.reserve(std::size_t(count));
    for (std::size_t i = 0; i < hide.size(); ++i)
        if (hide[i])
            places.push_back(Place(first + int(i)));
    if (gaps_ == 0) {
        std::vector<char> present(order_.size(), 1);
        present_.Assign(std::move(present));
    }
    lastRow_ = -1;
    for (std::size_t place : places) {
        FreeSlot(std::size_t(order_[place]));
        order_[place] = -1;
        present_.Set(place, false);
        ++gaps_;
    }
    if (2 * gaps_ > order_.size())
        CloseGaps();
    if (free_.size() > std::size_t(RowCount()))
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
            hiddenFlags_.Set(std::size_t(item.Idx), false);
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
    hiddenFlags_.Clear();
    return h;
}
