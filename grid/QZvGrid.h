// The result grid: the string grid with a header row filled from a list, graphics in cells (image
// list icons, check boxes, pictures and more), typed click-to-sort with a sort indicator, link
// cells, selection colours, per-cell colour, alignment and text events, row banding and an HTML
// subset in cell texts.
#pragma once

#include "grid/QZvBaseGrid.h"
#include "grid/QZvGridSettings.h"
#include "grid/QZvObj.h"
#include "grid/QZvUtil.h"

#include "Shared/Exceptions.h"

#include <QCursor>
#include <QPointer>

class QLabel;
class TZvInplaceEdit;
class TGridCombo;
class TGridSpin;
class TGridEditBtn;
class TGridDatePicker;

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EZvGridError, Exception);

enum class TVAlignment { vtaCenter, vtaTop, vtaBottom };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TSortDirection { sdAscending, sdDescending };
enum class TSortBlankPosition { blFirst, blLast };
enum class TSortStyle {
    ssAutomatic, ssAlphabetic, ssNumeric, ssDate, ssAlphaNoCase, ssAlphaCase, ssShortDateEU,
    ssShortDateUS, ssCustom, ssFinancial, ssAnsiAlphaCase, ssAnsiAlphaNoCase, ssRaw, ssHTML, ssImages
};
enum TCellBorder : std::uint32_t { cbTop = 1u, cbLeft = 2u, cbRight = 4u, cbBottom = 8u };
using TCellBorders = std::uint32_t;

// Where a graphic sits in its cell.
enum TGraphicHPos : std::uint8_t { gpLeft = 0, gpRight = 1, gpCenter = 2, gpBeforeText = 3, gpAfterText = 4 };
enum TGraphicVPos : std::uint8_t { gpTop = 0, gpBottom = 1, gpMiddle = 2, gpBelowText = 3, gpAboveText = 4 };

// What a cell's graphic shows.
enum TCellGraphicKind : std::uint8_t {
    ctBitmap = 0, ctPicture = 1, ctEmpty = 2, ctImageList = 3, ctCheckBox = 4, ctDataCheckBox = 5,
    ctNoText = 6, ctDataImage = 7, ctNode = 8, ctRadio = 9, ctNone = 10, ctImages = 11,
    ctPictureStretch = 12, ctFilePicture = 13, ctNoGraphic = 14, ctProgress = 15, ctComment = 16,
    ctButton = 17
};

// The editor a cell opens with (OnGetEditorType). Several have no editor of their own: the cell
// then opens none.
enum TEditorType : std::uint8_t {
    edNormal, edSpinEdit, edComboEdit, edComboList, edEditBtn, edCheckBox, edDateEdit, edDateEditUpDown,
    edTimeEdit, edButton, edDataCheckBox, edNumeric, edPositiveNumeric, edFloat, edCapital, edMixedCase,
    edPassword, edUnitEditBtn, edLowerCase, edUpperCase, edFloatSpinEdit, edTimeSpinEdit, edDateSpinEdit,
    edNumericEditBtn, edFloatEditBtn, edCustom, edRichEdit
};

// A picture object a cell graphic can hold.
class TBitmap : public TObject {
public:
    TBitmap() = default;
    explicit TBitmap(QPixmap pixmap, bool stretch = false) : Pixmap(std::move(pixmap)), Stretch(stretch) {}
    QPixmap Pixmap;
    bool Stretch = false;
};

// Lines of text a cell graphic can hold (radio items, a button caption).
class TGraphicStrings : public TObject {
public:
    std::vector<std::string> Lines;
};

// The graphic of one cell. The grid owns it; Graphic and Picture belong to it.
class TCellGraphic : public TObject {
public:
    std::uint8_t Kind = 0;
    std::unique_ptr<TObject> Graphic;
    std::unique_ptr<TObject> Picture;
    std::uint8_t VPos = 0;
    std::uint8_t HPos = 0;
    std::int32_t Value = 0;
    bool Flag = false;
};

class TZvStringGrid : public TStringGrid {
public:
    using TClickCellEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol)>;
    using TDblClickCellEvent = TClickCellEvent;
    using TClickSortEvent = std::function<void(TZvStringGrid* sender, int ACol)>;
    using TGridColorEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, TGridDrawState AState, TBrush& ABrush, TFont& AFont)>;
    using TGridAlignEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, TAlignment& AAlignment)>;
    using TGridBorderEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, TPen& APen, TCellBorders& Borders)>;
    using TGridFormatEvent = std::function<void(TZvStringGrid* sender, int ACol, TSortStyle& AStyle, std::string& aPrefix, std::string& aSuffix)>;
    using TCustomCompareEvent = std::function<void(TZvStringGrid* sender, const std::string& str1, const std::string& str2, int& Res)>;
    using TRawCompareEvent = std::function<void(TZvStringGrid* sender, int Col, int Row1, int Row2, int& Res)>;
    using TGridGetDisplText = std::function<void(TZvStringGrid* sender, int ACol, int ARow, std::string& Value)>;
    using TGetCheckEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, std::string& Value)>;
    using TCanEditCellEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, bool& CanEdit)>;
    using TIsFixedCellEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, bool& IsFixed)>;
    using TIsPasswordCellEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, bool& IsPassword)>;
    using TCellsChangedEvent = std::function<void(TZvStringGrid* sender, const TRect& R)>;
    using TRowEvent = std::function<void(TZvStringGrid* sender, int ARow)>;
    using TEllipsClickEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, std::string& S)>;
    using TCellValidateEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, std::string& NewValue, bool& Valid)>;
    using TGetEditorTypeEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, TEditorType& AEditor)>;
    using TRadioClickEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, int AIdx)>;
    using TCheckBoxClickEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, bool State)>;
    using TButtonClickEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow)>;
    using TComboChangeEvent = std::function<void(TZvStringGrid* sender, int ACol, int ARow, int AItemIndex, const std::string& ASelection)>;
    using TAnchorEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, const std::string& Anchor)>;
    using TAnchorClickEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, const std::string& Anchor, bool& AutoHandle)>;
    using TAnchorHintEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, std::string& Anchor)>;
    using TGridHintEvent = std::function<void(TZvStringGrid* sender, int ARow, int ACol, std::string& hintstr)>;
    using TNodeClickEvent = std::function<void(TZvStringGrid* sender, int ARow, int ARowreal)>;
    using TCanInsertRowEvent = std::function<void(TZvStringGrid* sender, int ARow, bool& CanInsert)>;
    using TCanDeleteRowEvent = std::function<void(TZvStringGrid* sender, int ARow, bool& CanDelete)>;
    using TClipboardEvent = std::function<void(TZvStringGrid* sender, bool& Allow)>;
    using TEndColumnSizeEvent = std::function<void(TZvStringGrid* sender, int ACol)>;
    using TEndRowSizeEvent = std::function<void(TZvStringGrid* sender, int ARow)>;
    using TGridProgressEvent = std::function<void(TZvStringGrid* sender, std::int16_t progress)>;
    using TGridPrintPageEvent = std::function<void(TZvStringGrid* sender, TCanvas& Canvas, int PageNr, int PageXSize, int PageYSize)>;
    using TGridPrintPageDoneEvent = std::function<void(TZvStringGrid* sender, TCanvas& Canvas, int LastRow, int LastRowOffset,
                                                       int LastPage, int PageXSize, int PageYSize)>;
    using TGridPrintStartEvent = std::function<void(TZvStringGrid* sender, int NrOfPages, int& FromPage, int& ToPage)>;
    using TGridPrintNewPageEvent = std::function<void(TZvStringGrid* sender, int ARow, bool& NewPage)>;
    using TGridPrintColumnWidthEvent = std::function<void(TZvStringGrid* sender, int ACol, int& Width)>;
    using TGridPrintRowHeightEvent = std::function<void(TZvStringGrid* sender, int ARow, int& Height)>;
    using TDoFitToPageEvent = std::function<void(TZvStringGrid* sender, double& ScaleFactor, bool& Allow)>;

    explicit TZvStringGrid(QWidget* parent = nullptr);
    ~TZvStringGrid() override;

    // --- cell texts -----------------------------------------------------------------------
    virtual void SetCellText(int ACol, int ARow, const std::string& Value);
    virtual std::string GetCellText(int ACol, int ARow) const;
    // The text drawing, sorting and the mouse see: the cell text as OnGetDisplText leaves it.
    virtual std::string GetDisplayText(int ACol, int ARow) const;
    virtual void AssignCellText(int ACol, int ARow, std::string Value) { SetCellText(ACol, ARow, Value); }
    virtual std::string GetCurrentCellText() const { return GetDisplayText(Col(), Row()); }
    virtual void SetCurrentCellText(const std::string& Value) { SetCellText(Col(), Row(), Value); }
    virtual std::string GetCopyText(int ACol, int ARow) const { return GetDisplayText(ACol, ARow); }
    virtual std::string GetComputedText(int ACol, int ARow) const { return GetDisplayText(ACol, ARow); }
    virtual void ClearCellRect(int ACol1, int ARow1, int ACol2, int ARow2);
    void ClearAllCells();
    void ClearRows(int ARow, int ACount);
    void ClearCols(int ACol, int ACount);

    // --- cell graphics ----------------------------------------------------------------------
    // An icon of GridImages; only with GridImages set or EnableGraphics on.
    void AddCellImage(int ACol, int ARow, int ImageIndex, TGraphicHPos HPos, TGraphicVPos VPos);
    void RemoveCellImage(int ACol, int ARow);
    TCellGraphic* CreateCellGraphic(int ACol, int ARow);
    bool RemoveCellGraphic(int ACol, int ARow);
    bool RemoveCellGraphicOfKind(int ACol, int ARow, int Kind);
    virtual int GetCellType(int ACol, int ARow) const;
    virtual TCellGraphic* GetCellGraphic(int ACol, int ARow) const;
    virtual QPoint GetCellGraphicSize(int ACol, int ARow) const;
    TIntList* GetCellImages(int ACol, int ARow) const;
    virtual void ToggleCheck(int ACol, int ARow, bool CheckEdit);
    int OwnedGraphicCount() const { return int(graphics_.size()); }

    // --- headers ------------------------------------------------------------------------------
    TGridStrings& ColumnHeaders() { return columnHeaders_; }
    TGridStrings& RowHeaders() { return rowHeaders_; }
    // Clears row 0 in every column, then takes the list.
    void SetColumnHeaders(const std::vector<std::string>& headers);
    void SetRowHeaders(const std::vector<std::string>& headers);
    void UpdateColumnHeaders();
    void UpdateRowHeaders();

    // --- fixed cells and editing --------------------------------------------------------------
    bool IsFixed(int ACol, int ARow) const;
    bool CanEdit(int ACol, int ARow) const;
    virtual void IsFixedCell(int ACol, int ARow, bool& IsFixedResult) const;
    virtual void CanEditCell(int ACol, int ARow, bool& CanEditResult) const;
    virtual void IsPasswordCell(int ACol, int ARow, bool& IsPassword) const;
    virtual std::string GetCheckTrue(int ACol, int ARow) const;
    virtual std::string GetCheckFalse(int ACol, int ARow) const;
    virtual void EllipsClick(const std::string& Value, std::string& S);
    virtual bool ValidateCell(std::string& NewValue);
    virtual void CellValidated(int ACol, int ARow) {}
    virtual void CellsChanged(const TRect& R);

    // --- rows and columns ----------------------------------------------------------------------
    // Rows and columns move with their texts, objects and heights or widths.
    virtual void InsertRows(int ARow, int ACount);
    virtual void RemoveRows(int ARow, int ACount);
    // As RemoveRows, but the current row falls back to the first normal row when its old
    // position is gone.
    virtual void RemoveRowsMoving(int ARow, int ACount);
    virtual void InsertCols(int ACol, int ACount);
    virtual void RemoveCols(int ACol, int ACount);
    virtual void InsertRowAt(int ARow);
    virtual void DeleteRowAt(int ARow);

    // --- hidden rows, nodes and the filter --------------------------------------------------
    // Real rows count the hidden ones too; shown rows only those in the grid. A hidden row keeps its
    // place among the real rows: rows inserted or removed in front of it move its real index along.
    bool IsHiddenRow(int R) const;
    int RealRowIndex(int D) const;
    int DisplayRowIndex(int R) const;
    int HiddenRowCount() const { return RowStore().HiddenCount(); }
    // The hidden rows with their real indexes and cells, in the order they were hidden.
    std::vector<TGridItem> HiddenRows() const { return RowStore().HiddenRows(); }
    void HideRows(int FromRow, int ToRow);
    void HideRowsMoving(int FromRow, int ToRow);
    void UnHideRows(int FromRow, int ToRow);
    void UnHideAllRows();
    bool IsNode(int ARow) const;
    // R is the real row of a node row.
    void ContractNode(int R);
    void ExpandNode(int R);
    virtual bool MatchesFilter(int ARow);
    void ApplyFilter();
    bool FilterActive() const { return filterActive_; }
    void SetFilterActive(bool Value);
    int FilterFixedRows() const { return filterFixedRows_; }

    // --- cell values ----------------------------------------------------------------------------
    // An empty cell reads as 0; any other text that is no whole number raises EZvGridError.
    int GetCellInteger(int ACol, int ARow) const;
    void SetCellInteger(int ACol, int ARow, int Value);
    // The date in the short date format of FormatSettings.
    void SetCellDate(int ACol, int ARow, TDateTime Value);

    // --- second row selection --------------------------------------------------------------------
    bool IsRowSelected(int ARow) const;
    void SetRowSelected(int ARow, bool Value);
    void ClearRowSelection();
    // Rows inside the selection get their flag; with All, the rows outside lose it.
    void SelectRowsFromSelection(bool All);

    // --- in-place editors -----------------------------------------------------------------------
    virtual void GetEditorType(int ACol, int ARow, TEditorType& AEditor);
    void ShowSpecialEditor(int ACol, int ARow);
    // Writes an open special editor's value into the cell it was opened on and closes it.
    void HideSpecialEditor();
    TEditorType EditorType() const { return editorType_; }
    bool SpecialEditorActive() const { return specialEditorActive_; }
    // The character last typed on the grid (UTF-8), empty after an editor took it.
    const std::string& LastKey() const { return lastKey_; }
    // The special editors, for filling their items and settings before editing.
    TGridCombo* Combo() const { return combo_; }
    TGridSpin* Spin() const { return spin_; }
    TGridEditBtn* EditBtn() const { return editBtn_; }
    TGridDatePicker* DatePicker() const { return datePicker_; }

    // --- keyboard and clipboard -------------------------------------------------------------------
    void CopySelectionToClipboard();
    void CopyRectToClipboard(const TGridRect& R);
    void CutSelectionToClipboard();
    void PasteSelectionFromClipboard();
    int PasteFromClipboard(int ACol, int ARow);
    // Writes tab-separated lines from (ACol, ARow) on; returns the number of cells read.
    int PasteText(int ACol, int ARow, const std::string& Text);
    // The first normal row whose search-column text starts with S (upper case); -1 when none.
    int FindRow(const std::string& S) const;
    virtual void ClipboardPasted(TPoint Origin, const TGridRect& R, bool WasCopied) {}
    const std::string& SearchText() const { return searchText_; }
    TPoint CopyOrigin() const { return copyOrigin_; }
    bool Copied() const { return copied_; }

    // --- mouse, links and hints -------------------------------------------------------------------
    // The link under (X, Y) in (ACol, ARow): a whole link text with URLShow, or the anchor of an
    // HTML text; empty when none.
    std::string AnchorAt(int ACol, int ARow, int X, int Y) const;
    // The hint for a viewport position: false when there is none. Where is in viewport coordinates.
    bool CellHint(const QPoint& pos, std::string& text, QPoint& where);
    QLabel* HintWindow() const { return hintWindow_; }
    void CancelHint();
    const std::string& AnchorUnderMouse() const { return anchor_; }
    QCursor LoadedCursor() const { return loadedCursor_; }

    // --- drawing ------------------------------------------------------------------------------
    virtual void GetCellColor(int ACol, int ARow, TGridDrawState AState, TBrush& ABrush, TFont& AFont);
    virtual void GetCellPrintColor(int ACol, int ARow, TGridDrawState AState, TBrush& ABrush, TFont& AFont);
    virtual void GetCellBorder(int ACol, int ARow, TPen& APen, TCellBorders& Borders);
    virtual void GetCellPrintBorder(int ACol, int ARow, TPen& APen, TCellBorders& Borders);
    virtual void GetCellAlignment(int ACol, int ARow, TAlignment& AAlignment);
    virtual void DrawSortIndicator(TCanvas& Canvas, int ACol, int X, int Y);
    // The alignment the drawing uses for a cell (numbers right-aligned with AutoNumAlign).
    TAlignment CellAlignment(int ACol, int ARow);
    // Whether the header cell of ACol shows the sort indicator.
    bool IsSortedHeaderCell(int ACol, int ARow) const;
    // Stretches the last column over the rest of the client width.
    void StretchRightColumn();

    // --- sorting ------------------------------------------------------------------------------
    void SortAll();
    void SortByIndex();
    // Sort rows L to R by column Col, or by the sort index list from position Pos on; rows that
    // compare equal keep their order.
    void QuickSortRows(int Col, int L, int R);
    void QuickSortByIndex(int Pos, int L, int R);
    int CompareRows(int Col, int Row1, int Row2);
    int CompareByIndex(int Pos, int Row1, int Row2);
    int CompareCells(int Col, int Row1, int Row2);
    virtual void SwapRows(int ARow1, int ARow2);
    virtual void GetCellFormat(int ACol, TSortStyle& AStyle, std::string& APrefix, std::string& ASuffix);
    TSortIndexList& SortIndexes() { return sortIndexes_; }

    // --- persistence ----------------------------------------------------------------------------
    // The step after the grid is set up: header texts, the cursor to come back to, and the saved
    // column widths when ColumnSize.Save is on.
    virtual void Loaded();
    // Column widths under "Col" + index in ColumnSize.Section of the ini file ColumnSize.Key; only
    // with ColumnSize.Save on and both names given.
    void LoadColumnWidths();
    void SaveColumnWidths();

    // --- version ------------------------------------------------------------------------------
    virtual std::uint32_t GetVersionNr() const;
    virtual std::string GetVersionString() const;

    // --- properties ----------------------------------------------------------------------------
    bool ActiveCellShow = false;
    TFont ActiveCellFont;
    bool AutoNumAlign = false;
    TBands Bands{this};
    TCellNode CellNode{this};
    TColumnSize ColumnSize{this};
    bool EnableGraphics = false;
    bool EnableHTML = true;
    TFilter Filter;
    TFont FixedFont;
    int FixedFooters = 0;
    int FixedRightCols = 0;
    bool FixedRowAlways = false;
    bool FixedColAlways = false;
    std::string FloatFormat;
    TColor HintColor = clInfoBk;
    bool HintShowCells = false;
    bool HintShowLargeText = false;
    THTMLSettings HTMLSettings;
    TNavigation Navigation;
    TMouseActions MouseActions;
    bool MultiLineCells = false;
    TPrintSettings PrintSettings;
    QPixmap RowIndicator;
    TColor SelectionColor = clHighlight;
    TColor SelectionTextColor = clHighlightText;
    bool ShowSelection = true;
    TColor URLColor = clBlue;
    bool URLFull = false;
    bool URLShow = false;
    TVAlignment VAlignment = TVAlignment::vtaCenter;
    bool WordWrap = false;
    std::string CheckTrue;
    std::string CheckFalse;
    // Separators and date format for number, date and filter tests.
    TFormatSettings FormatSettings = ::FormatSettings();

    int SortColumn = -1;
    TSortDirection SortDirection = TSortDirection::sdAscending;
    bool SortFull = false;
    bool SortAutoFormat = false;
    bool SortIgnoreBlanks = false;
    TSortBlankPosition SortBlankPos = TSortBlankPosition::blFirst;
    bool SortFixedCols = false;
    bool SortSingleColumn = false;
    bool SortIndexShow = false;
    bool SortShow = false;
    bool SortNormalCellsOnly = false;

    TImageList* GridImages() const { return gridImages_; }
    void SetGridImages(TImageList* images);
    int FixedColWidth() const;
    void SetFixedColWidth(int value);
    int FixedRowHeight() const;
    void SetFixedRowHeight(int value);

    // --- events ------------------------------------------------------------------------------
    // The grid does not print or load files: these are kept for hosts that do, and nothing in
    // the grid raises them.
    TGridProgressEvent OnFileProgress;
    TGridPrintPageEvent OnPrintPage;
    TGridPrintPageDoneEvent OnPrintPageDone;
    TGridPrintStartEvent OnPrintStart;
    TDoFitToPageEvent OnFitToPage;
    TGridPrintNewPageEvent OnPrintNewPage;
    TGridPrintColumnWidthEvent OnPrintSetColumnWidth;
    TGridPrintRowHeightEvent OnPrintSetRowHeight;
    TGridColorEvent OnGetCellColor;
    TGridAlignEvent OnGetAlignment;
    TCustomCompareEvent OnCustomCompare;
    TRawCompareEvent OnRawCompare;
    TGridFormatEvent OnGetFormat;
    TGetCheckEvent OnGetCheckTrue;
    TGetCheckEvent OnGetCheckFalse;
    TGridBorderEvent OnGetCellBorder;
    TCanEditCellEvent OnCanEditCell;
    TIsFixedCellEvent OnIsFixedCell;
    TIsPasswordCellEvent OnIsPasswordCell;
    TGridColorEvent OnGetCellPrintColor;
    TGridBorderEvent OnGetCellPrintBorder;
    TEllipsClickEvent OnEllipsClick;
    TCellsChangedEvent OnCellsChanged;
    TRowEvent OnAutoInsertRow;
    TRowEvent OnAutoDeleteRow;
    TClickCellEvent OnClickCell;
    TClickCellEvent OnRightClickCell;
    TDblClickCellEvent OnDblClickCell;
    TCellValidateEvent OnCellValidate;
    TClickSortEvent OnClickSort;
    TGridGetDisplText OnGetDisplText;
    TGetEditorTypeEvent OnGetEditorType;
    TRadioClickEvent OnRadioClick;
    TCheckBoxClickEvent OnCheckBoxClick;
    TButtonClickEvent OnButtonClick;
    TGridProgressEvent OnFilterProgress;
    TNodeClickEvent OnExpandNode;
    TNodeClickEvent OnContractNode;
    TCanInsertRowEvent OnCanInsertRow;
    TCanDeleteRowEvent OnCanDeleteRow;
    TClipboardEvent OnClipboardPaste;
    TClipboardEvent OnClipboardCopy;
    TClipboardEvent OnClipboardCut;
    TEndColumnSizeEvent OnEndColumnSize;
    TEndRowSizeEvent OnEndRowSize;
    TAnchorClickEvent OnAnchorClick;
    TAnchorEvent OnAnchorEnter;
    TAnchorEvent OnAnchorExit;
    TAnchorHintEvent OnAnchorHint;
    TGridHintEvent OnGridHint;
    TComboChangeEvent OnComboChange;

protected:
    void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
    void ReleaseCellObject(TObject* object) override;
    void CellsMoving() override;
    void TopLeftMoved() override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    bool SelectCell(int ACol, int ARow) override;
    bool CanEditShow() override;
    QLineEdit* CreateEditor() override;
    bool EditorKeyAccepted(int key) override;
    void EditorLeaving() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool ViewportEvent(QEvent* event) override;

private:
    struct GraphicLayout;
    void DrawContents(int ACol, int ARow, TRect rect, TGridDrawState state, const TCellGraphic* graphic,
                      const QPoint& graphicSize, bool textAllowed);
    void DrawGraphic(TCanvas& canvas, int ACol, int ARow, const TRect& rect, const TCellGraphic& graphic,
                     const QPoint& size);
    void DrawCheckBox(TCanvas& canvas, int x, int y, bool checked, bool editable);
    // Where a graphic of the given size sits in the cell rectangle.
    QPoint GraphicPosition(int ACol, int ARow, const TRect& rect, const TCellGraphic& graphic, const QPoint& size,
                           int textWidth, int textHeight);
    // Sorts rows L to R of the table; the current row follows its data.
    void SortRange(bool byIndex, int key, int L, int R);
    // Sorts rows L to R: within a running sort directly, otherwise as a sort of its own.
    void SortRows(bool byIndex, int key, int L, int R);
    void QuickSortRange(bool byIndex, int key, int L, int R);
    // Works out the order of rows L to R from keys taken out of column Col; false when the
    // column's pairs do not all compare by one key, and the pairwise sort must do.
    bool SortByKeys(int Col, int sign, int L, int R, std::vector<int>& order);
    // The sort key of a text: its first 16 bytes as two big-endian numbers (upper-cased for the
    // case-blind order), so that most comparisons are two integer comparisons on the key itself;
    // only texts that agree in those bytes and are longer look at the cell text. The order is
    // exactly the byte order of std::string::compare.
    struct TextKey {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::uint32_t size = 0;
        int row = 0;
        const std::string* text = nullptr;
        static TextKey Of(const std::string& s, int row, bool noCase);
        static int Compare(const TextKey& a, const TextKey& b, bool noCase);
    };
    // The arrays a sort by keys works in, kept from one sort to the next.
    struct SortScratch {
        std::vector<TextKey> textKeys, textBuffer;
        std::vector<std::pair<double, int>> valueKeys, valueBuffer;
    };
    // Moves the rows from L on into the order given (old row numbers), with what belongs to them.
    void MoveRowsInto(int L, const std::vector<int>& order);
    // What a running sort has worked out about the cells it compares, so that every text is read,
    // converted and its format decided once instead of at every comparison. Rows do not move while the
    // order is worked out, so a row number names the same cells throughout.
    struct SortCache {
        struct Cell {
            bool styleKnown = false;
            bool numberKnown = false;
            bool dateKnown = false;
            bool upperKnown = false;
            TSortStyle autoStyle = TSortStyle::ssAlphabetic;
            bool numberOk = false;
            double number = 0;
            TDateTime date = 0;
            std::string upper;
        };
        struct Column {
            bool known = false;
            TSortStyle style = TSortStyle::ssAlphabetic;
            std::string prefix, suffix;
            bool displayTexts = false;
            std::vector<std::string> texts; // display texts, when they may differ from the cells
            std::vector<Cell> cells;
        };
        std::deque<Column> columns; // grows without moving the columns set up before
    };
    // The running sort's cache of column Col, set up on first use.
    SortCache::Column& SortColumnCache(int Col);
    int CompareCachedCells(int Col, int Row1, int Row2);
    int CompareByStyle(TSortStyle style, int Col, int Row1, int Row2, const std::string& s1, const std::string& s2,
                       const std::string& prefix, const std::string& suffix);
    int BlanksPlaced(int result, const std::string& s1, const std::string& s2) const;
    bool OwnsGraphic(const TObject* object) const;

    // Rows and columns.
    // Runs a removal of ACount rows from ARow, then puts the current row, the last column's width and
    // the top row right as RemoveRows (or with moving, RemoveRowsMoving) does.
    void RemoveRowsWith(int ARow, int ACount, bool moving, const std::function<void()>& removal);
    void HideRowsWith(int FromRow, int ToRow, bool moving);
    int NodeEnd(int D) const;
    // Editors.
    void CreateSpecialEditors();
    TColor EditorColor(int ACol, int ARow);
    friend class TZvInplaceEdit;
    friend class TGridCombo;
    friend class TGridSpin;
    friend class TGridEditBtn;
    friend class TGridDatePicker;
    // Keyboard and clipboard.
    bool KeyDownCommand(QKeyEvent* event);
    void FillSeries(const TGridRect& sel);
    // Mouse.
    int RadioItemAt(int ACol, int ARow, int X, int Y) const;
    QRect ButtonRect(int ACol, int ARow) const;
    void HeaderClick(int ACol, Qt::KeyboardModifiers shift);
    void ScaleOtherColumns();
    void ScaleOtherRows();

    std::map<const TObject*, std::unique_ptr<TCellGraphic>> graphics_;
    bool filterActive_ = false;
    int filterFixedRows_ = 0;
    bool filterAddedRow_ = false;
    int filterSavedFixedRows_ = 0;
    TEditorType editorType_ = edNormal;
    bool specialEditorActive_ = false;
    // The cell an open special editor was placed over and commits into.
    TGridCoord specialCell_{-1, -1};
    std::string lastKey_;
    // True while a typed key is being handled: only an editor that this key opens starts with it.
    bool typing_ = false;
    TGridCombo* combo_ = nullptr;
    TGridSpin* spin_ = nullptr;
    TGridEditBtn* editBtn_ = nullptr;
    TGridDatePicker* datePicker_ = nullptr;
    std::string searchText_;
    TPoint copyOrigin_;
    bool copied_ = false;
    // Mouse state.
    TGridCoord pressedButton_{-1, -1};
    // The header cell a left press was on, (-1, -1) when the press was elsewhere.
    TGridCoord headerPress_{-1, -1};
    bool unselectAtRelease_ = false;
    int sizeCol_ = -1;
    int sizeRow_ = -1;
    int sizeColWidth_ = 0;
    int sizeRowHeight_ = 0;
    std::vector<int> widthsAtPress_;
    std::vector<int> heightsAtPress_;
    bool colSizing_ = false;
    bool rowSizing_ = false;
    bool scaling_ = false;
    std::string anchor_;
    TGridCoord hintCell_{-1, -1};
    QLabel* hintWindow_ = nullptr;
    QPointer<TImageList> gridImages_;
    TGridStrings columnHeaders_;
    TGridStrings rowHeaders_;
    TSortIndexList sortIndexes_;
    int sortSign_ = 1;
    int sortRememberedRow_ = -1;
    // Set while a sort works out its order.
    std::unique_ptr<SortCache> sortCache_;
    std::unique_ptr<SortScratch> sortScratch_;
    bool stretching_ = false;
    QCursor loadedCursor_;
};
