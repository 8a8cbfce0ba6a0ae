/*
 * Shows a table of text cells with fixed rows and columns at the top and left, and handles
 * scrolling, selection, sizing, moving and in-place editing. Texts, objects, row heights and marks
 * live in store_, column widths in colWidths_, whose size has to equal ColCount(). Arrow keys and
 * clicks on normal cells end in FocusCell, which sets the current cell and selection_ and scrolls
 * through ScrollIntoView and MoveTopLeft. A change of the row or column count goes through
 * ClampCurrent, which brings the positions back into range. Painting and hit testing walk the
 * fixed cells first and then jump to leftCol_ and topRow_.
 */
#include "grid/QZvBaseGrid.h"

#include "grid/QZvEventGuard.h"

#include "Shared/CheckedInt.h"
#include "Shared/Exceptions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Widths and heights summed over many columns or rows can go beyond an int; positions beyond the
// largest int are all equally far out of view.
int ClampExtent(std::int64_t v)
{
    // The sum is limited while still 64 bits wide: 3,000,000,000 becomes 2,147,483,647 instead of
    // wrapping to a negative int.
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int CellExtent(int value)
{
    return std::clamp(value, 0, TStringGrid::MaxCellExtent);
}

} // namespace

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    font_.Font = QApplication::font();
    store_.SetReleaser([this](TObject* object) { ReleaseCellObject(object); });
    store_.SetColCount(5);
    store_.SetRowCount(5, defaultRowHeight_);
    colWidths_.assign(std::size_t(ColCount()), defaultColWidth_);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before a paint, so paintEvent has to cover each pixel
    // itself, the gaps between cells and the space beyond the last cell included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    // The bars count in rows and columns, not pixels, so a single step is one row.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
    ApplyOptions();
    UpdateScrollBars();
}

void TStringGrid::ApplyOptions()
{
    verticalScrollBar()->setTracking(HasOption(goThumbTracking));
    horizontalScrollBar()->setTracking(HasOption(goThumbTracking));
}

TStringGrid::~TStringGrid() = default;

// ---------------------------------------------------------------------------------------------
// Dimensions

void TStringGrid::SetColCount(int value)
{
    value = std::max(0, value);
    if (value == ColCount())
        return;
    CellsMoving();
    // Comes before the count changes, while col_ and row_ still name the edited cell. Text that
    // was typed but not committed is dropped.
    HideEditor();
    store_.SetColCount(value);
    colWidths_.resize(std::size_t(value), defaultColWidth_);
    // At least one normal column is kept while there are columns: 3 fixed columns with the count
    // cut to 2 leave 1 fixed, and a count of 0 leaves 0.
    if (fixedCols_ >= ColCount())
        fixedCols_ = std::max(0, ColCount() - 1);
    ClampCurrent();
    ColWidthsChanged();
}

void TStringGrid::SetRowCount(int value)
{
    value = std::max(0, value);
    if (value == RowCount())
        return;
    CellsMoving();
    HideEditor();
    const bool fewer = value < RowCount();
    store_.SetRowCount(value, defaultRowHeight_);
    if (fewer)
        RowsDropped(value);
    if (fixedRows_ >= RowCount())
        fixedRows_ = std::max(0, RowCount() - 1);
    ClampCurrent();
}

void TStringGrid::SetFixedCols(int value)
{
    // 0 is accepted even in an empty grid; other values must leave one normal column. The throw
    // comes before the assignment, so a refused value leaves the grid as it was.
    if (value < 0 || (value > 0 && value >= ColCount()))
        throw EInvalidOperation("Fixed column count must be less than column count");
    fixedCols_ = value;
    ClampCurrent();
}

void TStringGrid::SetFixedRows(int value)
{
    if (value < 0 || (value > 0 && value >= RowCount()))
        throw EInvalidOperation("Fixed row count must be less than row count");
    fixedRows_ = value;
    ClampCurrent();
}

void TStringGrid::SetDefaultColWidth(int value)
{
    defaultColWidth_ = CellExtent(value);
    // Widths set one by one through SetColWidths are overwritten too.
    colWidths_.assign(std::size_t(ColCount()), defaultColWidth_);
    ClampCurrent();
    ColWidthsChanged();
}

void TStringGrid::SetDefaultRowHeight(int value)
{
    defaultRowHeight_ = CellExtent(value);
    for (int r = 0; r < RowCount(); ++r)
        store_.SetHeight(r, defaultRowHeight_);
    ClampCurrent();
    RowHeightsChanged();
}

int TStringGrid::ColWidths(int col) const
{
    return zv::At(colWidths_, col);
}

void TStringGrid::SetColWidths(int col, int width)
{
    int& w = zv::At(colWidths_, col);
    width = CellExtent(width);
    if (w == width)
        return;
    w = width;
    // The widths decide how many columns fit, so the scroll range has to be worked out again.
    UpdateScrollBars();
    viewport()->update();
    ColWidthsChanged();
}

int TStringGrid::RowHeights(int row) const
{
    return store_.Height(row);
}

void TStringGrid::SetRowHeights(int row, int height)
{
    height = CellExtent(height);
    if (store_.Height(row) == height)
        return;
    store_.SetHeight(row, height);
    UpdateScrollBars();
    viewport()->update();
    RowHeightsChanged();
}

void TStringGrid::SetGridLineWidth(int value)
{
    gridLineWidth_ = CellExtent(value);
    ClampCurrent();
}

void TStringGrid::SetFixedColor(TColor value)
{
    fixedColor_ = value;
    viewport()->update();
}

void TStringGrid::SetColor(TColor value)
{
    color_ = value;
    viewport()->update();
}

void TStringGrid::SetFont(const TFont& value)
{
    font_ = value;
    viewport()->update();
}

void TStringGrid::SetOptions(TGridOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    ApplyOptions();
    if (!HasOption(goEditing))
        HideEditor();
    // The same cell is focused again to rebuild selection_ for the new goRowSelect and to open the
    // editor when goAlwaysShowEditor asks for it. SelectCell is not asked, as the cell stays, and
    // a selected range shrinks to the current cell.
    FocusCell(col_, row_, true);
    viewport()->update();
}

void TStringGrid::SetOptionsOnly(TGridOptions value)
{
    // Leaves selection_ and the painted cells as they are; a changed goRowSelect shows in
    // selection_ at the next FocusCell, SetSelection or ClampCurrent.
    options_ = value;
    ApplyOptions();
    if (!HasOption(goEditing))
        HideEditor();
}

// ---------------------------------------------------------------------------------------------
// Cells

const std::string& TStringGrid::Cells(int col, int row) const
{
    return store_.Text(col, row);
}

void TStringGrid::SetCells(int col, int row, const std::string& text)
{
    if (store_.Text(col, row) == text)
        return;
    store_.SetText(col, row, text);
    InvalidateCell(col, row);
}

TObject* TStringGrid::Objects(int col, int row) const
{
    return store_.Object(col, row);
}

void TStringGrid::SetObjects(int col, int row, TObject* object)
{
    store_.SetObject(col, row, object);
    InvalidateCell(col, row);
}

void TStringGrid::CopyRowData(int fromRow, int toRow)
{
    zv::CheckedIndex(fromRow, std::size_t(RowCount()));
    zv::CheckedIndex(toRow, std::size_t(RowCount()));
    CellsMoving();
    store_.CopyRow(fromRow, toRow);
    InvalidateRow(toRow);
}

void TStringGrid::ExchangeRowData(int row1, int row2)
{
    zv::CheckedIndex(row1, std::size_t(RowCount()));
    zv::CheckedIndex(row2, std::size_t(RowCount()));
    CellsMoving();
    // Texts and objects change places; the heights and marks stay with their positions.
    const int h1 = store_.Height(row1), h2 = store_.Height(row2);
    const bool m1 = store_.Marked(row1), m2 = store_.Marked(row2);
    store_.ExchangeRows(row1, row2);
    store_.SetHeight(row1, h1);
    store_.SetHeight(row2, h2);
    store_.SetMarked(row1, m1);
    store_.SetMarked(row2, m2);
    InvalidateRow(row1);
    InvalidateRow(row2);
}

void TStringGrid::ExchangeColData(int col1, int col2)
{
    zv::At(colWidths_, col1);
    zv::At(colWidths_, col2);
    if (col1 == col2)
        return;
    CellsMoving();
    store_.ExchangeCols(col1, col2);
    // Unlike the row heights in ExchangeRowData, a width travels with its column.
    std::swap(colWidths_[std::size_t(col1)], colWidths_[std::size_t(col2)]);
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::DeleteRow(int row)
{
    DeleteRows(row, 1);
}

void TStringGrid::MoveColumn(int fromIndex, int toIndex)
{
    zv::At(colWidths_, fromIndex);
    zv::At(colWidths_, toIndex);
    // Swaps neighbours step by step, so the columns in between shift by one: moving 1 to 3 in A B
    // C D gives A C B D, then A C D B. At most one of the two loops runs, and neither does when
    // the indexes are equal.
    for (int c = fromIndex; c < toIndex; ++c)
        ExchangeColData(c, c + 1);
    for (int c = fromIndex; c > toIndex; --c)
        ExchangeColData(c, c - 1);
}

void TStringGrid::ReorderRows(int first, const std::vector<int>& order)
{
    if (order.empty())
        return;
    // Added in 64 bits, so a large first cannot wrap past the check.
    if (first < 0 || std::int64_t(first) + std::int64_t(order.size()) > RowCount())
        zv::RaiseRangeError();
    CellsMoving();
    store_.Reorder(first, order);
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::ChangeRowStore(const std::function<void(TGridRowStore&)>& change)
{
    // Shared path for inserting and deleting rows. The editor closes before rows shift under it,
    // and fixedRows_ is reduced before ClampCurrent, which works out the current cell, the
    // selection and the top row from it.
    CellsMoving();
    HideEditor();
    change(store_);
    if (fixedRows_ >= RowCount())
        fixedRows_ = std::max(0, RowCount() - 1);
    ClampCurrent();
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::InsertRowRange(int row, int count)
{
    // row may equal RowCount(), which appends. A bad row raises even when count is 0, because the
    // range is tested first.
    if (count < 0 || row < 0 || row > RowCount())
        zv::RaiseRangeError();
    if (count == 0)
        return;
    ChangeRowStore([&](TGridRowStore& rows) { rows.InsertRows(row, count, defaultRowHeight_); });
}

void TStringGrid::DeleteRows(int row, int count)
{
    if (count <= 0)
        return;
    if (row < 0 || std::int64_t(row) + count > RowCount())
        zv::RaiseRangeError();
    ChangeRowStore([&](TGridRowStore& rows) { rows.EraseRows(row, count); });
}

void TStringGrid::MoveRow(int fromIndex, int toIndex)
{
    zv::CheckedIndex(fromIndex, std::size_t(RowCount()));
    zv::CheckedIndex(toIndex, std::size_t(RowCount()));
    if (fromIndex == toIndex)
        return;
    CellsMoving();
    HideEditor();
    // The current cell keeps its position, not its row: after the move row_ names whatever row now
    // stands there.
    store_.MoveRow(fromIndex, toIndex);
    UpdateScrollBars();
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Current cell, selection and scrolling

void TStringGrid::SetCol(int value)
{
    FocusCell(value, row_, true);
}

void TStringGrid::SetRow(int value)
{
    FocusCell(col_, value, true);
}

bool TStringGrid::SelectCell(int col, int row)
{
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

// Moves the current cell for keys, mouse, SetCol and SetRow. The target is clamped into the normal
// cells, so callers may pass positions outside: in 5 columns with 1 fixed, column 9 becomes 4 and
// -1 becomes 1. With moveAnchor false and goRangeSelect on, the anchor stays and the selection
// stretches from it. A grid without normal cells, or a refusal by SelectCell, leaves the current
// cell and the selection as they were.
void TStringGrid::FocusCell(int col, int row, bool moveAnchor)
{
    if (ColCount() <= fixedCols_ || RowCount() <= fixedRows_)
        return;
    col = std::clamp(col, fixedCols_, ColCount() - 1);
    row = std::clamp(row, fixedRows_, RowCount() - 1);
    if ((col != col_ || row != row_) && !SelectCell(col, row))
        return;
    if (editorMode_ && (col != col_ || row != row_)) {
        // CommitEditor writes to col_ and row_, so it has to run before they change; otherwise the
        // text would land in the new cell.
        CommitEditor();
        HideEditor();
    }
    col_ = col;
    row_ = row;
    if (moveAnchor || !HasOption(goRangeSelect)) {
        anchorCol_ = col;
        anchorRow_ = row;
    }
    // The anchor may lie on either side of the current cell: anchor (1, 3) and current (4, 2) give
    // columns 1 to 4 and rows 2 to 3.
    TGridRect sel{std::min(anchorCol_, col_), std::min(anchorRow_, row_), std::max(anchorCol_, col_),
                  std::max(anchorRow_, row_)};
    if (HasOption(goRowSelect)) {
        sel.Left = fixedCols_;
        sel.Right = ColCount() - 1;
    }
    selection_ = sel;
    ScrollIntoView(col_, row_);
    viewport()->update();
    // With goAlwaysShowEditor the current cell of a focused grid is always being edited.
    if (HasOption(goEditing) && HasOption(goAlwaysShowEditor) && !editorMode_ && hasFocus())
        ShowEditor();
}

// Takes the corners in either order and makes the top left one the anchor and the bottom right one
// the current cell. It sets them directly: SelectCell is not asked and the grid does not scroll to
// them.
void TStringGrid::SetSelection(const TGridRect& value)
{
    TGridRect sel = value;
    if (ColCount() <= fixedCols_ || RowCount() <= fixedRows_)
        return;
    sel.Left = std::clamp(std::min(value.Left, value.Right), fixedCols_, ColCount() - 1);
    sel.Right = std::clamp(std::max(value.Left, value.Right), fixedCols_, ColCount() - 1);
    sel.Top = std::clamp(std::min(value.Top, value.Bottom), fixedRows_, RowCount() - 1);
    sel.Bottom = std::clamp(std::max(value.Top, value.Bottom), fixedRows_, RowCount() - 1);
    anchorCol_ = sel.Left;
    anchorRow_ = sel.Top;
    col_ = sel.Right;
    row_ = sel.Bottom;
    if (HasOption(goRowSelect)) {
        sel.Left = fixedCols_;
        sel.Right = ColCount() - 1;
    }
    selection_ = sel;
    viewport()->update();
}

void TStringGrid::SetTopRow(int value)
{
    MoveTopLeft(leftCol_, value);
}

void TStringGrid::SetLeftCol(int value)
{
    MoveTopLeft(value, topRow_);
}

int TStringGrid::FixedWidth() const
{
    std::int64_t w = 0;
    for (int c = 0; c < fixedCols_; ++c)
        w += colWidths_[std::size_t(c)] + gridLineWidth_;
    return ClampExtent(w);
}

int TStringGrid::FixedHeight() const
{
    std::int64_t h = 0;
    for (int r = 0; r < fixedRows_; ++r)
        h += store_.Height(r) + gridLineWidth_;
    return ClampExtent(h);
}

// Finds the top row at which the last row just fits, by adding heights from the bottom up. With 10
// rows of 24 pixels and 1 pixel lines, 1 fixed row and a viewport of 125, 100 pixels are left;
// rows 9 to 6 fill them, so the result is 6. A last row too tall to fit is still returned, so it
// can be reached.
int TStringGrid::MaxTopRow() const
{
    const int avail = viewport()->height() - FixedHeight();
    int top = RowCount() - 1, used = 0;
    for (int r = RowCount() - 1; r >= fixedRows_; --r) {
        used += store_.Height(r) + gridLineWidth_;
        if (used > avail)
            break;
        top = r;
    }
    return std::max(fixedRows_, top);
}

int TStringGrid::MaxLeftCol() const
{
    const int avail = viewport()->width() - FixedWidth();
    int left = ColCount() - 1, used = 0;
    for (int c = ColCount() - 1; c >= fixedCols_; --c) {
        used += colWidths_[std::size_t(c)] + gridLineWidth_;
        if (used > avail)
            break;
        left = c;
    }
    // With no columns at all left is -1 here, and the result is then fixedCols_.
    return std::max(fixedCols_, left);
}

// Counts whole rows; one cut off at the bottom is left out. The result can be 0 in a low viewport,
// so callers that step by it take at least 1.
int TStringGrid::VisibleRowCount() const
{
    const int avail = viewport()->height() - FixedHeight();
    int n = 0, used = 0;
    for (int r = topRow_; r < RowCount(); ++r) {
        used += store_.Height(r) + gridLineWidth_;
        if (used > avail)
            break;
        ++n;
    }
    return n;
}

int TStringGrid::VisibleColCount() const
{
    const int avail = viewport()->width() - FixedWidth();
    int n = 0, used = 0;
    for (int c = leftCol_; c < ColCount(); ++c) {
        used += colWidths_[std::size_t(c)] + gridLineWidth_;
        if (used > avail)
            break;
        ++n;
    }
    return n;
}

// Scrolls no further than needed to show the whole cell, with rows and columns handled apart. A
// cell before the first visible one becomes the first; a cell past the end is placed last. A
// position that is fixed or outside the grid asks for no scrolling in its direction.
void TStringGrid::ScrollIntoView(int col, int row)
{
    int newTop = topRow_, newLeft = leftCol_;
    if (row >= fixedRows_ && row < RowCount()) {
        if (row < topRow_) {
            newTop = row;
        } else {
            const int avail = viewport()->height() - FixedHeight();
            int used = 0;
            for (int r = topRow_; r <= row && used <= avail; ++r)
                used += store_.Height(r) + gridLineWidth_;
            if (used > avail) {
                // Starts with the target alone and takes in rows above while they fit. With 25
                // pixels per row, 100 available, topRow_ 1 and row 6, it starts at 25 and adds
                // rows 5, 4 and 3, so newTop is 3. A row taller than the space becomes the top row
                // itself.
                newTop = row;
                used = store_.Height(row) + gridLineWidth_;
                while (newTop - 1 >= fixedRows_ && used + store_.Height(newTop - 1) + gridLineWidth_ <= avail)
                    used += store_.Height(--newTop) + gridLineWidth_;
            }
        }
    }
    if (col >= fixedCols_ && col < ColCount()) {
        if (col < leftCol_) {
            newLeft = col;
        } else {
            const int avail = viewport()->width() - FixedWidth();
            int used = 0;
            for (int c = leftCol_; c <= col && used <= avail; ++c)
                used += colWidths_[std::size_t(c)] + gridLineWidth_;
            if (used > avail) {
                newLeft = col;
                used = colWidths_[std::size_t(col)] + gridLineWidth_;
                while (newLeft - 1 >= fixedCols_ && used + colWidths_[std::size_t(newLeft - 1)] + gridLineWidth_ <= avail)
                    used += colWidths_[std::size_t(--newLeft)] + gridLineWidth_;
            }
        }
    }
    MoveTopLeft(newLeft, newTop);
}

// The scroll bars, ScrollIntoView, SetTopRow and SetLeftCol end here. The position is limited so
// that scrolling stops once the last row and column are in full view.
void TStringGrid::MoveTopLeft(int leftCol, int topRow)
{
    leftCol = std::clamp(leftCol, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    topRow = std::clamp(topRow, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    if (leftCol == leftCol_ && topRow == topRow_) {
        // The cells stay put, but a bar may hold a value that was limited above and must show the
        // real one.
        UpdateScrollBars();
        return;
    }
    const QRect area = viewport()->rect();
    // Move what is already painted and let only the uncovered strip be painted anew.
    if (topRow != topRow_) {
        // The distance is what lies between the two top rows: going from 1 to 3 with 25 pixels per
        // row gives 50, negated to -50 because the picture moves up. A long jump can exceed an
        // int, so it is summed in 64 bits.
        std::int64_t dy = 0;
        for (int r = std::min(topRow, topRow_); r < std::max(topRow, topRow_); ++r)
            dy += store_.Height(r) + gridLineWidth_;
        if (topRow > topRow_)
            dy = -dy;
        // The fixed rows are left out of the moved area, so they stay in place.
        const QRect scrolled(0, FixedHeight(), area.width(), area.height() - FixedHeight());
        topRow_ = topRow;
        // Moving pixels helps while part of the old picture stays visible. A jump of the whole
        // height or more, or one made between BeginUpdate and EndUpdate, asks for a full repaint.
        if (std::abs(dy) < scrolled.height() && updateLock_ == 0)
            viewport()->scroll(0, int(dy), scrolled);
        else
            viewport()->update();
    }
    if (leftCol != leftCol_) {
        std::int64_t dx = 0;
        for (int c = std::min(leftCol, leftCol_); c < std::max(leftCol, leftCol_); ++c)
            dx += colWidths_[std::size_t(c)] + gridLineWidth_;
        if (leftCol > leftCol_)
            dx = -dx;
        const QRect scrolled(FixedWidth(), 0, area.width() - FixedWidth(), area.height());
        leftCol_ = leftCol;
        if (std::abs(dx) < scrolled.width() && updateLock_ == 0)
            viewport()->scroll(int(dx), 0, scrolled);
        else
            viewport()->update();
    }
    // Scrolling a part of the viewport does not move its child widgets, so the editor is placed by
    // hand. Hiding an editor that has the focus sends it a FocusOut, and FilterEvent then commits
    // the text and ends editing.
    if (editorMode_) {
        const TRect r = CellRect(col_, row_);
        if (r.IsEmpty())
            editor_->hide();
        else
            editor_->setGeometry(r.ToQRect());
    }
    UpdateScrollBars();
    TopLeftMoved();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TStringGrid::UpdateScrollBars()
{
    // Setting range and value can make Qt call scrollContentsBy, which would call MoveTopLeft,
    // which calls this again; the flag cuts that circle.
    syncingScrollBars_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, MaxTopRow() - fixedRows_));
    v->setPageStep(std::max(1, VisibleRowCount()));
    // Bar value 0 stands for the first normal row: topRow_ 6 with 1 fixed row gives 5, and
    // scrollContentsBy adds the 1 back.
    v->setValue(topRow_ - fixedRows_);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, MaxLeftCol() - fixedCols_));
    h->setPageStep(std::max(1, VisibleColCount()));
    h->setValue(leftCol_ - fixedCols_);
    syncingScrollBars_ = false;
}

void TStringGrid::scrollContentsBy(int, int)
{
    if (syncingScrollBars_)
        return;
    MoveTopLeft(horizontalScrollBar()->value() + fixedCols_, verticalScrollBar()->value() + fixedRows_);
}

// Brings the current cell, anchor, selection and scroll position back into range after counts,
// sizes or fixed parts changed. It asks no handler and does not scroll to the current cell.
void TStringGrid::ClampCurrent()
{
    if (RowCount() > fixedRows_) {
        row_ = std::clamp(row_, fixedRows_, RowCount() - 1);
        anchorRow_ = std::clamp(anchorRow_, fixedRows_, RowCount() - 1);
    } else {
        // Without a normal row std::clamp would get a lower limit above the upper one, which is
        // undefined, so the last row is taken, or 0 in an empty grid.
        row_ = anchorRow_ = std::max(0, RowCount() - 1);
    }
    if (ColCount() > fixedCols_) {
        col_ = std::clamp(col_, fixedCols_, ColCount() - 1);
        anchorCol_ = std::clamp(anchorCol_, fixedCols_, ColCount() - 1);
    } else {
        col_ = anchorCol_ = std::max(0, ColCount() - 1);
    }
    TGridRect sel{std::min(anchorCol_, col_), std::min(anchorRow_, row_), std::max(anchorCol_, col_),
                  std::max(anchorRow_, row_)};
    if (HasOption(goRowSelect)) {
        sel.Left = fixedCols_;
        sel.Right = std::max(fixedCols_, ColCount() - 1);
    }
    selection_ = sel;
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A taller viewport shows more rows, so MaxTopRow falls; the top row follows it, or empty
    // space would open below the last row. OnTopLeftChanged is not raised here.
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    UpdateScrollBars();
}

// ---------------------------------------------------------------------------------------------
// Geometry

int TStringGrid::ColLeft(int col) const
{
    // -1 means not in view: outside the grid, scrolled away behind the fixed columns, or past the
    // right edge. 0 is a real position, so callers test for less than 0.
    if (col < 0 || col >= ColCount())
        return -1;
    const int limit = viewport()->width();
    std::int64_t x = 0;
    if (col < fixedCols_) {
        for (int c = 0; c < col && x < limit; ++c)
            x += colWidths_[std::size_t(c)] + gridLineWidth_;
        return x < limit ? int(x) : -1;
    }
    if (col < leftCol_)
        return -1;
    x = FixedWidth();
    for (int c = leftCol_; c < col; ++c) {
        x += colWidths_[std::size_t(c)] + gridLineWidth_;
        if (x >= limit)
            return -1;
    }
    return x < limit ? int(x) : -1;
}

int TStringGrid::RowTop(int row) const
{
    if (row < 0 || row >= RowCount())
        return -1;
    const int limit = viewport()->height();
    std::int64_t y = 0;
    if (row < fixedRows_) {
        for (int r = 0; r < row && y < limit; ++r)
            y += store_.Height(r) + gridLineWidth_;
        return y < limit ? int(y) : -1;
    }
    if (row < topRow_)
        return -1;
    y = FixedHeight();
    for (int r = topRow_; r < row; ++r) {
        y += store_.Height(r) + gridLineWidth_;
        if (y >= limit)
            return -1;
    }
    // Also covers row equal to topRow_, where the loop does not run and the fixed rows may already
    // fill the viewport.
    return y < limit ? int(y) : -1;
}

// The rectangle excludes the grid lines and is not cut at the viewport edge, so a half visible
// cell has its full size. A cell that is not in view gives an empty one.
TRect TStringGrid::CellRect(int col, int row) const
{
    const int x = ColLeft(col), y = RowTop(row);
    if (x < 0 || y < 0)
        return {};
    return {x, y, x + colWidths_[std::size_t(col)], y + store_.Height(row)};
}

void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    const TGridCoord c = MouseCoord(x, y);
    col = c.X;
    row = c.Y;
}

// Finds the cell under a viewport position. A grid line belongs to the cell before it. A point
// beyond the last column or row gives no cell at all, even when the other direction matched, so
// callers can test both parts for less than 0.
TGridCoord TStringGrid::MouseCoord(int x, int y) const
{
    TGridCoord result;
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return result;
    // Positions grow from the left and top edges; the search ends at the first cell past the point.
    std::int64_t pos = 0;
    for (int c = 0; c < ColCount(); ++c) {
        // After the fixed columns the walk jumps to the first scrolled one: with 1 fixed column
        // and leftCol_ 4 it visits 0, 4, 5 and so on.
        if (c == fixedCols_)
            c = std::max(c, leftCol_);
        if (c >= ColCount())
            break;
        const std::int64_t next = pos + colWidths_[std::size_t(c)] + gridLineWidth_;
        if (x >= pos && x < next) {
            result.X = c;
            break;
        }
        pos = next;
        if (pos > x)
            break;
    }
    pos = 0;
    for (int r = 0; r < RowCount(); ++r) {
        if (r == fixedRows_)
            r = std::max(r, topRow_);
        if (r >= RowCount())
            break;
        const std::int64_t next = pos + store_.Height(r) + gridLineWidth_;
        if (y >= pos && y < next) {
            result.Y = r;
            break;
        }
        pos = next;
        if (pos > y)
            break;
    }
    if (result.X < 0 || result.Y < 0)
        return TGridCoord{};
    return result;
}

void TStringGrid::InvalidateCell(int col, int row)
{
    const TRect r = CellRect(col, row);
    if (!r.IsEmpty())
        viewport()->update(QRect(r.Left - 1, r.Top - 1, r.Width() + gridLineWidth_ + 2, r.Height() + gridLineWidth_ + 2));
}

void TStringGrid::InvalidateRow(int row)
{
    const int y = RowTop(row);
    if (y >= 0)
        viewport()->update(QRect(0, y - 1, viewport()->width(), store_.Height(row) + gridLineWidth_ + 2));
}

void TStringGrid::InvalidateGrid()
{
    viewport()->update();
}

void TStringGrid::BeginUpdate()
{
    // Calls nest: the first one stops the painting, and the matching last EndUpdate starts it
    // again.
    if (updateLock_++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TStringGrid::EndUpdate()
{
    if (updateLock_ > 0 && --updateLock_ == 0) {
        viewport()->setUpdatesEnabled(true);
        // While locked, MoveTopLeft changed positions without moving pixels, so the whole viewport
        // is painted anew.
        UpdateScrollBars();
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

TGridDrawState TStringGrid::DrawStateOf(int col, int row) const
{
    // A fixed cell reports gdFixed alone, even inside a selection or as the current cell.
    if (IsFixedPosition(col, row))
        return gdFixed;
    TGridDrawState state = 0;
    if (hasFocus() && col == col_ && row == row_)
        state |= gdFocused;
    if (selection_.Contains(col, row))
        state |= gdSelected;
    return state;
}

void TStringGrid::PaintLines(int col, int row, const TRect& rect)
{
    if (gridLineWidth_ <= 0)
        return;
    QPainter& p = canvas_->Painter();
    const bool fixed = IsFixedPosition(col, row);
    const bool vert = HasOption(fixed ? goFixedVertLine : goVertLine);
    const bool horz = HasOption(fixed ? goFixedHorzLine : goHorzLine);
    const QColor lineColor = ToQColor(fixed ? clBlack : clSilver);
    const QColor fill = ToQColor(fixed ? fixedColor_ : color_);
    // A line that is switched off is filled with the cell background, since nothing else would
    // paint these pixels. The bottom line is drawn second and so owns the corner.
    p.fillRect(QRect(rect.Right, rect.Top, gridLineWidth_, rect.Height() + gridLineWidth_), vert ? lineColor : fill);
    p.fillRect(QRect(rect.Left, rect.Bottom, rect.Width() + gridLineWidth_, gridLineWidth_), horz ? lineColor : fill);
}

void TStringGrid::PaintCell(int col, int row, const TRect& rect)
{
    // Font, brush and pen are set anew for each cell, so what an OnDrawCell handler changes on
    // them does not carry over to the next.
    canvas_->Font = font_;
    canvas_->Brush = TBrush{fixedColor_, Qt::SolidPattern};
    if (!IsFixedPosition(col, row))
        canvas_->Brush.Color = color_;
    canvas_->Pen = TPen{};
    DrawCell(col, row, rect, DrawStateOf(col, row));
}

void TStringGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    TCanvas canvas(painter);
    // canvas_ points to a local object and is valid during this call alone; PaintLines, PaintCell
    // and DrawCellBase must not run outside it.
    canvas_ = &canvas;
    const QRect clip = event->rect();
    const int vw = viewport()->width(), vh = viewport()->height();
    int maxX = 0, maxY = 0;
    int y = 0;
    for (int r = 0; r < RowCount() && y < vh; ++r) {
        if (r == fixedRows_)
            r = std::max(r, topRow_);
        if (r >= RowCount())
            break;
        const int h = store_.Height(r);
        int x = 0;
        for (int c = 0; c < ColCount() && x < vw; ++c) {
            if (c == fixedCols_)
                c = std::max(c, leftCol_);
            if (c >= ColCount())
                break;
            const int w = colWidths_[std::size_t(c)];
            // Takes in the lines on all four sides. The clip keeps a handler that draws too far
            // from spoiling cells that are not repainted now.
            const QRect outer(x - gridLineWidth_, y - gridLineWidth_, w + 2 * gridLineWidth_, h + 2 * gridLineWidth_);
            if (outer.intersects(clip)) {
                const TRect rect{x, y, x + w, y + h};
                painter.save();
                painter.setClipRect(outer.intersected(clip));
                PaintLines(c, r, rect);
                PaintCell(c, r, rect);
                painter.restore();
            }
            x += w + gridLineWidth_;
        }
        maxX = std::max(maxX, x);
        y += h + gridLineWidth_;
    }
    maxY = y;
    // The area beyond the last column and row.
    const QColor background = ToQColor(color_);
    // The right strip takes the full height and the lower one stops at maxX, so they do not
    // overlap. With no rows maxX is 0 and the first fill covers the whole viewport.
    if (maxX < vw)
        painter.fillRect(QRect(maxX, 0, vw - maxX, vh).intersected(clip), background);
    if (maxY < vh)
        painter.fillRect(QRect(0, maxY, std::min(maxX, vw), vh - maxY).intersected(clip), background);
    canvas_ = nullptr;
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state)
{
    // The handler draws over the finished standard cell, so it can add to it or cover it.
    DrawCellBase(col, row, rect, state);
    if (OnDrawCell)
        OnDrawCell(this, col, row, rect, state);
}

void TStringGrid::DrawCellBase(int col, int row, const TRect& rect, TGridDrawState state)
{
    TCanvas& canvas = *canvas_;
    if ((state & gdSelected) && !(state & gdFixed)) {
        canvas.Brush.Color = clHighlight;
        canvas.Font.Color = clHighlightText;
    }
    canvas.FillRect(rect);
    QPainter& p = canvas.Painter();
    p.setFont(canvas.Font.Font);
    p.setPen(ToQColor(canvas.Font.Color));
    p.drawText(QRect(rect.Left + 2, rect.Top, rect.Width() - 4, rect.Height()), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(Cells(col, row)));
}

// ---------------------------------------------------------------------------------------------
// Mouse and keyboard

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    mouseDown_ = true;
    // Taking the focus from an open editor commits its text through FilterEvent while col_ and
    // row_ still name the old cell.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // Borders are tested before cells, as the grip zone lies over the cells' edges. The start
    // position and size are kept so that moves are measured from the press.
    if (const int c = ColumnBorderAt(pos.x(), pos.y()); c >= 0) {
        sizingCol_ = c;
        sizingStart_ = pos.x();
        sizingStartExtent_ = colWidths_[std::size_t(c)];
        return;
    }
    if (const int r = RowBorderAt(pos.x(), pos.y()); r >= 0) {
        sizingRow_ = r;
        sizingStart_ = pos.y();
        sizingStartExtent_ = store_.Height(r);
        return;
    }
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X < 0 || cell.Y < 0)
        return;
    if (IsFixedPosition(cell.X, cell.Y)) {
        BeginMoving(cell.X, cell.Y);
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && HasOption(goRangeSelect);
    FocusCell(cell.X, cell.Y, !extend);
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
    // The column may have been removed during the drag, hence the second test. A column 64 wide,
    // pressed at 100 and now at 130, becomes 94; dragging far to the left stops at 0.
    if (sizingCol_ >= 0 && sizingCol_ < ColCount()) {
        SetColWidths(sizingCol_, std::max(0, sizingStartExtent_ + pos.x() - sizingStart_));
        return;
    }
    if (sizingRow_ >= 0 && sizingRow_ < RowCount()) {
        SetRowHeights(sizingRow_, std::max(0, sizingStartExtent_ + pos.y() - sizingStart_));
        return;
    }
    // With no left button held the pointer shows what a press would do. Just a split cursor is
    // taken back, so one of another shape stays.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (ColumnBorderAt(pos.x(), pos.y()) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else if (RowBorderAt(pos.x(), pos.y()) >= 0)
            viewport()->setCursor(Qt::SplitVCursor);
        else if (viewport()->cursor().shape() == Qt::SplitHCursor || viewport()->cursor().shape() == Qt::SplitVCursor)
            viewport()->unsetCursor();
    }
    if (mouseDown_ && (event->buttons() & Qt::LeftButton) && HasOption(goRangeSelect)) {
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.X >= 0 && cell.Y >= 0 && !IsFixedPosition(cell.X, cell.Y))
            FocusCell(cell.X, cell.Y, false);
    }
}

// Notes a possible move that mouseReleaseEvent carries out. A row is gripped in a fixed column and
// a column in a fixed row; the corner, fixed in both, grips nothing.
void TStringGrid::BeginMoving(int col, int row)
{
    if (HasOption(goRowMoving) && col < fixedCols_ && row >= fixedRows_ && row < RowCount())
        movingRow_ = row;
    else if (HasOption(goColMoving) && row < fixedRows_ && col >= fixedCols_ && col < ColCount())
        movingCol_ = col;
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event)
{
    mouseDown_ = false;
    sizingCol_ = -1;
    sizingRow_ = -1;
    // The marks are cleared before the move, so they are already gone when MoveRow, MoveColumn and
    // the handlers run.
    const int fromRow = std::exchange(movingRow_, -1);
    const int fromCol = std::exchange(movingCol_, -1);
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    // A row or column dropped on another normal row or column takes its place.
    if (fromRow >= 0 && fromRow < RowCount() && cell.Y >= fixedRows_ && cell.Y != fromRow) {
        MoveRow(fromRow, cell.Y);
        if (OnRowMoved)
            OnRowMoved(this, fromRow, cell.Y);
    } else if (fromCol >= 0 && fromCol < ColCount() && cell.X >= fixedCols_ && cell.X != fromCol) {
        MoveColumn(fromCol, cell.X);
        if (OnColumnMoved)
            OnColumnMoved(this, fromCol, cell.X);
    }
}

// The grip lies in the fixed rows and spans 3 pixels before the border to 2 after the line: with
// the border at 64 and a 1 pixel line, x from 61 to 67. Where two grips overlap, the left column
// wins. Without fixed rows the height is 0 and no column can be sized.
int TStringGrid::ColumnBorderAt(int x, int y) const
{
    if (!HasOption(goColSizing) || y < 0 || y >= FixedHeight())
        return -1;
    for (int c = 0; c < ColCount(); ++c) {
        const int left = ColLeft(c);
        if (left < 0)
            continue;
        const int border = left + colWidths_[std::size_t(c)];
        if (x >= border - 3 && x <= border + gridLineWidth_ + 2)
            return c;
    }
    return -1;
}

int TStringGrid::RowBorderAt(int x, int y) const
{
    if (!HasOption(goRowSizing) || x < 0 || x >= FixedWidth())
        return -1;
    for (int r = 0; r < RowCount(); ++r) {
        const int top = RowTop(r);
        if (top < 0)
            continue;
        const int border = top + store_.Height(r);
        if (y >= border - 3 && y <= border + gridLineWidth_ + 2)
            return r;
    }
    return -1;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick(this);
    if (HasOption(goEditing))
        ShowEditor();
}

// Works out a wished position without limits and leaves those to FocusCell, so Up in the first
// normal row stays there. ignore() passes a key the grid does not use on to the parent.
void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    const bool shift = (event->modifiers() & Qt::ShiftModifier) && HasOption(goRangeSelect);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    int col = col_, row = row_;
    switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= std::max(1, VisibleRowCount()); break;
    case Qt::Key_PageDown: row += std::max(1, VisibleRowCount()); break;
    case Qt::Key_Home: if (ctrl) row = fixedRows_; else col = fixedCols_; break;
    case Qt::Key_End: if (ctrl) row = RowCount() - 1; else col = ColCount() - 1; break;
    case Qt::Key_Tab:
        if (!HasOption(goTabs)) { event->ignore(); return; }
        ++col;
        break;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (HasOption(goEditing)) {
            ShowEditor();
            return;
        }
        event->ignore();
        return;
    default:
        // Ctrl and Alt make a key a shortcut, not typed text.
        if (HasOption(goEditing) && !event->text().isEmpty() && event->text()[0].isPrint()
            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            ShowEditor();
            // ShowEditor can decline, for example with goRowSelect, and then editor_ may still be
            // null.
            if (editorMode_) {
                // The typed character replaces the selected text through the editor's own key
                // handling, so that whatever the editor filters applies to it too.
                editor_->selectAll();
                QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
                QApplication::sendEvent(editor_, &typed);
            }
            return;
        }
        event->ignore();
        return;
    }
    FocusCell(col, row, !shift);
}

void TStringGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // DrawStateOf depends on hasFocus(), so the current cell may look different after a focus
    // change.
    viewport()->update();
}

void TStringGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// In-place editor

bool TStringGrid::CanEditShow()
{
    return HasOption(goEditing) && !HasOption(goRowSelect) && !IsFixedPosition(col_, row_)
           && col_ < ColCount() && row_ < RowCount();
}

QLineEdit* TStringGrid::CreateEditor()
{
    // A child of the viewport, so CellRect positions fit as they are and Qt deletes it with the
    // viewport. ShowEditor creates it once and reuses it.
    auto* edit = new QLineEdit(viewport());
    edit->setFrame(false);
    return edit;
}

void TStringGrid::SetEditorMode(bool value)
{
    if (value)
        ShowEditor();
    else
        HideEditor();
}

void TStringGrid::ShowEditor()
{
    if (!CanEditShow())
        return;
    // CellRect is empty for a cell out of view, so the scrolling has to come first.
    ScrollIntoView(col_, row_);
    const TRect r = CellRect(col_, row_);
    if (r.IsEmpty())
        return;
    if (!editor_) {
        editor_ = CreateEditor();
        editor_->installEventFilter(this);
    }
    // The editor is reused, so font, place and text are loaded on each showing.
    editor_->setFont(font_.Font);
    editor_->setGeometry(r.ToQRect());
    editor_->setText(QString::fromStdString(GetEditText(col_, row_)));
    editor_->selectAll();
    editorMode_ = true;
    editor_->show();
    editor_->setFocus();
}

// Closes the editor and drops its text; callers that want to keep it call CommitEditor first.
void TStringGrid::HideEditor()
{
    if (!editorMode_)
        return;
    // Cleared before hide(), because the FocusOut from hiding reaches FilterEvent, which would
    // commit the text while the mode is still on.
    editorMode_ = false;
    if (editor_) {
        // Read before hide(), which takes the focus away; the grid takes it back only if the
        // editor had it.
        const bool hadFocus = editor_->hasFocus();
        editor_->hide();
        if (hadFocus)
            setFocus();
    }
}

void TStringGrid::CommitEditor()
{
    if (editorMode_ && editor_ && col_ < ColCount() && row_ < RowCount())
        SetEditText(col_, row_, editor_->text().toStdString());
}

bool TStringGrid::event(QEvent* event)
{
    return GuardEvent(this, [&] { return QAbstractScrollArea::event(event); }, true);
}

bool TStringGrid::viewportEvent(QEvent* event)
{
    // Mouse, paint and resize events of the viewport arrive here and not in event(), so this entry
    // needs a guard of its own.
    return GuardEvent(this, [&] { return ViewportEvent(event); }, true);
}

bool TStringGrid::ViewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event)
{
    return GuardEvent(this, [&] { return FilterEvent(watched, event); }, true);
}

bool TStringGrid::FilterEvent(QObject* watched, QEvent* event)
{
    if (watched == editor_ && editorMode_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // A refused key is still swallowed, and the editor stays open with its text.
                if (EditorKeyAccepted(key->key())) {
                    CommitEditor();
                    HideEditor();
                }
                return true;
            case Qt::Key_Escape:
                HideEditor();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                if (EditorKeyAccepted(key->key())) {
                    // Commits to the old cell, gives the focus back to the grid, then lets the key
                    // move. With goAlwaysShowEditor FocusCell needs that focus to open the editor
                    // on the new cell.
                    CommitEditor();
                    HideEditor();
                    keyPressEvent(key);
                }
                return true;
            default:
                break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Covers a loss of focus for whatever reason, a switch to another window included. The
            // text is committed, and setFocus() is not called, so the focus stays where it went.
            EditorLeaving();
            CommitEditor();
            editorMode_ = false;
            editor_->hide();
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
