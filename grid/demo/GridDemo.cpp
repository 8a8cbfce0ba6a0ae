// Shows a result table of 200 auctions: header row, picture icons, banded rows, a sorted price
// column, link cells and a selected row; the seller column is edited with a combo box. With a file
// name as argument it points at a link, opens the seller editor, saves the screen and exits.
#include "grid/QZvGrid.h"
#include "grid/QZvGridEdit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <clocale>
#include <random>

namespace {

// Draws a camera 16 pixels square, the size the image list in main is created with. Coordinates
// ending in .5 put the one-pixel outline on pixel centres, so antialiasing leaves its straight
// edges sharp.
QPixmap CameraIcon(QColor body)
{
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
    p.drawRect(QRectF(5.5, 2.5, 5, 2));
    p.setBrush(QColor(230, 240, 255));
    // Drawn last so that it covers the body. Its centre (8, 9) is that of the body, which spans
    // 1.5 to 14.5 across and 4.5 to 13.5 down.
    p.drawEllipse(QRectF(5, 6, 6, 6));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication's constructor sets the C locale from the environment on Unix, so a call before
    // it would be overridden there. If the system lacks this locale, setlocale returns null and
    // changes nothing.
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    TZvStringGrid grid;
    grid.setWindowTitle("Zandrovik - Auktionen");
    grid.resize(1240, 700);
    QFont font("Nimbus Sans");
    font.setPixelSize(13);
    TFont cellFont{font, clBlack};
    grid.SetFont(cellFont);
    grid.FixedFont = cellFont;
    grid.FixedFont.Font.setBold(true);
    grid.SetColCount(8);
    // Row 0 is the header, and the loop below fills rows 1 to 200.
    grid.SetRowCount(201);
    grid.SetFixedCols(0);
    grid.SetDefaultRowHeight(22);
    // One width for each of the 8 columns. They add up to 1194, which leaves 46 of the window's
    // 1240 pixels for grid lines and a scroll bar.
    const int widths[] = {44, 40, 360, 110, 60, 130, 150, 300};
    for (int c = 0; c < 8; ++c)
        grid.SetColWidths(c, widths[c]);
    grid.SetOptions(grid.Options() | goRowSelect | goDrawFocusSelected);
    grid.ColumnHeaders().SetText("Nr.\nBild\nArtikel\nPreis\nGebote\nEndet am\nVerkäufer\nSeite");

    TImageList images(16, 16);
    images.Add(CameraIcon(QColor(90, 140, 200)));
    images.Add(CameraIcon(QColor(200, 120, 60)));
    images.Add(CameraIcon(QColor(120, 170, 90)));
    grid.SetGridImages(&images);
    grid.EnableGraphics = true;

    // Both separators are set by hand, so the prices below, written with a decimal comma, fit
    // these settings whatever the locale lookup returned.
    TFormatSettings fs = GetLocaleFormatSettings();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    grid.FormatSettings = fs;

    static const char* things[] = {"Digitalkamera", "Spiegelreflexkamera", "Objektiv 50 mm f/1.8", "Stativ Aluminium",
                                   "Blitzgerät", "Kameratasche Leder", "Akku-Ladegerät", "Speicherkarte 2 GB",
                                   "Sucherkamera", "Teleobjektiv 70-300 mm", "Weitwinkel 17-40 mm", "Filterset UV"};
    static const char* makers[] = {"Canon", "Nikon", "Minolta", "Pentax", "Olympus", "Leica", "Sony"};
    static const char* states[] = {"neuwertig", "gebraucht", "OVP", "wie neu", "defekt", "mit Zubehör"};
    static const char* sellers[] = {"foto-mueller", "kamerahaus24", "objektivkiste", "hobbyfotograf_77",
                                    "blende8", "lichtstark", "retrokamera", "sucherblick"};
    // The constant seed gives the same table on each run of one build. Several rng() calls share
    // an expression below, and their evaluation order is left to the compiler, so another compiler
    // may fill the rows differently.
    std::mt19937 rng(2005);
    for (int r = 1; r <= 200; ++r) {
        grid.SetCellText(0, r, std::to_string(r));
        // The three pictures added above have the indexes 0 to 2, which is the range of the
        // remainder.
        grid.AddCellImage(1, r, int(rng() % 3), gpCenter, gpMiddle);
        grid.SetCellText(2, r, std::string(makers[rng() % 7]) + " " + things[rng() % 12] + ", " + states[rng() % 6]);
        // The result lies between 99 and 90098 cents. The zero put in front of a single digit
        // turns 1205 into "12,05 EUR"; without it the text would read "12,5 EUR".
        const int cents = int(rng() % 90000) + 99;
        grid.SetCellText(3, r, std::to_string(cents / 100) + "," + (cents % 100 < 10 ? "0" : "") +
                                   std::to_string(cents % 100) + " EUR");
        grid.SetCellText(4, r, std::to_string(rng() % 25));
        char end[32];
        // Days stop at 28, so each of the twelve months has the day. The text takes 16 characters
        // and the closing null.
        std::snprintf(end, sizeof end, "%02d.%02d.2005 %02d:%02d", 1 + int(rng() % 28), 1 + int(rng() % 12),
                      int(rng() % 24), int(rng() % 60));
        grid.SetCellText(5, r, end);
        grid.SetCellText(6, r, sellers[rng() % 8]);
        // The base number does not fit in 32 bits, hence the ULL suffix.
        grid.SetCellText(7, r, "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=" + std::to_string(4500000000ULL + rng() % 99999999));
    }
    grid.URLShow = true;
    grid.HintShowLargeText = true;
    // The row comes before the column here, while GetDisplayText takes the column first. Clicks on
    // the header and outside the link column leave the title alone.
    grid.OnClickCell = [](TZvStringGrid* g, int ARow, int ACol) {
        if (ARow > 0 && ACol == 7)
            g->setWindowTitle(QString::fromStdString("Zandrovik - " + g->GetDisplayText(ACol, ARow)));
    };
    // The seller column takes a seller from the list or a new name.
    grid.OnCanEditCell = [](TZvStringGrid*, int, int ACol, bool& can) { can = ACol == 6; };
    // In this handler and in OnGetFormat the column comes first, unlike in OnCanEditCell and
    // OnGetAlignment. Swapping the two compiles without a warning, since both are int.
    grid.OnGetEditorType = [](TZvStringGrid*, int ACol, int, TEditorType& type) {
        if (ACol == 6)
            type = edComboEdit;
    };
    for (const char* seller : sellers)
        grid.Combo()->addItem(QString::fromUtf8(seller));
    grid.OnGetAlignment = [](TZvStringGrid*, int ARow, int ACol, TAlignment& a) {
        if (ARow > 0 && (ACol == 0 || ACol == 3 || ACol == 4))
            a = TAlignment::taRightJustify;
    };
    // Prices have to compare as numbers: as text, "9,00 EUR" would come after "100,00 EUR" in
    // ascending order. The suffix names the part of the cell that does not belong to the number.
    grid.OnGetFormat = [](TZvStringGrid*, int ACol, TSortStyle& style, std::string&, std::string& suffix) {
        if (ACol == 3) {
            style = TSortStyle::ssNumeric;
            suffix = " EUR";
        }
    };
    grid.Bands.SetPrimaryColor(RGBToColor(0xF4, 0xF8, 0xFF));
    grid.Bands.SetSecondaryColor(clWhite);
    grid.Bands.SetActive(true);
    grid.SetColor(clWhite);
    grid.SelectionColor = 0xEACAB0;
    grid.SelectionTextColor = clBlack;
    grid.SortShow = true;
    // Column, direction and the format handler above are in place before SortAll runs, and the
    // rows are already filled. The current row is set afterwards, so it is the sixth place in the
    // sorted order and not a particular auction.
    grid.SortColumn = 3;
    grid.SortDirection = TSortDirection::sdDescending;
    grid.SortAll();
    grid.SetRow(6);
    grid.SetTopRow(1);

    grid.Loaded();
    grid.show();
    if (argc > 1) {
        const QString file = QString::fromLocal8Bit(argv[1]);
        grid.move(0, 0);
        // The delay lets the window appear first. The file name is captured by value because it
        // goes out of scope before the timer fires; grid and app can be captured by reference
        // because main is still inside app.exec() then.
        QTimer::singleShot(300, [&, file] {
            grid.activateWindow();
            grid.setFocus();
            // The seller editor open on the current row, the mouse resting on a link two rows
            // below with the link's full text as hint.
            grid.SetOptions(grid.Options() & ~TGridOptions(goRowSelect));
            grid.SetCol(6);
            grid.ShowEditor();
            const TRect link = grid.CellRect(7, 9);
            const QPoint at(link.Left + 40, link.Top + 8);
            // The events go to the viewport, which receives the mouse input of a scroll area, and
            // the real pointer stays where it is. sendEvent returns after handling, so events on
            // the stack are enough.
            QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &move);
            QHelpEvent hint(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid.viewport(), &hint);
            QTimer::singleShot(400, [&, file] {
                // The second delay gives the editor and the hint time to be painted. The margin of
                // 200 by 40 pixels takes in a hint that reaches beyond the window.
                const QRect area = grid.frameGeometry().adjusted(0, 0, 200, 40);
                // Window 0 means the whole screen, so the hint, a window of its own, is in the
                // picture too. Grabbing the grid alone would leave it out.
                QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
                app.quit();
            });
        });
    }
    return app.exec();
}
