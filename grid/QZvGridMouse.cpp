// The mouse on the result grid: cell clicks (row first), the header click that sorts, link cells
// and HTML anchors with the hand cursor, check-box, radio, node and button cells, the second row
// selection, sizing all columns or rows together, and the grid's hints.
#include "grid/QZvGrid.h"

#include "grid/QZvHTML.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// mouseMoveEvent asks this before it puts the grid's own cursor back, so that the cursor of a
// draggable border survives the move.
bool IsSplitCursor(Qt::CursorShape shape)
{
    return shape == Qt::SplitHCursor || shape == Qt::SplitVCursor;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Second row selection

bool TZvStringGrid::IsRowSelected(int ARow) const
{
    // The row is checked before the row store is asked, so a bad index ends in an exception here,
    // and SetRowSelected treats it the same way.
    if (ARow < 0 || ARow >= RowCount())
        throw EZvGridError("Invalid Row accessed");
    return RowStore().Marked(ARow);
}

void TZvStringGrid::SetRowSelected(int ARow, bool Value)
{
    if (ARow < 0 || ARow >= RowCount())
        throw EZvGridError("Invalid Row accessed");
    // A row that already has the wanted state is left alone, which saves a repaint for each row
    // when SelectRowsFromSelection runs over the whole grid.
    if (RowStore().Marked(ARow) != Value) {
        RowStore().SetMarked(ARow, Value);
        InvalidateRow(ARow);
    }
}

void TZvStringGrid::ClearRowSelection()
{
    // Runs from row 0, so marks on fixed rows go as well; SelectRowsFromSelection starts below the
    // fixed rows and would leave them.
    for (int r = 0; r < RowCount(); ++r)
        if (RowStore().Marked(r)) {
            RowStore().SetMarked(r, false);
            InvalidateRow(r);
        }
}

// Adds the rows of the current cell selection to the marked ones. With All false, rows outside it
// keep their mark, which lets several Ctrl drags add up; with All true they lose it, so the marks
// below the fixed rows end up equal to the selection.
void TZvStringGrid::SelectRowsFromSelection(bool All)
{
    const TGridRect sel = Selection();
    for (int r = FixedRows(); r < RowCount(); ++r) {
        if (r >= sel.Top && r <= sel.Bottom)
            SetRowSelected(r, true);
        else if (All)
            SetRowSelected(r, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Hit tests

std::string TZvStringGrid::AnchorAt(int ACol, int ARow, int X, int Y) const
{
    if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
        return {};
    const std::string text = GetDisplayText(ACol, ARow);
    const bool html = CellTextKind(text, EnableHTML) == ctkHTML;
    // A plain text cell that holds a URL is a link over its whole area, so X and Y play no part
    // here.
    if (!html)
        return URLShow && HasURLScheme(text) ? text : std::string();
    TRect r = CellRect(ACol, ARow);
    if (r.IsEmpty())
        return {};
    // The same rectangle the drawing gives the renderer.
    r.Left += 2;
    r.Top += 2;
    // The sorted header gives up 10 pixels at its right. A hit test with the full width could wrap
    // the text differently from what is on screen and find the wrong anchor.
    if (IsSortedHeaderCell(ACol, ARow))
        r.Right -= 10;
    // The renderer runs as a pure hit test: it lays the text out without painting and reports
    // whether the point X, Y falls on an anchor.
    THTMLDrawOptions options;
    options.Draw = false;
    options.TestAnchor = true;
    options.X = X;
    options.Y = Y;
    THTMLDrawResult result;
    // The font affects where the text breaks and how wide an anchor is, so fixed cells must be
    // measured with the fixed font.
    const bool fixed = IsFixed(ACol, ARow) || ACol < FixedCols() || ARow < FixedRows();
    TFont font = fixed ? FixedFont : Font();
    if (!HTMLMeasure(font, text, r, GridImages(), options, result) || !result.OnAnchor)
        return {};
    return result.Anchor;
}

// Returns the index of the radio item under the point, or -1 for a cell without items, a cell with
// no visible rectangle, or a point beside the items.
int TZvStringGrid::RadioItemAt(int ACol, int ARow, int X, int Y) const
{
    const TCellGraphic* g = GetCellGraphic(ACol, ARow);
    const auto* items = g ? dynamic_cast<const TGraphicStrings*>(g->Graphic.get()) : nullptr;
    const TRect rect = CellRect(ACol, ARow);
    if (!items || rect.IsEmpty())
        return -1;
    // The item boxes as the drawing lays them out: a button and its text per item.
    const QFontMetrics fm(Font().Font);
    int px = rect.Left + 1, py = rect.Top + 1;
    for (std::size_t i = 0; i < items->Lines.size(); ++i) {
        // The 12 pixels are the room for the button before the text. With rect.Left 100 and texts
        // 30 and 50 wide in a horizontal layout, the first box covers 101 to 142 and the second
        // starts at 101 + 42 + 4 = 147; a click on 143 to 146 hits neither.
        const int w = fm.horizontalAdvance(QString::fromStdString(items->Lines[i])) + 12;
        if (QRect(px, py, w, fm.height()).contains(X, Y))
            return int(i);
        // Flag chooses the layout: set, the items stand side by side; clear, they stand one below
        // the other, one font height each.
        if (g->Flag)
            px += w + 4;
        else
            py += fm.height();
    }
    return -1;
}

// Gives the button's rectangle in the same coordinates as CellRect, or an empty one when the cell
// holds no button or is not visible. An empty QRect contains no point, so the press handler needs
// no extra test.
QRect TZvStringGrid::ButtonRect(int ACol, int ARow) const
{
    auto* self = const_cast<TZvStringGrid*>(this);
    const TCellGraphic* g = GetCellGraphic(ACol, ARow);
    const TRect rect = CellRect(ACol, ARow);
    if (!g || g->Kind != ctButton || rect.IsEmpty())
        return {};
    // Value packs the size of the button: the low half is the width, the high half the height.
    // 0x00140050 means 80 wide and 20 high.
    const QPoint size(LowHalf(std::uint32_t(g->Value)), HighHalf(std::uint32_t(g->Value)));
    const QFontMetrics fm(Font().Font);
    const std::string text = GetDisplayText(ACol, ARow);
    const int textWidth = text.empty() ? 0 : fm.horizontalAdvance(QString::fromStdString(text));
    // The position depends on the text beside the button, so its width and the line height go in
    // too; a cell without text counts as width 0.
    const QPoint at = self->GraphicPosition(ACol, ARow, rect, *g, size, textWidth, fm.height());
    return QRect(at, QSize(size.x(), size.y()));
}

// ---------------------------------------------------------------------------------------------
// Press, release, move, double click

void TZvStringGrid::mousePressEvent(QMouseEvent* event)
{
    SetMouseButtonDown(true);
    CancelHint();
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    // A header click is a press and a release on the same header cell.
    headerPress_ = cell.Y == 0 && event->button() == Qt::LeftButton ? cell : TGridCoord{-1, -1};
    // A press outside the cells has no cell to report or act on; the base class alone deals with
    // it.
    if (cell.X < 0 || cell.Y < 0) {
        TStringGrid::mousePressEvent(event);
        return;
    }
    const int ACol = cell.X, ARow = cell.Y;
    if (event->button() == Qt::LeftButton && OnClickCell)
        OnClickCell(this, ARow, ACol);
    else if (event->button() == Qt::RightButton && OnRightClickCell)
        OnRightClickCell(this, ARow, ACol);
    // A click handler may refill the grid; a cell that is gone gets only the plain handling.
    if (ACol >= ColCount() || ARow >= RowCount()) {
        TStringGrid::mousePressEvent(event);
        return;
    }

    // The probe looks 4 pixels back, so a press just right of or below a border names the column
    // or row before it, the one that border sizes. In the top row only X is shifted, and in the
    // first column only Y, so that the probe stays in the header. With a border at x = 100, a
    // press at 102 probes 98 and finds the left column.
    const TGridCoord probe = ARow == 0   ? MouseCoord(pos.x() - 4, pos.y())
                             : ACol == 0 ? MouseCoord(pos.x(), pos.y() - 4)
                                         : MouseCoord(pos.x() - 4, pos.y() - 4);
    sizeCol_ = probe.X;
    sizeRow_ = probe.Y;
    // Zero means that this press cannot size a column. ColWidthsChanged scales the other columns
    // only when this is above zero; sizeRowHeight_ does the same for rows.
    sizeColWidth_ = ARow < FixedRows() && HasOption(goColSizing) ? ColWidths(ACol) : 0;
    sizeRowHeight_ = ACol < FixedCols() && HasOption(goRowSizing) ? RowHeights(ARow) : 0;
    // The sizes of the whole grid at the press are the base from which ScaleOtherColumns and
    // ScaleOtherRows work during a drag, so they must be taken before any border moves.
    widthsAtPress_.clear();
    heightsAtPress_.clear();
    for (int c = 0; c < ColCount(); ++c)
        widthsAtPress_.push_back(ColWidths(c));
    for (int r = 0; r < RowCount(); ++r)
        heightsAtPress_.push_back(RowHeights(r));

    // Read after the click handlers have run, since they may have changed what the cell holds.
    const int kind = GetCellType(ACol, ARow);
    if (kind == ctCheckBox || kind == ctDataCheckBox) {
        ToggleCheck(ACol, ARow, false);
        InvalidateCell(ACol, ARow);
        // The graphic and the text are read after the toggle, so the handler is told the new
        // state. A ctCheckBox keeps it in the graphic's Flag; a ctDataCheckBox keeps it in the
        // text, which is compared with the cell's "true" text.
        const TCellGraphic* g = GetCellGraphic(ACol, ARow);
        const bool state = kind == ctCheckBox ? (g && g->Flag) : GetDisplayText(ACol, ARow) == GetCheckTrue(ACol, ARow);
        if (OnCheckBoxClick)
            OnCheckBoxClick(this, ACol, ARow, state);
        setFocus(Qt::MouseFocusReason);
        FocusCell(ACol, ARow, true);
        return;
    }
    if (kind == ctRadio) {
        const int index = RadioItemAt(ACol, ARow, pos.x(), pos.y());
        if (index >= 0) {
            // The graphic needs no null test here: RadioItemAt gives an index of 0 or more only if
            // the cell has one.
            GetCellGraphic(ACol, ARow)->Value = index;
            InvalidateCell(ACol, ARow);
            if (OnRadioClick)
                OnRadioClick(this, ACol, ARow, index);
        }
        setFocus(Qt::MouseFocusReason);
        FocusCell(ACol, ARow, true);
        return;
    }
    if (ARow >= FixedRows() && ACol == 0 && kind == ctNode) {
        // The real index is taken before the node opens or closes, while ARow still maps to the
        // row that was pressed. Both events get the two numbers, the displayed row and the real
        // one.
        const int real = RealRowIndex(ARow);
        // A set Flag marks a closed node, so the click opens it; otherwise the click closes it.
        if (GetCellGraphic(0, ARow)->Flag) {
            ExpandNode(real);
            if (OnExpandNode)
                OnExpandNode(this, ARow, real);
        } else {
            ContractNode(real);
            if (OnContractNode)
                OnContractNode(this, ARow, real);
        }
        SetRow(ARow);
        return;
    }
    if (IsFixed(ACol, ARow)) {
        if (event->button() == Qt::LeftButton)
            BeginMoving(ACol, ARow);
        return;
    }
    if (kind == ctButton && ButtonRect(ACol, ARow).contains(pos)) {
        // Flag shows the button as pressed. pressedButton_ carries the cell over to
        // mouseReleaseEvent, which clears both and reports the click.
        GetCellGraphic(ACol, ARow)->Flag = true;
        InvalidateCell(ACol, ARow);
        pressedButton_ = TGridCoord{ACol, ARow};
        return;
    }
    const bool normal = ACol >= FixedCols() && ARow >= FixedRows();
    const bool directEdit = normal && HasOption(goEditing) && MouseActions.DirectEdit;
    // An open editor is closed while its cell is still the current one; the base class then moves
    // to the pressed cell, and the end of this method opens the editor there.
    if (directEdit) {
        setFocus(Qt::MouseFocusReason);
        HideEditor();
    }
    if (MouseActions.DisjunctRowSelect && ARow >= FixedRows()) {
        if (event->modifiers() & Qt::ControlModifier) {
            // A Ctrl press on a marked row is to unmark it, but that has to wait: the release
            // marks all rows of the selection first, and would mark this one again if it were
            // unmarked now.
            if (IsRowSelected(ARow))
                unselectAtRelease_ = true;
        } else {
            // Without Ctrl the old marks go at the press, and the release marks the rows that were
            // selected in between.
            ClearRowSelection();
        }
    }
    const std::string anchor = AnchorAt(ACol, ARow, pos.x(), pos.y());
    if (!anchor.empty()) {
        bool autoHandle = true;
        // The handler can set autoHandle to false to keep the grid from following the link itself.
        if (OnAnchorClick)
            OnAnchorClick(this, ARow, ACol, anchor, autoHandle);
        if (autoHandle && QString::fromStdString(anchor).toUpper().contains(QLatin1String("CELL://"))) {
            TPoint target;
            if (ParseCellReference(std::string_view(anchor).substr(std::min<std::size_t>(7, anchor.size())), target)) {
                FocusCell(target.X, target.Y, true);
                ScrollIntoView(target.X, target.Y);
            }
        }
        // A press on a link ends here, so it neither starts a selection nor opens the editor.
        return;
    }
    TStringGrid::mousePressEvent(event);
    // The base class may have changed the grid through its events, so both the bounds and the cell
    // type are looked at again before the editor opens. Check boxes and radio cells work by click
    // and get no editor.
    if (directEdit && ACol < ColCount() && ARow < RowCount()) {
        const int k = GetCellType(ACol, ARow);
        if (k != ctCheckBox && k != ctDataCheckBox && k != ctRadio)
            ShowEditor();
    }
}

void TZvStringGrid::HeaderClick(int ACol, Qt::KeyboardModifiers shift)
{
    // With SortIndexShow the order may span several columns. A click on column 2 sorts by 2 alone,
    // a second click toggles it, and a Shift click on column 4 then adds 4 after it; a plain click
    // on column 5 drops both and starts again with 5.
    if (SortIndexShow) {
        if (shift & Qt::ShiftModifier) {
            if (sortIndexes_.IndexOfColumn(ACol) < 0)
                sortIndexes_.AddColumn(ACol, true);
            else
                sortIndexes_.ToggleColumn(ACol);
        } else if (sortIndexes_.Count() == 1 && sortIndexes_.IndexOfColumn(ACol) == 0) {
            sortIndexes_.ToggleColumn(ACol);
        } else {
            sortIndexes_.Clear();
            sortIndexes_.AddColumn(ACol, true);
        }
        SortByIndex();
    } else {
        // A click on the column already sorted by turns the direction round; another column starts
        // ascending.
        if (ACol == SortColumn) {
            SortDirection = SortDirection == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                                          : TSortDirection::sdAscending;
        } else {
            SortDirection = TSortDirection::sdAscending;
            SortColumn = ACol;
        }
        SortAll();
    }
    InvalidateGrid();
    if (OnClickSort)
        OnClickSort(this, SortColumn);
}

void TZvStringGrid::mouseReleaseEvent(QMouseEvent* event)
{
    SetMouseButtonDown(false);
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    // Asked before the base class sees the release, because the release ends the drag that these
    // two indexes describe.
    const int sizedCol = SizingColumnIndex();
    const int sizedRow = SizingRowIndex();
    TStringGrid::mouseReleaseEvent(event);

    if (pressedButton_.X >= 0) {
        // The member is reset before the event goes out, so a handler that opens a dialog or
        // otherwise runs events does not leave a button still waiting for its release.
        const TGridCoord pressed = pressedButton_;
        pressedButton_ = TGridCoord{-1, -1};
        // The grid may have shrunk since the press; a button whose cell is gone is dropped without
        // an event.
        if (pressed.X < ColCount() && pressed.Y < RowCount()) {
            if (TCellGraphic* g = GetCellGraphic(pressed.X, pressed.Y); g && g->Kind == ctButton) {
                g->Flag = false;
                InvalidateCell(pressed.X, pressed.Y);
            }
            if (OnButtonClick)
                OnButtonClick(this, pressed.X, pressed.Y);
        }
    }

    // The end of a border drag is reported once, at the release.
    if (sizedCol >= 0) {
        if (OnEndColumnSize)
            OnEndColumnSize(this, sizedCol);
        sizeCol_ = sizeRow_ = -1;
        colSizing_ = false;
    }
    if (sizedRow >= 0) {
        if (OnEndRowSize)
            OnEndRowSize(this, sizedRow);
        sizeCol_ = sizeRow_ = -1;
        rowSizing_ = false;
    }

    // Letting go of a dragged border in the header is not a click on the header, nor is a release
    // there after a press elsewhere (a drag from a data row, a press on another header cell).
    const bool headerClick = cell.X >= 0 && cell.Y == 0 && cell.X == headerPress_.X && headerPress_.Y == 0;
    // Reset whether or not this release counts as a click, so that a press serves one release at
    // most.
    headerPress_ = TGridCoord{-1, -1};
    if (sizedCol < 0 && sizedRow < 0 && headerClick && FixedRows() > 0 && SortShow && RowCount() > 2)
        HeaderClick(cell.X, event->modifiers());

    if (MouseActions.DisjunctRowSelect && cell.Y >= FixedRows() && cell.Y < RowCount()) {
        // The order matters: the selection is marked first, then the row under the pointer is
        // unmarked if the press asked for it. A Ctrl click on marked row 5 marks 5 again and then
        // clears it.
        SelectRowsFromSelection(false);
        if (unselectAtRelease_)
            SetRowSelected(cell.Y, false);
    }
    // Reset also when the release falls outside the data rows; otherwise the next click would
    // unmark its row.
    unselectAtRelease_ = false;
}

void TZvStringGrid::mouseMoveEvent(QMouseEvent* event)
{
    // The base class goes first, so a cursor set while it handles the move is already in place
    // when the cursor is checked below.
    TStringGrid::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    bool overLink = false;
    std::string anchor;
    if (cell.X >= 0 && cell.Y >= 0) {
        anchor = AnchorAt(cell.X, cell.Y, pos.x(), pos.y());
        overLink = !anchor.empty();
        if (overLink && viewport()->cursor().shape() != Qt::PointingHandCursor)
            viewport()->setCursor(Qt::PointingHandCursor);
        const bool html = CellTextKind(GetDisplayText(cell.X, cell.Y), EnableHTML) == ctkHTML;
        // Enter is reported for anchors in HTML cells. A plain URL cell gets the hand cursor but
        // no event, and anchor_ stays as it was.
        if (html && overLink && anchor != anchor_) {
            if (OnAnchorEnter)
                OnAnchorEnter(this, cell.Y, cell.X, anchor);
            anchor_ = anchor;
        }
    }
    // Leaving an anchor, for a plain cell or outside the cells too, ends it.
    if (!anchor_.empty() && (!overLink || anchor != anchor_)) {
        // Cleared before the event goes out, so one exit is reported once even if the handler
        // causes another mouse move.
        anchor_.clear();
        if (OnAnchorExit)
            OnAnchorExit(this, cell.Y, cell.X, std::string());
    }
    if (hintCell_.X >= 0 && (cell.X != hintCell_.X || cell.Y != hintCell_.Y))
        CancelHint();
    // Away from links the grid shows the cursor it was set up with, whatever an OnMouseMove
    // handler chose; the border-sizing cursors of the fixed area stay.
    const Qt::CursorShape shape = viewport()->cursor().shape();
    if (!overLink && shape != loadedCursor_.shape() && !IsSplitCursor(shape))
        viewport()->setCursor(loadedCursor_);
    // Once set during a drag, colSizing_ and rowSizing_ stay set until mouseReleaseEvent has
    // reported the end of that drag.
    if (SizingColumn())
        colSizing_ = true;
    if (SizingRow())
        rowSizing_ = true;
}

void TZvStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The cell is looked up after the base class has handled the double click, so the event names
    // the cell that is under the pointer by then.
    TStringGrid::mouseDoubleClickEvent(event);
    if (!OnDblClickCell)
        return;
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X >= 0 && cell.Y >= 0)
        OnDblClickCell(this, cell.Y, cell.X);
}

// ---------------------------------------------------------------------------------------------
// Sizing all columns or rows together

namespace {

// A width or height times the factor of the sized column or row, within what a cell can be.
int ScaledExtent(int extent, double factor)
{
    // The clamp comes before the rounding, so a huge factor cannot produce a number too large for
    // an int. An extent of 80 with factor 1.5 gives 120.
    return int(std::lround(std::clamp(extent * factor, 0.0, double(TStringGrid::MaxCellExtent))));
}

} // namespace

void TZvStringGrid::ScaleOtherColumns()
{
    const int sized = SizingColumnIndex();
    // A column that was 0 wide at the press gives no factor, and dividing by it must be avoided;
    // an index beyond the saved widths has nothing to compare with.
    if (sized < 0 || sized >= int(widthsAtPress_.size()) || widthsAtPress_[std::size_t(sized)] <= 0)
        return;
    // Scaled from the widths at the press, so that every step of a drag gives the same result
    // for the same width instead of multiplying the previous step's.
    const double factor = double(ColWidths(sized)) / double(widthsAtPress_[std::size_t(sized)]);
    // SetColWidths leads back into ColWidthsChanged. While scaling_ is set that method returns
    // early, so the scaling does not start itself again or report each column.
    scaling_ = true;
    for (int c = FixedCols(); c < ColCount() && c < int(widthsAtPress_.size()); ++c)
        if (c != sized)
            SetColWidths(c, ScaledExtent(widthsAtPress_[std::size_t(c)], factor));
    scaling_ = false;
}

void TZvStringGrid::ScaleOtherRows()
{
    const int sized = SizingRowIndex();
    if (sized < 0 || sized >= int(heightsAtPress_.size()) || heightsAtPress_[std::size_t(sized)] <= 0)
        return;
    // The same reckoning as for columns, from the heights saved at the press.
    const double factor = double(RowHeights(sized)) / double(heightsAtPress_[std::size_t(sized)]);
    scaling_ = true;
    for (int r = FixedRows(); r < RowCount() && r < int(heightsAtPress_.size()); ++r)
        if (r != sized)
            SetRowHeights(r, ScaledExtent(heightsAtPress_[std::size_t(r)], factor));
    scaling_ = false;
}

void TZvStringGrid::ColWidthsChanged()
{
    // Stretching changes a width and so comes back here; stretching_ stops it from starting a
    // second time.
    if (ColumnSize.Stretch() && !stretching_)
        StretchRightColumn();
    TStringGrid::ColWidthsChanged();
    if (stretching_ || scaling_)
        return;
    // During a drag nothing is reported, because mouseReleaseEvent does it once at the end. The
    // other columns follow here at each step if AllColumnSize is on.
    if (SizingColumn()) {
        if (MouseActions.AllColumnSize && sizeColWidth_ > 0)
            ScaleOtherColumns();
        return;
    }
    // Outside a drag the change is reported at once, with sizeCol_ as the last press or release
    // left it.
    if (OnEndColumnSize)
        OnEndColumnSize(this, sizeCol_);
}

void TZvStringGrid::RowHeightsChanged()
{
    TStringGrid::RowHeightsChanged();
    if (scaling_)
        return;
    // As with columns, a drag scales the other rows here and leaves the event to the release.
    if (SizingRow()) {
        if (MouseActions.AllRowSize && sizeRowHeight_ > 0)
            ScaleOtherRows();
        return;
    }
    if (OnEndRowSize)
        OnEndRowSize(this, sizeRow_);
}

// ---------------------------------------------------------------------------------------------
// Hints

bool TZvStringGrid::CellHint(const QPoint& pos, std::string& text, QPoint& where)
{
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X < 0 || cell.Y < 0)
        return false;
    const int ACol = cell.X, ARow = cell.Y;
    // Noted even if no hint comes of it; mouseMoveEvent compares it with the cell under the
    // pointer and cancels the hint when they differ.
    hintCell_ = cell;
    const std::string display = GetDisplayText(ACol, ARow);
    if (CellTextKind(display, EnableHTML) == ctkHTML) {
        std::string anchor = AnchorAt(ACol, ARow, pos.x(), pos.y());
        if (!anchor.empty()) {
            // The handler may replace the anchor with a better text, or empty it to show no hint.
            // Either way the cell's ordinary hint is not tried.
            if (OnAnchorHint)
                OnAnchorHint(this, ARow, ACol, anchor);
            text = anchor;
            where = pos + QPoint(0, 16);
            return !text.empty();
        }
    }
    const TRect R = CellRect(ACol, ARow);
    const bool normal = !IsFixed(ACol, ARow) && ACol >= FixedCols() && ARow >= FixedRows();
    text.clear();
    if (normal && HintShowCells) {
        text = display;
    } else if (normal && HintShowLargeText) {
        // The large-text hint appears only for a text wider than its column, measured as a single
        // line in the grid's font.
        const int width = QFontMetrics(Font().Font).horizontalAdvance(QString::fromStdString(display));
        if (width > ColWidths(ACol))
            text = display;
    }
    where = GetCellType(ACol, ARow) == ctComment ? QPoint(R.Right, R.Bottom) : QPoint(R.Left, R.Top + 6);
    // Asked for fixed cells and for empty texts as well, so a handler can supply a hint where the
    // grid has none, or suppress one by clearing the text.
    if (OnGridHint)
        OnGridHint(this, ARow, ACol, text);
    return !text.empty();
}

void TZvStringGrid::CancelHint()
{
    hintCell_ = TGridCoord{-1, -1};
    // The window is hidden and kept, ready for the next hint.
    if (hintWindow_)
        hintWindow_->hide();
}

bool TZvStringGrid::ViewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        std::string text;
        QPoint where;
        if (!CellHint(help->pos(), text, where)) {
            if (hintWindow_)
                hintWindow_->hide();
            // The event counts as handled even without a hint, so the base class does not act on
            // it.
            return true;
        }
        if (!hintWindow_) {
            // Made at the first hint and owned by the grid as its parent, so Qt deletes it
            // together with the grid.
            hintWindow_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
            hintWindow_->setObjectName("GridHint");
            hintWindow_->setAutoFillBackground(true);
            hintWindow_->setMargin(2);
            hintWindow_->setFrameShape(QFrame::Box);
            // Cell text is shown as it stands; with automatic detection a text with tags would be
            // rendered as rich text.
            hintWindow_->setTextFormat(Qt::PlainText);
            // The hint may open under the pointer: it takes no input, so the pointer stays
            // over the grid and the hint stays while it is over the cell.
            hintWindow_->setWindowFlag(Qt::WindowTransparentForInput);
            hintWindow_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // The colours are set at every hint, so a changed HintColor takes effect on the window
        // that already exists.
        QPalette pal = hintWindow_->palette();
        pal.setColor(QPalette::Window, ToQColor(HintColor));
        pal.setColor(QPalette::WindowText, ToQColor(clInfoText));
        hintWindow_->setPalette(pal);
        hintWindow_->setText(QString::fromStdString(text));
        hintWindow_->adjustSize();
        // CellHint gives the position relative to the viewport, while a top-level window is placed
        // in screen coordinates.
        hintWindow_->move(viewport()->mapToGlobal(where));
        hintWindow_->show();
        return true;
    }
    case QEvent::Leave:
        // A window system that still hands the pointer to the hint reports a Leave of the grid
        // although the pointer is over the hint cell: that Leave is the hint's own.
        if (hintWindow_ && hintWindow_->isVisible() && hintWindow_->geometry().contains(QCursor::pos()) &&
            viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
            break;
        CancelHint();
        if (!anchor_.empty()) {
            anchor_.clear();
            // The pointer is over no cell any more, so the exit is reported with -1 for both row
            // and column.
            if (OnAnchorExit)
                OnAnchorExit(this, -1, -1, std::string());
        }
        break;
    default:
        break;
    }
    return TStringGrid::ViewportEvent(event);
}
