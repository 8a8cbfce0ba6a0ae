// What cells look like, read back from the screen: masked passwords, HTML strike-out, sub- and
// superscript, the row indicator, comment and progress cells, the numbers of an indexed sort and
// where the sort indicator sits for each vertical alignment; and two decisions made from a text:
// the "^" of a filter condition and when a slash makes the automatic sort compare dates.
#include "GridFixture.h"

#include "grid/QZvUtil.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

class GridLook : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        grid->SetColWidths(1, 150);
        grid->SetColWidths(2, 150);
        grid->SetDefaultRowHeight(30);
    }

    QImage CellImage(int col, int row)
    {
        grid->InvalidateGrid();
        const TRect r = grid->CellRect(col, row);
        return Grab().copy(r.ToQRect());
    }

    // The rows (top to bottom) that hold dark pixels, as a box.
    static QRect DarkBox(const QImage& image)
    {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 100)
                    box = box.united(QRect(x, y, 1, 1));
        return box;
    }

    // The longest horizontal run of dark pixels in the image.
    static int LongestDarkRun(const QImage& image)
    {
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                run = image.pixelColor(x, y).lightness() < 100 ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    }
};

} // namespace

TEST_F(GridLook, PasswordCellsShowStarsForEveryCharacter)
{
    grid->SetCellText(1, 1, "geheim");
    grid->SetCellText(1, 2, "******");
    grid->SetCellText(1, 3, "geheim");
    grid->OnIsPasswordCell = [](TZvStringGrid*, int ARow, int, bool& password) { password = ARow == 1; };
    const QImage masked = CellImage(1, 1);
    EXPECT_EQ(masked, CellImage(1, 2));
    EXPECT_NE(masked, CellImage(1, 3));
}

TEST_F(GridLook, HtmlStrikeOutSubAndSuperscript)
{
    grid->SetCellText(1, 1, "<S>iiiiiiii</S>");
    grid->SetCellText(1, 2, "<B></B>iiiiiiii");
    const int struck = LongestDarkRun(CellImage(1, 1));
    const int plain = LongestDarkRun(CellImage(1, 2));
    EXPECT_GE(struck, QFontMetrics(grid->Font().Font).horizontalAdvance("iiiiiiii") - 2);
    EXPECT_LT(plain, struck / 2);

    // Beside a plain digit, the same digit sits lower as a subscript and higher as a superscript.
    const int split = 2 + QFontMetrics(grid->Font().Font).horizontalAdvance("7");
    const auto halves = [&](int row) {
        const QImage image = CellImage(1, row);
        return std::pair{DarkBox(image.copy(0, 0, split, image.height())),
                         DarkBox(image.copy(split, 0, image.width() - split, image.height()))};
    };
    grid->SetCellText(1, 1, "7<SUB>7</SUB>");
    grid->SetCellText(1, 2, "7<SUP>7</SUP>");
    const auto [plain1, sub] = halves(1);
    const auto [plain2, sup] = halves(2);
    ASSERT_FALSE(plain1.isNull() || sub.isNull() || plain2.isNull() || sup.isNull());
    EXPECT_GT(sub.top(), plain1.top());
    EXPECT_LT(sup.top(), plain2.top());
}

TEST_F(GridLook, TheRowIndicatorMarksOnlyTheCurrentRow)
{
    QPixmap mark(8, 8);
    mark.fill(QColor(0, 200, 0));
    grid->RowIndicator = mark;
    grid->SetRow(3);
    const TColor green = RGBToColor(0, 200, 0);
    grid->InvalidateGrid();
    const QImage image = Grab();
    const TRect current = grid->CellRect(0, 3);
    // The fixed cell's light edges may cover its first row and column.
    EXPECT_GE(Count(image, current, green), 49);
    const QRect box = Box(image, current, green);
    EXPECT_LE(box.left() - current.Left, 1);
    EXPECT_LE(box.top() - current.Top, 1);
    EXPECT_EQ(Count(image, grid->CellRect(0, 2), green), 0);
    EXPECT_EQ(Count(image, grid->CellRect(1, 3), green), 0);
}

TEST_F(GridLook, CommentAndProgressCells)
{
    grid->EnableGraphics = true;
    grid->CreateCellGraphic(1, 1)->Kind = ctComment;
    const struct {
        int row;
        const char* value;
        double filled; // share of the bar in the highlight colour
    } bars[] = {{2, "0", 0.0}, {3, "50", 0.5}, {4, "100", 1.0}, {5, "250", 1.0}};
    for (const auto& b : bars) {
        grid->CreateCellGraphic(1, b.row)->Kind = ctProgress;
        grid->SetCellText(1, b.row, b.value);
    }
    grid->InvalidateGrid();
    const QImage image = Grab();

    // The comment: a small red triangle in the top-right corner, nothing elsewhere.
    const TRect comment = grid->CellRect(1, 1);
    const QRect red = Box(image, comment, clRed);
    ASSERT_FALSE(red.isNull());
    EXPECT_GE(red.left(), comment.Right - 7);
    EXPECT_LE(red.bottom(), comment.Top + 6);

    for (const auto& b : bars) {
        SCOPED_TRACE(b.value);
        const TRect cell = grid->CellRect(1, b.row);
        const int width = cell.Right - cell.Left - 2;
        // One row of the bar below its text.
        const int y = cell.Top + 2;
        int lit = 0;
        for (int x = cell.Left + 1; x < cell.Right - 1; ++x)
            lit += Same(image.pixelColor(x, y), clHighlight) ? 1 : 0;
        EXPECT_NEAR(lit, b.filled * width, 2);
    }
    grid->RemoveCellGraphic(1, 1);
    for (const auto& b : bars)
        grid->RemoveCellGraphic(1, b.row);
}

TEST_F(GridLook, AnIndexedSortNumbersItsColumnsInTheHeader)
{
    grid->SortShow = true;
    grid->SortIndexShow = true;
    grid->SortIndexes().AddColumn(2, true);
    grid->SortIndexes().AddColumn(1, true);
    grid->SetCellText(1, 0, "A");
    grid->SetCellText(2, 0, "A");
    grid->InvalidateGrid();
    const QImage image = Grab();
    // Each sorted header shows the same yellow triangle; only the number in it tells them apart
    // ("2" in column 1, "1" in column 2).
    std::vector<QImage> marks;
    for (int col : {1, 2}) {
        const TRect cell = grid->CellRect(col, 0);
        const QRect yellow = Box(image, cell, clYellow);
        ASSERT_FALSE(yellow.isNull()) << col;
        marks.push_back(image.copy(yellow.adjusted(-2, -2, 2, 2)));
    }
    ASSERT_EQ(marks[0].size(), marks[1].size());
    EXPECT_NE(marks[0], marks[1]);
    int differing = 0;
    for (int y = 0; y < marks[0].height(); ++y)
        for (int x = 0; x < marks[0].width(); ++x)
            differing += marks[0].pixel(x, y) != marks[1].pixel(x, y) ? 1 : 0;
    EXPECT_GT(differing, 3);
}

TEST_F(GridLook, TheSortIndicatorFollowsTheVerticalAlignment)
{
    grid->SetCellText(1, 0, "Preis");
    grid->SortShow = true;
    grid->SortColumn = 1;
    grid->SetRowHeights(0, 40);
    const TRect cell = grid->CellRect(1, 0);
    const struct {
        TVAlignment alignment;
        int y;
    } cases[] = {{TVAlignment::vtaTop, cell.Top + 8},
                 {TVAlignment::vtaCenter, cell.Top + (cell.Bottom - cell.Top) / 2},
                 {TVAlignment::vtaBottom, cell.Bottom - 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y - cell.Top);
        grid->VAlignment = c.alignment;
        grid->InvalidateGrid();
        const QImage image = Grab();
        // The ascending triangle spans 4 above to 4 below its centre.
        const QRect grey = Box(image, TRect{cell.Left, cell.Top + 1, cell.Right, cell.Bottom - 1}, clGray);
        ASSERT_FALSE(grey.isNull());
        EXPECT_NEAR((grey.top() + grey.bottom()) / 2.0, c.y, 1.5);
    }
}

TEST(GridFilterCondition, CaretIsAnOrLikeTheSemicolon)
{
    const struct {
        const char* condition;
        const char* value;
        bool matches;
    } cases[] = {
        {"A*^B*", "Apfel", true}, {"A*^B*", "Birne", true}, {"A*^B*", "Kiwi", false},
        {"A* ^ B*", "Birne", true}, {"K*^A*&*e", "Kiwi", false}, {"K*^A*&*l", "Kiwi", false},
        {"A*&*l^K*", "Kiwi", true}, {"A*^*l", "Apfel", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFilterCondition(c.condition, c.value, true), c.matches) << c.condition << " " << c.value;
}

TEST_F(GridLook, AutomaticSortTakesASlashBetweenDigitsInSecondOrThirdPlaceForADate)
{
    grid->SortAutoFormat = true;
    grid->FormatSettings.DateSeparator = '/';
    grid->FormatSettings.ShortDateFormat = "MM/dd/yyyy";
    const struct {
        const char* first;
        const char* second;
        int result;
    } cases[] = {
        {"1/2/2003", "12/1/2002", 1},  // dates (as text "1/" comes first)
        {"12/1/2002", "1/2/2003", -1}, // dates (as text "12" comes last)
        {"123/4", "13/4", -1},         // slash in fourth place: text
        {"a1/2", "b", 0},              // digits around a slash in third place: a date that is none
        {"1/a", "0", 1},               // no digit after the slash: text
        {"/1", "0", -1},               // slash in first place: text
        {"1/", "0", 1},                // slash at the end: text
    };
    for (const auto& c : cases) {
        grid->SetCellText(1, 1, c.first);
        grid->SetCellText(1, 2, c.second);
        EXPECT_EQ(grid->CompareCells(1, 1, 2), c.result) << c.first << " vs " << c.second;
    }
}
