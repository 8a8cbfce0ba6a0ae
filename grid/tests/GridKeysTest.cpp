// Keyboard and clipboard: the clipboard's text of copied cells, pasting with growing and filling,
// series, row insertion and deletion keys, the check-box space and the typed-text row jump.
#include "GridFixture.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Every test here starts from the grid of the base fixture, with cell editing switched on and the
// focus set. Tests then drive the grid either by direct calls or by key events, and read the
// result back through the helpers below.
class GridKeys : public GridFixture {
protected:
    // The base set-up runs first because the lines after it already work on its grid. Editing is
    // added to the existing options with an OR, so the other options stay as they were.
    void SetUp() override
    {
        GridFixture::SetUp();
        grid->SetOptions(grid->Options() | goEditing);
        Focus();
    }

    // The clipboard belongs to the application, not to the fixture, so text can survive from one
    // test to the next. A test that pastes therefore puts its own text there, or copies,
    // beforehand.
    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
    static void SetClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

    // Reads from row 0 to the last row, header included, so comparing the result with a literal
    // list checks the row count as well as the texts.
    std::vector<std::string> Column(int col) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < grid->RowCount(); ++r)
            texts.push_back(grid->Cells(col, r));
        return texts;
    }

    // Walks column by column with both ends inclusive: {1, 1, 2, 2} yields (1,1), (1,2), (2,1),
    // (2,2). Expected lists must use that order, not the row order of the clipboard text.
    std::vector<std::string> Cells(const TGridRect& r) const
    {
        std::vector<std::string> texts;
        for (int c = r.Left; c <= r.Right; ++c)
            for (int row = r.Top; row <= r.Bottom; ++row)
                texts.push_back(grid->Cells(c, row));
        return texts;
    }
};

} // namespace

TEST_F(GridKeys, CopiedRectanglesAreTabSeparatedLinesEachEndedByCrLf)
{
    grid->SetCellText(1, 1, "a");
    grid->SetCellText(2, 1, "b");
    grid->SetCellText(1, 2, "c");
    grid->SetCellText(2, 2, "d");
    // Changes only the text that is shown, not the stored "d". The "D" expected on the clipboard
    // proves that copying takes the display text.
    grid->OnGetDisplText = [](TZvStringGrid*, int, int, std::string& v) {
        if (v == "d")
            v = "D";
    };
    grid->SetSelection(TGridRect{1, 1, 2, 2});
    grid->CopySelectionToClipboard();
    // The last line has its CR LF too, so a copied block ends with a line break even when it is
    // one row high.
    EXPECT_EQ(Clipboard(), "a\tb\r\nc\tD\r\n");
    EXPECT_EQ(grid->CopyOrigin(), (TPoint{1, 1}));
    EXPECT_TRUE(grid->Copied());

    // A cut copies, then empties the cells that can be edited.
    grid->OnCanEditCell = [](TZvStringGrid*, int ARow, int ACol, bool& can) { can = !(ARow == 1 && ACol == 1); };
    grid->CutSelectionToClipboard();
    EXPECT_EQ(Clipboard(), "a\tb\r\nc\tD\r\n");
    // In column order the first entry is cell (1,1), the one the handler refuses to edit. It keeps
    // its "a" although it was copied, while the other three are emptied.
    EXPECT_EQ(Cells(TGridRect{1, 1, 2, 2}), (std::vector<std::string>{"a", "", "", ""}));
    // The cut ends the copied state that the plain copy above had set.
    EXPECT_FALSE(grid->Copied());
}

TEST_F(GridKeys, PastedTextCountsItsCellsAndGrowsTheGridWhenAllowed)
{
    // One paste at (col, row): the two switches allow growth, count is the expected return value,
    // and colCount and rowCount are the expected size of a grid that starts at 4 by 8.
    struct Case {
        const char* text;
        int col, row;
        bool colGrow, rowGrow;
        int count;
        int colCount, rowCount;
    };
    // The count covers the cells in the text, not those written: "abc" gives 1, but "abc\r\n"
    // gives 2 because an empty cell follows the break. That last empty line adds no row: three
    // lines from row 6 fill rows 6 to 8, making 9 rows, not 10. A bare LF separates nothing. In
    // the case before the last, the wide line would fall on row 8, which may not be created, so
    // its columns do not grow the grid either.
    const Case cases[] = {
        {"abc", 1, 1, true, true, 1, 4, 8},
        {"abc\r\n", 1, 1, true, true, 2, 4, 8},
        {"a\tb\r\n", 1, 1, true, true, 3, 4, 8},
        {"x\ty\tz", 3, 1, true, true, 3, 6, 8},
        {"x\ty\tz", 3, 1, false, true, 3, 4, 8},
        {"1\r\n2\r\n3\r\n", 1, 6, true, true, 4, 4, 9},
        {"1\r\n2\r\n3\r\n", 1, 6, true, false, 4, 4, 8},
        {"1\n2", 1, 1, true, true, 1, 4, 8},
        {"a\r\nb\tc\td\r\n", 3, 7, true, false, 5, 4, 8},
        {"a\r\nb\tc\td\r\n", 3, 7, true, true, 5, 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An earlier case may have grown the grid, so size and contents are reset before each
        // paste.
        grid->SetColCount(4);
        grid->SetRowCount(8);
        grid->ClearAllCells();
        grid->Navigation.AllowClipboardColGrow = c.colGrow;
        grid->Navigation.AllowClipboardRowGrow = c.rowGrow;
        EXPECT_EQ(grid->PasteText(c.col, c.row, c.text), c.count);
        EXPECT_EQ(grid->ColCount(), c.colCount);
        EXPECT_EQ(grid->RowCount(), c.rowCount);
    }
    // What landed where.
    grid->SetColCount(4);
    grid->SetRowCount(8);
    grid->Navigation.AllowClipboardColGrow = true;
    TRect changed{};
    // Records the rectangle reported by the paste for the check at the end.
    grid->OnCellsChanged = [&](TZvStringGrid*, const TRect& r) { changed = r; };
    grid->PasteText(2, 1, "a\tb\tc\r\nd\r\n");
    EXPECT_EQ(grid->Cells(2, 1), "a");
    EXPECT_EQ(grid->Cells(4, 1), "c");
    EXPECT_EQ(grid->Cells(2, 2), "d");
    EXPECT_EQ(grid->Cells(2, 3), "");
    // The right and bottom edges are inclusive: columns 2 to 4 come from the widest line, rows 1
    // to 2 from the two lines with text. The empty line after the final break is not part of it.
    EXPECT_EQ(changed, (TRect{2, 1, 4, 2}));
}

TEST_F(GridKeys, PasteNeedsEditingOrClipboardAlways)
{
    // Takes back the option that the set-up added, so that the refusal can be seen: the paste
    // returns 0 and leaves the cell empty.
    grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
    EXPECT_EQ(grid->PasteText(1, 1, "x"), 0);
    EXPECT_EQ(grid->Cells(1, 1), "");
    grid->Navigation.AllowClipboardAlways = true;
    EXPECT_EQ(grid->PasteText(1, 1, "x"), 1);
    EXPECT_EQ(grid->Cells(1, 1), "x");
    // A negative column is refused even while pasting is otherwise allowed.
    EXPECT_EQ(grid->PasteText(-1, 1, "x"), 0);
}

TEST_F(GridKeys, PastingIntoASelectionFillsItOrContinuesASeries)
{
    grid->SetRowCount(10);
    // The copied texts are read as numbers and dates by these settings, so "1,5" is a number and
    // "01.01.2024" a date whatever the locale of the machine.
    grid->FormatSettings.DecimalSeparator = ',';
    grid->FormatSettings.DateSeparator = '.';
    grid->FormatSettings.TimeSeparator = ':';
    grid->FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    grid->FormatSettings.LongTimeFormat = "hh:nn:ss";
    struct Case {
        std::vector<std::string> copied; // one column, from row 1
        const char* floatFormat;
        std::vector<std::string> expected; // rows 1..5 of the column
    };
    // One copied cell fills the selection. Two numbers continue with their difference: 10 and 7
    // give the step -3, hence 4, 1, -2. Fractions are written through FloatFormat, the pasted ones
    // too, so "2" becomes "2,0". Dates step by days, 01.01. and 03.01. by two, unless both have
    // the same day of the month: then they step by months. Two plain texts make no series, and the
    // rest stays empty.
    const Case cases[] = {
        {{"abc"}, "", {"abc", "abc", "abc", "abc", "abc"}},
        {{"1", "3"}, "", {"1", "3", "5", "7", "9"}},
        {{"10", "7"}, "", {"10", "7", "4", "1", "-2"}},
        {{"1,5", "2"}, "%.1f", {"1,5", "2,0", "2,5", "3,0", "3,5"}},
        {{"1,5", "2"}, "", {"", "", "", "", ""}},
        {{"01.01.2024", "03.01.2024"}, "", {"01.01.2024", "03.01.2024", "05.01.2024", "07.01.2024", "09.01.2024"}},
        {{"31.01.2024", "31.03.2024"}, "", {"31.01.2024", "31.03.2024", "31.05.2024", "31.07.2024", "30.09.2024"}},
        {{"a", "b"}, "", {"a", "b", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied.front() + " " + c.copied.back());
        grid->ClearAllCells();
        grid->FloatFormat = c.floatFormat;
        for (std::size_t i = 0; i < c.copied.size(); ++i)
            grid->SetCellText(1, 1 + int(i), c.copied[i]);
        grid->SetSelection(TGridRect{1, 1, 1, int(c.copied.size())});
        grid->CopySelectionToClipboard();
        // Empties the source cells, so that whatever stands in them later was written by the
        // paste.
        grid->SetCellText(1, 1, "");
        grid->SetCellText(1, 2, "");
        // The selection is now longer than the copied block; the extra rows are what is filled or
        // continued.
        grid->SetSelection(TGridRect{1, 1, 1, 5});
        // From 31.01. to 31.03. the step is two months, so May and July work and the fifth cell
        // would need 31 September.
        if (c.copied.back() == "31.03.2024") {
            // Month stepping from the 31st reaches a day that September does not have.
            EXPECT_THROW(grid->PasteSelectionFromClipboard(), EConvertError);
            // After the throw the loop moves on, so the expected column of this case is not
            // compared.
            continue;
        }
        grid->PasteSelectionFromClipboard();
        EXPECT_EQ(Cells(TGridRect{1, 1, 1, 5}), c.expected);
    }
}

TEST_F(GridKeys, SeriesSkipCellsThatCannotBeEditedAndStopOnBackwardDates)
{
    grid->SetRowCount(10);
    // This handler gets the row before the column, unlike Cells and SetCellText. It stays
    // installed for the whole test, so row 4 is locked in the later parts as well.
    grid->OnCanEditCell = [](TZvStringGrid*, int ARow, int, bool& can) { can = ARow != 4; };
    grid->SetCellText(1, 4, "fest");
    SetClipboard("2\r\n4\r\n");
    grid->SetSelection(TGridRect{1, 1, 1, 6});
    grid->PasteSelectionFromClipboard();
    // The locked row still uses up its step: row 4 would have been 8, so row 5 gets 10 and not 8.
    EXPECT_EQ(Cells(TGridRect{1, 1, 1, 6}), (std::vector<std::string>{"2", "4", "6", "fest", "10", "12"}));

    // One row: the series runs to the right.
    SetClipboard("5\t6\r\n");
    grid->SetSelection(TGridRect{1, 7, 3, 7});
    grid->PasteSelectionFromClipboard();
    EXPECT_EQ(Cells(TGridRect{1, 7, 3, 7}), (std::vector<std::string>{"5", "6", "7"}));

    // A second date with a smaller day has no step: nothing beyond the pasted cells is written.
    grid->FormatSettings.DateSeparator = '.';
    grid->FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    grid->SetCellText(1, 8, "x");
    // The second date is later, but its day, 3, is smaller than 5, and that is enough to raise the
    // range error.
    SetClipboard("05.01.2024\r\n03.02.2024\r\n");
    grid->SetSelection(TGridRect{1, 6, 1, 8});
    EXPECT_THROW(grid->PasteSelectionFromClipboard(), ERangeError);
    EXPECT_EQ(grid->Cells(1, 8), "x");

    // Nor has a series that runs past the last day a date can have.
    for (int r = 1; r <= 5; ++r)
        grid->SetCellText(2, r, "x");
    SetClipboard("29.12.9999\r\n30.12.9999\r\n");
    grid->SetSelection(TGridRect{2, 1, 2, 5});
    EXPECT_THROW(grid->PasteSelectionFromClipboard(), ERangeError);
    // The two pasted cells are written before the error. Row 3 could still have held 31.12.9999,
    // yet it keeps its "x", so no continued cell is written once the series as a whole runs out of
    // range.
    EXPECT_EQ(Cells(TGridRect{2, 1, 2, 5}), (std::vector<std::string>{"29.12.9999", "30.12.9999", "x", "x", "x"}));
}

TEST_F(GridKeys, ClipboardShortcutsAndTheirVetoes)
{
    grid->SetCellText(1, 1, "eins");
    grid->SetCol(1);
    grid->SetRow(1);
    // A marker text: as long as it is still there, no copy has taken place.
    SetClipboard("vorher");
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "vorher");
    grid->Navigation.AllowClipboardShortCuts = true;
    // The handler captures this flag by reference, so the test can switch between veto and consent
    // without installing a new handler.
    bool allowCopy = false;
    grid->OnClipboardCopy = [&](TZvStringGrid*, bool& allow) { allow = allowCopy; };
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "vorher");
    allowCopy = true;
    // Ctrl+Insert copies like Ctrl+C; below, Shift+Insert pastes and Shift+Delete cuts.
    QTest::keyClick(grid.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "eins\r\n");

    grid->SetRow(2);
    QTest::keyClick(grid.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(grid->Cells(1, 2), "eins");
    SetClipboard("zwei");
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->Cells(1, 2), "zwei");
    QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(grid->Cells(1, 2), "");
    EXPECT_EQ(Clipboard(), "zwei\r\n");
    grid->SetRow(1);
    bool allowCut = false;
    grid->OnClipboardCut = [&](TZvStringGrid*, bool& allow) { allow = allowCut; };
    QTest::keyClick(grid.get(), Qt::Key_X, Qt::ControlModifier);
    // The vetoed cut must leave the cell alone.
    EXPECT_EQ(grid->Cells(1, 1), "eins");
}

TEST_F(GridKeys, InsertAndDeleteKeysAddAndRemoveRows)
{
    grid->SetRowCount(4);
    for (int r = 0; r < 4; ++r)
        grid->SetCellText(1, r, std::string(1, char('a' + r)));
    grid->SetRow(1);
    // Without AllowInsertRow the key changes nothing.
    QTest::keyClick(grid.get(), Qt::Key_Insert);
    EXPECT_EQ(grid->RowCount(), 4);

    grid->Navigation.AllowInsertRow = true;
    grid->Navigation.InsertPosition = TInsertPosition::pInsertAfter;
    std::vector<int> inserted;
    grid->OnAutoInsertRow = [&](TZvStringGrid*, int ARow) { inserted.push_back(ARow); };
    QTest::keyClick(grid.get(), Qt::Key_Insert);
    // The new row goes below "b" and becomes the current one, row 2. The next insertion, placed
    // before the current row, therefore also lands at index 2, which is why the handler records 2
    // twice.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b", "", "c", "d"}));
    EXPECT_EQ(grid->Row(), 2);
    grid->Navigation.InsertPosition = TInsertPosition::pInsertBefore;
    QTest::keyClick(grid.get(), Qt::Key_Insert);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b", "", "", "c", "d"}));
    EXPECT_EQ(inserted, (std::vector<int>{2, 2}));
    grid->OnCanInsertRow = [](TZvStringGrid*, int, bool& can) { can = false; };
    QTest::keyClick(grid.get(), Qt::Key_Insert);
    EXPECT_EQ(grid->RowCount(), 6);

    grid->Navigation.AllowDeleteRow = true;
    // Row 4 holds "c" at this point; once it is deleted, "d" moves up into its place.
    grid->SetRow(4);
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b", "", "", "d"}));
    bool canDelete = false;
    grid->OnCanDeleteRow = [&](TZvStringGrid*, int, bool& can) { can = canDelete; };
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->RowCount(), 5);
    canDelete = true;
    // The last normal row is emptied and stays.
    grid->SetRowCount(2);
    // Shrinking to two rows has left row 1 as the current row, so the Delete key below acts on
    // this text.
    grid->SetCellText(1, 1, "x");
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(1, 1), "");
}

TEST_F(GridKeys, TypingJumpsToTheRowThatStartsWithTheTypedText)
{
    grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
    // The index is the row. Upper and lower case are mixed and the rows are unsorted on purpose of
    // the search: "b" must find "birne" in row 2 first, "be" then "Beere" in row 3, and "ber" only
    // "bernstein" in row 7.
    const char* texts[] = {"Kopf", "Apfel", "birne", "Beere", "Banane", "Äpfelchen", "Zitrone", "bernstein"};
    for (int r = 0; r < 8; ++r)
        grid->SetCellText(1, r, texts[r]);
    grid->Navigation.AutoGotoWhenSorted = true;
    grid->Navigation.AutoGotoIncremental = true;
    QTest::keyClick(grid.get(), 'b');
    EXPECT_EQ(grid->Row(), 2);
    QTest::keyClick(grid.get(), 'e');
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->SearchText(), "be");
    QTest::keyClick(grid.get(), 'r');
    QTest::keyClick(grid.get(), 'n');
    EXPECT_EQ(grid->Row(), 7);
    // Each Backspace takes one character off the search text and searches again: from "bern" back
    // to "b", which leads to row 2 again.
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    EXPECT_EQ(grid->Row(), 2);
    // Umlauts compare in upper case like any other letter.
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    // The key event is built by hand so that it carries the text "ä". The Backspace before it has
    // emptied the search text, so the search is for "äpf" and must not stop at "Apfel".
    QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Adiaeresis, Qt::NoModifier, QString::fromUtf8("ä"));
    QApplication::sendEvent(grid.get(), &umlaut);
    QTest::keyClicks(grid.get(), "pf");
    EXPECT_EQ(grid->Row(), 5);
    // Without the incremental switch every key searches alone; no match leaves the row.
    grid->Navigation.AutoGotoIncremental = false;
    QTest::keyClick(grid.get(), 'z');
    EXPECT_EQ(grid->Row(), 6);
    QTest::keyClick(grid.get(), 'q');
    EXPECT_EQ(grid->Row(), 6);
    // With SortShow the sorted column is searched; while none is sorted, nothing matches.
    grid->SortShow = true;
    EXPECT_EQ(grid->FindRow("A"), -1);
    grid->SortColumn = 1;
    EXPECT_EQ(grid->FindRow("A"), 1);
}

TEST_F(GridKeys, SpaceTogglesACheckBoxAndGoesNoFurther)
{
    grid->EnableGraphics = true;
    grid->Navigation.AutoGotoWhenSorted = true;
    // With both search switches on, a space that was passed on would show up in the search text,
    // which the end of the test checks.
    grid->Navigation.AutoGotoIncremental = true;
    grid->CreateCellGraphic(2, 3)->Kind = ctCheckBox;
    grid->SetCol(2);
    grid->SetRow(3);
    std::vector<bool> states;
    grid->OnCheckBoxClick = [&](TZvStringGrid*, int ACol, int ARow, bool state) {
        EXPECT_EQ(ACol, 2);
        EXPECT_EQ(ARow, 3);
        states.push_back(state);
    };
    QTest::keyClick(grid.get(), Qt::Key_Space);
    QTest::keyClick(grid.get(), Qt::Key_Space);
    // The handler receives the new state, so two presses on a fresh check box report true, then
    // false.
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->SearchText(), "");
    EXPECT_EQ(grid->LastKey(), "");
}

TEST_F(GridKeys, KeysOnAGridWithoutCellsTouchNoCell)
{
    grid->EnableGraphics = true;
    grid->Navigation.AutoGotoWhenSorted = true;
    grid->Navigation.AllowDeleteRow = true;
    grid->Navigation.AllowClipboardShortCuts = true;
    // Growth is off, since a paste could otherwise create cells and change the size that is
    // checked after the keys.
    grid->Navigation.AllowClipboardRowGrow = false;
    grid->Navigation.AllowClipboardColGrow = false;
    SetClipboard("1\r\n3\r\n");
    // Rows without columns and columns without rows are separate cases, because a check of only
    // one of the two counts would miss the other.
    for (const auto& [rows, cols] : {std::pair{0, 4}, std::pair{1, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
        grid->SetRowCount(rows);
        grid->SetColCount(cols);
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), 'a'));
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_Space));
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_Backspace));
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_Delete));
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier));
        EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier));
        EXPECT_EQ(grid->RowCount(), rows);
        EXPECT_EQ(grid->ColCount(), cols);
    }
}

TEST_F(GridKeys, PastingIntoAGridWithoutCellsWritesNothing)
{
    grid->Navigation.AllowClipboardShortCuts = true;
    grid->Navigation.AllowClipboardRowGrow = false;
    grid->Navigation.AllowClipboardColGrow = false;
    // One cell filling a selection, a series, a row of cells; the selection the grid had before
    // its rows or columns went.
    for (const char* text : {"8\r\n", "1\r\n3\r\n", "a\tb\r\n"}) {
        for (const TGridRect& selection : {TGridRect{1, 1, 2, 1}, TGridRect{1, 1, 1, 3}}) {
            for (const auto& [rows, cols] : {std::pair{0, 4}, std::pair{1, 0}, std::pair{0, 0}}) {
                SCOPED_TRACE(std::string(text) + " " + std::to_string(rows) + " x " + std::to_string(cols));
                // The grid gets its cells back first, so that the selection is set on existing
                // cells; only then are they taken away. Each combination thus pastes with a
                // selection made for a larger grid.
                grid->SetRowCount(8);
                grid->SetColCount(4);
                grid->SetSelection(selection);
                grid->SetRowCount(rows);
                grid->SetColCount(cols);
                SetClipboard(text);
                EXPECT_NO_THROW(QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier));
                EXPECT_EQ(grid->RowCount(), rows);
                EXPECT_EQ(grid->ColCount(), cols);
            }
        }
    }
}
