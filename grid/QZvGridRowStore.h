// The rows of a grid apart from the widget that shows them: the cells (a text and an object each),
// each row's height and selection mark, and the rows hidden away under their real indexes.
//
// A row's data sits in a slot that does not move: the cells column by column (so that reading one
// column of many rows walks one array), heights and marks beside them. The rows' order is a list
// of slot numbers. Reordering, inserting or erasing rows changes that list in one pass, and every
// part of a row follows it without being copied. Slots of erased rows are used again; when more
// than half the slots are free, the rows are packed into fresh slots in their order.
//
// Hiding a row leaves a gap in that list instead of closing it up, so that hiding rows one at a
// time does not move the whole list each time; a count of the rows still there finds a row's place
// in logarithmic time while there are gaps, and the list closes up when gaps fill half of it or
// before an operation that rewrites it anyway.
#pragma once

#include "Shared/CheckedInt.h"
#include "grid/QZvGridSettings.h"
#include "grid/QZvObj.h"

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
    // Called for the object of every cell that leaves the store (fewer rows or columns, erased rows,
    // hidden cells of columns that no longer exist). The store itself does not own the objects.
    using TReleaser = std::function<void(TObject*)>;

    void SetReleaser(TReleaser releaser) { release_ = std::move(releaser); }

    int RowCount() const { return int(order_.size() - gaps_); }
    int ColCount() const { return int(texts_.size()); }
    // Rows added at the end are empty, unmarked and of the given height.
    void SetRowCount(int rows, int height);
    void SetColCount(int cols);

    // Cell and row access; an index outside the store raises ERangeError.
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
        Slot(first);
        Slot(last);
        std::vector<int>& rowAt = visitScratch_;
        rowAt.assign(slots_, -1);
        for (int r = first; r <= last; ++r)
            rowAt[Slot(r)] = r;
        const std::vector<std::string>& texts = texts_[std::size_t(col)];
        for (std::size_t p = 0; p < slots_; ++p)
            if (rowAt[p] >= 0 && !visit(rowAt[p], texts[p]))
                return false;
        return true;
    }

    // Range operations on the shown rows. A range that does not lie within the rows raises
    // ERangeError before anything changes.
    // count empty rows of the given height before row (row == RowCount() appends).
    void InsertRows(int row, int count, int height);
    // Removes count rows from row on; the rows below move up.
    void EraseRows(int row, int count);
    // Row first + i takes what row order[i] held; order names each row of the range once.
    void Reorder(int first, const std::vector<int>& order);
    void ExchangeRows(int row1, int row2);
    // Moves a row to another position; the rows between shift by one.
    void MoveRow(int from, int to);
    // Copies texts and objects of one row over another (the objects are then shared).
    void CopyRow(int from, int to);
    void ExchangeCols(int col1, int col2);
    // Takes the cells of a row out, leaving it empty; their objects are not released.
    std::vector<std::pair<std::string, TObject*>> TakeRow(int row);

    // Hidden rows. A real index counts the hidden rows too; a display index only the shown rows.
    const std::vector<TGridItem>& HiddenRows() const { return hidden_; }
    int HiddenCount() const { return int(hidden_.size()); }
    bool IsHidden(int real) const;
    // The number of hidden rows with a real index below real.
    int HiddenBelow(int real) const;
    int DisplayIndex(int real) const { return real - HiddenBelow(real); }
    int RealIndex(int display) const;
    // Hides the shown rows first + i whose hide[i] is set: they go into the hidden store under their
    // real indexes and leave the shown rows together. Returns how many went.
    int Hide(int first, const std::vector<char>& hide);
    // Puts the hidden rows with real indexes from..to back in front of the shown row that follows
    // them; each run of consecutive real indexes goes in at once. A row whose place went with rows
    // removed since comes back in front of the last footers rows. Returns how many came back.
    int Unhide(int from, int to, int footers, int height);
    // Puts every hidden row back in one pass, as Unhide over all of them would.
    int UnhideAll(int footers, int height);

private:
    // The slot of a row, checked.
    std::size_t Slot(int row) const
    {
        return gaps_ == 0 ? std::size_t(zv::At(order_, row)) : std::size_t(order_[Place(row)]);
    }
    // The place of a row in order_, checked.
    std::size_t Place(int row) const;
    // Closes the gaps hidden rows left in order_.
    void CloseGaps();
    void CheckCol(int col) const;
    void Release(TObject* object);
    // Writes a hidden row's cells into a shown row; cells of columns that went are released.
    void PutBack(TGridItem& item, int row);
    // Adds rows to the hidden store and its sorted index.
    void Store(std::vector<TGridItem> items);

    // New slots, taken from the free ones first.
    std::vector<int> NewSlots(int count, int height);
    // Empties the slot of an erased row and makes it free; its object is released.
    void FreeSlot(std::size_t slot);
    // Packs the rows into slots 0..RowCount() - 1 in their order.
    void Pack();

    std::vector<int> order_;                      // the slot of each row; -1 where a hidden row was
    std::size_t gaps_ = 0;                        // the number of -1 in order_
    TFlagCounter present_;                        // while there are gaps: which places hold a row
    // The row whose place was found last, and that place (-1: none since order_ last changed).
    mutable int lastRow_ = -1;
    mutable std::size_t lastPlace_ = 0;
    std::vector<int> free_;                       // slots of erased rows
    std::size_t slots_ = 0;
    std::vector<std::vector<std::string>> texts_; // by column, then slot
    std::vector<std::vector<TObject*>> objects_;  // by column, then slot
    std::vector<int> heights_;                    // by slot
    std::vector<char> marks_;                     // by slot
    std::vector<TGridItem> hidden_;
    // Which real indexes are hidden: the hidden-row questions are answered from it in logarithmic
    // time.
    TFlagCounter hiddenFlags_;
    TReleaser release_;
    // The row of each slot while VisitColumn runs, kept for the next call.
    mutable std::vector<int> visitScratch_;
};
