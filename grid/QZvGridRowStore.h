// The rows of a grid apart from the widget that shows them: the cells (a text and an object each),
// each row's height and selection mark, and the rows hidden away under their real indexes.
//
// A row's data sits in a slot that does not move: the cells column by column (so that reading one
// column of many rows walks one array), heights and marks beside them. The rows' order is a list
// of slot numbers. Reordering, inserting or erasing rows changes that list in one pass, and every
// part of a row follows it without being copied. Slots of erased rows are used again; when more
// than half the slots are free, the rows are packed into fresh slots in their order.
//
// The list holds every row in real order, the hidden ones too: a hidden row keeps its slot and its
// place and is only flagged. Its real index is its place, so rows inserted or erased in front of it
// move it along as they move the shown rows, a sort or a move of shown rows passes it by, and a
// column inserted, moved or removed changes its cells as it changes everybody's. Hiding or showing
// one row flips one flag; while any row is hidden, a count of the shown rows over the places finds
// a shown row's place, and a place's shown row, in logarithmic time.
#pragma once

#include "Shared/CheckedInt.h"
#include "grid/QZvGridSettings.h"
#include "grid/QZvObj.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Yes/no flags over the places 0..Size() - 1 with their counts kept in a tree: how many are set
// below a place, and where the k-th set or clear one is, in logarithmic time.
class TFlagCounter {
public:
    // Takes the flags and builds the counts in one pass.
    void Assign(std::vector<char> flags);
    void Clear();
    std::size_t Size() const { return flags_.size(); }
    std::size_t Count() const { return count_; }
    bool Get(std::size_t i) const { return i < flags_.size() && flags_[i] != 0; }
    // i < Size().
    void Set(std::size_t i, bool value);
    // One more place at the end, or one fewer, in logarithmic time.
    void PushBack(bool value);
    void PopBack();
    // The number of set flags at the places below i (all of them when i >= Size()).
    std::size_t Below(std::size_t i) const;
    // The place of the k-th set flag (k < Count()), or of the k-th clear one (k < Size() - Count()).
    std::size_t FindSet(std::size_t k) const { return Find(k, true); }
    std::size_t FindClear(std::size_t k) const { return Find(k, false); }

private:
    std::size_t Find(std::size_t k, bool set) const;

    std::vector<char> flags_;
    std::vector<int> tree_; // tree_[i] counts the set flags at places i - (i & -i) .. i - 1
    std::size_t count_ = 0;
};

class TGridRowStore {
public:
    // Called for the object of every cell that leaves the store (fewer rows or columns, erased
    // rows). The store itself does not own the objects.
    using TReleaser = std::function<void(TObject*)>;

    void SetReleaser(TReleaser releaser) { release_ = std::move(releaser); }

    // The shown rows.
    int RowCount() const { return int(order_.size() - hiddenCount_); }
    int ColCount() const { return int(texts_.size()); }
    // Shown rows added at the end (after any hidden rows there) are empty, unmarked and of the
    // given height; fewer rows erase shown rows from the end.
    void SetRowCount(int rows, int height);
    void SetColCount(int cols);

    // Cell and row access by shown row; an index outside the store raises ERangeError.
    const std::string& Text(int col, int row) const;
    void SetText(int col, int row, const std::string& text);
    TObject* Object(int col, int row) const;
    void SetObject(int col, int row, TObject* object);
    // Asked for every row a paint or a scroll passes over: kept inline.
    int Height(int row) const { return heights_[Slot(row)]; }
    void SetHeight(int row, int height);
    bool Marked(int row) const;
    void SetMarked(int row, bool value);
    // Calls visit(row, text) for the rows first..last of column col in the order their cells lie in
    // memory, which after a sort is not the rows' order: reading every row of a column then walks
    // one array instead of jumping about in it. Stops at the first visit that returns false and
    // returns false then.
    template <class Visit>
    bool VisitColumn(int col, int first, int last, Visit&& visit) const
    {
        CheckCol(col);
        if (first > last)
            return true;
        const std::vector<std::size_t> places = Places(first, last - first + 1);
        std::vector<int>& rowAt = visitScratch_;
        rowAt.assign(slots_, -1);
        for (std::size_t i = 0; i < places.size(); ++i)
            rowAt[std::size_t(order_[places[i]])] = first + int(i);
        const std::vector<std::string>& texts = texts_[std::size_t(col)];
        for (std::size_t p = 0; p < slots_; ++p)
            if (rowAt[p] >= 0 && !visit(rowAt[p], texts[p]))
                return false;
        return true;
    }

    // Range operations on the shown rows. A range that does not lie within the rows raises
    // ERangeError before anything changes.
    // count empty rows of the given height before shown row `row`, behind any hidden rows in front
    // of it (row == RowCount() appends after every row).
    void InsertRows(int row, int count, int height);
    // Removes count shown rows from row on; the rows below move up, hidden ones among them too.
    void EraseRows(int row, int count);
    // Shown row first + i takes what shown row order[i] held; order names each row of the range
    // once. Hidden rows keep their places.
    void Reorder(int first, const std::vector<int>& order);
    void ExchangeRows(int row1, int row2);
    // Moves a shown row to another position; the shown rows between shift by one.
    void MoveRow(int from, int to);
    // Copies texts and objects of one row over another (the objects are then shared).
    void CopyRow(int from, int to);
    void ExchangeCols(int col1, int col2);

    // Hidden rows. A real index counts the hidden rows too; a display index only the shown rows.
    // The hidden rows with their real indexes and cells, in the order they were hidden (rows hidden
    // together by real index).
    std::vector<TGridItem> HiddenRows() const;
    int HiddenCount() const { return int(hiddenCount_); }
    bool IsHidden(int real) const;
    // The number of hidden rows with a real index below real.
    int HiddenBelow(int real) const;
    int DisplayIndex(int real) const { return real - HiddenBelow(real); }
    int RealIndex(int display) const;
    // Hides the shown rows first + i whose hide[i] is set: they stay at their real indexes and leave
    // the shown rows together. Returns how many went.
    int Hide(int first, const std::vector<char>& hide);
    // Shows the hidden rows with real indexes from..to again, at the default height and unmarked.
    // Returns how many came back.
    int Unhide(int from, int to, int height);
    // Shows every hidden row again.
    int UnhideAll(int height);

private:
    // The slot of a shown row, checked.
    std::size_t Slot(int row) const
    {
        if (hiddenCount_ == 0)
            return std::size_t(zv::At(order_, row));
        if (!shownSlots_.empty())
            return std::size_t(zv::At(shownSlots_, row));
        return std::size_t(order_[Place(row)]);
    }
    // The place of a shown row in order_ (its real index), checked.
    std::size_t Place(int row) const;
    // The places of count shown rows from first on, checked.
    std::vector<std::size_t> Places(int first, int count) const;
    // Rebuilds the count of shown rows over the places after places were added or taken away.
    void PlacesChanged();
    // Forgets what was found out about the shown rows' places and slots.
    void OrderChanged() const;
    void CheckCol(int col) const;
    void Release(TObject* object);
    // Shows the hidden row at a place again.
    void Show(std::size_t place, int height);

    // New slots, taken from the free ones first.
    std::vector<int> NewSlots(int count, int height);
    // Empties the slot of an erased row and makes it free; its object is released.
    void FreeSlot(std::size_t slot);
    // Packs the rows into slots 0..order_.size() - 1 in their order.
    void Pack();

    std::vector<int> order_;   // the slot of each row in real order, hidden rows included
    std::size_t hiddenCount_ = 0;
    // While any row is hidden: which places hold a shown row.
    TFlagCounter shown_;
    // The row whose place was found last, and that place (-1: none since the places last changed).
    mutable int lastRow_ = -1;
    mutable std::size_t lastPlace_ = 0;
    // While rows are hidden and the order stays as it is: the slot of each shown row, made once the
    // places looked up since the last change would have paid for it (a sort reads rows in any
    // order, many times over), and the number of those lookups.
    mutable std::vector<int> shownSlots_;
    mutable std::size_t lookups_ = 0;
    std::vector<int> free_;                       // slots of erased rows
    std::size_t slots_ = 0;
    std::vector<std::vector<std::string>> texts_; // by column, then slot
    std::vector<std::vector<TObject*>> objects_;  // by column, then slot
    std::vector<int> heights_;                    // by slot
    std::vector<char> marks_;                     // by slot
    // By slot: for a hidden row, the number of the hiding that took it (the store lists hidden
    // rows in that order); 0 for a shown row.
    std::vector<std::uint64_t> hiddenAt_;
    std::uint64_t hidings_ = 0;
    TReleaser release_;
    // The row of each slot while VisitColumn runs, kept for the next call.
    mutable std::vector<int> visitScratch_;
};
