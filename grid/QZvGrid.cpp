/*
 * Keeps the texts, graphics, headers, check values and saved column widths of the result grid, and
 * answers whether a cell is fixed or may be edited. Texts go through SetCellText and GetCellText
 * to the base grid, while reading for display adds the OnGetDisplText handler on top. A cell's
 * object slot holds a plain pointer to its graphic and graphics_ holds the ownership, so the two
 * must change together. Changes to the header lists come back through their OnChange callbacks and
 * are written into row 0 and column 0. Loaded has to run once the grid is set up, and the
 * destructor saves the widths again.
 */
#include "grid/QZvGrid.h"

#include "grid/QZvGridEdit.h"
#include "grid/QZvHTML.h"

#include "Shared/CheckedInt.h"
#include "Shared/IniFiles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

TZvStringGrid::TZvStringGrid(QWidget* parent) : TStringGrid(parent)
{
    FixedFont = Font();
    ActiveCellFont = Font();
    // The callbacks capture this, which holds because both lists are members of the grid.
    columnHeaders_.OnChange = [this] { UpdateColumnHeaders(); };
    rowHeaders_.OnChange = [this] { UpdateRowHeaders(); };
    CreateSpecialEditors();
}

TZvStringGrid::~TZvStringGrid()
{
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    // Saving comes first, while columns and settings are still intact.
    try {
        SaveColumnWidths();
    } catch (const std::exception&) {
        // Widths that cannot be written are not worth stopping the program for.
    }
    // The editors call back into the grid when they lose the focus: they go while it is whole.
    specialEditorActive_ = false;
    delete combo_;
    delete spin_;
    delete editBtn_;
    delete datePicker_;
    // The cells still point at the graphics; the grid frees them with itself.
    graphics_.clear();
}

// ---------------------------------------------------------------------------------------------
// Texts

void TZvStringGrid::SetCellText(int ACol, int ARow, const std::string& Value)
{
    SetCells(ACol, ARow, Value);
}

std::string TZvStringGrid::GetCellText(int ACol, int ARow) const
{
    return Cells(ACol, ARow);
}

// The handler gets a copy of the cell text, so what it changes is shown but never stored by this
// method.
std::string TZvStringGrid::GetDisplayText(int ACol, int ARow) const
{
    std::string value = GetCellText(ACol, ARow);
    if (OnGetDisplText)
        OnGetDisplText(const_cast<TZvStringGrid*>(this), ACol, ARow, value);
    return value;
}

// The bounds are inclusive and clipped to the grid: (-1, 2) to (1, 9) in a grid of 4 columns and 5
// rows clears columns 0 to 1 in rows 2 to 4. Cells whose display text is already empty are not
// written. CellsChanged is raised once at the end with the rectangle as passed in, not the clipped
// one.
void TZvStringGrid::ClearCellRect(int ACol1, int ARow1, int ACol2, int ARow2)
{
    for (int r = std::max(0, ARow1); r <= ARow2 && r < RowCount(); ++r)
        for (int c = std::max(0, ACol1); c <= ACol2 && c < ColCount(); ++c)
            if (!GetDisplayText(c, r).empty())
                SetCellText(c, r, std::string());
    CellsChanged(TRect{ACol1, ARow1, ACol2, ARow2});
}

void TZvStringGrid::ClearAllCells()
{
    if (RowCount() > 0 && ColCount() > 0)
        ClearCellRect(0, 0, ColCount() - 1, RowCount() - 1);
}

// The last row is ARow + ACount - 1, so ARow 2 with ACount 3 clears rows 2 to 4. A count of zero
// or less does nothing and raises no event.
void TZvStringGrid::ClearRows(int ARow, int ACount)
{
    if (RowCount() > 0 && ColCount() > 0 && ACount > 0)
        ClearCellRect(0, ARow, ColCount() - 1, ARow + ACount - 1);
}

void TZvStringGrid::ClearCols(int ACol, int ACount)
{
    if (RowCount() > 0 && ColCount() > 0 && ACount > 0)
        ClearCellRect(ACol, 0, ACol + ACount - 1, RowCount() - 1);
}

void TZvStringGrid::CellsChanged(const TRect& R)
{
    if (OnCellsChanged)
        OnCellsChanged(this, R);
}

// ---------------------------------------------------------------------------------------------
// Graphics

bool TZvStringGrid::OwnsGraphic(const TObject* object) const
{
    return object && graphics_.count(object) != 0;
}

// Destroys the graphic if the grid owns it. Erasing an address that is not in the map has no
// effect, so objects put into cells by the host are left alone.
void TZvStringGrid::ReleaseCellObject(TObject* object)
{
    graphics_.erase(object);
}

// Replaces a graphic the grid already owns in this cell. The returned pointer stays owned by
// graphics_: callers fill it in but must not delete it, and it dies when the cell gets another
// graphic or loses this one.
TCellGraphic* TZvStringGrid::CreateCellGraphic(int ACol, int ARow)
{
    TObject* old = Objects(ACol, ARow);
    if (OwnsGraphic(old)) {
        // The cell lets go of the pointer before the graphic is destroyed, so it never points at
        // freed memory.
        SetObjects(ACol, ARow, nullptr);
        graphics_.erase(old);
    }
    auto graphic = std::make_unique<TCellGraphic>();
    // Taken before the move, which leaves graphic empty.
    TCellGraphic* raw = graphic.get();
    graphics_.emplace(raw, std::move(graphic));
    SetObjects(ACol, ARow, raw);
    return raw;
}

// Returns false for a cell without an object and for one whose object the grid did not create;
// such an object stays where it is.
bool TZvStringGrid::RemoveCellGraphic(int ACol, int ARow)
{
    TObject* object = Objects(ACol, ARow);
    if (!OwnsGraphic(object))
        return false;
    SetObjects(ACol, ARow, nullptr);
    graphics_.erase(object);
    return true;
}

bool TZvStringGrid::RemoveCellGraphicOfKind(int ACol, int ARow, int Kind)
{
    return GetCellType(ACol, ARow) == Kind && RemoveCellGraphic(ACol, ARow);
}

void TZvStringGrid::AddCellImage(int ACol, int ARow, int ImageIndex, TGraphicHPos HPos, TGraphicVPos VPos)
{
    if (!gridImages_ && !EnableGraphics)
        return;
    TCellGraphic* g = CreateCellGraphic(ACol, ARow);
    g->Kind = ctImageList;
    g->Value = ImageIndex;
    g->HPos = HPos;
    g->VPos = VPos;
}

void TZvStringGrid::RemoveCellImage(int ACol, int ARow)
{
    RemoveCellGraphicOfKind(ACol, ARow, ctImageList);
}

// A cell's object can be something the host stored. Finding it in graphics_ proves that it is a
// TCellGraphic, which is what makes the static_cast valid. With EnableGraphics off the answer is
// null even if the cell holds a graphic.
TCellGraphic* TZvStringGrid::GetCellGraphic(int ACol, int ARow) const
{
    if (!EnableGraphics)
        return nullptr;
    TObject* object = Objects(ACol, ARow);
    if (!OwnsGraphic(object))
        return nullptr;
    return static_cast<TCellGraphic*>(object);
}

int TZvStringGrid::GetCellType(int ACol, int ARow) const
{
    const TCellGraphic* g = GetCellGraphic(ACol, ARow);
    return g ? int(g->Kind) : int(ctNone);
}

// Null also when the graphic holds no list or an object of another type. The list still belongs to
// the graphic.
TIntList* TZvStringGrid::GetCellImages(int ACol, int ARow) const
{
    const TCellGraphic* g = GetCellGraphic(ACol, ARow);
    if (!g || g->Kind != ctImages)
        return nullptr;
    return dynamic_cast<TIntList*>(g->Graphic.get());
}

QPoint TZvStringGrid::GetCellGraphicSize(int ACol, int ARow) const
{
    const TCellGraphic* g = GetCellGraphic(ACol, ARow);
    if (!g)
        return {0, 0};
    QPoint size;
    // Width counts only when the graphic stands beside the text or there is no text to share the
    // cell with. A 16 by 16 icon at gpLeft gives (0, 16) in a cell with text and (16, 16) in an
    // empty one. Check boxes and radio items return their size directly and skip this rule.
    const bool countWidth = g->HPos == gpBeforeText || g->HPos == gpAfterText || GetDisplayText(ACol, ARow).empty();
    switch (g->Kind) {
    case ctBitmap:
    case ctPicture: {
        const auto* bmp = dynamic_cast<const TBitmap*>(g->Kind == ctBitmap ? g->Graphic.get() : g->Picture.get());
        if (bmp)
            size = {bmp->Pixmap.width(), bmp->Pixmap.height()};
        break;
    }
    case ctImageList:
        if (gridImages_)
            size = {gridImages_->Width(), gridImages_->Height()};
        break;
    case ctCheckBox:
    case ctDataCheckBox:
        return {12, 12};
    // Items lie in one row with Flag set, otherwise below each other. Two texts 30 and 50 pixels
    // wide at a font height of 15 give (104, 15) in a row and (62, 30) stacked.
    case ctRadio: {
        const auto* items = dynamic_cast<const TGraphicStrings*>(g->Graphic.get());
        if (!items)
            return {0, 0};
        QFontMetrics fm(Font().Font);
        int widest = 0, total = 0;
        for (const auto& s : items->Lines) {
            const int w = fm.horizontalAdvance(QString::fromStdString(s)) + 12;
            widest = std::max(widest, w);
            total += w;
        }
        const int n = int(items->Lines.size());
        return g->Flag ? QPoint(total, fm.height()) : QPoint(widest, n * fm.height());
    }
    default:
        return {0, 0};
    }
    if (!countWidth)
        size.setX(0);
    return size;
}

// A ctCheckBox keeps its state in Flag, so the cell text is untouched and the cell is invalidated
// here. A ctDataCheckBox has its state in the cell text, and toggling rewrites that text.
void TZvStringGrid::ToggleCheck(int ACol, int ARow, bool CheckEdit)
{
    TCellGraphic* g = GetCellGraphic(ACol, ARow);
    if (!g)
        return;
    if (g->Kind == ctCheckBox) {
        g->Flag = !g->Flag;
        InvalidateCell(ACol, ARow);
    } else if (g->Kind == ctDataCheckBox) {
        // Any text other than the true value counts as unchecked. With "Y" and "N" as values, "Y"
        // becomes "N", while "N", an empty text or "maybe" becomes "Y".
        const bool checked = GetDisplayText(ACol, ARow) == GetCheckTrue(ACol, ARow);
        SetCellText(ACol, ARow, checked ? GetCheckFalse(ACol, ARow) : GetCheckTrue(ACol, ARow));
    }
}

// ---------------------------------------------------------------------------------------------
// Headers, fixed cells, editing

void TZvStringGrid::SetColumnHeaders(const std::vector<std::string>& headers)
{
    // UpdateColumnHeaders writes no more cells than the list has entries. Without clearing first,
    // going from five headers to three would leave the old texts in columns 3 and 4.
    if (RowCount() > 0)
        for (int c = 0; c < ColCount(); ++c)
            SetCellText(c, 0, std::string());
    columnHeaders_.Assign(headers);
}

void TZvStringGrid::SetRowHeaders(const std::vector<std::string>& headers)
{
    rowHeaders_.Assign(headers);
}

// Without a fixed row, row 0 holds data that the headers would overwrite, so nothing is written.
// Surplus headers beyond the last column are ignored.
void TZvStringGrid::UpdateColumnHeaders()
{
    if (FixedRows() <= 0 || RowCount() <= 0)
        return;
    for (int i = 0; i < columnHeaders_.Count() && i < ColCount(); ++i)
        SetCellText(i, 0, ExpandLineBreaks(columnHeaders_[i]));
}

void TZvStringGrid::UpdateRowHeaders()
{
    if (FixedCols() <= 0 || ColCount() <= 0)
        return;
    for (int i = 0; i < rowHeaders_.Count() && i < RowCount(); ++i)
        SetCellText(0, i, ExpandLineBreaks(rowHeaders_[i]));
}

bool TZvStringGrid::IsFixed(int ACol, int ARow) const
{
    // Footers and right columns count from the end: with 10 rows and FixedFooters 2, rows 8 and 9
    // are fixed, and the handler is not asked about them.
    if (ARow >= RowCount() - FixedFooters || ACol >= ColCount() - FixedRightCols)
        return true;
    bool fixed = false;
    IsFixedCell(ACol, ARow, fixed);
    return fixed;
}

// Without goEditing no handler is asked. Otherwise editing is allowed unless OnCanEditCell refuses
// it, and a cell that IsFixedCell reports as fixed stays closed even if that handler agrees.
bool TZvStringGrid::CanEdit(int ACol, int ARow) const
{
    if (!HasOption(goEditing))
        return false;
    bool can = true;
    CanEditCell(ACol, ARow, can);
    bool fixed = false;
    IsFixedCell(ACol, ARow, fixed);
    return can && !fixed;
}

// The two Always settings apply only while the grid has a single row or column. The handler sees
// that result and has the last word.
void TZvStringGrid::IsFixedCell(int ACol, int ARow, bool& IsFixedResult) const
{
    IsFixedResult = (FixedRowAlways && ARow == 0 && RowCount() == 1) || (FixedColAlways && ACol == 0 && ColCount() == 1);
    // This event takes the row before the column, the reverse of this method's own parameters.
    if (OnIsFixedCell)
        OnIsFixedCell(const_cast<TZvStringGrid*>(this), ARow, ACol, IsFixedResult);
}

void TZvStringGrid::CanEditCell(int ACol, int ARow, bool& CanEditResult) const
{
    if (OnCanEditCell)
        OnCanEditCell(const_cast<TZvStringGrid*>(this), ARow, ACol, CanEditResult);
}

void TZvStringGrid::IsPasswordCell(int ACol, int ARow, bool& IsPassword) const
{
    if (OnIsPasswordCell)
        OnIsPasswordCell(const_cast<TZvStringGrid*>(this), ARow, ACol, IsPassword);
}

// The grid-wide CheckTrue is the starting value, which the handler may replace for a single cell.
std::string TZvStringGrid::GetCheckTrue(int ACol, int ARow) const
{
    std::string value = CheckTrue;
    if (OnGetCheckTrue)
        OnGetCheckTrue(const_cast<TZvStringGrid*>(this), ACol, ARow, value);
    return value;
}

std::string TZvStringGrid::GetCheckFalse(int ACol, int ARow) const
{
    std::string value = CheckFalse;
    if (OnGetCheckFalse)
        OnGetCheckFalse(const_cast<TZvStringGrid*>(this), ACol, ARow, value);
    return value;
}

// Without a handler S is simply Value. The handler works on a copy, so if it throws, S still holds
// Value.
void TZvStringGrid::EllipsClick(const std::string& Value, std::string& S)
{
    S = Value;
    if (OnEllipsClick) {
        std::string copy = Value;
        OnEllipsClick(this, Col(), Row(), copy);
        S = copy;
    }
}

// The handler may correct NewValue as well as reject it. CellValidated runs in both cases, and
// nothing is stored here, so the caller must act on the result.
bool TZvStringGrid::ValidateCell(std::string& NewValue)
{
    bool valid = true;
    if (OnCellValidate)
        OnCellValidate(this, Col(), Row(), NewValue, valid);
    CellValidated(Col(), Row());
    return valid;
}

// ---------------------------------------------------------------------------------------------
// Rows

// ---------------------------------------------------------------------------------------------
// Properties

void TZvStringGrid::SetGridImages(TImageList* images)
{
    // The grid does not own the list; gridImages_ is a QPointer and turns null when the list is
    // destroyed.
    gridImages_ = images;
    InvalidateGrid();
}

int TZvStringGrid::FixedColWidth() const
{
    return ColCount() > 0 ? ColWidths(0) : 0;
}

void TZvStringGrid::SetFixedColWidth(int value)
{
    if (ColCount() > 0)
        SetColWidths(0, value);
}

int TZvStringGrid::FixedRowHeight() const
{
    return RowCount() > 0 ? RowHeights(0) : 0;
}

void TZvStringGrid::SetFixedRowHeight(int value)
{
    if (RowCount() > 0)
        SetRowHeights(0, value);
}

std::uint32_t TZvStringGrid::GetVersionNr() const
{
    return PackLong(PackWord(0, 0), PackWord(1, 1));
}

std::string TZvStringGrid::GetVersionString() const
{
    const std::uint32_t v = GetVersionNr();
    // Each 16-bit half carries two numbers, the upper byte first: 0x0102 prints as "1.2".
    return std::to_string(HighHalf(v) >> 8) + "." + std::to_string(HighHalf(v) & 0xFF) + "."
           + std::to_string(LowHalf(v) >> 8) + "." + std::to_string(LowHalf(v) & 0xFF) + " June, 2002";
}

// Leaves the last column as it is when the columns before it already fill the viewport. With a
// client width of 400, two columns of 100 and grid lines of 1, sum is 202 and the last column gets
// 197.
void TZvStringGrid::StretchRightColumn()
{
    if (ColCount() == 0 || stretching_)
        return;
    // Makes a nested call return at once, should setting a width lead back here.
    stretching_ = true;
    const int clientWidth = viewport()->width();
    if (ColCount() == 1) {
        SetColWidths(0, clientWidth);
    } else {
        std::int64_t sum = 0;
        for (int c = 0; c < ColCount() - 1 && sum < clientWidth; ++c)
            sum += ColWidths(c) + GridLineWidth();
        if (sum < clientWidth)
            SetColWidths(ColCount() - 1, clientWidth - int(sum) - 1);
    }
    stretching_ = false;
}

// Columns, fixed rows and ColumnSize must be set before this call, because headers and widths are
// applied only to columns that exist by then.
void TZvStringGrid::Loaded()
{
    UpdateColumnHeaders();
    UpdateRowHeaders();
    loadedCursor_ = viewport()->cursor();
    LoadColumnWidths();
}

void TZvStringGrid::LoadColumnWidths()
{
    if (!ColumnSize.Save || ColumnSize.Key.empty() || ColumnSize.Section.empty())
        return;
    TMemIniFile ini(ColumnSize.Key);
    for (int c = 0; c < ColCount(); ++c) {
        // -1 marks a missing entry, so a column without a saved width keeps its current one.
        // Widths belong to positions, not to header texts.
        const int width = ini.ReadInteger(ColumnSize.Section, "Col" + std::to_string(c), -1);
        if (width != -1)
            SetColWidths(c, width);
    }
}

void TZvStringGrid::SaveColumnWidths()
{
    if (!ColumnSize.Save || ColumnSize.Key.empty() || ColumnSize.Section.empty())
        return;
    TMemIniFile ini(ColumnSize.Key);
    for (int c = 0; c < ColCount(); ++c)
        ini.WriteInteger(ColumnSize.Section, "Col" + std::to_string(c), ColWidths(c));
    // The values written above are held in memory until this call puts them into the file.
    ini.UpdateFile();
}
