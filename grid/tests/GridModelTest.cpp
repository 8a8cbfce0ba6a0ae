/*
 * Checks what the grid stores rather than how it looks: header and cell texts, the graphics
 * attached to cells, row heights, fixed and editable cells, display texts, the second row
 * selection and saved column widths. The GridModel tests change the fixture's grid and read it
 * back through its getters, with handlers that count, record or alter what the grid reports. The
 * two column width tests build their own grids, because the widths are written when a grid is
 * destroyed.
 */
#include "GridFixture.h"

#include <QFile>
#include <QTemporaryDir>

using GridModel = GridFixture;

TEST_F(GridModel, HeadersFillRowZeroAndComeBackAfterClearing)
{
    // Real line breaks split the entries; the backslash followed by n stays inside its entry and
    // reaches the cell as a carriage return. So "Preis" and "EUR" share column 1, and "Zuviel" is
    // entry 3.
    grid->ColumnHeaders().SetText("Artikel\nPreis\\nEUR\nEnde\nZuviel\nNoch eins");
    EXPECT_EQ(grid->Cells(0, 0), "Artikel");
    EXPECT_EQ(grid->Cells(1, 0), "Preis\rEUR");
    EXPECT_EQ(grid->Cells(3, 0), "Zuviel");
    grid->SetCellText(1, 3, "x");
    grid->ClearAllCells();
    for (int c = 0; c < grid->ColCount(); ++c)
        EXPECT_EQ(grid->Cells(c, 0), "");
    EXPECT_EQ(grid->Cells(1, 3), "");
    // Clearing emptied the header cells but not the header list, so writing the list's own text
    // back fills row 0 again.
    grid->ColumnHeaders().SetText(grid->ColumnHeaders().Text());
    EXPECT_EQ(grid->Cells(0, 0), "Artikel");

    // Fewer entries leave the other header cells as they were.
    grid->SetCellText(3, 0, "bleibt");
    grid->ColumnHeaders().SetText("A\nB");
    EXPECT_EQ(grid->Cells(3, 0), "bleibt");
    // Assigning the property clears the whole header row first.
    grid->SetColumnHeaders({"X"});
    EXPECT_EQ(grid->Cells(0, 0), "X");
    EXPECT_EQ(grid->Cells(3, 0), "");
}

TEST_F(GridModel, ClearingEmptyGridsDoesNothing)
{
    int changed = 0;
    grid->OnCellsChanged = [&](TZvStringGrid*, const TRect&) { ++changed; };
    grid->SetRowCount(0);
    grid->ClearAllCells();
    grid->SetRowCount(3);
    grid->SetColCount(0);
    grid->ClearAllCells();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(grid->FixedColWidth(), 0);
    // With no column to hold it the width is dropped: the columns added next start at the default
    // width, and only the second call reaches column 0.
    grid->SetFixedColWidth(99);
    grid->SetColCount(2);
    EXPECT_EQ(grid->FixedColWidth(), grid->DefaultColWidth());
    grid->SetFixedColWidth(99);
    EXPECT_EQ(grid->ColWidths(0), 99);
}

TEST_F(GridModel, GridOwnsItsCellGraphicsAcrossRefills)
{
    TImageList images(16, 16);
    grid->SetGridImages(&images);
    grid->EnableGraphics = true;
    grid->SetRowCount(21);
    // A section refilling its page over and over: icons added to every row each time, the rows
    // cut back and grown again, the texts cleared.
    for (int round = 0; round < 30; ++round) {
        for (int r = 1; r < grid->RowCount(); ++r)
            grid->AddCellImage(1, r, 2 + round % 2, gpCenter, gpMiddle);
        // Clearing the texts leaves the graphics alone. The cut to 2 rows then has to free 19 of
        // the 20 icons, those in rows 2 to 20; the one in row 1 is replaced in the next round.
        grid->ClearAllCells();
        grid->SetRowCount(2);
        grid->SetRowCount(21);
    }
    // Only the icon that stayed in row 1 is alive; the dropped rows freed theirs.
    EXPECT_EQ(grid->OwnedGraphicCount(), 1);
    EXPECT_EQ(grid->GetCellType(1, 1), ctImageList);
    EXPECT_EQ(grid->GetCellType(1, 5), ctNone);

    // Replacing a graphic frees the old one; removing it frees it.
    grid->AddCellImage(2, 3, 1, gpLeft, gpTop);
    grid->AddCellImage(2, 3, 2, gpLeft, gpTop);
    EXPECT_EQ(grid->OwnedGraphicCount(), 2);
    EXPECT_EQ(grid->GetCellGraphic(2, 3)->Value, 2);
    grid->RemoveCellImage(2, 3);
    EXPECT_EQ(grid->OwnedGraphicCount(), 1);
    // Deleting a row frees what it held.
    grid->RemoveRows(1, 1);
    EXPECT_EQ(grid->OwnedGraphicCount(), 0);
}

TEST_F(GridModel, RemovingAnImageLeavesOtherGraphics)
{
    grid->EnableGraphics = true;
    TCellGraphic* box = grid->CreateCellGraphic(1, 1);
    box->Kind = ctCheckBox;
    // RemoveCellImage and ClearCellRect both leave a check box in place. Removing it by its kind
    // succeeds, after which the cell holds nothing and the last call returns false.
    grid->RemoveCellImage(1, 1);
    EXPECT_EQ(grid->GetCellType(1, 1), ctCheckBox);
    grid->ClearCellRect(0, 0, 3, 3);
    EXPECT_EQ(grid->GetCellType(1, 1), ctCheckBox);
    EXPECT_TRUE(grid->RemoveCellGraphicOfKind(1, 1, ctCheckBox));
    EXPECT_FALSE(grid->RemoveCellGraphic(1, 1));
}

TEST_F(GridModel, AddCellImageNeedsImagesOrGraphics)
{
    // Without an image list and with graphics off, nothing is created; setting the list alone is
    // enough for the next call to store a graphic.
    grid->AddCellImage(1, 1, 0, gpCenter, gpMiddle);
    EXPECT_EQ(grid->OwnedGraphicCount(), 0);
    TImageList images;
    grid->SetGridImages(&images);
    grid->AddCellImage(1, 1, 0, gpCenter, gpMiddle);
    EXPECT_EQ(grid->OwnedGraphicCount(), 1);
    // Stored but not looked up while graphics are off.
    EXPECT_EQ(grid->GetCellType(1, 1), ctNone);
    grid->EnableGraphics = true;
    EXPECT_EQ(grid->GetCellType(1, 1), ctImageList);
}

TEST_F(GridModel, RowsInsertAndRemoveWithTheirCells)
{
    grid->SetRowCount(5);
    const char* texts[] = {"h", "a", "b", "c", "d"};
    for (int r = 0; r < 5; ++r)
        grid->SetCellText(1, r, texts[r]);
    grid->SetRowHeights(3, 40);
    // The new row goes in before row 2 and pushes "b" and the rows after it down, so the height of
    // 40 moves from row 3 to row 4.
    grid->InsertRows(2, 1);
    std::vector<std::string> col;
    for (int r = 0; r < grid->RowCount(); ++r)
        col.push_back(grid->Cells(1, r));
    EXPECT_EQ(col, (std::vector<std::string>{"h", "a", "", "b", "c", "d"}));
    EXPECT_EQ(grid->RowHeights(2), grid->DefaultRowHeight());
    EXPECT_EQ(grid->RowHeights(4), 40);

    TRect changed{-1, -1, -1, -1};
    grid->OnCellsChanged = [&](TZvStringGrid*, const TRect& r) { changed = r; };
    // Rows 1 and 2 hold "a" and the inserted blank. 4 of 6 rows remain, and the reported range is
    // the part that moved up: all columns, rows 1 to 3.
    grid->RemoveRows(1, 2);
    col.clear();
    for (int r = 0; r < grid->RowCount(); ++r)
        col.push_back(grid->Cells(1, r));
    EXPECT_EQ(col, (std::vector<std::string>{"h", "b", "c", "d"}));
    EXPECT_EQ(changed, (TRect{0, 1, grid->ColCount() - 1, 3}));

    // The last normal row is emptied, not removed.
    grid->SetRowCount(2);
    grid->SetCellText(1, 1, "x");
    grid->DeleteRowAt(1);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(1, 1), "");
}

TEST_F(GridModel, FixedCellsAndEditing)
{
    grid->FixedFooters = 1;
    grid->FixedRightCols = 1;
    EXPECT_TRUE(grid->IsFixed(1, grid->RowCount() - 1));
    EXPECT_TRUE(grid->IsFixed(grid->ColCount() - 1, 2));
    EXPECT_FALSE(grid->IsFixed(1, 2));
    // The "or" keeps what the flag already says, so this handler can add a fixed cell but not free
    // one. CanEdit respects the added cell too.
    grid->OnIsFixedCell = [](TZvStringGrid*, int ARow, int ACol, bool& fixed) { fixed = fixed || (ARow == 2 && ACol == 2); };
    EXPECT_TRUE(grid->IsFixed(2, 2));
    EXPECT_FALSE(grid->CanEdit(1, 1));
    grid->SetOptions(grid->Options() | goEditing);
    EXPECT_TRUE(grid->CanEdit(1, 1));
    EXPECT_FALSE(grid->CanEdit(2, 2));
    grid->OnCanEditCell = [](TZvStringGrid*, int ARow, int, bool& can) { can = ARow != 1; };
    EXPECT_FALSE(grid->CanEdit(1, 1));
}

TEST_F(GridModel, DisplayTextIsWhatTheGridShowsAndSorts)
{
    grid->SetRowCount(4);
    grid->SetCellText(1, 1, "b");
    grid->SetCellText(1, 2, "c");
    grid->SetCellText(1, 3, "a");
    grid->OnGetDisplText = [](TZvStringGrid*, int, int ARow, std::string& value) {
        if (value == "a")
            value = "z";
    };
    EXPECT_EQ(grid->GetDisplayText(1, 3), "z");
    EXPECT_EQ(grid->GetCellText(1, 3), "a");
    grid->SortColumn = 1;
    // By display text the column reads b, c, z and is already in order. Sorting the stored texts
    // upwards would have moved "a" to row 1.
    grid->SortAll();
    EXPECT_EQ(grid->Cells(1, 3), "a");
}

TEST_F(GridModel, SecondRowSelectionChecksRows)
{
    EXPECT_THROW(grid->IsRowSelected(-1), EZvGridError);
    EXPECT_THROW(grid->SetRowSelected(grid->RowCount(), true), EZvGridError);
    grid->SetRowSelected(3, true);
    EXPECT_TRUE(grid->IsRowSelected(3));
    grid->ClearRowSelection();
    EXPECT_FALSE(grid->IsRowSelected(3));
}

TEST_F(GridModel, VersionAndStretch)
{
    EXPECT_EQ(grid->GetVersionString(), "1.1.0.0 June, 2002");
    EXPECT_EQ(grid->GetVersionNr(), 0x01010000u);
    grid->ColumnSize.SetStretch(true);
    int sum = 0;
    // The last column takes what the others leave free, so the widths plus one grid line per
    // column fill the viewport exactly.
    for (int c = 0; c < grid->ColCount(); ++c)
        sum += grid->ColWidths(c) + grid->GridLineWidth();
    EXPECT_EQ(sum, grid->viewport()->width());
    // Columns already wider than the client area keep the last width.
    const int last = grid->ColWidths(grid->ColCount() - 1);
    grid->SetColWidths(0, 2000);
    EXPECT_EQ(grid->ColWidths(grid->ColCount() - 1), last);
    // Also when the widths before it add up to more than an int holds.
    grid->SetColCount(300);
    for (int c = 0; c < grid->ColCount() - 1; ++c)
        grid->SetColWidths(c, TStringGrid::MaxCellExtent);
    // The last column is new and had no width set, so keeping its width means the default. A
    // wrapped sum of the other 299 could pass for free space.
    grid->StretchRightColumn();
    EXPECT_EQ(grid->ColWidths(grid->ColCount() - 1), grid->DefaultColWidth());
}

TEST(GridColumnWidths, SavedWhenTheGridGoesAndReadAfterLoading)
{
    QTemporaryDir dir;
    const std::string ini = (dir.path() + "/grid.ini").toStdString();
    {
        // The block ends this grid's life, and its destructor writes the file, which can therefore
        // be checked only after the closing brace.
        TZvStringGrid grid;
        grid.SetColCount(3);
        grid.ColumnSize.Save = true;
        grid.ColumnSize.Key = ini;
        grid.ColumnSize.Section = "Auktionen";
        grid.SetColWidths(0, 11);
        grid.SetColWidths(2, 222);
    }
    ASSERT_TRUE(QFile::exists(QString::fromStdString(ini)));
    TZvStringGrid grid;
    grid.SetColCount(4);
    grid.ColumnSize.Save = true;
    grid.ColumnSize.Key = ini;
    grid.ColumnSize.Section = "Auktionen";
    // The widths are read here, so the ColumnSize settings have to be in place before the call.
    grid.Loaded();
    EXPECT_EQ(grid.ColWidths(0), 11);
    EXPECT_EQ(grid.ColWidths(2), 222);
    EXPECT_EQ(grid.ColWidths(3), grid.DefaultColWidth()); // no key: unchanged
}

TEST(GridColumnWidths, NothingWithoutASection)
{
    QTemporaryDir dir;
    const std::string ini = (dir.path() + "/grid.ini").toStdString();
    {
        TZvStringGrid grid;
        // Section is left unset, and then neither Loaded() nor the destructor may create the file.
        grid.ColumnSize.Save = true;
        grid.ColumnSize.Key = ini;
        grid.Loaded();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ini)));
}
