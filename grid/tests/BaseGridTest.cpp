/*
 * Drives a string grid in a shown window and checks its geometry, scrolling, selection, editing,
 * and the sizing and moving of rows and columns. The fixture makes each cell fill itself with a
 * colour computed from its column and row and records it in a set. Pixels then tell which cell is
 * where, and the set tells which cells were painted. Tests about painting clear the set, change
 * the grid, let pending events run and then look at the set. Cell texts name their original place,
 * which shows where moved rows and columns went.
 */
#include "grid/QZvBaseGrid.h"

#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <limits>
#include <set>
#include <utility>

namespace {

// Every cell paints itself in a colour that encodes its column and row, so that pixels read back
// from the widget say which cell is drawn where.
QColor CodeOf(int col, int row)
{
    // Column 5, row 37 gives red 40 + 35 = 75, green 20 + 7 * 7 = 69 and blue 10 + 20 = 30. The
    // components stay within 255 up to column 30 and row 389, well beyond the fixture's 12 by 60
    // cells.
    return QColor(40 + col * 7, 20 + (row % 30) * 7, 10 + (row / 30) * 20);
}

// Reverses CodeOf. The blue part is divided before it is multiplied, so it yields whole blocks of
// 30 rows: (75, 69, 30) gives column 5 and row 7 + 30 = 37. White decodes to column 30, row 393,
// so a blank pixel cannot pass for a cell of the fixture.
std::pair<int, int> Decode(const QColor& c)
{
    return {(c.red() - 40) / 7, (c.green() - 20) / 7 + (c.blue() - 10) / 20 * 30};
}

// Sets up 12 columns and 60 rows in a window of 400 by 300. The column widths repeat 50, 60, 70
// and add up to 720, so the grid has to scroll sideways as well as down.
class BaseGridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(400, 300);
        grid.SetColCount(12);
        grid.SetRowCount(60);
        for (int c = 0; c < grid.ColCount(); ++c)
            grid.SetColWidths(c, 50 + (c % 3) * 10);
        // One row differs in height, so a test can see whether a height travels with its row.
        grid.SetRowHeights(5, 30);
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c)
                grid.SetCells(c, r, std::to_string(c) + ":" + std::to_string(r));
        grid.OnDrawCell = [this](TStringGrid* g, int c, int r, const TRect& rect, TGridDrawState) {
            g->Canvas()->Painter().fillRect(rect.ToQRect(), CodeOf(c, r));
            drawn.insert({c, r});
        };
        grid.show();
        // Nothing is painted before the window is exposed. The first paint is then worked off here
        // and leaves its cells in the set, which is why tests that read the set clear it first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        QApplication::processEvents();
    }

    // Contains the viewport without frame and scroll bars, so its pixels use the same coordinates
    // as CellRect. Grabbing paints the cells and therefore adds to the set.
    QImage Viewport() { return grid.viewport()->grab().toImage(); }

    TStringGrid grid;
    std::set<std::pair<int, int>> drawn;
};

} // namespace

TEST_F(BaseGridFixture, CellRectAndMouseCoordAgreeWithWhatIsPainted)
{
    grid.SetTopRow(7);
    grid.SetLeftCol(3);
    const QImage image = Viewport();
    int checked = 0;
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c) {
            const TRect rect = grid.CellRect(c, r);
            // Row 0 and column 0 are fixed and stay in view. Rows 1 to 6 and columns 1 and 2 lie
            // between them and the first scrolled-in cell, so they have no place on the screen.
            const bool scrolledOut = (r >= 1 && r < 7) || (c >= 1 && c < 3);
            if (scrolledOut) {
                EXPECT_TRUE(rect.IsEmpty()) << c << "," << r;
                continue;
            }
            // What is still empty here lies beyond the right or bottom edge. The count of checked
            // cells further down keeps the test from passing when too many are skipped.
            if (rect.IsEmpty())
                continue;
            ++checked;
            const int x = rect.Left + 1, y = rect.Top + 1;
            if (x < image.width() && y < image.height()) {
                EXPECT_EQ(Decode(image.pixelColor(x, y)), std::make_pair(c, r)) << c << "," << r;
            }
            // Right and Bottom are exclusive: the cell's last pixel is at Right - 1, and the grid
            // line is at Right.
            for (QPoint p : {QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1),
                             QPoint(rect.Right, rect.Bottom)}) { // the grid line belongs to the cell before it
                if (p.x() >= grid.viewport()->width() || p.y() >= grid.viewport()->height())
                    continue;
                const TGridCoord coord = grid.MouseCoord(p.x(), p.y());
                EXPECT_EQ(coord.X, c);
                EXPECT_EQ(coord.Y, r);
            }
        }
    EXPECT_GT(checked, 20);
    // Fixed row and column stay at the top and left.
    EXPECT_EQ(grid.CellRect(0, 0).Left, 0);
    EXPECT_EQ(grid.CellRect(0, 0).Top, 0);
    // The first scrolling cell follows the fixed column, 50 pixels wide, and its one-pixel line,
    // so it starts at 51.
    EXPECT_EQ(grid.CellRect(3, 7).Left, grid.ColWidths(0) + 1);
    EXPECT_EQ(grid.CellRect(3, 7).Top, grid.RowHeights(0) + 1);
    // Header cells scroll sideways with their column, and cells of the fixed column move down and
    // up with their row. The colours show that both parts follow the scroll position.
    EXPECT_EQ(Decode(image.pixelColor(grid.CellRect(5, 0).Left + 2, 2)), std::make_pair(5, 0));
    EXPECT_EQ(Decode(image.pixelColor(2, grid.CellRect(0, 9).Top + 2)), std::make_pair(0, 9));
    // Outside every cell.
    EXPECT_EQ(grid.MouseCoord(-1, 5).X, -1);
    EXPECT_EQ(grid.MouseCoord(5, grid.viewport()->height()).Y, -1);
}

TEST_F(BaseGridFixture, NothingBelowTheLastRowIsACell)
{
    grid.SetRowCount(3);
    int col = 0, row = 0;
    // The x coordinate lies over column 0, yet both results must be -1: a point that misses the
    // rows belongs to no cell at all. Starting from 0 shows that the call writes both.
    grid.MouseToCell(10, grid.CellRect(0, 2).Bottom + 5, col, row);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
}

TEST_F(BaseGridFixture, ScrollingRepaintsOnlyTheUncoveredCells)
{
    drawn.clear();
    grid.SetTopRow(grid.TopRow() + 1);
    QApplication::processEvents();
    ASSERT_FALSE(drawn.empty());
    std::set<int> rows;
    for (auto [c, r] : drawn)
        rows.insert(r);
    // A row that comes into view or was partly hidden may be painted, and one row of tolerance is
    // left before that. With top row 2 and 10 visible rows the limit is 11, so a repainted header
    // row would fail as well.
    const int lastVisible = grid.TopRow() + grid.VisibleRowCount();
    for (int r : rows)
        EXPECT_GE(r, lastVisible - 1) << "row " << r << " only moved and was painted again";

    drawn.clear();
    grid.SetLeftCol(grid.LeftCol() + 1);
    QApplication::processEvents();
    std::set<int> cols;
    for (auto [c, r] : drawn)
        cols.insert(c);
    const int lastCol = grid.LeftCol() + grid.VisibleColCount();
    for (int c : cols)
        EXPECT_GE(c, lastCol - 1) << "column " << c << " only moved and was painted again";

    // What the screen shows after the shifts equals a complete repaint.
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(grid.winId()).toImage();
    const QImage full = grid.grab().toImage();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(shown.size(), full.size());
    {
        // Both images show the whole widget, so viewport points are shifted by the viewport's
        // place in it. ASSERT stops at the first differing pixel instead of reporting thousands.
        const QPoint origin = grid.viewport()->mapTo(&grid, QPoint(0, 0));
        for (int y = 0; y < grid.viewport()->height(); y += 3)
            for (int x = 0; x < grid.viewport()->width(); x += 3)
                ASSERT_EQ(shown.pixel(origin + QPoint(x, y)), full.pixel(origin + QPoint(x, y))) << x << "," << y;
    }
}

TEST_F(BaseGridFixture, ScrollBarsMoveWholeRowsAndColumns)
{
    // Scroll position 0 stands for the first row that is not fixed, so with one fixed row position
    // 4 is row 5. Columns follow the same rule.
    grid.verticalScrollBar()->setValue(4);
    EXPECT_EQ(grid.TopRow(), 5);
    grid.horizontalScrollBar()->setValue(2);
    EXPECT_EQ(grid.LeftCol(), 3);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    // At the end the last row is entirely visible.
    const TRect last = grid.CellRect(0, grid.RowCount() - 1);
    ASSERT_FALSE(last.IsEmpty());
    EXPECT_LE(last.Bottom, grid.viewport()->height());
}

TEST_F(BaseGridFixture, MouseAndKeysMoveTheCurrentCellAndTheSelection)
{
    const TRect r = grid.CellRect(2, 3);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(r.Left + 5, r.Top + 5));
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 3);
    const TRect r2 = grid.CellRect(4, 6);
    // The plain click before this set the anchor at column 2, row 3. Shift keeps it and extends
    // the selection to the clicked cell, which becomes the current one.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(r2.Left + 5, r2.Top + 5));
    EXPECT_EQ(grid.Selection(), (TGridRect{2, 3, 4, 6}));
    // A click on a fixed cell does not move the current cell.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(grid.Row(), 6);

    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 7);
    // An arrow key without Shift drops the extended selection and leaves the new current cell
    // alone in it.
    EXPECT_EQ(grid.Selection(), (TGridRect{4, 7, 4, 7}));
    // Moving below the visible rows scrolls them into view.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 27);
    const TRect current = grid.CellRect(grid.Col(), grid.Row());
    ASSERT_FALSE(current.IsEmpty());
    EXPECT_LE(current.Bottom, grid.viewport()->height());
    // Ctrl+Home leads to row 1, since row 0 is fixed, and the view has to scroll back with it.
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.TopRow(), 1);
}

TEST_F(BaseGridFixture, SelectCellVetoKeepsTheCurrentCell)
{
    // Refuses row 3 and allows the others. The Down key must then stay on row 2 rather than skip
    // to row 4, and the last click shows that a refusal does not block later moves.
    grid.OnSelectCell = [](TStringGrid*, int, int row, bool& can) { can = row != 3; };
    grid.SetRow(2);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    const TRect r = grid.CellRect(1, 3);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(r.Left + 3, r.Top + 3));
    EXPECT_EQ(grid.Row(), 2);
    const TRect r4 = grid.CellRect(1, 4);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(r4.Left + 3, r4.Top + 3));
    EXPECT_EQ(grid.Row(), 4);
}

TEST_F(BaseGridFixture, PaintingWaitsForTheLastEndUpdate)
{
    grid.BeginUpdate();
    grid.BeginUpdate();
    drawn.clear();
    grid.SetCells(1, 1, "changed");
    grid.InvalidateGrid();
    QApplication::processEvents();
    // Closes the inner of the two nested updates. Events run right after it, so a paint that
    // started too early would show up in the set.
    grid.EndUpdate();
    QApplication::processEvents();
    EXPECT_TRUE(drawn.empty());
    grid.EndUpdate();
    QApplication::processEvents();
    EXPECT_TRUE(drawn.count({1, 1}));
}

TEST_F(BaseGridFixture, RowsAreDeletedAndMovedWithTheirHeights)
{
    grid.DeleteRow(4);
    EXPECT_EQ(grid.RowCount(), 59);
    EXPECT_EQ(grid.Cells(0, 4), "0:5");
    EXPECT_EQ(grid.RowHeights(4), 30);
    // After the deletion, the 30-pixel row that was row 5 is row 4. Moving it to 1 pushes the old
    // row 1 down to 2, and the height has to go along.
    grid.MoveRow(4, 1);
    EXPECT_EQ(grid.Cells(0, 1), "0:5");
    EXPECT_EQ(grid.Cells(0, 2), "0:1");
    EXPECT_EQ(grid.RowHeights(1), 30);
    // 59 rows are numbered 0 to 58 and 12 columns 0 to 11, so these are the first indexes out of
    // range.
    EXPECT_THROW(grid.DeleteRow(59), ERangeError);
    EXPECT_THROW(grid.Cells(12, 0), ERangeError);
}

TEST_F(BaseGridFixture, FewerRowsKeepTheCurrentCellInside)
{
    grid.SetRow(50);
    grid.SetRowCount(10);
    EXPECT_EQ(grid.Row(), 9);
    // With a single row left no row may be fixed, so the count of fixed rows drops to 0 by itself.
    // Asking for a fixed row in an empty grid raises an exception instead.
    grid.SetRowCount(1);
    EXPECT_EQ(grid.FixedRows(), 0);
    grid.SetRowCount(0);
    EXPECT_EQ(grid.RowCount(), 0);
    QApplication::processEvents();
    EXPECT_THROW(grid.SetFixedRows(1), EInvalidOperation);
}

TEST_F(BaseGridFixture, InPlaceEditorWritesBackOnEnter)
{
    grid.SetOptions(grid.Options() | goEditing);
    grid.SetCol(2);
    grid.SetRow(2);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_F2);
    // Both assertions stop the test before the editor is used through a null pointer.
    ASSERT_TRUE(grid.EditorMode());
    ASSERT_TRUE(grid.InplaceEditor());
    EXPECT_EQ(grid.InplaceEditor()->text().toStdString(), "2:2");
    // This changes the text in the editor alone; the cell takes it over when Return is pressed.
    grid.InplaceEditor()->setText("neu");
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Return);
    EXPECT_FALSE(grid.EditorMode());
    EXPECT_EQ(grid.Cells(2, 2), "neu");
    // Escape leaves the cell as it was.
    QTest::keyClick(&grid, Qt::Key_F2);
    grid.InplaceEditor()->setText("weg");
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Escape);
    EXPECT_EQ(grid.Cells(2, 2), "neu");
}

TEST_F(BaseGridFixture, DraggingABorderInTheFixedAreaSizesColumnsAndRows)
{
    const TRect header = grid.CellRect(2, 0);
    // Right is the grid line after column 2, and row 0 is fixed, so this is a spot where a column
    // can be sized.
    const QPoint border(header.Right, header.Top + 5);
    const int before = grid.ColWidths(2);
    // Without the option the press is an ordinary press.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, border);
    EXPECT_FALSE(grid.SizingColumn());
    // Ends the first press, so that the next one starts a new drag with the options set.
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, border);

    grid.SetOptions(grid.Options() | goColSizing | goRowSizing);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, border);
    EXPECT_TRUE(grid.SizingColumn());
    QTest::mouseMove(grid.viewport(), border + QPoint(30, 0));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, border + QPoint(30, 0));
    EXPECT_FALSE(grid.SizingColumn());
    EXPECT_EQ(grid.ColWidths(2), before + 30);

    const TRect fixedCell = grid.CellRect(0, 3);
    // For rows the handle is the grid line under a cell of the fixed column.
    const QPoint rowBorder(fixedCell.Left + 5, fixedCell.Bottom);
    const int height = grid.RowHeights(3);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, rowBorder);
    EXPECT_TRUE(grid.SizingRow());
    QTest::mouseMove(grid.viewport(), rowBorder + QPoint(0, -10));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, rowBorder + QPoint(0, -10));
    EXPECT_EQ(grid.RowHeights(3), height - 10);
    // A press inside a normal cell still selects it.
    const TRect cell = grid.CellRect(3, 4);
    // The rectangle was read after both drags: column 3 now starts 30 pixels further right and row
    // 4 lies 10 pixels higher.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.Left + 8, cell.Top + 8));
    EXPECT_EQ(grid.Row(), 4);
}

TEST(BaseGridExtents, HugeColumnsAndRowsStayInsideTheIntegers)
{
    TStringGrid grid;
    grid.resize(300, 200);
    grid.SetColCount(200);
    grid.SetRowCount(400);
    // Sizes are brought into what a widget can be, like negative ones are brought to 0.
    grid.SetGridLineWidth(std::numeric_limits<int>::max());
    EXPECT_EQ(grid.GridLineWidth(), TStringGrid::MaxCellExtent);
    // The line width goes back to 1 before the cells are made huge, so the extents below come from
    // the cells themselves.
    grid.SetGridLineWidth(1);
    grid.SetDefaultRowHeight(std::numeric_limits<int>::max());
    EXPECT_EQ(grid.RowHeights(7), TStringGrid::MaxCellExtent);
    for (int c = 0; c < grid.ColCount(); ++c)
        grid.SetColWidths(c, std::numeric_limits<int>::max());
    EXPECT_EQ(grid.ColWidths(0), TStringGrid::MaxCellExtent);

    // Fixed columns and rows that together are far wider and taller than an int can count.
    grid.SetFixedCols(150);
    grid.SetFixedRows(300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QApplication::processEvents();
    EXPECT_FALSE(grid.grab().isNull());
    // A cell's rectangle is not cut to the viewport, so the first cell keeps its full extent in a
    // window of 300 by 200. Cells far behind it are off screen and get an empty rectangle.
    EXPECT_EQ(grid.CellRect(0, 0), (TRect{0, 0, TStringGrid::MaxCellExtent, TStringGrid::MaxCellExtent}));
    EXPECT_TRUE(grid.CellRect(149, 299).IsEmpty());
    EXPECT_TRUE(grid.CellRect(199, 399).IsEmpty());
    EXPECT_EQ(grid.MouseCoord(5, 5).X, 0);
    EXPECT_EQ(grid.MouseCoord(5, 5).Y, 0);

    // Scrolling over hundreds of such rows and columns, both ways.
    grid.SetFixedCols(0);
    grid.SetFixedRows(0);
    grid.SetCol(199);
    grid.SetRow(399);
    // Each row is taller than the viewport, so the current row can only be shown as the top one.
    // The same holds for the columns.
    EXPECT_EQ(grid.TopRow(), 399);
    EXPECT_EQ(grid.LeftCol(), 199);
    QApplication::processEvents();
    grid.SetTopRow(0);
    grid.SetLeftCol(0);
    QApplication::processEvents();
    EXPECT_EQ(grid.MouseCoord(10, 10).Y, 0);
    EXPECT_FALSE(grid.grab().isNull());
}

TEST_F(BaseGridFixture, ADraggedThumbScrollsAtOnceOnlyWithThumbTracking)
{
    for (bool tracking : {false, true}) {
        SCOPED_TRACE(tracking);
        grid.SetOptions(tracking ? grid.Options() | goThumbTracking : grid.Options() & ~TGridOptions(goThumbTracking));
        // The first pass ends on row 11, so the second has to start from row 1 again.
        grid.SetTopRow(1);
        QScrollBar* bar = grid.verticalScrollBar();
        // Marks the thumb as held, so the new position counts as a drag. Position 10 is row 11
        // because of the fixed row.
        bar->setSliderDown(true);
        bar->setSliderPosition(10);
        EXPECT_EQ(grid.TopRow(), tracking ? 11 : 1);
        bar->setSliderDown(false); // letting go of the thumb scrolls in either case
        EXPECT_EQ(grid.TopRow(), 11);
    }
}

TEST_F(BaseGridFixture, RowsAndColumnsAreDraggedByTheirFixedCellsWithTheMovingOptions)
{
    std::vector<std::string> moved;
    grid.OnRowMoved = [&](TStringGrid*, int from, int to) { moved.push_back("row " + std::to_string(from) + ">" + std::to_string(to)); };
    grid.OnColumnMoved = [&](TStringGrid*, int from, int to) { moved.push_back("col " + std::to_string(from) + ">" + std::to_string(to)); };
    // Both rectangles are read before the press, as a move would change them. The points lie 5
    // pixels inside the cells, away from the borders.
    const auto drag = [&](int col1, int row1, int col2, int row2) {
        const TRect a = grid.CellRect(col1, row1), b = grid.CellRect(col2, row2);
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(a.Left + 5, a.Top + 5));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(b.Left + 5, b.Top + 5));
    };
    // Without the options nothing moves.
    drag(0, 2, 0, 4);
    drag(2, 0, 4, 0);
    EXPECT_EQ(grid.Cells(1, 2), "1:2");
    EXPECT_EQ(grid.Cells(2, 1), "2:1");

    grid.SetOptions(grid.Options() | goRowMoving | goColMoving);
    const int width2 = grid.ColWidths(2);
    drag(0, 2, 0, 4); // row 2 goes to 4, rows 3 and 4 move up
    EXPECT_EQ(grid.Cells(1, 2), "1:3");
    EXPECT_EQ(grid.Cells(1, 3), "1:4");
    EXPECT_EQ(grid.Cells(1, 4), "1:2");
    drag(2, 0, 4, 0); // column 2 goes to 4 with its width
    EXPECT_EQ(grid.Cells(2, 1), "3:1");
    EXPECT_EQ(grid.Cells(4, 1), "2:1");
    EXPECT_EQ(grid.ColWidths(4), width2);
    drag(1, 3, 1, 3); // a normal cell moves nothing
    drag(0, 5, 0, 0); // nor a drop on a fixed row
    // Exactly two events: the drags made before the options were set and the two refused ones
    // after them report nothing.
    EXPECT_EQ(moved, (std::vector<std::string>{"row 2>4", "col 2>4"}));
}

TEST_F(BaseGridFixture, AlwaysShowEditorEditsEveryCellThatBecomesCurrent)
{
    grid.activateWindow();
    grid.setFocus();
    QApplication::processEvents();
    grid.SetOptions(grid.Options() | goEditing);
    grid.FocusCell(2, 2, true);
    // The editing option alone does not open the editor when a cell becomes current. Adding the
    // other option opens it at once, without a further move.
    EXPECT_FALSE(grid.EditorMode());
    grid.SetOptions(grid.Options() | goAlwaysShowEditor);
    EXPECT_TRUE(grid.EditorMode());
    // The key goes to the editor, and the grid still has to move on to row 3 and edit that cell,
    // whose text is "2:3".
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 3);
    ASSERT_TRUE(grid.EditorMode());
    EXPECT_TRUE(grid.InplaceEditor()->isVisible());
    EXPECT_EQ(grid.InplaceEditor()->text(), "2:3");
}
