// The mouse on the result grid: cell clicks row first, header clicks that sort, link cells and
// anchors with their cursor, graphic cells that react to a press, the second row selection,
// sizing all columns together, and hints.
#include "GridFixture.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <climits>

namespace {

// Sends events straight to the viewport, so the handlers have run and the grid has changed by the
// time a helper returns. The helpers take the column first, like CellRect, while the cell click
// events report the row first: Click(2, 0) appears as "cell 0,2".
class GridMouse : public GridFixture {
protected:
    // Gives viewport coordinates, counted from the cell's top-left corner. The default of 6 pixels
    // keeps away from the borders, where a press can start sizing; larger offsets land beside a
    // text or a button.
    QPoint Inside(int col, int row, int dx = 6, int dy = 6) const
    {
        const TRect r = grid->CellRect(col, row);
        return QPoint(r.Left + dx, r.Top + dy);
    }

    void Click(int col, int row, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(grid->viewport(), button, mods, Inside(col, row));
    }

    void MoveTo(const QPoint& p)
    {
        QMouseEvent move(QEvent::MouseMove, p, grid->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
    }

    // Sends the tooltip event that Qt would produce once the pointer has rested, so no test has to
    // wait for that delay.
    void AskForHint(const QPoint& p)
    {
        QHelpEvent help(QEvent::ToolTip, p, grid->viewport()->mapToGlobal(p));
        QApplication::sendEvent(grid->viewport(), &help);
    }

    // Starts below the fixed rows, so element 0 is the first data row and header texts are left
    // out.
    std::vector<std::string> Column(int col) const
    {
        std::vector<std::string> texts;
        for (int r = grid->FixedRows(); r < grid->RowCount(); ++r)
            texts.push_back(grid->Cells(col, r));
        return texts;
    }

    // Handlers append here in the order the grid calls them, so comparing the whole list checks
    // the order and also that nothing else was reported.
    std::vector<std::string> events;
};

} // namespace

TEST_F(GridMouse, HeaderClicksSortAscendingThenDescendingAndReportRowFirst)
{
    grid->SetRowCount(7);
    const std::vector<std::string> prices{"12,50", "3", "100", "7,25", "3,5", "0"};
    const std::vector<std::string> names{"Uhr", "Buch", "Auto", "Lampe", "Tisch", "Zelt"};
    // With a decimal comma "12,50" counts as 12.5. As plain text "100" and "12,50" would both come
    // before "3", so the result shows that the sort recognised numbers.
    grid->FormatSettings.DecimalSeparator = ',';
    grid->FormatSettings.ThousandSeparator = '.';
    for (int r = 1; r < 7; ++r) {
        grid->SetCellText(1, r, names[std::size_t(r - 1)]);
        grid->SetCellText(2, r, prices[std::size_t(r - 1)]);
    }
    grid->SortShow = true;
    grid->SortAutoFormat = true;
    grid->OnClickCell = [&](TZvStringGrid*, int ARow, int ACol) { events.push_back("cell " + std::to_string(ARow) + "," + std::to_string(ACol)); };
    grid->OnClickSort = [&](TZvStringGrid* g, int ACol) {
        events.push_back("sort " + std::to_string(ACol) + (g->SortDirection == TSortDirection::sdAscending ? " up" : " down"));
    };

    // The order a plain sort of the model gives, by the number each price stands for.
    auto byPrice = [&](bool ascending) {
        // Works out the expected names without the grid's own comparison. Upwards that is Zelt 0,
        // Buch 3, Tisch 3.5, Lampe 7.25, Uhr 12.5, Auto 100.
        std::vector<std::pair<double, std::string>> rows;
        for (std::size_t i = 0; i < prices.size(); ++i) {
            std::string p = prices[i];
            std::replace(p.begin(), p.end(), ',', '.');
            rows.emplace_back(std::stod(p), names[i]);
        }
        std::stable_sort(rows.begin(), rows.end(), [&](auto& a, auto& b) { return ascending ? a.first < b.first : a.first > b.first; });
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r.second);
        return out;
    };

    // The current row stays on its article whichever way the rows move.
    grid->SetRow(4);
    // Lampe is also fourth by rising price, so the first sort leaves it in row 4. Downwards it is
    // third and lands in row 3, as it does by name; Row() has to follow it there.
    ASSERT_EQ(grid->Cells(1, grid->Row()), "Lampe");
    Click(2, 0);
    // The cell event comes before the sort event, and the new direction is already set when
    // OnClickSort runs, since the handler reads it from the grid.
    EXPECT_EQ(events, (std::vector<std::string>{"cell 0,2", "sort 2 up"}));
    EXPECT_EQ(Column(1), byPrice(true));
    EXPECT_EQ(grid->Cells(1, grid->Row()), "Lampe");
    Click(2, 0);
    EXPECT_EQ(Column(1), byPrice(false));
    EXPECT_EQ(events.back(), "sort 2 down");
    EXPECT_EQ(grid->Cells(1, grid->Row()), "Lampe");
    // Another column always starts ascending.
    Click(1, 0);
    EXPECT_EQ(events.back(), "sort 1 up");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Auto", "Buch", "Lampe", "Tisch", "Uhr", "Zelt"}));
    EXPECT_EQ(grid->Cells(1, grid->Row()), "Lampe");
    // The header's sort triangle moved to the clicked column.
    EXPECT_TRUE(grid->IsSortedHeaderCell(1, 0));
    EXPECT_FALSE(grid->IsSortedHeaderCell(2, 0));
}

TEST_F(GridMouse, HeaderClicksOnTwoRowsOnlyReportTheCell)
{
    grid->SetRowCount(2);
    grid->SortShow = true;
    grid->OnClickCell = [&](TZvStringGrid*, int ARow, int ACol) { events.push_back("cell " + std::to_string(ARow) + "," + std::to_string(ACol)); };
    grid->OnClickSort = [&](TZvStringGrid*, int) { events.push_back("sort"); };
    // One header row and one data row leave nothing to put in order, so the click ends after the
    // cell event and SortColumn keeps its -1.
    Click(1, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"cell 0,1"}));
    EXPECT_EQ(grid->SortColumn, -1);
}

TEST_F(GridMouse, AHeaderClickNeedsThePressAndTheReleaseOnTheSameHeaderCell)
{
    grid->SetRowCount(6);
    grid->SortShow = true;
    grid->OnClickSort = [&](TZvStringGrid*, int ACol) { events.push_back("sort " + std::to_string(ACol)); };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
    };
    drag(Inside(2, 2), Inside(2, 0)); // pressed in a data row (a "+" cell), let go over the header
    drag(Inside(1, 0), Inside(2, 0)); // pressed on another header cell
    // A left release does not complete a right press, even on the same header cell.
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, Inside(2, 0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Inside(2, 0));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(grid->SortColumn, -1);
    drag(Inside(2, 0), Inside(2, 0, 20, 10)); // anywhere on the same header cell
    EXPECT_EQ(events, (std::vector<std::string>{"sort 2"}));
}

TEST_F(GridMouse, IndexedHeaderClicksBuildTheSortColumnList)
{
    grid->SetRowCount(6);
    // Element 0 stands for the header row and is skipped. The data rows are b1, a3, b2, a2, a1;
    // the repeats in column 1 make the second sort column matter.
    const char* a[] = {"", "b", "a", "b", "a", "a"};
    const char* b[] = {"", "1", "3", "2", "2", "1"};
    for (int r = 1; r < 6; ++r) {
        grid->SetCellText(1, r, a[r]);
        grid->SetCellText(2, r, b[r]);
    }
    grid->SortShow = true;
    grid->SortIndexShow = true;
    grid->SortFull = true;
    Click(1, 0);
    // Shift adds column 2 behind column 1, giving a1, a2, a3, b1, b2. Shift on a column already in
    // the list turns only that column's direction: a3, a2, a1, b2, b1, with the letters still
    // ascending.
    Click(2, 0, Qt::ShiftModifier);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "a", "a", "b", "b"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "2", "3", "1", "2"}));
    Click(2, 0, Qt::ShiftModifier);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"3", "2", "1", "2", "1"}));
    // Without Shift the list starts again with the clicked column.
    Click(2, 0);
    EXPECT_EQ(grid->SortIndexes().Count(), 1);
    // The new list starts ascending although column 2 was last sorted downwards; the next plain
    // click on it turns the direction.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "1", "2", "2", "3"}));
    Click(2, 0);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"3", "2", "2", "1", "1"}));
}

TEST_F(GridMouse, CellClicksReportRowFirstAndSelect)
{
    grid->OnClickCell = [&](TZvStringGrid*, int ARow, int ACol) { events.push_back("left " + std::to_string(ARow) + "," + std::to_string(ACol)); };
    grid->OnRightClickCell = [&](TZvStringGrid*, int ARow, int ACol) { events.push_back("right " + std::to_string(ARow) + "," + std::to_string(ACol)); };
    Click(3, 5);
    Click(0, 2);
    Click(2, 4, {}, Qt::RightButton);
    EXPECT_EQ(events, (std::vector<std::string>{"left 5,3", "left 2,0", "right 4,2"}));
    // The left click selected its cell; the fixed column and the right button select nothing.
    EXPECT_EQ(grid->Col(), 3);
    EXPECT_EQ(grid->Row(), 5);
    // Below the last row there is no cell and no event.
    grid->SetRowCount(3);
    events.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, grid->viewport()->height() - 5));
    EXPECT_TRUE(events.empty());
}

TEST_F(GridMouse, AClickHandlerThatEmptiesTheGridEndsThePress)
{
    grid->SetCellText(2, 5, "x");
    // The handler runs in the middle of the press and takes row 5 away, so whatever the grid does
    // afterwards must not rely on the clicked cell. Grab() then paints the grid in its shrunken
    // state.
    grid->OnClickCell = [](TZvStringGrid* g, int, int) { g->SetRowCount(2); };
    Click(2, 5);
    EXPECT_EQ(grid->RowCount(), 2);
    Grab();
}

TEST_F(GridMouse, LinkCellsReportTheirAnchorWithoutSelecting)
{
    grid->URLShow = true;
    grid->SetCellText(2, 4, "http://www.example.com/artikel/17");
    grid->SetCellText(2, 5, "kein Link");
    // The current cell starts away from the link, so a link click that did select would show in
    // Row().
    grid->SetCol(1);
    grid->SetRow(1);
    std::string anchor;
    grid->OnAnchorClick = [&](TZvStringGrid*, int ARow, int ACol, const std::string& a, bool&) {
        events.push_back("anchor " + std::to_string(ARow) + "," + std::to_string(ACol));
        anchor = a;
    };
    grid->OnClickCell = [&](TZvStringGrid*, int ARow, int ACol) { events.push_back("cell " + std::to_string(ARow) + "," + std::to_string(ACol)); };
    Click(2, 4);
    // A link reports the ordinary cell click first and the anchor second. The cell without a link
    // then adds just one event, hence 3 in all, and is selected.
    EXPECT_EQ(events, (std::vector<std::string>{"cell 4,2", "anchor 4,2"}));
    EXPECT_EQ(anchor, "http://www.example.com/artikel/17");
    EXPECT_EQ(grid->Row(), 1);
    Click(2, 5);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(grid->Row(), 5);
    // Without URLShow a link text is plain text.
    grid->URLShow = false;
    Click(2, 4);
    EXPECT_EQ(grid->Row(), 4);
}

TEST_F(GridMouse, CellAnchorsMoveTheCurrentCellUnlessTheHandlerTakesThem)
{
    grid->SetColWidths(2, 150);
    grid->SetCellText(2, 2, "<a href=\"cell://R6C3\">weiter</a>");
    bool autoHandle = false;
    // The last argument decides whether the grid follows the link. With false the click does not
    // even select the clicked cell, so Row() stays 1; with true the current cell jumps to the
    // target, where R6C3 means row 6, column 3.
    grid->OnAnchorClick = [&](TZvStringGrid*, int, int, const std::string& a, bool& handle) {
        EXPECT_EQ(a, "cell://R6C3");
        handle = autoHandle;
    };
    Click(2, 2, {}, Qt::LeftButton);
    EXPECT_EQ(grid->Row(), 1);
    autoHandle = true;
    Click(2, 2);
    EXPECT_EQ(grid->Col(), 3);
    EXPECT_EQ(grid->Row(), 6);
    // A press beside the anchor's text is a press on the cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Inside(2, 2, 140, 6));
    EXPECT_EQ(grid->Row(), 2);
}

TEST_F(GridMouse, TheHandCursorShowsOnlyOverLinks)
{
    grid->URLShow = true;
    // This shape is in place before Loaded() and is the one to come back. The handler sets a wait
    // cursor on each move, and neither check finds it, so the grid's own choice has to win over
    // the handler's.
    grid->viewport()->setCursor(Qt::CrossCursor);
    grid->Loaded();
    grid->SetCellText(2, 3, "mailto:info@example.com");
    grid->OnMouseMove = [](TStringGrid* g, Qt::KeyboardModifiers, int, int) { g->viewport()->setCursor(Qt::WaitCursor); };
    MoveTo(Inside(2, 3));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Off the link the cursor of the grid as it was set up comes back, whatever the handler set.
    MoveTo(Inside(1, 3));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::CrossCursor);
    MoveTo(Inside(2, 3));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(GridMouse, LinkCellsAreDrawnUnderlinedInTheLinkColourAndSelectedLinksInTheSelectionText)
{
    grid->URLShow = true;
    grid->URLColor = RGBToColor(0, 0, 230);
    grid->SelectionTextColor = RGBToColor(255, 255, 0);
    grid->SetColWidths(2, 160);
    grid->SetCellText(2, 3, "http://beispiel.de");
    grid->SetCellText(2, 4, "http://beispiel.de");
    grid->SetCol(2);
    grid->SetRow(4);
    // The two links differ in state: 2,4 is the current cell and drawn as selected, so its text
    // takes SelectionTextColor, while 2,3 is only under the pointer and keeps URLColor.
    grid->SetOptions(grid->Options() | goDrawFocusSelected);
    MoveTo(Inside(2, 3));
    const QImage image = Grab();
    const TRect hovered = grid->CellRect(2, 3);
    const QRect link = Box(image, hovered, RGBToColor(0, 0, 230));
    ASSERT_FALSE(link.isEmpty());
    // The scheme is not drawn: the text starts at the cell's left margin and is short.
    EXPECT_LT(link.left() - hovered.Left, 8);
    EXPECT_LT(link.width(), 110);
    EXPECT_GT(Count(image, grid->CellRect(2, 4), RGBToColor(255, 255, 0)), 10);
}

TEST_F(GridMouse, AnchorsAreEnteredAndLeftOnce)
{
    grid->SetColWidths(2, 200);
    grid->SetCellText(2, 3, "vor <a href=\"ziel\">Link</a> nach");
    grid->OnAnchorEnter = [&](TZvStringGrid*, int ARow, int ACol, const std::string& a) {
        events.push_back("enter " + a + " " + std::to_string(ARow) + "," + std::to_string(ACol));
    };
    grid->OnAnchorExit = [&](TZvStringGrid*, int, int, const std::string& a) { events.push_back("exit" + a); };
    // Find the anchor by walking along the cell's text line.
    int onAnchor = -1;
    const TRect r = grid->CellRect(2, 3);
    // Tries one x after another until AnchorAt names an anchor, because where the link starts
    // depends on how wide the font draws the text before it.
    for (int x = r.Left + 2; x < r.Right && onAnchor < 0; ++x)
        if (!grid->AnchorAt(2, 3, x, r.Top + 8).empty())
            onAnchor = x;
    ASSERT_GE(onAnchor, 0);
    // The moves go over the text before the link, twice over the link and then to another cell.
    // The second step on the link must not enter it again. The exit handler receives an empty text
    // here, so its entry is just "exit".
    MoveTo(QPoint(r.Left + 3, r.Top + 8));
    MoveTo(QPoint(onAnchor + 1, r.Top + 8));
    MoveTo(QPoint(onAnchor + 3, r.Top + 8));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    MoveTo(Inside(1, 3));
    EXPECT_EQ(events, (std::vector<std::string>{"enter ziel 3,2", "exit"}));
}

TEST_F(GridMouse, DoubleClickReportsTheCellUnderTheMouseAtThatTime)
{
    std::vector<std::pair<int, int>> cells;
    grid->OnDblClickCell = [&](TZvStringGrid*, int ARow, int ACol) { cells.emplace_back(ARow, ACol); };
    // Clicks another cell first, so a cell remembered from that press would be row 2, column 1.
    // The double click has to report its own position, row 5, column 3.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Inside(1, 2));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Inside(1, 2));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, Inside(3, 5));
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.back(), std::make_pair(5, 3));
}

TEST_F(GridMouse, GraphicCellsReactToThePress)
{
    grid->EnableGraphics = true;
    grid->SetColWidths(2, 140);
    std::vector<std::string> seen;
    // These three handlers receive the column before the row, the reverse of OnClickCell: "radio
    // 2,3 1" is column 2, row 3, item index 1.
    grid->OnCheckBoxClick = [&](TZvStringGrid*, int ACol, int ARow, bool state) {
        seen.push_back("check " + std::to_string(ACol) + "," + std::to_string(ARow) + (state ? " on" : " off"));
    };
    grid->OnRadioClick = [&](TZvStringGrid*, int ACol, int ARow, int index) {
        seen.push_back("radio " + std::to_string(ACol) + "," + std::to_string(ARow) + " " + std::to_string(index));
    };
    grid->OnButtonClick = [&](TZvStringGrid*, int ACol, int ARow) { seen.push_back("button " + std::to_string(ACol) + "," + std::to_string(ARow)); };

    grid->CreateCellGraphic(2, 2)->Kind = ctCheckBox;
    // A press on the check box turns its state and also makes the cell current; the second click
    // turns it off again.
    Click(2, 2);
    EXPECT_EQ(grid->Row(), 2);
    Click(2, 2);

    TCellGraphic* radio = grid->CreateCellGraphic(2, 3);
    radio->Kind = ctRadio;
    radio->Flag = true;
    auto items = std::make_unique<TGraphicStrings>();
    items->Lines = {"ja", "nein", "egal"};
    // The graphic takes over the strings, so items must not be used after this line.
    radio->Graphic = std::move(items);
    grid->SetRowHeights(3, 30);
    const QFontMetrics fm(grid->Font().Font);
    // Steps over the first item: 1 pixel, the width of "ja", then 16 + 3 more. Measuring with the
    // grid's font keeps the point on "nein", index 1, when the font changes.
    const int second = grid->CellRect(2, 3).Left + 1 + fm.horizontalAdvance("ja") + 16 + 3;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(second, grid->CellRect(2, 3).Top + 4));
    EXPECT_EQ(radio->Value, 1);
    EXPECT_EQ(grid->Row(), 3);

    TCellGraphic* button = grid->CreateCellGraphic(2, 5);
    button->Kind = ctButton;
    // Value packs 40 and 18 into one number. With the button in the cell's top-left corner, a
    // press at 10, 6 hits it, while one at 100, 6 misses it, adds no second "button" entry and
    // only selects the cell.
    button->Value = std::int32_t(PackLong(40, 18));
    button->HPos = gpLeft;
    button->VPos = gpTop;
    const QPoint inButton = Inside(2, 5, 10, 6);
    // Press and release are sent apart because Flag is true only while the button is held down.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, inButton);
    EXPECT_TRUE(button->Flag);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, inButton);
    EXPECT_FALSE(button->Flag);
    // Beside the button the press is a press on the cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Inside(2, 5, 100, 6));
    EXPECT_EQ(grid->Row(), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"check 2,2 on", "check 2,2 off", "radio 2,3 1", "button 2,5"}));
}

TEST_F(GridMouse, NodeClicksCollapseAndExpand)
{
    grid->EnableGraphics = true;
    for (int r = 0; r < grid->RowCount(); ++r)
        grid->SetCellText(1, r, std::to_string(r));
    TCellGraphic* node = grid->CreateCellGraphic(0, 2);
    node->Kind = ctNode;
    // The node spans 3 rows counting its own: real rows 2, 3 and 4. Contracting it hides 3 and 4
    // and leaves 2, 5, 6, 7.
    node->Value = 3;
    std::vector<std::string> seen;
    grid->OnContractNode = [&](TZvStringGrid*, int ARow, int real) { seen.push_back("contract " + std::to_string(ARow) + "," + std::to_string(real)); };
    grid->OnExpandNode = [&](TZvStringGrid*, int ARow, int real) { seen.push_back("expand " + std::to_string(ARow) + "," + std::to_string(real)); };
    // Hiding row 1 makes shown and real row numbers differ. The events pass the shown row first,
    // then the real one, so "contract 1,2" names a single row in both ways.
    grid->HideRows(1, 1);
    // The node is shown row 1, real row 2.
    Click(0, 1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "5", "6", "7"}));
    EXPECT_EQ(grid->Row(), 1);
    Click(0, 1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"contract 1,2", "expand 1,2"}));
}

TEST_F(GridMouse, SecondRowSelectionWithCtrl)
{
    grid->MouseActions.DisjunctRowSelect = true;
    grid->SetOptions(grid->Options() | goRowSelect);
    Click(1, 2);
    EXPECT_TRUE(grid->IsRowSelected(2));
    // Ctrl turns the flag of the clicked row alone: row 4 joins row 2, and the next Ctrl click
    // takes row 2 out while row 4 stays.
    Click(1, 4, Qt::ControlModifier);
    EXPECT_TRUE(grid->IsRowSelected(2));
    EXPECT_TRUE(grid->IsRowSelected(4));
    Click(1, 2, Qt::ControlModifier);
    EXPECT_FALSE(grid->IsRowSelected(2));
    EXPECT_TRUE(grid->IsRowSelected(4));
    // A plain click starts again.
    Click(1, 5);
    EXPECT_FALSE(grid->IsRowSelected(4));
    EXPECT_TRUE(grid->IsRowSelected(5));
    // Selected rows are drawn in the selection colour, the others not.
    grid->SelectionColor = RGBToColor(10, 200, 10);
    const QImage image = Grab();
    EXPECT_GT(Count(image, grid->CellRect(2, 5), RGBToColor(10, 200, 10)), 100);
    EXPECT_EQ(Count(image, grid->CellRect(2, 4), RGBToColor(10, 200, 10)), 0);
    // Rows that go take their flags with them: rows added again later are not selected.
    grid->SetRowCount(4);
    grid->SetRowCount(8);
    EXPECT_FALSE(grid->IsRowSelected(5));
    EXPECT_EQ(Count(Grab(), grid->CellRect(2, 5), RGBToColor(10, 200, 10)), 0);
}

TEST_F(GridMouse, SizingOneColumnScalesTheOthersOnceAndReportsTheEnd)
{
    grid->SetOptions(grid->Options() | goColSizing);
    grid->MouseActions.AllColumnSize = true;
    // Column 2 is dragged from 50 to 100, a factor of 2, so 40 becomes 80 and 60 becomes 120. The
    // fixed column 0 takes no part.
    grid->SetColWidths(1, 40);
    grid->SetColWidths(2, 50);
    grid->SetColWidths(3, 60);
    std::vector<int> ends;
    grid->OnEndColumnSize = [&](TZvStringGrid*, int ACol) { ends.push_back(ACol); };
    grid->SortShow = true;
    int sorts = 0;
    grid->OnClickSort = [&](TZvStringGrid*, int) { ++sorts; };
    const TRect header = grid->CellRect(2, 0);
    // A press this close to the right border starts sizing instead of a header click.
    const QPoint border(header.Right - 1, header.Top + 5);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, border);
    ASSERT_TRUE(grid->SizingColumn());
    // A drag in several steps: the result depends on the final width only.
    for (int dx = 5; dx <= 50; dx += 5)
        QTest::mouseMove(grid->viewport(), border + QPoint(dx, 0));
    // Scaling anew at each of the ten steps could pile up rounding. The end of the drag is
    // reported once, for the dragged column and not for those scaled with it.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, border + QPoint(50, 0));
    EXPECT_EQ(grid->ColWidths(2), 100);
    EXPECT_EQ(grid->ColWidths(1), 80);
    EXPECT_EQ(grid->ColWidths(3), 120);
    EXPECT_EQ(grid->ColWidths(0), grid->DefaultColWidth());
    EXPECT_EQ(ends, (std::vector<int>{2}));
    // Letting go of a border in the header is no header click.
    EXPECT_EQ(sorts, 0);

    // Scaled widths stay within what a column can be.
    grid->SetColWidths(3, TStringGrid::MaxCellExtent / 2);
    // Column 2 grows from 10 to 40, a factor of 4. Column 3 starts at half of MaxCellExtent and
    // would reach twice the limit, so it is held at MaxCellExtent.
    grid->SetColWidths(2, 10);
    const QPoint narrow(grid->CellRect(2, 0).Right - 1, header.Top + 5);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, narrow);
    ASSERT_TRUE(grid->SizingColumn());
    QTest::mouseMove(grid->viewport(), narrow + QPoint(30, 0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, narrow + QPoint(30, 0));
    EXPECT_EQ(grid->ColWidths(2), 40);
    EXPECT_EQ(grid->ColWidths(3), TStringGrid::MaxCellExtent);
}

TEST_F(GridMouse, SizingOneRowScalesTheOthersAndReportsTheEnd)
{
    grid->SetOptions(grid->Options() | goRowSizing);
    grid->MouseActions.AllRowSize = true;
    // Row 2 is dragged from 30 to 45, a factor of 1.5, so 20 becomes 30 and 10 becomes 15. The
    // header row keeps its height.
    grid->SetRowHeights(1, 20);
    grid->SetRowHeights(2, 30);
    grid->SetRowHeights(3, 10);
    std::vector<int> ends;
    grid->OnEndRowSize = [&](TZvStringGrid*, int ARow) { ends.push_back(ARow); };
    const TRect cell = grid->CellRect(0, 2);
    const QPoint border(cell.Left + 5, cell.Bottom - 1);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, border);
    ASSERT_TRUE(grid->SizingRow());
    for (int dy = 3; dy <= 15; dy += 3)
        QTest::mouseMove(grid->viewport(), border + QPoint(0, dy));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, border + QPoint(0, 15));
    EXPECT_EQ(grid->RowHeights(2), 45);
    EXPECT_EQ(grid->RowHeights(1), 30);
    EXPECT_EQ(grid->RowHeights(3), 15);
    EXPECT_EQ(grid->RowHeights(0), grid->DefaultRowHeight());
    EXPECT_EQ(ends, (std::vector<int>{2}));
}

TEST_F(GridMouse, TheSecondRowSelectionKnowsOnlyTheGridsRows)
{
    // The rectangle covers rows 2 to 4. Passing false adds them to row 7, which was flagged
    // separately; passing true drops the earlier flags first, so only row 5 remains.
    grid->SetSelection(TGridRect{1, 2, 2, 4});
    grid->SetRowSelected(7, true);
    grid->SelectRowsFromSelection(false);
    std::vector<int> selected;
    for (int r = 0; r < grid->RowCount(); ++r)
        if (grid->IsRowSelected(r))
            selected.push_back(r);
    EXPECT_EQ(selected, (std::vector<int>{2, 3, 4, 7}));
    grid->SetSelection(TGridRect{1, 5, 1, 5});
    grid->SelectRowsFromSelection(true);
    EXPECT_TRUE(grid->IsRowSelected(5));
    EXPECT_FALSE(grid->IsRowSelected(2));
    EXPECT_FALSE(grid->IsRowSelected(7));
    grid->ClearRowSelection();
    EXPECT_FALSE(grid->IsRowSelected(5));
    // One below the first row, one past the last of the 8 rows, and the largest int, which a check
    // that adds 1 to the row would overflow.
    for (int row : {-1, 8, INT_MAX}) {
        SCOPED_TRACE(row);
        try {
            grid->SetRowSelected(row, true);
            ADD_FAILURE() << "no error";
        } catch (const EZvGridError& e) {
            EXPECT_EQ(e.Message(), "Invalid Row accessed");
        }
        EXPECT_THROW(grid->IsRowSelected(row), EZvGridError);
    }
}

TEST_F(GridMouse, HintsShowCellTextsInTheHintColour)
{
    grid->HintColor = RGBToColor(255, 240, 160);
    grid->SetCellText(2, 3, "kurz");
    grid->SetCellText(3, 3, "ein sehr langer Text, der nicht in die Spalte passt");
    grid->SetCellText(2, 0, "Kopf");
    AskForHint(Inside(2, 3));
    // With hints off the hint window may not have been created yet, so null counts the same as
    // hidden.
    EXPECT_TRUE(grid->HintWindow() == nullptr || !grid->HintWindow()->isVisible());

    grid->HintShowCells = true;
    AskForHint(Inside(2, 3));
    ASSERT_TRUE(grid->HintWindow());
    EXPECT_TRUE(grid->HintWindow()->isVisible());
    EXPECT_EQ(grid->HintWindow()->text(), "kurz");
    const TRect cell = grid->CellRect(2, 3);
    // The hint opens at the cell's left edge and at the height of the pointer, which Inside put 6
    // pixels below the cell's top.
    EXPECT_EQ(grid->HintWindow()->pos(), grid->viewport()->mapToGlobal(QPoint(cell.Left, cell.Top + 6)));
    const QImage hint = grid->HintWindow()->grab().toImage();
    EXPECT_TRUE(Same(hint.pixelColor(hint.width() / 2, 2), RGBToColor(255, 240, 160)));
    EXPECT_GT(Dark(hint, TRect{0, 0, hint.width(), hint.height()}), 10);
    // The hint opens under the pointer: the Leave that the window system may send the grid for it
    // keeps it, a Leave with the pointer gone from the grid takes it away.
    QCursor::setPos(grid->viewport()->mapToGlobal(Inside(2, 3, 10, 10)));
    // The same event is sent twice; only the real cursor position differs, and it decides whether
    // the hint stays. Being transparent for input, the hint lets the mouse through to the grid
    // below it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid->viewport(), &leave);
    EXPECT_TRUE(grid->HintWindow()->isVisible());
    EXPECT_TRUE(grid->HintWindow()->windowFlags() & Qt::WindowTransparentForInput);
    QCursor::setPos(grid->viewport()->mapToGlobal(QPoint(-50, -50)));
    QApplication::sendEvent(grid->viewport(), &leave);
    EXPECT_FALSE(grid->HintWindow()->isVisible());
    AskForHint(Inside(2, 3));
    // Moving to another cell takes the hint away; header cells have none.
    MoveTo(Inside(2, 4));
    EXPECT_FALSE(grid->HintWindow()->isVisible());
    AskForHint(Inside(2, 0));
    EXPECT_FALSE(grid->HintWindow()->isVisible());

    // Only texts wider than their column.
    grid->HintShowCells = false;
    grid->HintShowLargeText = true;
    // "kurz" fits its column and gets no hint; the long sentence in column 3 does not fit and gets
    // one.
    AskForHint(Inside(2, 3));
    EXPECT_FALSE(grid->HintWindow()->isVisible());
    AskForHint(Inside(3, 3));
    EXPECT_TRUE(grid->HintWindow()->isVisible());

    // The hint event has the last word.
    grid->OnGridHint = [](TZvStringGrid*, int ARow, int ACol, std::string& text) {
        text = ACol == 2 && ARow == 3 ? "Preis in EUR" : text;
    };
    AskForHint(Inside(2, 3));
    EXPECT_TRUE(grid->HintWindow()->isVisible());
    EXPECT_EQ(grid->HintWindow()->text(), "Preis in EUR");
}

TEST_F(GridMouse, DirectEditOpensTheEditorWithTheFirstClick)
{
    grid->EnableGraphics = true;
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetCellText(2, 4, "Wert");
    Focus();
    Click(2, 4);
    EXPECT_FALSE(grid->EditorMode());
    grid->MouseActions.DirectEdit = true;
    // Moves the current cell away, so that the next click on 2,4 is again the first one there.
    // Without DirectEdit such a click only selected the cell.
    Click(3, 5);
    Click(2, 4);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->InplaceEditor()->geometry(), grid->CellRect(2, 4).ToQRect());
    EXPECT_EQ(grid->InplaceEditor()->text().toStdString(), "Wert");
    // The editor on the old cell writes back when another cell is clicked.
    grid->InplaceEditor()->setText("neu");
    // The check box keeps an editor from opening in the newly clicked cell, so EditorMode() shows
    // that the old one was closed and not just moved.
    grid->CreateCellGraphic(3, 5)->Kind = ctCheckBox;
    Click(3, 5);
    EXPECT_EQ(grid->Cells(2, 4), "neu");
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridMouse, AnchorsOfHtmlCellsAreTheirOwnHints)
{
    grid->SetColWidths(2, 200);
    grid->SetCellText(2, 3, "<a href=\"http://ziel.de\">Link</a>");
    // No hint option is switched on: over a link the grid offers the link's target as the hint,
    // and this handler can change the text before it is shown.
    grid->OnAnchorHint = [](TZvStringGrid*, int ARow, int ACol, std::string& anchor) {
        anchor += " (" + std::to_string(ARow) + "," + std::to_string(ACol) + ")";
    };
    AskForHint(Inside(2, 3, 6, 8));
    ASSERT_TRUE(grid->HintWindow());
    EXPECT_TRUE(grid->HintWindow()->isVisible());
    EXPECT_EQ(grid->HintWindow()->text(), "http://ziel.de (3,2)");
    // Beside the anchor the cell has no hint.
    AskForHint(Inside(2, 3, 180, 8));
    EXPECT_FALSE(grid->HintWindow()->isVisible());
}
