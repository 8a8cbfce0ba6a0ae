// The string grid the result grid is built on: rows and columns of cells, each with a text and an
// object, a header row that is an ordinary cell row, fixed rows and columns that stay in place while
// the rest scrolls by whole rows and columns, the current cell with a rectangular selection and an
// in-place text editor. It paints its viewport itself and calls DrawCell for every visible cell.
#pragma once

#include "grid/QZvCanvas.h"
#include "grid/QZvGridRowStore.h"
#include "grid/QZvObj.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;

enum TGridOption : std::uint32_t {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
};
using TGridOptions = std::uint32_t;

enum TGridDrawStateFlag : std::uint32_t { gdSelected = 1u, gdFocused = 2u, gdFixed = 4u };
using TGridDrawState = std::uint32_t;

// A rectangle of cells, both corners included.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

struct TGridCoord {
    int X = -1;
    int Y = -1;
};

class TStringGrid : public QAbstractScrollArea {
public:
    using TDrawCellEvent = std::function<void(TStringGrid* sender, int ACol, int ARow, const TRect& rect, TGridDrawState state)>;
    using TSelectCellEvent = std::function<void(TStringGrid* sender, int ACol, int ARow, bool& canSelect)>;
    using TNotifyEvent = std::function<void(TStringGrid* sender)>;
    using TMouseMoveEvent = std::function<void(TStringGrid* sender, Qt::KeyboardModifiers shift, int X, int Y)>;
    using TMovedEvent = std::function<void(TStringGrid* sender, int FromIndex, int ToIndex)>;

    // The largest width of a column or a grid line and height of a row, that of a widget: larger
    // values, like negative ones, are brought into range by the setters.
    static constexpr int MaxCellExtent = QWIDGETSIZE_MAX;

    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // Dimensions.
    int ColCount() const { return store_.ColCount(); }
    void SetColCount(int value);
    int RowCount() const { return store_.RowCount(); }
    void SetRowCount(int value);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int value);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int value);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int value);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int value);

    // Look.
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& value);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions value);
    bool HasOption(TGridOption o) const { return (options_ & o) != 0; }
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool value) { defaultDrawing_ = value; }

    // Cells. Texts are UTF-8; the widget converts only when it draws or edits.
    const std::string& Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);
    TObject* Objects(int col, int row) const;
    void SetObjects(int col, int row, TObject* object);
    // Copies texts and objects of one row over another (objects are shared, not owned).
    void CopyRowData(int fromRow, int toRow);
    // Exchanges the texts and objects of two rows.
    void ExchangeRowData(int row1, int row2);
    // Exchanges the texts, objects and widths of two columns.
    void ExchangeColData(int col1, int col2);
    // Removes a row; the rows below move up.
    void DeleteRow(int row);
    // Moves a row to another position, the rows between shift by one.
    void MoveRow(int fromIndex, int toIndex);
    // Moves a column to another position, the columns between shift by one.
    void MoveColumn(int fromIndex, int toIndex);
    // Puts the rows from `first` on into a new order in one pass: row first + i takes what row
    // order[i] held (texts, objects, height). order must name each row of the range once.
    void ReorderRows(int first, const std::vector<int>& order);
    // Removes count rows from row on in one pass; the rows below move up.
    void DeleteRows(int row, int count);
    // Inserts count empty rows of the default height before row in one pass.
    void InsertRowRange(int row, int count);

    // Current cell and selection.
    int Col() const { return col_; }
    void SetCol(int value);
    int Row() const { return row_; }
    void SetRow(int value);
    // Makes (col, row) the current cell when SelectCell allows it; moveAnchor starts a new
    // selection there, otherwise the selection stretches from the anchor to the cell.
    void FocusCell(int col, int row, bool moveAnchor);
    TGridRect Selection() const { return selection_; }
    void SetSelection(const TGridRect& value);
    int TopRow() const { return topRow_; }
    void SetTopRow(int value);
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int value);
    int VisibleRowCount() const;
    int VisibleColCount() const;
    void ScrollIntoView(int col, int row);

    // Geometry in viewport coordinates.
    void MouseToCell(int x, int y, int& col, int& row) const;
    TGridCoord MouseCoord(int x, int y) const;
    // The rectangle of a visible cell without its grid lines; empty for a cell out of view.
    TRect CellRect(int col, int row) const;
    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateGrid();

    // Paint suppression, nestable: nothing is painted until the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateLock_ > 0; }

    // In-place editor.
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool value);
    void ShowEditor();
    void HideEditor();
    QLineEdit* InplaceEditor() const { return editor_; }

    // The canvas while cells are being painted (null otherwise).
    TCanvas* Canvas() const { return canvas_; }

    // While the user drags a column or row border (goColSizing, goRowSizing).
    bool SizingColumn() const { return sizingCol_ >= 0; }
    bool SizingRow() const { return sizingRow_ >= 0; }
    // The column or row whose border is being dragged, -1 when none.
    int SizingColumnIndex() const { return sizingCol_; }
    int SizingRowIndex() const { return sizingRow_; }

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnDblClick;
    // After the user dragged a row (goRowMoving) or a column (goColMoving) to another place.
    TMovedEvent OnRowMoved;
    TMovedEvent OnColumnMoved;

protected:
    // Draws one cell; the default fills it and writes its text.
    virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
    // Asked before a cell becomes current; false vetoes the change.
    virtual bool SelectCell(int col, int row);
    virtual void ColWidthsChanged() {}
    virtual void RowHeightsChanged() {}
    // Whether the in-place editor may open on the current cell.
    virtual bool CanEditShow();
    virtual std::string GetEditText(int col, int row) { return Cells(col, row); }
    virtual void SetEditText(int col, int row, const std::string& value) { SetCells(col, row, value); }
    // Creates the in-place editor; the grid owns what it returns (as a child of the viewport).
    virtual QLineEdit* CreateEditor();
    // Asked before the editor acts on Enter, Up, Down, Page Up or Page Down; false drops the key
    // and keeps the editor on its cell.
    virtual bool EditorKeyAccepted(int key) { return true; }
    // Called when the editor loses the focus, before its text is written into the cell.
    virtual void EditorLeaving() {}
    // Changes Options without touching the current cell or the selection.
    void SetOptionsOnly(TGridOptions value);
    // Called for the object of every cell that leaves the grid (fewer rows or columns, a deleted
    // row). The base grid does not own cell objects.
    virtual void ReleaseCellObject(TObject* object) {}
    // Called before rows or columns are added, removed, moved or overwritten, while every cell is
    // still where an open editor found it.
    virtual void CellsMoving() {}
    // Called when the row count went down, with the first row that is gone.
    virtual void RowsDropped(int firstRow) {}
    // Called after the grid scrolled, when the cells have moved on the screen.
    virtual void TopLeftMoved() {}
    // Whether the cell is fixed for the base grid's own purposes (selection, fixed look).
    bool IsFixedPosition(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
    // The default cell drawing: fill and text, used when a subclass turns DefaultDrawing off.
    void DrawCellBase(int col, int row, const TRect& rect, TGridDrawState state);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Every event of the grid, its viewport and its editor passes one of these three: an exception
    // escaping a handler is reported through the grid exception handler and the event counts as
    // handled. Subclasses override ViewportEvent and FilterEvent instead.
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) final;
    bool eventFilter(QObject* watched, QEvent* event) final;
    virtual bool ViewportEvent(QEvent* event);
    virtual bool FilterEvent(QObject* watched, QEvent* event);

    // The rows behind the grid. Changes that add or remove rows go through ChangeRowStore, which
    // closes an open editor first and brings the fixed rows, the current cell and the scroll bars
    // in line with the new row count after.
    const TGridRowStore& RowStore() const { return store_; }
    TGridRowStore& RowStore() { return store_; }
    void ChangeRowStore(const std::function<void(TGridRowStore&)>& change);

    // A press on a fixed cell that starts dragging its row (goRowMoving, in a fixed column) or its
    // column (goColMoving, in a fixed row); the release moves it.
    void BeginMoving(int col, int row);

    bool MouseButtonDown() const { return mouseDown_; }
    void SetMouseButtonDown(bool value) { mouseDown_ = value; }

private:
    void UpdateScrollBars();
    // What the options change outside the cells: the scroll bars follow a dragged thumb only
    // with goThumbTracking.
    void ApplyOptions();
    int MaxTopRow() const;
    int MaxLeftCol() const;
    int FixedWidth() const;
    int FixedHeight() const;
    int ColLeft(int col) const;  // -1 when out of view
    int RowTop(int row) const;   // -1 when out of view
    void ClampCurrent();
    void MoveTopLeft(int leftCol, int topRow);
    void CommitEditor();
    TGridDrawState DrawStateOf(int col, int row) const;
    void PaintCell(int col, int row, const TRect& rect);
    void PaintLines(int col, int row, const TRect& rect);
    // The column whose right border, or the row whose bottom border, lies at (x, y) in the fixed
    // area; -1 when none.
    int ColumnBorderAt(int x, int y) const;
    int RowBorderAt(int x, int y) const;

    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    int gridLineWidth_ = 1;
    std::vector<int> colWidths_;
    TColor fixedColor_ = clBtnFace;
    TColor color_ = clWindow;
    TFont font_;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    bool defaultDrawing_ = true;

    TGridRowStore store_;

    int col_ = 1;
    int row_ = 1;
    int anchorCol_ = 1;
    int anchorRow_ = 1;
    TGridRect selection_{1, 1, 1, 1};
    int topRow_ = 1;
    int leftCol_ = 1;
    bool syncingScrollBars_ = false;

    int updateLock_ = 0;
    bool mouseDown_ = false;
    int sizingCol_ = -1;
    int sizingRow_ = -1;
    int movingRow_ = -1;
    int movingCol_ = -1;
    int sizingStart_ = 0;
    int sizingStartExtent_ = 0;
    bool editorMode_ = false;
    QLineEdit* editor_ = nullptr;
    TCanvas* canvas_ = nullptr;
};
