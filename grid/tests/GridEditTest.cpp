// In-place editors: which editor a cell opens, where it sits, what it starts with, the key filters
// of the text editor, validation, committing, and editing switched per cell.
#include "GridFixture.h"

#include "grid/QZvGridEdit.h"

#include <QAbstractItemView>
#include <QToolButton>

#include <functional>

namespace {

// Common ground for the editor tests: editing is switched on, the focus is in the grid and cell
// (2, 3) is current. Each cell holds its column followed by its row, so (2, 3) starts as "23" and
// a value that ends up in the wrong cell is recognisable.
class GridEdit : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        grid->SetOptions(grid->Options() | goEditing);
        for (int r = 0; r < grid->RowCount(); ++r)
            for (int c = 0; c < grid->ColCount(); ++c)
                grid->SetCellText(c, r, std::to_string(c) + std::to_string(r));
        // Reads the member at each call, so a test switches the editor for all cells just by
        // assigning editorType before it opens one.
        grid->OnGetEditorType = [this](TZvStringGrid*, int, int, TEditorType& type) { type = editorType; };
        grid->SetCol(2);
        grid->SetRow(3);
        Focus();
    }

    // Null when the grid has no in-place editor or one of another class, so callers check
    // EditVisible first.
    TZvInplaceEdit* Edit() const { return dynamic_cast<TZvInplaceEdit*>(grid->InplaceEditor()); }
    // The order matters: the pointer is tested before it is used, and the editor mode alone does
    // not prove that the text editor is the one shown.
    bool EditVisible() const { return grid->EditorMode() && Edit() && Edit()->isVisible(); }

    // Opens the text editor with the text and the cursor or selection given.
    void OpenWith(const char* text, int selStart, int selLength)
    {
        // The key goes to the grid, which must have the focus back from the last editor. A failed
        // assertion here ends only this helper; the calling test goes on.
        QTest::keyClick(grid.get(), Qt::Key_F2);
        ASSERT_TRUE(EditVisible());
        // Put in as a whole and not typed, so the only key that a filter sees is the one the test
        // sends afterwards.
        Edit()->setText(text);
        if (selLength > 0)
            Edit()->setSelection(selStart, selLength);
        else
            Edit()->setCursorPosition(selStart);
    }

    TEditorType editorType = edNormal;
};

} // namespace

TEST_F(GridEdit, EachEditorTypeOpensItsEditorOrNone)
{
    enum Opens { Text, Combo, Spin, Button, Date, Nothing };
    // Pairs each type with the kind of editor expected on F2. Several types share one widget, for
    // example all number and letter case variants use the text editor, and some types open
    // nothing.
    const std::pair<TEditorType, Opens> cases[] = {
        {edNormal, Text},         {edSpinEdit, Spin},        {edComboEdit, Combo},      {edComboList, Combo},
        {edEditBtn, Button},      {edDateEdit, Date},
        {edCheckBox, Nothing},    {edDateEditUpDown, Nothing}, {edTimeEdit, Nothing},   {edButton, Nothing},
        {edDataCheckBox, Nothing}, {edNumeric, Text},        {edPositiveNumeric, Text}, {edFloat, Text},
        {edCapital, Text},        {edMixedCase, Text},       {edPassword, Text},        {edUnitEditBtn, Nothing},
        {edLowerCase, Text},      {edUpperCase, Text},       {edFloatSpinEdit, Spin},   {edTimeSpinEdit, Spin},
        {edDateSpinEdit, Spin},   {edNumericEditBtn, Nothing}, {edFloatEditBtn, Nothing}, {edCustom, Nothing},
        {edRichEdit, Nothing},
    };
    // The list combo needs the cell's "5" among its items: without it, it would select the first
    // item and write that back, and the check of the unchanged cell would fail.
    grid->Combo()->addItems({"4", "5"});
    for (const auto& [type, opens] : cases) {
        SCOPED_TRACE(int(type));
        editorType = type;
        // The date editor refuses a cell that holds no date, and "5" is something the spin box can
        // read as a number.
        grid->SetCellText(2, 3, type == edDateEdit ? DateToStr(EncodeDate(2005, 3, 5)) : "5");
        QTest::keyClick(grid.get(), Qt::Key_F2);
        EXPECT_EQ(grid->EditorType(), type);
        EXPECT_EQ(EditVisible(), opens == Text);
        EXPECT_EQ(grid->Combo()->isVisible(), opens == Combo);
        EXPECT_EQ(grid->Spin()->isVisible(), opens == Spin);
        EXPECT_EQ(grid->EditBtn()->isVisible(), opens == Button);
        EXPECT_EQ(grid->DatePicker()->isVisible(), opens == Date);
        // Special editors are all those except the in-place text editor; they are opened, tracked
        // and closed separately from it.
        EXPECT_EQ(grid->SpecialEditorActive(), opens != Text && opens != Nothing);
        if (opens == Text) {
            EXPECT_EQ(Edit()->echoMode(), type == edPassword ? QLineEdit::Password : QLineEdit::Normal);
        }
        // Both closing calls run for each type, so each also has to cope with nothing of its kind
        // being open.
        grid->HideSpecialEditor();
        grid->HideEditor();
        EXPECT_FALSE(grid->Combo()->isVisible() || grid->Spin()->isVisible() || grid->EditBtn()->isVisible()
                     || grid->DatePicker()->isVisible());
        // Opening and closing without a change must leave the text as it was, although closing a
        // special editor writes its value back.
        EXPECT_EQ(grid->Cells(2, 3), type == edDateEdit ? DateToStr(EncodeDate(2005, 3, 5)) : "5");
    }
}

// The editor type stays edNormal, which opens the text editor elsewhere; here the kind of the
// cell's graphic is what prevents it.
TEST_F(GridEdit, CheckBoxAndRadioCellsOpenNoEditor)
{
    grid->EnableGraphics = true;
    for (auto kind : {ctCheckBox, ctDataCheckBox, ctRadio}) {
        grid->CreateCellGraphic(2, 3)->Kind = kind;
        QTest::keyClick(grid.get(), Qt::Key_F2);
        EXPECT_FALSE(grid->EditorMode()) << int(kind);
    }
}

TEST_F(GridEdit, SpecialEditorsSitOnTheCellInItsColourAndCommitIntoIt)
{
    grid->OnGetCellColor = [](TZvStringGrid*, int ARow, int ACol, TGridDrawState, TBrush& brush, TFont&) {
        if (ARow == 3 && ACol == 2)
            brush.Color = RGBToColor(250, 200, 40);
    };
    editorType = edSpinEdit;
    grid->SetCellText(2, 3, "41");
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_TRUE(grid->Spin()->isVisible());
    const TRect cell = grid->CellRect(2, 3);
    EXPECT_EQ(grid->Spin()->geometry(), cell.ToQRect());
    EXPECT_EQ(grid->Spin()->value(), 41);
    const QImage image = Grab();
    // The text and the buttons of the spin box cover part of the cell, so a quarter of its area in
    // the cell's colour is enough.
    EXPECT_GT(Count(image, cell, RGBToColor(250, 200, 40)), cell.Width() * cell.Height() / 4);

    // One step up turns 41 into 42, which tells a value written back by Return from the old cell
    // text.
    QTest::keyClick(grid->Spin(), Qt::Key_Up);
    QTest::keyClick(grid->Spin(), Qt::Key_Return);
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_FALSE(grid->Spin()->isVisible());
    EXPECT_FALSE(grid->Spin()->isEnabled());
    EXPECT_EQ(grid->Cells(2, 3), "42");

    // The combo takes the cell's edit text and commits what it shows when it loses the focus.
    editorType = edComboEdit;
    grid->SetRow(4);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_TRUE(grid->Combo()->isVisible());
    EXPECT_EQ(grid->Combo()->geometry(), grid->CellRect(2, 4).ToQRect());
    EXPECT_EQ(grid->Combo()->currentText().toStdString(), "24");
    grid->Combo()->setEditText("neu");
    grid->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_EQ(grid->Cells(2, 4), "neu");
}

TEST_F(GridEdit, TheTypedKeyStartsTheSpecialEditors)
{
    grid->SetCellText(2, 3, "12");
    editorType = edSpinEdit;
    // The digit replaces the cell's 12 and is not appended to it, so the box shows 7 and not 127.
    QTest::keyClick(grid.get(), '7');
    EXPECT_EQ(grid->Spin()->value(), 7);
    grid->HideSpecialEditor();
    EXPECT_EQ(grid->Cells(2, 3), "7");

    editorType = edComboEdit;
    QTest::keyClick(grid.get(), 'x');
    EXPECT_EQ(grid->Combo()->currentText().toStdString(), "x");
    // The key is used up when the editor opens; if it stayed stored, the next editor would start
    // with it as well.
    EXPECT_TRUE(grid->LastKey().empty());
    grid->HideSpecialEditor();

    // A list combo selects the cell's text among its items, or the first item.
    editorType = edComboList;
    grid->Combo()->clear();
    grid->Combo()->addItems({"rot", "grün", "blau"});
    // "blau" is found and stays. "lila" is not in the list, so the first item is selected, and
    // closing the editor writes "rot" over the cell's text.
    for (const auto& [text, expected] : {std::pair{"blau", "blau"}, std::pair{"lila", "rot"}}) {
        grid->SetCellText(2, 3, text);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        EXPECT_EQ(grid->Combo()->currentText().toStdString(), expected);
        grid->HideSpecialEditor();
        EXPECT_EQ(grid->Cells(2, 3), expected);
    }
}

TEST_F(GridEdit, AKeyTypedEarlierDoesNotReplaceTheCellOfALaterEditor)
{
    // A digit opens the spin box with itself, a letter the text editor; editors opened later by
    // F2 start from their cells, not from those keys.
    editorType = edSpinEdit;
    QTest::keyClick(grid.get(), '7');
    grid->HideSpecialEditor();
    editorType = edNormal;
    // Goes through the text editor, the other path by which a typed key starts an editor, and
    // commits it so that the cases below begin with no editor open.
    QTest::keyClick(grid.get(), 'a');
    QTest::keyClick(Edit(), Qt::Key_Return);
    ASSERT_EQ(grid->Cells(2, 3), "a");
    // The editors are different widgets, so each case brings its own way to read the text shown.
    const std::pair<TEditorType, std::function<std::string()>> cases[] = {
        {edSpinEdit, [this] { return grid->Spin()->text().toStdString(); }},
        {edComboEdit, [this] { return grid->Combo()->currentText().toStdString(); }},
        {edEditBtn, [this] { return grid->EditBtn()->Text(); }},
    };
    for (const auto& [type, shown] : cases) {
        SCOPED_TRACE(int(type));
        editorType = type;
        grid->SetCellText(2, 3, "40");
        QTest::keyClick(grid.get(), Qt::Key_F2);
        ASSERT_TRUE(grid->SpecialEditorActive());
        EXPECT_EQ(shown(), "40");
        grid->HideSpecialEditor();
        EXPECT_EQ(grid->Cells(2, 3), "40");
    }
}

TEST_F(GridEdit, ComboChangesReportTheItem)
{
    editorType = edComboList;
    grid->Combo()->clear();
    grid->Combo()->addItems({"a", "b", "c"});
    std::vector<std::pair<int, std::string>> changes;
    grid->OnComboChange = [&](TZvStringGrid*, int ACol, int ARow, int index, const std::string& item) {
        EXPECT_EQ(ACol, 2);
        EXPECT_EQ(ARow, 3);
        changes.emplace_back(index, item);
    };
    QTest::keyClick(grid.get(), Qt::Key_F2);
    // The cell's "23" is not among the items, so opening may already report the selection of the
    // first one. Only the changes made below are to count.
    changes.clear();
    grid->Combo()->setCurrentIndex(2);
    // Index -1 means that no item is selected; it is reported like any other change, with an empty
    // text.
    grid->Combo()->setCurrentIndex(-1);
    EXPECT_EQ(changes, (std::vector<std::pair<int, std::string>>{{2, "c"}, {-1, ""}}));
}

TEST_F(GridEdit, SpinOverACellWithoutAWholeNumberRaisesAndStaysClosed)
{
    editorType = edSpinEdit;
    grid->SetCellText(2, 3, "abc");
    // Called directly and not by a key press, so the exception reaches the test without passing
    // through Qt's event delivery, which does not support exceptions.
    EXPECT_THROW(grid->ShowEditor(), EZvGridError);
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_FALSE(grid->Spin()->isVisible());
}

TEST_F(GridEdit, KeyFiltersOfTheTextEditor)
{
    // One key typed into a given text: with selLength 0, selStart is the cursor position,
    // otherwise the key replaces the selection.
    struct Case {
        TEditorType type;
        const char* text;
        int selStart;
        int selLength;
        char key;
        const char* expected;
    };
    // A minus is taken only at the very start and only if none would remain behind it: "-15"
    // refuses a second one at 1 but accepts it when the old one is selected. Point and comma count
    // as the same separator, so "1.5" takes neither, unless the selection that gets replaced
    // contains the old one. Mixed case also changes letters typed before, as "mc" plus d becomes
    // "McD".
    const Case cases[] = {
        {edNumeric, "12", 0, 0, '-', "-12"},
        {edNumeric, "12", 1, 0, '-', "12"},
        {edNumeric, "-12", 0, 0, '-', "-12"},
        {edNumeric, "12", 2, 0, 'a', "12"},
        {edNumeric, "12", 2, 0, '\b', "1"},
        {edNumeric, "12", 2, 0, '3', "123"},
        {edPositiveNumeric, "12", 0, 0, '-', "12"},
        {edPositiveNumeric, "12", 2, 0, '5', "125"},
        {edFloat, "1.5", 3, 0, '.', "1.5"},
        {edFloat, "1.5", 3, 0, ',', "1.5"},
        {edFloat, "1.5", 0, 3, '.', "."},
        {edFloat, "15", 1, 0, ',', "1,5"},
        {edFloat, "15", 2, 0, 'e', "15"},
        {edFloat, "15", 0, 0, '-', "-15"},
        {edFloat, "-15", 1, 0, '-', "-15"},
        {edFloat, "-15", 0, 1, '-', "-15"},
        {edCapital, "ab", 2, 0, 'c', "abC"},
        {edUpperCase, "", 0, 0, 'q', "Q"},
        {edLowerCase, "AB", 2, 0, 'C', "ABc"},
        {edMixedCase, "mc", 2, 0, 'd', "McD"},
        {edMixedCase, "henry i", 7, 0, 'i', "Henry II"},
        {edNormal, "x", 1, 0, '-', "x-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.key);
        editorType = c.type;
        OpenWith(c.text, c.selStart, c.selLength);
        // The backspace character in the table only stands for the key, which has to be sent by
        // its key code.
        if (c.key == '\b')
            QTest::keyClick(Edit(), Qt::Key_Backspace);
        else
            QTest::keyClick(Edit(), c.key);
        EXPECT_EQ(Edit()->text().toStdString(), c.expected);
        // Closes the editor, so that the next round's F2 opens it afresh with the next type.
        QTest::keyClick(Edit(), Qt::Key_Escape);
    }
}

TEST_F(GridEdit, MixedCaseKeepsTheCursorAfterTheTypedCharacter)
{
    editorType = edMixedCase;
    OpenWith("", 0, 0);
    // Earlier letters are rewritten while typing goes on, which sets the whole text anew. If the
    // cursor did not return to its place, the following letters would land in the wrong spot.
    QTest::keyClicks(Edit(), "john mcdonald");
    EXPECT_EQ(Edit()->text().toStdString(), "John McDonald");
    // Four letters, a space and eight letters: the cursor is at the end.
    EXPECT_EQ(Edit()->cursorPosition(), 13);
}

TEST_F(GridEdit, AnInvalidValueKeepsTheTextEditorOnItsCell)
{
    bool valid = false;
    int validations = 0;
    grid->OnCellValidate = [&](TZvStringGrid*, int ACol, int ARow, std::string& value, bool& ok) {
        ++validations;
        EXPECT_EQ(ACol, 2);
        // Wraps the value once per call, so the brackets count the validations: "v" becomes "[v]"
        // when refused and "[[v]]" when accepted on the second try.
        value = "[" + value + "]";
        ok = valid;
    };
    for (auto key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
        SCOPED_TRACE(int(key));
        grid->SetRow(3);
        OpenWith("v", 1, 0);
        valid = false;
        validations = 0;
        QTest::keyClick(Edit(), key);
        // Each key must validate exactly once, although it would both commit the value and move to
        // another row.
        EXPECT_EQ(validations, 1);
        EXPECT_TRUE(EditVisible());
        EXPECT_EQ(grid->Row(), 3);
        // The handler's change stays in the editor.
        EXPECT_EQ(Edit()->text().toStdString(), "[v]");
        valid = true;
        QTest::keyClick(Edit(), key);
        EXPECT_FALSE(EditVisible());
        EXPECT_EQ(grid->Cells(2, 3), "[[v]]");
        // From row 3, the arrows move by one, Page Up goes to the first normal row, Page Down to
        // the last row, and Return stays.
        const int expectedRow = key == Qt::Key_Up ? 2 : key == Qt::Key_Down ? 4 : key == Qt::Key_PageUp ? 1 : key == Qt::Key_PageDown ? 7 : 3;
        EXPECT_EQ(grid->Row(), expectedRow);
        // Restores the text for the next key, as the accepted value was written into the cell.
        grid->SetCellText(2, 3, "23");
    }
}

TEST_F(GridEdit, CanEditCellSwitchesEditingForSingleCells)
{
    // The cast makes the complement one of the whole option set, so only goEditing is cleared.
    grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
    // Row before column, as in the colour event, whereas the validation and combo events pass the
    // column first.
    grid->OnCanEditCell = [](TZvStringGrid*, int ARow, int ACol, bool& can) { can = ARow == 5 && ACol == 2; };
    grid->SetRow(5);
    // The grid asks the handler when the current cell changes and switches its own goEditing to
    // match, so the option tells about the current cell only and is off again in row 6.
    EXPECT_TRUE(grid->HasOption(goEditing));
    EXPECT_EQ(grid->Row(), 5);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_TRUE(EditVisible());
    QTest::keyClick(Edit(), Qt::Key_Escape);
    grid->SetRow(6);
    EXPECT_FALSE(grid->HasOption(goEditing));
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridEdit, CollapsingANodeCommitsTheOpenEditor)
{
    grid->EnableGraphics = true;
    TCellGraphic* node = grid->CreateCellGraphic(0, 1);
    node->Kind = ctNode;
    node->Value = 2;
    editorType = edComboEdit;
    QTest::keyClick(grid.get(), 'q');
    ASSERT_TRUE(grid->SpecialEditorActive());
    grid->ContractNode(1);
    EXPECT_FALSE(grid->SpecialEditorActive());
    // The editor was open in row 3. Contracting the node takes one row out above it, so its value,
    // written before the rows move, is now found in row 2.
    EXPECT_EQ(grid->Cells(2, 2), "q");
}

TEST_F(GridEdit, EditWithButtonTakesTheTypedKeyAndTheEllipsisResult)
{
    grid->OnGetCellColor = [](TZvStringGrid*, int ARow, int, TGridDrawState, TBrush& brush, TFont&) {
        if (ARow == 3)
            brush.Color = RGBToColor(200, 230, 250);
    };
    editorType = edEditBtn;
    QTest::keyClick(grid.get(), 'x');
    ASSERT_TRUE(grid->EditBtn()->isVisible());
    EXPECT_EQ(grid->EditBtn()->geometry(), grid->CellRect(2, 3).ToQRect());
    EXPECT_EQ(grid->EditBtn()->Text(), "x");
    EXPECT_EQ(grid->EditBtn()->Color(), RGBToColor(200, 230, 250));

    // The handler changes the editor's text through the reference; the cell itself is not written
    // until the editor commits.
    grid->OnEllipsClick = [](TZvStringGrid*, int ACol, int ARow, std::string& s) {
        s = s + " aus " + std::to_string(ACol) + "," + std::to_string(ARow);
    };
    QTest::mouseClick(grid->EditBtn()->Button(), Qt::LeftButton);
    EXPECT_EQ(grid->EditBtn()->Text(), "x aus 2,3");
    EXPECT_EQ(grid->EditBtn()->SelStart(), 0);
    // The new text is selected as a whole, and "x aus 2,3" has nine characters, so typing would
    // replace it.
    EXPECT_EQ(grid->EditBtn()->SelLength(), 9);

    bool valid = false;
    grid->OnCellValidate = [&](TZvStringGrid*, int, int, std::string& value, bool& ok) {
        // Adds one mark per validation: the refused attempt leaves "x aus 2,3!" in the editor, and
        // the accepted one writes two marks into the cell.
        value += "!";
        ok = valid;
    };
    QTest::keyClick(grid->EditBtn()->Edit(), Qt::Key_Return);
    EXPECT_TRUE(grid->SpecialEditorActive());
    EXPECT_EQ(grid->EditBtn()->Text(), "x aus 2,3!");
    valid = true;
    QTest::keyClick(grid->EditBtn()->Edit(), Qt::Key_Return);
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_FALSE(grid->EditBtn()->isVisible());
    EXPECT_EQ(grid->Cells(2, 3), "x aus 2,3!!");
}

TEST_F(GridEdit, DatePickerOpensOnTheCellsDateAndWritesItsDateBack)
{
    editorType = edDateEdit;
    // Text and date are converted with the same functions throughout, so the test does not depend
    // on the date format in use.
    grid->SetCellText(2, 3, DateToStr(EncodeDate(2004, 12, 24)));
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_TRUE(grid->DatePicker()->isVisible());
    EXPECT_EQ(grid->DatePicker()->geometry(), grid->CellRect(2, 3).ToQRect());
    EXPECT_EQ(grid->DatePicker()->Date(), EncodeDate(2004, 12, 24));
    grid->DatePicker()->SetDate(EncodeDate(2005, 1, 2));
    // Leaving the picker commits it.
    grid->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_EQ(grid->Cells(2, 3), DateToStr(EncodeDate(2005, 1, 2)));

    // A cell that holds no date keeps the picker closed.
    grid->SetCellText(2, 3, "bald");
    EXPECT_THROW(grid->ShowEditor(), EConvertError);
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_FALSE(grid->DatePicker()->isVisible());

    // An empty cell opens on today (either side of a midnight passing meanwhile).
    grid->SetCellText(2, 3, "");
    const TDateTime before = Date();
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_TRUE(grid->DatePicker()->isVisible());
    const TDateTime shown = grid->DatePicker()->Date();
    EXPECT_TRUE(shown == before || shown == Date());
    grid->setFocus();
    QApplication::processEvents();
    // Merely opening and leaving the picker fills an empty cell with the date that it showed.
    EXPECT_EQ(grid->Cells(2, 3), DateToStr(shown));
}

TEST_F(GridEdit, ASpecialEditorsValueStaysWithItsCellWhenRowsMoveOrGo)
{
    editorType = edComboEdit;
    // Each change is made while the editor for row 5 is still open; column2 is what column 2 must
    // hold from top to bottom afterwards.
    struct Case {
        const char* what;
        std::function<void(TZvStringGrid&)> change;
        std::vector<std::string> column2;
    };
    // The value has to be written to row 5 before the rows change, and then travels with that row.
    // Removing rows 2 and 3 brings it to row 3, inserting one above takes it to row 6, and hiding
    // row 3 brings it to row 4. With four rows left, its row is gone and it must appear nowhere.
    // In the descending sort, "q" comes before all the digits, so it already counts for the order.
    const Case cases[] = {
        {"fewer rows", [](TZvStringGrid& g) { g.SetRowCount(4); }, {"20", "21", "22", "23"}},
        {"rows above removed", [](TZvStringGrid& g) { g.RemoveRows(2, 2); }, {"20", "21", "24", "q", "26", "27"}},
        {"row above inserted", [](TZvStringGrid& g) { g.InsertRows(1, 1); },
         {"20", "", "21", "22", "23", "24", "q", "26", "27"}},
        {"row above hidden", [](TZvStringGrid& g) { g.HideRows(3, 3); }, {"20", "21", "22", "24", "q", "26", "27"}},
        {"sorted descending",
         [](TZvStringGrid& g) {
             g.SortColumn = 2;
             g.SortDirection = TSortDirection::sdDescending;
             g.SortAll();
         },
         {"20", "q", "27", "26", "24", "23", "22", "21"}},
        {"another cell current", [](TZvStringGrid& g) { g.SetRow(2); }, {"20", "21", "22", "23", "24", "q", "26", "27"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the row count is set, because hidden rows are missing from the numbering: a
        // row hidden by an earlier case would otherwise come back on top of the eight.
        grid->UnHideAllRows();
        grid->SetRowCount(8);
        for (int r = 0; r < grid->RowCount(); ++r)
            grid->SetCellText(2, r, "2" + std::to_string(r));
        grid->SetCol(2);
        grid->SetRow(5);
        // Opens the combo with "q" while the cell still holds "25", so finding "q" later proves
        // that the change itself triggered the write.
        QTest::keyClick(grid.get(), 'q');
        ASSERT_TRUE(grid->Combo()->isVisible());
        c.change(*grid);
        EXPECT_FALSE(grid->SpecialEditorActive());
        EXPECT_FALSE(grid->Combo()->isVisible());
        // The focus moving on afterwards writes nothing anywhere.
        grid->setFocus();
        QApplication::processEvents();
        std::vector<std::string> column;
        for (int r = 0; r < grid->RowCount(); ++r)
            column.push_back(grid->Cells(2, r));
        EXPECT_EQ(column, c.column2);
    }
}

TEST_F(GridEdit, ASpecialEditorScrollsWithItsCell)
{
    grid->SetRowCount(60);
    editorType = edEditBtn;
    QTest::keyClick(grid.get(), 'w');
    ASSERT_TRUE(grid->EditBtn()->isVisible());
    // Row 3 moves up by one row but remains in view, so the editor has to follow it without
    // closing.
    grid->SetTopRow(2);
    EXPECT_EQ(grid->EditBtn()->geometry(), grid->CellRect(2, 3).ToQRect());
    EXPECT_TRUE(grid->EditBtn()->isVisible());
    // Out of view, the cell takes the editor's value and the editor closes.
    grid->SetTopRow(30);
    EXPECT_FALSE(grid->SpecialEditorActive());
    EXPECT_FALSE(grid->EditBtn()->isVisible());
    EXPECT_EQ(grid->Cells(2, 3), "w");
    // Counts the value over the whole column, since it could also have been written to the row
    // that now stands where the editor was.
    int written = 0;
    for (int r = 0; r < grid->RowCount(); ++r)
        written += grid->Cells(2, r) == "w" ? 1 : 0;
    EXPECT_EQ(written, 1);
}

TEST_F(GridEdit, OpeningAnEditorWritesBackTheOneStillOpen)
{
    editorType = edComboEdit;
    QTest::keyClick(grid.get(), Qt::Key_F2);
    ASSERT_TRUE(grid->Combo()->isVisible());
    grid->Combo()->setEditText("neu");
    // Asked again without the combo losing the focus: the combo's text is not lost, and it does
    // not stay open beside the next editor.
    editorType = edEditBtn;
    // The open combo is written back first, and only then does the button editor read the cell;
    // that is why it starts with "neu" and not with the old text.
    grid->ShowEditor();
    EXPECT_FALSE(grid->Combo()->isVisible());
    EXPECT_EQ(grid->Cells(2, 3), "neu");
    ASSERT_TRUE(grid->EditBtn()->isVisible());
    EXPECT_EQ(grid->EditBtn()->Text(), "neu");
    grid->EditBtn()->SetText("neuer");
    // Opening the same cell again closes the present editor first, so the text goes through the
    // cell and comes back unchanged.
    grid->ShowSpecialEditor(2, 3);
    EXPECT_EQ(grid->EditBtn()->Text(), "neuer");
    grid->HideSpecialEditor();
    EXPECT_EQ(grid->Cells(2, 3), "neuer");
}

TEST_F(GridEdit, DirectEditOpensTheSpecialEditorWithTheClickAndCanDropTheList)
{
    grid->MouseActions.DirectEdit = true;
    grid->MouseActions.DirectComboDrop = true;
    editorType = edComboList;
    grid->Combo()->clear();
    grid->Combo()->addItems({"rot", "grün", "blau"});
    grid->SetCellText(1, 5, "blau");
    const TRect cell = grid->CellRect(1, 5);
    // The current cell is still (2, 3), so this one click both moves to the cell and opens its
    // editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
    ASSERT_TRUE(grid->SpecialEditorActive());
    EXPECT_EQ(grid->Combo()->geometry(), cell.ToQRect());
    EXPECT_EQ(grid->Combo()->currentText().toStdString(), "blau");
    // The dropped list belongs to the editor: choosing in it keeps the editor open.
    ASSERT_TRUE(grid->Combo()->view()->isVisible());
    // Home goes to the first item and Return chooses it. Both are sent to the list, where Return
    // closes only the list, whereas in the editor itself it would commit.
    QTest::keyClick(grid->Combo()->view(), Qt::Key_Home);
    QTest::keyClick(grid->Combo()->view(), Qt::Key_Return);
    EXPECT_FALSE(grid->Combo()->view()->isVisible());
    ASSERT_TRUE(grid->SpecialEditorActive());
    EXPECT_EQ(grid->Combo()->currentText().toStdString(), "rot");
    // A click on another cell writes the choice back into the first.
    const TRect other = grid->CellRect(2, 6);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(other.Left + 5, other.Top + 5));
    // Column 1, row 5 is the cell that was edited; the choice must not follow the current cell to
    // (2, 6).
    EXPECT_EQ(grid->Cells(1, 5), "rot");
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->Row(), 6);
}
