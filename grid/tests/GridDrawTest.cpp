/*
 * Paints a string grid off screen and judges the result by its pixels. A test puts texts,
 * graphics, options or event handlers on the fixture's grid, takes a picture of it and then probes
 * single pixels, counts pixels of one colour in a rectangle or measures the box they fill.
 * Expected positions come from CellRect, so they follow the column widths and row heights set
 * before. Where the current cell's own look could mix with the cell under test, the current row is
 * moved elsewhere first. State assigned directly between two pictures is followed by
 * InvalidateGrid in many places, so the second picture shows the new state.
 */
#include "GridFixture.h"

#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QTemporaryDir>

#include <limits>
#include <set>

namespace {

// Differs from clWhite, so a single pixel tells a cell painted as selected from one with the
// normal look.
constexpr TColor kSelection = 0xEACAB0;

} // namespace

using GridDraw = GridFixture;

// Probes a cell that is selected but not current, because the current cell has rules of its own
// (see the next test). The plain cell outside the selection must stay white in every case.
TEST_F(GridDraw, SelectionColoursFollowFocusAndShowSelection)
{
    grid->SelectionColor = kSelection;
    grid->SelectionTextColor = clBlack;
    grid->SetSelection(TGridRect{1, 1, 2, 2}); // current cell (2, 2), (1, 1) only selected
    const TRect selected = grid->CellRect(1, 1);
    const TRect plain = grid->CellRect(3, 3);

    // The only combination that hides the selection is no focus together with ShowSelection off.
    // The last row gives clNone as the selection colour, for which the grid falls back to
    // clHighlight.
    struct Case { bool focused; bool showSelection; TColor selectionColor; TColor expected; } cases[] = {
        {true, true, kSelection, kSelection},
        {false, true, kSelection, kSelection},
        {true, false, kSelection, kSelection}, // focused: the selection still shows
        {false, false, kSelection, clWhite},   // unfocused without ShowSelection: normal look
        {false, true, clNone, clHighlight},
    };
    for (const auto& c : cases) {
        if (c.focused)
            Focus();
        else
            grid->clearFocus();
        // Lets pending focus events arrive before the state is read. The assertion then ends the
        // test if the focus did not change, since the colours would be compared with the wrong
        // case.
        QApplication::processEvents();
        ASSERT_EQ(grid->hasFocus(), c.focused);
        grid->ShowSelection = c.showSelection;
        grid->SelectionColor = c.selectionColor;
        grid->InvalidateGrid();
        const QImage image = Grab();
        // Three pixels in from the corner lies clear of the lines at the cell's edges.
        EXPECT_TRUE(Same(image.pixelColor(selected.Left + 3, selected.Top + 3), c.expected))
            << "focused " << c.focused << " show " << c.showSelection;
        EXPECT_TRUE(Same(image.pixelColor(plain.Left + 3, plain.Top + 3), clWhite));
    }
}

// With the focus in the grid, the current cell keeps its normal background although SelectionColor
// is set; goDrawFocusSelected alone makes it take the selection colour.
TEST_F(GridDraw, FocusedCurrentCellShowsSelectionOnlyWithDrawFocusSelected)
{
    grid->SelectionColor = kSelection;
    grid->SetCol(2);
    grid->SetRow(2);
    Focus();
    const TRect current = grid->CellRect(2, 2);
    EXPECT_TRUE(Same(Grab().pixelColor(current.Left + 3, current.Top + 3), clWhite));
    // Combined with the present options, so that nothing else about the drawing changes between
    // the two pictures.
    grid->SetOptions(grid->Options() | goDrawFocusSelected);
    EXPECT_TRUE(Same(Grab().pixelColor(current.Left + 3, current.Top + 3), kSelection));
}

TEST_F(GridDraw, BandsColourNormalRowsFromTheFirstNormalRow)
{
    // Puts the current cell at the bottom, so that its look does not cover the band colours of the
    // rows probed.
    grid->SetRow(grid->RowCount() - 1);
    grid->Bands.SetPrimaryColor(clYellow);
    grid->Bands.SetSecondaryColor(clAqua);
    grid->Bands.SetPrimaryLength(2);
    grid->Bands.SetSecondaryLength(1);
    grid->Bands.SetActive(true);
    QImage image = Grab();
    // The period is 2 + 1 = 3 rows, counted from row 1 and not from the header: rows 1 and 2 are
    // primary, row 3 is secondary, and row 4 starts over with (4 - 1) % 3 = 0.
    const TColor expected[] = {clYellow, clYellow, clAqua, clYellow, clYellow, clAqua};
    for (int r = 1; r <= 6; ++r) {
        const TRect rect = grid->CellRect(2, r);
        EXPECT_TRUE(Same(image.pixelColor(rect.Left + 3, rect.Top + 3), expected[r - 1])) << r;
    }
    // Fixed cells are not banded.
    EXPECT_TRUE(Same(image.pixelColor(3, grid->CellRect(0, 1).Top + 3), clSilver));

    // Both lengths zero: no bands, and painting goes on.
    grid->Bands.SetPrimaryLength(0);
    // Now the period is zero as well, a value by which no remainder can be taken, so the painting
    // has to treat it as a case of its own.
    grid->Bands.SetSecondaryLength(0);
    image = Grab();
    for (int r = 1; r <= 6; ++r) {
        const TRect rect = grid->CellRect(2, r);
        EXPECT_TRUE(Same(image.pixelColor(rect.Left + 3, rect.Top + 3), clWhite)) << r;
    }

    // Lengths whose period does not fit an integer are refused when they are set; the bands
    // keep the lengths they had and still paint.
    grid->Bands.SetPrimaryLength(std::numeric_limits<int>::max());
    // The largest integer alone was accepted because the secondary length was still 0; adding 1
    // would take the sum past the range. The refused call leaves the secondary length at 0.
    EXPECT_THROW(grid->Bands.SetSecondaryLength(1), EIntOverflow);
    // The primary length has to shrink before the secondary one grows: the other way round, the
    // sum would overflow and the next call would throw.
    grid->Bands.SetPrimaryLength(1);
    grid->Bands.SetSecondaryLength(std::numeric_limits<int>::max() - 1);
    // 1 + (max - 1) is exactly the largest period that fits, while 2 + (max - 1) is one too many.
    // The primary length therefore stays 1, as the next lines check.
    EXPECT_THROW(grid->Bands.SetPrimaryLength(2), EIntOverflow);
    EXPECT_EQ(grid->Bands.PrimaryLength(), 1);
    EXPECT_EQ(grid->Bands.Period(), std::numeric_limits<int>::max());
    image = Grab();
    // One primary row is followed by max - 1 secondary ones, so row 1 is yellow and row 2 is
    // already aqua.
    EXPECT_TRUE(Same(image.pixelColor(grid->CellRect(2, 1).Left + 3, grid->CellRect(2, 1).Top + 3), clYellow));
    EXPECT_TRUE(Same(image.pixelColor(grid->CellRect(2, 2).Left + 3, grid->CellRect(2, 2).Top + 3), clAqua));
}

// The handler gets the brush after the band has coloured it, and what it leaves in the brush is
// what gets painted.
TEST_F(GridDraw, CellColourEventSeesTheBandAndWins)
{
    grid->Bands.SetPrimaryColor(clYellow);
    grid->Bands.SetActive(true);
    TColor seen = clNone;
    // This event passes the row before the column, while CellRect and SetCellText take the column
    // first. Mixing them up would address cell (1, 2) instead of (2, 1).
    grid->OnGetCellColor = [&](TZvStringGrid*, int ARow, int ACol, TGridDrawState, TBrush& brush, TFont& font) {
        if (ARow == 1 && ACol == 2) {
            seen = brush.Color;
            brush.Color = clLime;
        }
    };
    grid->SetRow(4);
    const QImage image = Grab();
    EXPECT_EQ(seen, clYellow);
    const TRect rect = grid->CellRect(2, 1);
    EXPECT_TRUE(Same(image.pixelColor(rect.Left + 3, rect.Top + 3), clLime));

    // Its font reaches the text.
    grid->SetCellText(2, 2, "MMMM");
    grid->OnGetCellColor = [](TZvStringGrid*, int ARow, int ACol, TGridDrawState, TBrush&, TFont& font) {
        if (ARow == 2 && ACol == 2)
            font.Color = clRed;
    };
    grid->InvalidateGrid();
    // Glyph edges may be blended with the background, so the check asks for a handful of pure red
    // pixels and not for an exact number.
    EXPECT_GT(Count(Grab(), grid->CellRect(2, 2), clRed), 5);
}

// A ctNoText graphic suppresses the cell's text, but only while EnableGraphics is on. The graphic
// stays on the cell, and switching graphics off brings the text back.
TEST_F(GridDraw, WithGraphicsOffEveryCellShowsItsText)
{
    grid->SetRow(6);
    grid->EnableGraphics = true;
    TCellGraphic* g = grid->CreateCellGraphic(2, 2);
    g->Kind = ctNoText;
    grid->SetCellText(2, 2, "MMMM");
    const TRect cell = grid->CellRect(2, 2);
    EXPECT_EQ(Dark(Grab(), cell), 0);
    grid->EnableGraphics = false;
    grid->InvalidateGrid();
    EXPECT_GT(Dark(Grab(), cell), 0);
}

// Without fixed columns, column 0 is an ordinary column: cell (0, 2) gets the normal font, while
// row 0 is still fixed and gets the bold FixedFont in each column checked.
TEST_F(GridDraw, FontOfColumnZeroDependsOnFixedColumnsNotOnThePosition)
{
    grid->SetFixedCols(0);
    grid->FixedFont.Font.setBold(true);
    // Keyed by column, then row. Reading it with at() throws for a cell whose event never fired,
    // so a cell that was not painted cannot pass for one that is not bold.
    std::map<std::pair<int, int>, bool> bold;
    grid->OnGetCellColor = [&](TZvStringGrid*, int ARow, int ACol, TGridDrawState, TBrush&, TFont& font) {
        bold[{ACol, ARow}] = font.Font.bold();
    };
    // Only the painting matters here, because it fires the event that fills the map; the picture
    // itself is dropped.
    Grab();
    EXPECT_FALSE(bold.at({0, 2}));
    EXPECT_TRUE(bold.at({0, 0}));
    EXPECT_TRUE(bold.at({2, 0}));
}

TEST_F(GridDraw, IconsSitWhereTheirPositionsSay)
{
    // The list belongs to the test, not to the grid, which merely refers to it; the next test
    // covers a list that is destroyed while still assigned.
    TImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(ToQColor(clRed));
    images.Add(red);
    grid->SetGridImages(&images);
    grid->EnableGraphics = true;
    grid->SetColWidths(1, 80);
    grid->SetRowHeights(2, 30);
    grid->SetRow(5);

    // In a cell of 80 by 30, the centred 16 pixel icon starts at (32, 7). At the edges one pixel
    // stays free: left and top start at 1, right and bottom at 80 - 1 - 16 = 63 and 30 - 1 - 16 =
    // 13.
    struct Case { TGraphicHPos h; TGraphicVPos v; int dx; int dy; } cases[] = {
        {gpCenter, gpMiddle, (80 - 16) / 2, (30 - 16) / 2},
        {gpLeft, gpTop, 1, 1},
        {gpRight, gpBottom, 80 - 1 - 16, 30 - 1 - 16},
    };
    for (const auto& c : cases) {
        // Each round uses the same cell, so the new image must replace the last one: a leftover
        // would widen the red box beyond 16 by 16.
        grid->AddCellImage(1, 2, 0, c.h, c.v);
        const TRect cell = grid->CellRect(1, 2);
        const QRect box = Box(Grab(), cell, clRed);
        EXPECT_EQ(box, QRect(cell.Left + c.dx, cell.Top + c.dy, 16, 16)) << int(c.h) << "," << int(c.v);
    }
    // A graphic is neither looked up nor drawn while graphics are off.
    grid->EnableGraphics = false;
    grid->InvalidateGrid();
    EXPECT_EQ(Count(Grab(), grid->CellRect(1, 2), clRed), 0);
    EXPECT_EQ(grid->GetCellType(1, 2), ctNone);
    // Without an image list an icon cell shows only its text.
    grid->EnableGraphics = true;
    grid->SetGridImages(nullptr);
    grid->SetCellText(1, 2, "Text");
    const QImage image = Grab();
    EXPECT_EQ(Count(image, grid->CellRect(1, 2), clRed), 0);
    EXPECT_GT(Dark(image, grid->CellRect(1, 2)), 0);
}

// The grid does not own its image list, so it has to drop its pointer when the list is destroyed.
// Otherwise the next painting would reach into freed memory.
TEST_F(GridDraw, ImageListThatGoesAwayLeavesTheGrid)
{
    auto images = std::make_unique<TImageList>(16, 16);
    grid->SetGridImages(images.get());
    images.reset();
    EXPECT_EQ(grid->GridImages(), nullptr);
}

TEST_F(GridDraw, SortIndicatorSitsTenPixelsAfterTheHeaderText)
{
    grid->SetColWidths(1, 120);
    grid->SetCellText(1, 0, "Preis");
    grid->SortShow = true;
    grid->SortColumn = 1;
    const TRect cell = grid->CellRect(1, 0);
    const int textWidth = QFontMetrics(grid->FixedFont.Font).horizontalAdvance("Preis");
    // The header text starts 2 pixels inside the cell and the gap after it is 10, which gives the
    // middle of the indicator: a text 30 pixels wide puts it 42 pixels right of the cell's edge.
    const int x = cell.Left + 2 + textWidth + 10;
    const int y = cell.Top + cell.Height() / 2;

    grid->SortDirection = TSortDirection::sdAscending;
    QImage image = Grab();
    EXPECT_TRUE(Same(image.pixelColor(x, y + 4), clWhite)) << "ascending: white base line";
    // A slanted side can land on either of two neighbouring pixels after rounding, so both are
    // accepted.
    EXPECT_TRUE(Same(image.pixelColor(x - 2, y), clGray) || Same(image.pixelColor(x - 3, y), clGray));
    // The rectangle reaches five pixels from the middle to each side, enough to hold the whole
    // indicator.
    EXPECT_GT(Count(image, TRect{x - 5, y - 5, x + 6, y + 6}, clGray), 3);

    grid->SortDirection = TSortDirection::sdDescending;
    grid->InvalidateGrid();
    image = Grab();
    EXPECT_TRUE(Same(image.pixelColor(x, y - 4), clGray)) << "descending: grey top line";
    EXPECT_TRUE(Same(image.pixelColor(x + 2, y), clWhite) || Same(image.pixelColor(x + 3, y), clWhite));

    // Other header cells show none; a grid of two rows shows none.
    EXPECT_EQ(Count(image, grid->CellRect(2, 0), clGray), 0);
    // A header and a single data row leave nothing to sort, so the place where the indicator stood
    // must be free of grey.
    grid->SetRowCount(2);
    image = Grab();
    EXPECT_EQ(Count(image, TRect{x - 5, y - 5, x + 6, y + 6}, clGray), 0);
}

// The text is far wider than its 60 pixel column, so a position taken from the text width alone
// would put the indicator in the neighbouring column.
TEST_F(GridDraw, SortIndicatorNeverLeavesTheCell)
{
    grid->SetColWidths(1, 60);
    grid->SetCellText(1, 0, "Eine sehr lange Spaltenüberschrift");
    grid->SortShow = true;
    grid->SortColumn = 1;
    const TRect cell = grid->CellRect(1, 0);
    const QImage image = Grab();
    // Searches 20 pixels into the next column too, since an indicator painted there would
    // otherwise go unnoticed. The topmost and bottommost lines are left out because the edges of
    // fixed cells are drawn there.
    const QRect box = Box(image, TRect{cell.Left, cell.Top + 1, cell.Right + 20, cell.Bottom - 1}, clGray);
    // The indicator has to be moved inside, not dropped: an empty box would mean that none was
    // drawn.
    ASSERT_FALSE(box.isNull());
    // QRect::right() is the last column inside the box, while cell.Right is the first one past the
    // cell, hence strictly less.
    EXPECT_LT(box.right(), cell.Right);
}

TEST_F(GridDraw, FixedCellsHaveRaisedEdges)
{
    const TRect header = grid->CellRect(2, 0);
    const QImage image = Grab();
    EXPECT_TRUE(Same(image.pixelColor(header.Left + 5, header.Top), clWhite));
    EXPECT_TRUE(Same(image.pixelColor(header.Left, header.Top + 5), clWhite));
    // Bottom and Right lie one pixel past the cell's own area, where the dark edges run; the light
    // edges lie on its first row and column.
    EXPECT_TRUE(Same(image.pixelColor(header.Left + 5, header.Bottom), clBlack));
    EXPECT_TRUE(Same(image.pixelColor(header.Right, header.Top + 5), clBlack));
    // Normal cells have none.
    const TRect normal = grid->CellRect(2, 2);
    EXPECT_TRUE(Same(image.pixelColor(normal.Left + 5, normal.Top), clWhite));
    EXPECT_FALSE(Same(image.pixelColor(normal.Left + 5, normal.Bottom), clBlack));
}

TEST_F(GridDraw, NumbersAlignRightWithAutoNumAlign)
{
    grid->SetColWidths(2, 150);
    grid->SetCellText(2, 3, "1234");
    grid->SetRow(6);
    const TRect cell = grid->CellRect(2, 3);
    // The cell is split in the middle, 75 of 150 pixels. The number is short enough to fit into
    // one half, so it shows up in exactly one of them.
    const TRect leftHalf{cell.Left, cell.Top, cell.Left + 75, cell.Bottom};
    const TRect rightHalf{cell.Left + 75, cell.Top, cell.Right, cell.Bottom};
    QImage image = Grab();
    EXPECT_GT(Dark(image, leftHalf), 0);
    EXPECT_EQ(Dark(image, rightHalf), 0);
    grid->AutoNumAlign = true;
    grid->InvalidateGrid();
    image = Grab();
    EXPECT_EQ(Dark(image, leftHalf), 0);
    EXPECT_GT(Dark(image, rightHalf), 0);
}

TEST_F(GridDraw, CentredTextIsCentredBothWays)
{
    grid->SetColWidths(2, 150);
    // Taller than one line of text, so that a text placed at the top or bottom would miss the
    // middle by more than the tolerance.
    grid->SetRowHeights(3, 40);
    grid->SetCellText(2, 3, "MMMM");
    grid->SetRow(6);
    grid->OnGetAlignment = [](TZvStringGrid*, int, int, TAlignment& a) { a = TAlignment::taCenter; };
    const TRect cell = grid->CellRect(2, 3);
    // Starts as a null rectangle. QRect::united returns the other operand for a null one, so the
    // first dark pixel becomes the box and later ones extend it.
    QRect ink;
    const QImage image = Grab();
    for (int y = cell.Top; y < cell.Bottom; ++y)
        for (int x = cell.Left; x < cell.Right; ++x)
            if (image.pixelColor(x, y).lightness() < 100)
                ink = ink.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(ink.isNull());
    const QPoint centre((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    EXPECT_NEAR(ink.center().x(), centre.x(), 3);
    // Capitals have no descenders, so their ink is not quite in the middle of the text line; the
    // tolerance allows for that.
    EXPECT_NEAR(ink.center().y(), centre.y(), 4);
}

TEST_F(GridDraw, LinksAreDrawnInTheLinkColourWithoutTheirScheme)
{
    // Wide enough for the whole address, because a shortened text would spoil the widths measured
    // below.
    grid->SetColWidths(2, 200);
    grid->SetCellText(2, 3, "http://www.example.org");
    grid->SetRow(6);
    const TRect cell = grid->CellRect(2, 3);
    EXPECT_EQ(Count(Grab(), cell, clBlue), 0);
    grid->URLShow = true;
    grid->InvalidateGrid();
    QImage image = Grab();
    EXPECT_GT(Count(image, cell, clBlue), 10);
    // The underline runs under the shown text: without the scheme, or whole with URLFull.
    const QFontMetrics fm(grid->Font().Font);
    EXPECT_NEAR(Box(image, cell, clBlue).width(), fm.horizontalAdvance("www.example.org"), 3);
    grid->URLFull = true;
    grid->InvalidateGrid();
    image = Grab();
    EXPECT_NEAR(Box(image, cell, clBlue).width(), fm.horizontalAdvance("http://www.example.org"), 3);
}

TEST_F(GridDraw, BordersFromTheBorderEvent)
{
    grid->SetRow(6);
    grid->OnGetCellBorder = [](TZvStringGrid*, int ARow, int ACol, TPen& pen, TCellBorders& borders) {
        if (ARow == 2 && ACol == 2) {
            pen.Color = clRed;
            borders = cbLeft | cbBottom;
        }
    };
    const TRect cell = grid->CellRect(2, 2);
    const QImage image = Grab();
    EXPECT_TRUE(Same(image.pixelColor(cell.Left, cell.Top + 5), clRed));
    // Borders are painted inside the cell: the bottom one on its last row, Bottom - 1, and the
    // left one on its first column. The right side was not asked for and must stay without red.
    EXPECT_TRUE(Same(image.pixelColor(cell.Left + 5, cell.Bottom - 1), clRed));
    EXPECT_FALSE(Same(image.pixelColor(cell.Right - 1, cell.Top + 5), clRed));
}

TEST_F(GridDraw, CheckBoxesShowTheirState)
{
    grid->EnableGraphics = true;
    grid->SetRow(6);
    TCellGraphic* box = grid->CreateCellGraphic(2, 2);
    box->Kind = ctCheckBox;
    box->VPos = gpMiddle;
    const TRect cell = grid->CellRect(2, 2);
    // The empty box has no pure black pixel, not even in its frame, so black found after the
    // toggle comes from the check mark.
    EXPECT_EQ(Count(Grab(), cell, clBlack), 0);
    grid->ToggleCheck(2, 2, false);
    EXPECT_GT(Count(Grab(), cell, clBlack), 5);
}

TEST_F(GridDraw, PictureFileCellsDrawTheirFileOrNothing)
{
    QTemporaryDir dir;
    const QString good = dir.path() + "/bild.png";
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(ToQColor(clRed));
    ASSERT_TRUE(red.save(good));
    const QString broken = dir.path() + "/kaputt.png";
    {
        // The block closes the file, which writes its contents out before the grid tries to load
        // it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    grid->EnableGraphics = true;
    grid->SetColWidths(2, 80);
    grid->SetRow(6);
    // One file that loads and three ways to fail: contents that are no picture, a missing file,
    // and a missing file with an extension that names no known format.
    struct Case { QString file; bool drawn; } cases[] = {
        {good, true}, {broken, false}, {dir.path() + "/fehlt.png", false}, {dir.path() + "/bild.xyz", false},
    };
    for (const auto& c : cases) {
        TCellGraphic* g = grid->CreateCellGraphic(2, 2);
        g->Kind = ctFilePicture;
        g->Graphic = std::make_unique<TPictureFileHolder>(c.file.toStdString());
        grid->SetCellText(2, 2, "Bild");
        const TRect cell = grid->CellRect(2, 2);
        QImage image;
        ASSERT_NO_THROW(image = Grab()) << c.file.toStdString();
        // Drawn stretched over the whole cell, or not at all with the text still there.
        EXPECT_EQ(Count(image, cell, clRed) > cell.Width() * cell.Height() / 2, c.drawn) << c.file.toStdString();
        if (!c.drawn) {
            EXPECT_EQ(Count(image, cell, clRed), 0);
            EXPECT_GT(Dark(image, cell), 0);
        }
    }
}

TEST_F(GridDraw, WheelScrollingPaintsOnlyTheRowsThatComeIntoView)
{
    TImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(ToQColor(clRed));
    images.Add(red);
    grid->SetGridImages(&images);
    grid->EnableGraphics = true;
    grid->SetRowCount(201);
    grid->ColumnHeaders().SetText("Nr.\nBild\nArtikel\nPreis");
    for (int r = 1; r < grid->RowCount(); ++r) {
        grid->SetCellText(0, r, std::to_string(r));
        grid->AddCellImage(1, r, 0, gpCenter, gpMiddle);
        grid->SetCellText(2, r, "Artikel " + std::to_string(r));
        grid->SetCellText(3, r, std::to_string(r * 3) + ",99");
    }
    grid->Bands.SetActive(true);
    grid->SortShow = true;
    grid->SortColumn = 3;
    // Gets the first complete painting and pending events out of the way before the handler is
    // installed, so that the set records only what the wheel causes.
    Grab();
    QApplication::processEvents();

    std::set<int> painted;
    grid->OnDrawCell = [&](TStringGrid*, int, int ARow, const TRect&, TGridDrawState) { painted.insert(ARow); };
    const int top = grid->TopRow();
    const QPoint at = grid->CellRect(2, 3).ToQRect().center();
    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user, which
    // scrolls down.
    QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    QApplication::processEvents(); // the screen's own repaint, not a grab that paints everything
    ASSERT_GT(grid->TopRow(), top);
    ASSERT_FALSE(painted.empty());
    // Rows that were on the screen before only moved; the header row stayed where it was.
    const int firstNew = top + grid->VisibleRowCount() - 1;
    for (int r : painted)
        EXPECT_GE(r, firstNew) << "row " << r << " was painted again";

    // What the screen shows equals a complete repaint.
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(grid->winId()).toImage();
    const QImage full = grid->grab().toImage();
    ASSERT_EQ(shown.size(), full.size());
    // The viewport's offset inside the grid, needed because both pictures start at the grid's
    // corner while only the viewport's pixels are compared.
    const QPoint origin = grid->viewport()->mapTo(grid.get(), QPoint(0, 0));
    // Looks at every second pixel in both directions. The assertion stops at the first difference
    // instead of reporting thousands.
    for (int y = 0; y < grid->viewport()->height(); y += 2)
        for (int x = 0; x < grid->viewport()->width(); x += 2)
            ASSERT_EQ(shown.pixel(origin + QPoint(x, y)), full.pixel(origin + QPoint(x, y))) << x << "," << y;
}

TEST_F(GridDraw, TextsWiderThanTheirCellEndInAnEllipsisWhereTheyAreCut)
{
    const std::string longText = "Kuckucksuhr mit Pendel";
    grid->SetColWidths(2, 60);
    const TRect cell = grid->CellRect(2, 2);
    // Writes the text into the cell for good and returns a picture of that cell alone, so
    // comparing two texts leaves the second one in the grid.
    const auto cellImage = [&](const std::string& text) {
        grid->SetCells(2, 2, text);
        grid->InvalidateGrid();
        return Grab().copy(cell.ToQRect());
    };
    // What the cell shows must be one of the shortened forms: the text's start, with "…" standing in
    // for the cut end (a cut without it, or a cut start, matches none of them).
    const auto shownAs = [&](const std::string& text) {
        const QImage shown = cellImage(text);
        const QString full = QString::fromStdString(text);
        for (qsizetype n = full.size() - 1; n >= 0; --n) {
            const QString part = full.left(n) + QChar(0x2026);
            if (cellImage(part.toStdString()) == shown)
                return part.toStdString();
        }
        return std::string("(no elided form)");
    };

    // A right-aligned price cut at its start would read as another price: every alignment keeps the
    // start.
    for (TAlignment alignment : {TAlignment::taLeftJustify, TAlignment::taCenter, TAlignment::taRightJustify}) {
        // Holds a reference to the loop variable, so the handler must not outlive the loop: each
        // round replaces it before painting, and it is cleared right after the last one.
        grid->OnGetAlignment = [&](TZvStringGrid*, int, int, TAlignment& a) { a = alignment; };
        const std::string shown = shownAs(longText);
        EXPECT_NE(shown, "(no elided form)") << int(alignment);
        EXPECT_GT(shown.size(), std::string("…").size() + 2) << "keeps what fits: " << shown;
    }

    // A text that fits is drawn whole; wrapped cells wrap instead of eliding.
    grid->OnGetAlignment = nullptr;
    const QImage fitting = cellImage("Uhr");
    // The same word with an ellipsis must look different, which shows that none was added to the
    // text that fits.
    EXPECT_NE(fitting, cellImage("Uhr…"));
    grid->WordWrap = true;
    grid->VAlignment = TVAlignment::vtaTop;
    grid->SetRowHeights(2, 60);
    // The row has just grown, so the rectangle taken at the start no longer matches the cell.
    const TRect tall = grid->CellRect(2, 2);
    grid->SetCells(2, 2, "Uhr mit Pendel aus Holz");
    grid->InvalidateGrid();
    const QImage wrapped = Grab().copy(tall.ToQRect());
    // A second line below the first one.
    const int lineHeight = QFontMetrics(grid->Font().Font).height();
    // Coordinates count from the corner of the cut-out picture. With a line height of 15 the strip
    // runs from 17 to 30, where a single line at the top leaves no ink.
    EXPECT_GT(Dark(wrapped, TRect{0, lineHeight + 2, tall.Width(), 2 * lineHeight}), 0);
}
