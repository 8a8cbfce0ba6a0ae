/*
 * Maps the row numbers a caller sees to slot numbers, and keeps cells, heights and marks by slot.
 * A shown row is first turned into a place in order_, which equals the row itself while nothing is
 * hidden, and the entry there names the slot to read or write. hiddenAt_ decides which rows are
 * hidden; shown_ repeats that per place and is filled only while some row is hidden. The last
 * place found and the list of shown slots are shortcuts derived from these. A method that changes
 * order_ or the hidden flags must therefore either patch the shortcuts to match or drop them
 * through OrderChanged or PlacesChanged.
 */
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
        // The term i & (~i + 1) is the lowest set bit of i, which is also the number of places
        // node i covers. For i = 6 it is 2, so node 6 covers places 4 and 5 and its parent is node
        // 8.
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
    // Setting a flag to the value it already has must change nothing, or the counts would drift
    // from the flags.
    if ((flag != 0) == value)
        return;
    flag = value ? 1 : 0;
    const int delta = value ? 1 : -1;
    count_ = value ? count_ + 1 : count_ - 1;
    // Visits every node whose block covers place i. With 8 places, changing place 2 touches the
    // nodes 3, 4 and 8.
    for (std::size_t j = i + 1; j < tree_.size(); j += j & (~j + 1))
        tree_[j] += delta;
}

void TFlagCounter::PushBack(bool value)
{
    // Nodes are numbered from 1, so node 0 is a filler. Clear drops it too, and it has to be back
    // before the first real node is added.
    if (tree_.empty())
        tree_.push_back(0);
    flags_.push_back(value ? 1 : 0);
    // The new node counts its own flag and the places below it that its block covers.
    const std::size_t i = flags_.size();
    const std::size_t low = i & (~i + 1);
    // Both sums read only nodes below i, which exist already. For i = 4 the block is 4 places
    // long, so the new node gets its own flag plus Below(3) - Below(0).
    tree_.push_back(int((value ? 1 : 0) + Below(i - 1) - Below(i - low)));
    count_ += value ? 1 : 0;
}

void TFlagCounter::PopBack()
{
    if (flags_.empty())
        zv::RaiseRangeError();
    // No other node's block reaches the last place.
    count_ -= flags_.back() ? 1 : 0;
    flags_.pop_back();
    tree_.pop_back();
}

// Adds up blocks that lie end to end, from place i down to 0. Below(6) is node 6 (places 4 and 5)
// plus node 4 (places 0 to 3).
std::size_t TFlagCounter::Below(std::size_t i) const
{
    std::size_t sum = 0;
    for (std::size_t j = std::min(i, flags_.size()); j > 0; j -= j & (~j + 1))
        sum += std::size_t(tree_[j]);
    return sum;
}

std::size_t TFlagCounter::Find(std::size_t k, bool set) const
{
    // Past this check the wanted flag surely exists, so the descent ends on a valid place.
    if (k >= (set ? count_ : flags_.size() - count_))
        zv::RaiseRangeError();
    // Down the tree: each step either skips a block of `step` places whose wanted flags are too few,
    // or halves the block.
    const std::size_t n = flags_.size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    // Flags 1,0,1,1,0 with k = 2 for set ones: the block of 4 holds 3, too many to skip; the block
    // of 2 holds 1, so place becomes 2 and left 1; the block of 1 holds 1, so place becomes 3.
    // Place 3 holds the third set flag.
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
    // texts_ and objects_ have the same number of columns, so one check serves for both.
    zv::CheckedIndex(col, texts_.size());
}

// Returns count slots ready for use, but does not enter them in order_; the caller has to do that.
// Each slot is either in order_ or in free_, so slots_ is the sum of both sizes between
// operations.
std::vector<int> TGridRowStore::NewSlots(int count, int height)
{
    std::vector<int> picked;
    picked.reserve(std::size_t(count));
    while (int(picked.size()) < count && !free_.empty()) {
        picked.push_back(free_.back());
        free_.pop_back();
    }
    // Grows only by what the free slots did not cover: with 10 slots, 2 of them free and 5 wanted,
    // grown is 13.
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
        hiddenAt_.resize(grown);
        slots_ = grown;
    }
    // Texts and objects need no reset here, because FreeSlot emptied them or the resize just made
    // them. These three still hold the values of an earlier row in a reused slot.
    for (int p : picked) {
        heights_[std::size_t(p)] = height;
        marks_[std::size_t(p)] = 0;
        hiddenAt_[std::size_t(p)] = 0;
    }
    return picked;
}

void TGridRowStore::FreeSlot(std::size_t slot)
{
    // The cell already holds null when the releaser runs. A free slot thus has no objects left,
    // and SetColCount can walk all slots without releasing one of them a second time.
    for (auto& column : objects_)
        Release(std::exchange(column[slot], nullptr));
    // Swapping with an empty string also gives up the text's memory, which clearing it would not
    // have to do.
    for (auto& column : texts_)
        std::string().swap(column[slot]);
    hiddenAt_[slot] = 0;
    free_.push_back(int(slot));
}

std::size_t TGridRowStore::Place(int row) const
{
    zv::CheckedIndex(row, std::size_t(RowCount()));
    if (hiddenCount_ == 0)
        return std::size_t(row);
    // Paints and scrolls ask for row after row: a row next to the last one asked for is found by
    // stepping over the hidden rows between them, as long as they are few.
    std::size_t place = 0;
    bool found = false;
    if (lastRow_ >= 0 && std::abs(row - lastRow_) <= 2) {
        place = lastPlace_;
        int at = lastRow_;
        const int dir = row > at ? 1 : -1;
        // Bounds the walk through a long run of hidden rows. When it runs out before the row is
        // reached, the tree search below takes over.
        int budget = 64;
        while (at != row && budget > 0) {
            place = std::size_t(std::ptrdiff_t(place) + dir);
            --budget;
            if (shown_.Get(place))
                at += dir;
        }
        found = at == row;
    }
    if (!found)
        place = shown_.FindSet(std::size_t(row));
    lastRow_ = row;
    lastPlace_ = place;
    // Many lookups without a change in between: one walk over the places answers all further
    // ones at once.
    if (shownSlots_.empty() && ++lookups_ > std::size_t(RowCount()) / 8 + 64) {
        shownSlots_.clear();
        shownSlots_.reserve(std::size_t(RowCount()));
        for (std::size_t p = 0; p < order_.size(); ++p)
            if (shown_.Get(p))
                shownSlots_.push_back(order_[p]);
    }
    return place;
}

void TGridRowStore::OrderChanged() const
{
    // These members are mutable, since lookups that are const fill them. After a change of places,
    // a kept lastRow_ would start the next walk at the wrong place.
    lastRow_ = -1;
    lookups_ = 0;
    shownSlots_.clear();
}

std::vector<std::size_t> TGridRowStore::Places(int first, int count) const
{
    // The sum is formed in 64 bits so that a large first and count cannot overflow and slip past
    // the check.
    if (count < 0 || first < 0 || std::int64_t(first) + count > RowCount())
        zv::RaiseRangeError();
    std::vector<std::size_t> places;
    // An empty range may start at RowCount(), which Place would reject.
    if (count == 0)
        return places;
    places.reserve(std::size_t(count));
    if (hiddenCount_ == 0) {
        for (int i = 0; i < count; ++i)
            places.push_back(std::size_t(first + i));
        return places;
    }
    std::size_t p = Place(first);
    places.push_back(p);
    // The range check guarantees enough shown rows from here on, so p finds them before the end of
    // order_.
    while (int(places.size()) < count) {
        ++p;
        if (shown_.Get(p))
            places.push_back(p);
    }
    return places;
}

void TGridRowStore::PlacesChanged()
{
    OrderChanged();
    if (hiddenCount_ == 0) {
        shown_.Clear();
        return;
    }
    // Rebuilt from hiddenAt_, which goes by slot and so is still right after places have moved.
    // This takes a pass over all rows, which is why adding or erasing at the end avoids it.
    std::vector<char> shown(order_.size());
    for (std::size_t p = 0; p < order_.size(); ++p)
        shown[p] = hiddenAt_[std::size_t(order_[p])] == 0 ? 1 : 0;
    shown_.Assign(std::move(shown));
}

// Copies every part of a row from its old slot to the slot numbered like its place. Every entry of
// order_ must be a real slot by now, so EraseRows takes its -1 entries out first. Places do not
// change, so shown_ stays valid.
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
    std::vector<std::uint64_t> hiddenAt(n);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t slot = std::size_t(order_[r]);
        heights[r] = heights_[slot];
        marks[r] = marks_[slot];
        hiddenAt[r] = hiddenAt_[slot];
    }
    heights_.swap(heights);
    marks_.swap(marks);
    hiddenAt_.swap(hiddenAt);
    // Only now may order_ be overwritten: all the copying above reads the old slot numbers from
    // it.
    for (std::size_t r = 0; r < n; ++r)
        order_[r] = int(r);
    free_.clear();
    slots_ = n;
    // shownSlots_ holds slot numbers, and those have just changed.
    OrderChanged();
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
    // The cells of hidden rows go with their columns like everybody's.
    for (std::size_t c = std::size_t(cols); c < objects_.size(); ++c)
        for (TObject*& object : objects_[c])
            Release(std::exchange(object, nullptr));
    // New columns get an entry for every slot, free and hidden ones included, since a slot number
    // indexes each column without a further check.
    texts_.resize(std::size_t(cols), std::vector<std::string>(slots_));
    objects_.resize(std::size_t(cols), std::vector<TObject*>(slots_, nullptr));
}

// The reference points into the column's array, so it does not outlast an operation that grows or
// packs the slots or removes the column.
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

// Replaces the pointer only; the releaser is not called for the object that was there.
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
    // Slot numbers and real indexes are ints, so the limit applies to all rows, hidden ones
    // included.
    if (count < 0 || row < 0 || row > RowCount() || std::int64_t(order_.size()) + count > INT32_MAX)
        zv::RaiseRangeError();
    if (count == 0)
        return;
    // Place accepts existing rows only, so appending is handled apart. It goes behind hidden rows
    // at the end as well.
    const std::size_t place = row == RowCount() ? order_.size() : Place(row);
    const std::vector<int> picked = NewSlots(count, height);
    order_.insert(order_.begin() + std::ptrdiff_t(place), picked.begin(), picked.end());
    if (place + picked.size() < order_.size() || hiddenCount_ == 0) {
        PlacesChanged();
        return;
    }
    // Rows added after every row leave the places before them as they were: adding rows one at a
    // time stays cheap while rows are hidden.
    for (std::size_t i = 0; i < picked.size(); ++i)
        shown_.PushBack(true);
    if (!shownSlots_.empty())
        shownSlots_.insert(shownSlots_.end(), picked.begin(), picked.end());
}

void TGridRowStore::EraseRows(int row, int count)
{
    if (hiddenCount_ == 0) {
        // Without hidden rows the range is one stretch of the order.
        if (count < 0 || row < 0 || std::int64_t(row) + count > RowCount())
            zv::RaiseRangeError();
        const auto first = order_.begin() + row, last = first + count;
        for (auto it = first; it != last; ++it)
            FreeSlot(std::size_t(*it));
        order_.erase(first, last);
        OrderChanged();
        // More free slots than rows: erasing 6 of 10 rows leaves 6 free against 4 used and packs,
        // erasing 5 does not.
        if (free_.size() > order_.size())
            Pack();
        return;
    }
    const std::vector<std::size_t> places = Places(row, count);
    if (places.empty())
        return;
    for (std::size_t p : places) {
        FreeSlot(std::size_t(order_[p]));
        // No slot is negative, so -1 marks the entries to take out. Erasing them one by one here
        // would shift the places still to come.
        order_[p] = -1;
    }
    // With 10 places and place 3 hidden, erasing shown rows 7 and 8 gives the places 8 and 9, and
    // 8 + 2 = 10. A hidden row between or behind them would make the sum fall short.
    if (places.front() + places.size() == order_.size() && hiddenCount_ > 0) {
        // The last rows went and no hidden row was among or behind them: the places before them
        // stay as they were, as adding rows at the end leaves them.
        order_.resize(places.front());
        for (std::size_t i = 0; i < places.size(); ++i)
            shown_.PopBack();
        if (!shownSlots_.empty())
            shownSlots_.resize(std::size_t(RowCount()));
        // The remembered row may be one of those just erased.
        if (lastRow_ >= RowCount())
            lastRow_ = -1;
    } else {
        order_.erase(std::remove(order_.begin(), order_.end(), -1), order_.end());
        PlacesChanged();
    }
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
    // n sources, all within the range and none twice, make a full permutation. Otherwise one slot
    // would end up in two rows and another in none.
    std::vector<char> taken(order.size(), 0);
    for (int source : order) {
        if (source < first || source - first >= n || taken[std::size_t(source - first)])
            zv::RaiseRangeError();
        taken[std::size_t(source - first)] = 1;
    }
    // The shown rows change places among themselves; hidden rows between them stay.
    const std::vector<std::size_t> places = Places(first, n);
    std::vector<int> picked(order.size());
    // All slots are read before any is written, because source and target rows overlap. With order
    // 2,0,1 the first row takes the slot of the third.
    for (std::size_t i = 0; i < order.size(); ++i)
        picked[i] = order_[places[std::size_t(order[i] - first)]];
    for (std::size_t i = 0; i < order.size(); ++i)
        order_[places[i]] = picked[i];
    // Shown places stay shown, so shown_ and the last place found remain right; only the slots in
    // this stretch of the list differ.
    if (!shownSlots_.empty())
        std::copy(picked.begin(), picked.end(), shownSlots_.begin() + first);
}

void TGridRowStore::ExchangeRows(int row1, int row2)
{
    const std::size_t p1 = Place(row1), p2 = Place(row2);
    std::swap(order_[p1], order_[p2]);
    if (!shownSlots_.empty())
        std::swap(shownSlots_[std::size_t(row1)], shownSlots_[std::size_t(row2)]);
}

void TGridRowStore::MoveRow(int from, int to)
{
    // These two calls are made for their range checks, before the distance between the rows is
    // computed.
    Place(from);
    Place(to);
    const int low = std::min(from, to);
    const std::vector<std::size_t> places = Places(low, std::abs(to - from) + 1);
    std::vector<int> moved(places.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        moved[i] = order_[places[i]];
    // Moving row 1 to 3 turns the slots a,b,c into b,c,a; moving row 3 to 1 turns them into c,a,b.
    if (from < to)
        std::rotate(moved.begin(), moved.begin() + 1, moved.end());
    else
        std::rotate(moved.begin(), moved.end() - 1, moved.end());
    for (std::size_t i = 0; i < places.size(); ++i)
        order_[places[i]] = moved[i];
    if (!shownSlots_.empty())
        std::copy(moved.begin(), moved.end(), shownSlots_.begin() + low);
}

void TGridRowStore::CopyRow(int from, int to)
{
    // The data itself is copied, as two rows cannot share a slot. Height and mark of the target
    // row stay as they are.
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

// ---------------------------------------------------------------------------------------------
// Hidden rows

std::vector<TGridItem> TGridRowStore::HiddenRows() const
{
    std::vector<std::pair<std::uint64_t, std::size_t>> hidden;
    hidden.reserve(hiddenCount_);
    for (std::size_t p = 0; p < order_.size() && hidden.size() < hiddenCount_; ++p)
        if (const std::uint64_t at = hiddenAt_[std::size_t(order_[p])])
            hidden.emplace_back(at, p);
    // Sorts by the number of the hiding first and by place second.
    std::sort(hidden.begin(), hidden.end());
    std::vector<TGridItem> items;
    items.reserve(hidden.size());
    for (const auto& [at, place] : hidden) {
        TGridItem& item = items.emplace_back();
        item.Idx = int(place);
        const std::size_t slot = std::size_t(order_[place]);
        for (std::size_t c = 0; c < texts_.size(); ++c)
            item.Items.emplace_back(texts_[c][slot], objects_[c][slot]);
    }
    return items;
}

bool TGridRowStore::IsHidden(int real) const
{
    // Any index outside the rows counts as not hidden.
    return hiddenCount_ > 0 && real >= 0 && std::size_t(real) < order_.size() && !shown_.Get(std::size_t(real));
}

int TGridRowStore::HiddenBelow(int real) const
{
    if (real <= 0 || hiddenCount_ == 0)
        return 0;
    // With 5 places and 1 and 3 hidden, HiddenBelow(4) is 4 - 2 = 2. An index past the end counts
    // all hidden rows.
    const std::size_t below = std::min(std::size_t(real), order_.size());
    return int(below - shown_.Below(below));
}

int TGridRowStore::RealIndex(int display) const
{
    // Shown row `display` is the display-th place that holds a shown row; past the last shown row
    // the real indexes go on from the last row.
    if (display < 0 || hiddenCount_ == 0)
        return display;
    if (display < RowCount())
        return int(shown_.FindSet(std::size_t(display)));
    // With 5 places, 2 of them hidden, display index 3 is the first past the shown rows and
    // becomes 3 - 3 + 5 = 5.
    return zv::CheckedAdd(display - RowCount(), int(order_.size()));
}

int TGridRowStore::Hide(int first, const std::vector<char>& hide)
{
    if (first < 0 || std::int64_t(first) + std::int64_t(hide.size()) > RowCount())
        zv::RaiseRangeError();
    if (std::none_of(hide.begin(), hide.end(), [](char h) { return h != 0; }))
        return 0;
    // The places are all found before the first flag changes them.
    const std::vector<std::size_t> places = Places(first, int(hide.size()));
    // shown_ is empty while nothing is hidden, so it must start with every place set before single
    // flags are cleared.
    if (hiddenCount_ == 0)
        shown_.Assign(std::vector<char>(order_.size(), 1));
    // One number for the whole call keeps these rows together in HiddenRows. It is raised before
    // use, so it is not 0, which stands for a shown row.
    ++hidings_;
    int count = 0;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (hide[i]) {
            hiddenAt_[std::size_t(order_[places[i]])] = hidings_;
            shown_.Set(places[i], false);
            ++hiddenCount_;
            ++count;
        }
    OrderChanged();
    return count;
}

// The place must hold a hidden row. The caller drops the shortcuts afterwards, once for all the
// rows it shows.
void TGridRowStore::Show(std::size_t place, int height)
{
    const std::size_t slot = std::size_t(order_[place]);
    // A row comes back with its cells only, like a row inserted new.
    hiddenAt_[slot] = 0;
    heights_[slot] = height;
    marks_[slot] = 0;
    shown_.Set(place, true);
    --hiddenCount_;
}

int TGridRowStore::Unhide(int from, int to, int height)
{
    if (hiddenCount_ == 0 || to < from || to < 0 || std::size_t(std::max(from, 0)) >= order_.size())
        return 0;
    // The hidden places of the range, one search each: the k-th hidden place for k from the number
    // of hidden rows below the range on.
    std::vector<std::size_t> places;
    // With places 2, 5 and 9 hidden and the range 4 to 9, k starts at 1 and finds 5 and 9. The
    // search has to finish before the first Show, since each row shown would renumber the hidden
    // places behind it.
    for (std::size_t k = std::size_t(HiddenBelow(from)); k < hiddenCount_; ++k) {
        const std::size_t place = shown_.FindClear(k);
        if (place > std::size_t(to))
            break;
        places.push_back(place);
    }
    for (std::size_t place : places)
        Show(place, height);
    if (hiddenCount_ == 0)
        shown_.Clear();
    OrderChanged();
    return int(places.size());
}

int TGridRowStore::UnhideAll(int height)
{
    const int count = int(hiddenCount_);
    if (count == 0)
        return 0;
    // Every flag is set again at once: the count of shown rows is not needed any more.
    for (int slot : order_)
        if (hiddenAt_[std::size_t(slot)] != 0) {
            hiddenAt_[std::size_t(slot)] = 0;
            heights_[std::size_t(slot)] = height;
            marks_[std::size_t(slot)] = 0;
        }
    hiddenCount_ = 0;
    shown_.Clear();
    OrderChanged();
    return count;
}
