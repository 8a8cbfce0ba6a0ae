// Cell drawing of the result grid: colours and fonts, selection, text placement, link look, the
// sort indicator, fixed-cell edges, borders and the graphics a cell can hold.
#include "grid/QZvGrid.h"

#include "grid/QZvHTML.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdint>

namespace {

// Kinds whose cell text is not drawn as text: DrawGraphic turns it into a tick, an image index or
// a bar, or draws labels of its own for ctRadio. DrawCell hands the result on as textAllowed. HTML
// text is still drawn, because DrawContents handles it before that test.
bool SuppressesText(int kind)
{
    return kind == ctDataCheckBox || kind == ctNoText || kind == ctDataImage || kind == ctRadio || kind == ctProgress;
}

int VerticalFlag(TVAlignment a)
{
    switch (a) {
    case TVAlignment::vtaTop: return Qt::AlignTop;
    case TVAlignment::vtaBottom: return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
    }
}

int HorizontalFlag(TAlignment a)
{
    switch (a) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// Qt breaks lines at a line feed, so carriage returns become line feeds first. DrawGraphic
// measures text converted the same way, which keeps graphics lined up with what is drawn.
QString DrawnText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A one-line text that is wider than its cell loses its end, and "…" stands in for it, whatever the
// alignment: a right-aligned price cut at its start ("…6,58 EUR") would read as another price. A
// text that fits is returned as it is, so its alignment is untouched.
QString ElidedLine(QString text, const QFontMetrics& metrics, int width)
{
    // Drawn as a single line, line breaks and tabs are blanks; measured the same way.
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    // With no width left the text comes back uncut. That does no harm, since DrawContents draws
    // only into a rectangle with positive width.
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace

// Builds the look in layers: the band colour, then the font for the kind of cell, then the
// handler, which has the last word. ABrush must already hold a background colour, because it stays
// as it is when neither a band nor the handler sets one.
void TZvStringGrid::GetCellColor(int ACol, int ARow, TGridDrawState AState, TBrush& ABrush, TFont& AFont)
{
    // Bands colour only the scrolling cells, not the fixed columns on either side, the header rows
    // or the footers. Rows are counted from the first one below the headers: with one fixed row,
    // grid row 3 is band row 2.
    if (Bands.Active() && ACol >= FixedCols() && ACol < ColCount() - FixedRightCols && ARow >= FixedRows()
        && ARow < RowCount() - FixedFooters) {
        TColor band;
        if (Bands.ColorOfRow(ARow - FixedRows(), band))
            ABrush.Color = band;
    }
    // The header cells that mark the current row and column are fixed cells too, so this test has
    // to come before the fixed-cell test or FixedFont would win.
    if (ActiveCellShow && ((ACol == 0 && ARow == Row() && FixedCols() > 0) || (ARow == 0 && ACol == Col() && FixedRows() > 0)))
        AFont = ActiveCellFont;
    else if (IsFixed(ACol, ARow) || ACol < FixedCols() || ARow < FixedRows())
        AFont = FixedFont;
    else
        AFont = Font();
    // The handler takes the row before the column, the reverse of this method's own order. The
    // same holds for the print, border and alignment handlers below.
    if (OnGetCellColor)
        OnGetCellColor(this, ARow, ACol, AState, ABrush, AFont);
}

// The print version needs Bands.Print() as well and leaves AFont as passed in, unless the handler
// changes it.
void TZvStringGrid::GetCellPrintColor(int ACol, int ARow, TGridDrawState AState, TBrush& ABrush, TFont& AFont)
{
    if (Bands.Active() && Bands.Print() && ACol >= FixedCols() && ARow >= FixedRows()) {
        TColor band;
        if (Bands.ColorOfRow(ARow - FixedRows(), band))
            ABrush.Color = band;
    }
    if (OnGetCellPrintColor)
        OnGetCellPrintColor(this, ARow, ACol, AState, ABrush, AFont);
}

// DrawCell passes Borders as 0, so a cell has no border lines unless a handler sets some of the cb
// flags.
void TZvStringGrid::GetCellBorder(int ACol, int ARow, TPen& APen, TCellBorders& Borders)
{
    if (OnGetCellBorder)
        OnGetCellBorder(this, ARow, ACol, APen, Borders);
}

void TZvStringGrid::GetCellPrintBorder(int ACol, int ARow, TPen& APen, TCellBorders& Borders)
{
    if (OnGetCellPrintBorder)
        OnGetCellPrintBorder(this, ARow, ACol, APen, Borders);
}

void TZvStringGrid::GetCellAlignment(int ACol, int ARow, TAlignment& AAlignment)
{
    if (OnGetAlignment)
        OnGetAlignment(this, ARow, ACol, AAlignment);
}

// Starts from left, moves numbers to the right if AutoNumAlign is set, then lets the handler
// override. One paint of a cell with a graphic can ask several times, from DrawContents,
// DrawGraphic and GraphicPosition, so a handler has to give the same answer each time or text and
// graphic will not match.
TAlignment TZvStringGrid::CellAlignment(int ACol, int ARow)
{
    TAlignment alignment = TAlignment::taLeftJustify;
    if (AutoNumAlign) {
        std::string text = GetDisplayText(ACol, ARow);
        // A formula is judged by its result, so a cell holding "=..." that yields a number is
        // right-aligned like a typed number.
        if (!text.empty() && text[0] == '=')
            text = GetComputedText(ACol, ARow);
        if (NumberKind(text, FormatSettings) < nkOther)
            alignment = TAlignment::taRightJustify;
    }
    GetCellAlignment(ACol, ARow, alignment);
    return alignment;
}

// Only row 0 can carry the indicator, and only if the grid has more than two rows. The column must
// be SortColumn or be listed in sortIndexes_. A fixed column also needs SortFixedCols: with one
// fixed column, column 0 gives 1 > 1, which is false.
bool TZvStringGrid::IsSortedHeaderCell(int ACol, int ARow) const
{
    return SortShow && ARow == 0 && RowCount() > 2 && FixedRows() > 0
           && (ACol == SortColumn || sortIndexes_.IndexOfColumn(ACol) >= 0)
           && (ACol + 1 > FixedCols() || SortFixedCols);
}

// X and Y are roughly the middle of the arrow. Without SortIndexShow it is an outline in white and
// gray; with it, a filled triangle holding the column's place in the sort order. Both point down
// for descending.
void TZvStringGrid::DrawSortIndicator(TCanvas& Canvas, int ACol, int X, int Y)
{
    QPainter& p = Canvas.Painter();
    if (!SortIndexShow) {
        Canvas.Pen.Width = 1;
        Canvas.Pen.Style = Qt::SolidLine;
        // Y grows downwards, so the point at Y + 4 is the lower tip. White on some edges and gray
        // on the others gives the outline its relief.
        if (SortDirection == TSortDirection::sdDescending) {
            Canvas.Pen.Color = clWhite;
            Canvas.MoveTo(X + 4, Y - 4);
            Canvas.LineTo(X, Y + 4);
            Canvas.Pen.Color = clGray;
            Canvas.LineTo(X - 4, Y - 4);
            Canvas.LineTo(X + 4, Y - 4);
        } else {
            Canvas.Pen.Color = clWhite;
            Canvas.MoveTo(X - 4, Y + 4);
            Canvas.LineTo(X + 4, Y + 4);
            Canvas.LineTo(X, Y - 4);
            Canvas.Pen.Color = clGray;
            Canvas.LineTo(X - 4, Y + 4);
        }
        Canvas.Pen.Color = clBlack;
        return;
    }
    // A column can be a sorted header through SortColumn alone. It then has no place in the list,
    // and no numbered triangle is drawn.
    const int i = sortIndexes_.IndexOfColumn(ACol);
    if (i < 0)
        return;
    const bool descending = TSortIndexList::IsDescending(sortIndexes_.Items(i));
    Canvas.Brush = TBrush{clYellow, Qt::SolidPattern};
    Canvas.Pen = TPen{};
    std::vector<QPoint> triangle = descending
        ? std::vector<QPoint>{{X - 7, Y - 5}, {X + 7, Y - 5}, {X, Y + 8}}
        : std::vector<QPoint>{{X - 6, Y + 8}, {X + 6, Y + 8}, {X, Y - 4}};
    Canvas.Polygon(triangle);
    // The small font is a copy set on the painter directly, so canvas.Font keeps its size for
    // later measuring and drawing.
    QFont small = Canvas.Font.Font;
    small.setPointSize(5);
    p.setFont(small);
    p.setPen(ToQColor(clBlack));
    const QPoint at(X - 2, descending ? Y - 4 : Y);
    // The place is shown counted from 1. TextDontClip lets the number run over the small box,
    // which serves only to position it.
    p.drawText(QRect(at, QSize(20, 12)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::number(i + 1));
}

// Paints in a fixed order: colours, background and text, borders, fixed-cell edges, the graphic,
// then the handler. Later steps paint over earlier ones, so the graphic must follow the background
// fill. The handler gets the full ARect, not the part left beside the row indicator.
void TZvStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState)
{
    TCanvas& canvas = *Canvas();
    TRect rect = ARect;
    canvas.Pen = TPen{};
    canvas.Brush.Style = Qt::SolidPattern;
    canvas.Font = (ACol < FixedCols() || ARow < FixedRows()) ? FixedFont : Font();

    const TCellGraphic* graphic = GetCellGraphic(ACol, ARow);
    // Room the graphic needs. DrawContents keeps it free of text and DrawGraphic places the
    // graphic by it, so both must use the same value. It stays 0 when there is no graphic or no
    // image list to measure.
    QPoint graphicSize(0, 0);
    bool textAllowed = true;
    if (graphic) {
        switch (graphic->Kind) {
        case ctCheckBox:
        case ctDataCheckBox:
            // The box itself is 12 pixels wide; the other 4 separate it from the text.
            graphicSize = {16, 12};
            break;
        case ctPictureStretch:
        case ctFilePicture:
            graphicSize = {ColWidths(ACol), RowHeights(ARow)};
            break;
        case ctImages: {
            const auto* list = dynamic_cast<const TIntList*>(graphic->Graphic.get());
            if (list && GridImages()) {
                // However many images the list holds, the reserved room is at most a cell's.
                auto run = [&](int extent) {
                    // The product is formed in 64 bits, so a long list cannot overflow int before
                    // the limit is applied. Three images 16 wide give 48.
                    return int(std::min<std::int64_t>(std::int64_t(list->Count()) * extent, TStringGrid::MaxCellExtent));
                };
                graphicSize = graphic->Flag ? QPoint(run(GridImages()->Width()), GridImages()->Height())
                                            : QPoint(GridImages()->Width(), run(GridImages()->Height()));
            }
            break;
        }
        case ctDataImage:
            if (GridImages())
                graphicSize = {GridImages()->Width(), GridImages()->Height()};
            break;
        case ctButton:
            // A button packs its size into Value, width in the low half and height in the high
            // half: 0x00140050 is 80 wide and 20 high.
            graphicSize = {LowHalf(std::uint32_t(graphic->Value)), HighHalf(std::uint32_t(graphic->Value))};
            break;
        default:
            graphicSize = GetCellGraphicSize(ACol, ARow);
            break;
        }
        textAllowed = !SuppressesText(graphic->Kind);
    }

    GetCellColor(ACol, ARow, AState, canvas.Brush, canvas.Font);
    // Runs after GetCellColor, so FixedColor replaces a brush colour set there while the font is
    // kept. Replacing the state drops the selected and focused flags, and DrawContents no longer
    // sees them.
    if (IsFixed(ACol, ARow)) {
        canvas.Brush.Color = FixedColor();
        AState = gdFixed;
    }
    // Default highlight for selected cells. When SelectionColor is set, DrawContents applies that
    // colour instead.
    if ((AState & gdSelected) && !(AState & gdFocused) && SelectionColor == clNone)
        canvas.Brush.Color = clHighlight;

    // The background is filled first because the pixmap may be lower than the cell or partly
    // transparent. Moving rect.Left makes text, borders and graphic start to the right of the
    // indicator, while the fixed-cell edges still follow ARect.
    if (ACol == 0 && ARow == Row() && FixedCols() > 0 && !RowIndicator.isNull()) {
        canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + RowIndicator.width(), rect.Bottom});
        canvas.Painter().drawPixmap(rect.Left, rect.Top, RowIndicator);
        rect.Left += RowIndicator.width();
    }

    if (DefaultDrawing())
        DrawContents(ACol, ARow, rect, AState, graphic, graphicSize, textAllowed);
    else
        DrawCellBase(ACol, ARow, rect, AState);

    {
        // The handler may change the pen, so it is saved here and put back after the lines are
        // drawn.
        const TPen saved = canvas.Pen;
        TCellBorders borders = 0;
        GetCellBorder(ACol, ARow, canvas.Pen, borders);
        if (borders) {
            // A line is centred on its path, so thick pens are moved inwards by half their width
            // to stay in the cell: a width of 3 moves them by 1.
            const int half = canvas.Pen.Width / 2;
            const TRect b{rect.Left + half, rect.Top + half, rect.Right - half, rect.Bottom - half};
            if (borders & cbLeft) { canvas.MoveTo(b.Left, b.Top); canvas.LineTo(b.Left, b.Bottom); }
            if (borders & cbRight) { canvas.MoveTo(b.Right - 1, b.Top); canvas.LineTo(b.Right - 1, b.Bottom); }
            if (borders & cbTop) { canvas.MoveTo(b.Left, b.Top); canvas.LineTo(b.Right, b.Top); }
            if (borders & cbBottom) { canvas.MoveTo(b.Left, b.Bottom - 1); canvas.LineTo(b.Right, b.Bottom - 1); }
        }
        canvas.Pen = saved;
    }

    // True for the last FixedRightCols columns. With 10 columns and 2 fixed on the right, column 8
    // gives 2 >= 2 and column 7 gives 2 >= 3.
    const bool rightFixed = FixedRightCols > 0 && FixedRightCols >= ColCount() - ACol;
    if (IsFixed(ACol, ARow) || ACol < FixedCols() || ARow < FixedRows() || rightFixed) {
        canvas.Pen = TPen{};
        // White on top and left with black at the bottom and right makes the cell look raised. The
        // black lines lie on ARect.Bottom and ARect.Right, just past the cell's own pixels.
        if (HasOption(goFixedHorzLine)) {
            canvas.Pen.Color = clWhite;
            canvas.MoveTo(ARect.Left - 1, ARect.Top);
            canvas.LineTo(ARect.Right, ARect.Top);
            canvas.Pen.Color = clBlack;
            canvas.MoveTo(ARect.Left - 1, ARect.Bottom);
            canvas.LineTo(ARect.Right, ARect.Bottom);
        }
        if (HasOption(goFixedVertLine)) {
            canvas.Pen.Color = clWhite;
            canvas.MoveTo(ARect.Left, ARect.Top - 1);
            canvas.LineTo(ARect.Left, ARect.Bottom + 1);
            canvas.Pen.Color = clBlack;
            canvas.MoveTo(ARect.Right, ARect.Top - 1);
            canvas.LineTo(ARect.Right, ARect.Bottom + 1);
        }
    }

    if (EnableGraphics && graphic)
        DrawGraphic(canvas, ACol, ARow, rect, *graphic, graphicSize);

    // Gives the handler a plain brush and pen. The next DrawCell sets only the brush style at its
    // start, so without this the colour of this cell could carry over into it.
    canvas.Brush = TBrush{Color(), Qt::SolidPattern};
    canvas.Pen = TPen{};
    if (OnDrawCell)
        OnDrawCell(this, ACol, ARow, ARect, AState);
}

// Settles the final colours, fills the background, then draws HTML or plain text and the sort
// arrow. The rectangle is a copy, so the widening and trimming here do not move the borders or the
// graphic.
void TZvStringGrid::DrawContents(int ACol, int ARow, TRect rect, TGridDrawState state, const TCellGraphic* graphic,
                                 const QPoint& graphicSize, bool textAllowed)
{
    TCanvas& canvas = *Canvas();
    const TRect cellRect = rect;
    TColor linkColor = URLColor;
    const bool isCheckBox = graphic && (graphic->Kind == ctCheckBox || graphic->Kind == ctDataCheckBox);
    // Works out the colours again with an empty state, so the handler too answers as for an
    // unselected cell.
    auto normalLook = [&] {
        canvas.Brush.Color = Color();
        canvas.Font.Color = Font().Color;
        GetCellColor(ACol, ARow, 0, canvas.Brush, canvas.Font);
        linkColor = URLColor;
    };

    // With goRowSelect, a selected row counts even if the state passed in lacks gdSelected. The
    // range test comes first so that IsRowSelected is asked only about existing rows.
    bool selectionLook = (state & gdSelected)
                         || (ARow >= 0 && ARow < RowCount() && IsRowSelected(ARow) && HasOption(goRowSelect) && ACol >= FixedCols());
    if ((state & gdFocused) && !HasOption(goDrawFocusSelected))
        selectionLook = false;
    if (selectionLook) {
        if (SelectionColor != clNone)
            canvas.Brush.Color = SelectionColor;
        if (SelectionTextColor != clNone)
            canvas.Font.Color = SelectionTextColor;
        linkColor = SelectionTextColor;
        // With ShowSelection off, the highlight goes away when the grid loses focus, and check box
        // cells do not show it even with focus.
        if (!ShowSelection && (!hasFocus() || isCheckBox))
            normalLook();
    }

    // The kind is taken from the raw text and kept, so a formula whose result contains markup is
    // still drawn as plain text. Masking comes after the calculation, so a password cell hides the
    // result and not just the formula.
    std::string text = GetDisplayText(ACol, ARow);
    const int kind = CellTextKind(text, EnableHTML);
    if (kind == ctkFormula)
        text = GetComputedText(ACol, ARow);
    bool password = false;
    IsPasswordCell(ACol, ARow, password);
    if (password)
        MaskText(text, '*');

    // With separate row selection, the selected flag alone does not count: a row missing from the
    // selection gets its normal look. While a mouse button is down this is skipped, so a drag can
    // still show its highlight.
    if (MouseActions.DisjunctRowSelect && !IsFixed(ACol, ARow) && ACol >= FixedCols() && ARow >= FixedRows()
        && !MouseButtonDown() && !IsRowSelected(ARow))
        normalLook();

    // Without vertical lines the gap between columns would show as a stripe through the selection,
    // so the fill is widened to cover it.
    if (GridLineWidth() > 0 && !HasOption(goVertLine) && (state & gdSelected))
        rect.Right += GridLineWidth();
    canvas.FillRect(rect);

    const bool sortedHeader = IsSortedHeaderCell(ACol, ARow);
    // Without numbers, arrows on several columns could not show which one sorts first, so columns
    // after the first in the list get none. A column outside the list has a negative index and
    // keeps its arrow.
    const bool showIndicator = sortedHeader && !(sortIndexes_.IndexOfColumn(ACol) > 0 && !SortIndexShow);
    auto indicatorY = [&](const TRect& r) {
        switch (VAlignment) {
        case TVAlignment::vtaTop: return r.Top + 8;
        case TVAlignment::vtaBottom: return r.Bottom - 8;
        default: return r.Top + (r.Bottom - r.Top) / 2;
        }
    };

    if (kind == ctkHTML) {
        canvas.Pen.Color = canvas.Brush.Color;
        TRect r = rect;
        r.Left += 2;
        r.Top += 2;
        // Leaves room at the right for the arrow, which is drawn just beyond the trimmed edge.
        if (sortedHeader)
            r.Right -= 10;
        THTMLDrawOptions options;
        options.LinkColor = clBlue;
        options.Wrap = true;
        THTMLDrawResult result;
        HTMLDraw(canvas, text, r, GridImages(), options, result);
        if (showIndicator)
            DrawSortIndicator(canvas, ACol, r.Right + 2, indicatorY(r));
        return;
    }
    if (!textAllowed)
        return;

    const TAlignment alignment = CellAlignment(ACol, ARow);
    TRect r = rect;
    r.Right -= 2;
    // Centred header text gives up 10 here and 14 further down. In a cell starting at 100 the text
    // area starts at 124, clear of the arrow centred at 108.
    if (sortedHeader && alignment == TAlignment::taCenter)
        r.Left += 10;
    // Room beside the text is kept only for left and right alignment; centred text stays centred
    // in the whole cell.
    if (graphic && graphicSize.x() > 0) {
        if (graphic->HPos == gpBeforeText && (alignment == TAlignment::taLeftJustify || alignment == TAlignment::taRightJustify))
            r.Left += graphicSize.x();
        if (graphic->HPos == gpAfterText && (alignment == TAlignment::taLeftJustify || alignment == TAlignment::taRightJustify))
            r.Right -= graphicSize.x();
    }
    if (graphic && graphicSize.y() > 0) {
        if (graphic->VPos == gpAboveText)
            r.Top += graphicSize.y();
        if (graphic->VPos == gpBelowText)
            r.Bottom -= graphicSize.y();
    }
    // The arrow follows left-aligned text, so its room is taken at the right. Otherwise it stands
    // before the text and the room is taken at the left.
    if (sortedHeader) {
        if (alignment == TAlignment::taLeftJustify)
            r.Right -= 14;
        else
            r.Left += 14;
    }
    // A small margin keeps left-aligned text off the grid line.
    if (alignment == TAlignment::taLeftJustify)
        r.Left += 2;

    // The scheme is what marks the text as a link, so it is tested before it may be removed. The
    // underline is set before the painter takes the font below.
    if (URLShow && HasURLScheme(text)) {
        if (!URLFull)
            RemoveURLScheme(text);
        canvas.Font.Font.setUnderline(true);
        canvas.Font.Color = linkColor;
    }

    QPainter& p = canvas.Painter();
    p.setFont(canvas.Font.Font);
    p.setPen(ToQColor(canvas.Font.Color));
    // Measured on the device drawn on, so that what is cut is what would not show.
    const QFontMetrics metrics = p.fontMetrics();
    QString drawn = DrawnText(text);
    // Wrapped text may use several lines, so only single-line text is shortened.
    if (!WordWrap)
        drawn = ElidedLine(drawn, metrics, r.Width());
    const int flags = HorizontalFlag(alignment) | VerticalFlag(VAlignment) | (WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    if (r.Width() > 0 && r.Height() > 0)
        p.drawText(r.ToQRect(), flags, drawn);

    if (showIndicator) {
        const int textWidth = metrics.horizontalAdvance(drawn);
        // The width is capped at the room available and never negative, so the arrow stays by the
        // visible text. With r.Left at 2, room for 50 and text 30 wide, a left-aligned header gets
        // its arrow at 42.
        const int w = std::min(std::max(0, r.Width()), textWidth);
        int x = 0;
        switch (alignment) {
        case TAlignment::taLeftJustify: x = r.Left + w + 10; break;
        case TAlignment::taRightJustify: x = r.Right - w - 10; break;
        case TAlignment::taCenter: x = cellRect.Left + 8; break;
        }
        DrawSortIndicator(canvas, ACol, x, indicatorY(r));
    }
}

// Draws a box of 12 by 12 pixels with x and y as its top left corner, gray inside when the cell
// cannot be edited.
void TZvStringGrid::DrawCheckBox(TCanvas& canvas, int x, int y, bool checked, bool editable)
{
    QPainter& p = canvas.Painter();
    p.fillRect(QRect(x, y, 12, 12), ToQColor(editable ? clWhite : clGray));
    p.setPen(ToQColor(clGray));
    p.setBrush(Qt::NoBrush);
    // Qt draws an outline one pixel larger than the rectangle given, so 11 covers exactly the 12
    // pixels filled above.
    p.drawRect(QRect(x, y, 11, 11));
    if (checked) {
        QPen pen(ToQColor(clBlack));
        pen.setWidth(2);
        p.setPen(pen);
        p.drawLine(x + 2, y + 5, x + 5, y + 8);
        p.drawLine(x + 5, y + 8, x + 11 - 1, y + 2);
    }
}

// Returns the top left corner for the graphic. Horizontal and vertical places are worked out
// separately, and values without a case of their own fall back to the top left with a margin of
// one pixel.
QPoint TZvStringGrid::GraphicPosition(int ACol, int ARow, const TRect& rect, const TCellGraphic& g, const QPoint& size,
                                      int textWidth, int textHeight)
{
    const TAlignment alignment = CellAlignment(ACol, ARow);
    const int w = size.x(), h = size.y();
    const int cellW = rect.Width(), cellH = rect.Height();
    int x = rect.Left + 1;
    switch (g.HPos) {
    case gpRight: x = rect.Right - 1 - w; break;
    // A graphic 16 wide in a cell 100 wide starts at 42. One that does not fit starts at the left
    // edge, so its beginning stays visible.
    case gpCenter: x = w < cellW ? rect.Left + (cellW - w) / 2 : rect.Left + 1; break;
    case gpBeforeText:
        // For text that is not left-aligned, the graphic goes directly before the text: right edge
        // 100, text 30 and graphic 16 give 54. The lower limit keeps it in the cell when the text
        // is long.
        x = alignment == TAlignment::taLeftJustify ? rect.Left + 1 : std::max(rect.Left + 1, rect.Right - textWidth - w);
        break;
    case gpAfterText:
        x = alignment == TAlignment::taRightJustify ? rect.Right - 1 - w : rect.Left + textWidth;
        break;
    default: break;
    }
    int y = rect.Top + 1;
    switch (g.VPos) {
    case gpBottom: y = rect.Bottom - 1 - h; break;
    case gpMiddle: y = h < cellH ? rect.Top + (cellH - h) / 2 : rect.Top + 1; break;
    case gpBelowText: y = rect.Top + 1 + textHeight; break;
    default: break;
    }

    return {x, y};
}

// Draws the graphic over the finished cell. The graphic's content is cast to the type its kind
// needs, and a missing or different object draws nothing. Pen, brush and font are set on the
// painter directly, so each kind sets those it depends on.
void TZvStringGrid::DrawGraphic(TCanvas& canvas, int ACol, int ARow, const TRect& rect, const TCellGraphic& g,
                                const QPoint& size)
{
    QPainter& p = canvas.Painter();
    const std::string text = GetDisplayText(ACol, ARow);
    const QFontMetrics fm(canvas.Font.Font);
    const int textWidth = text.empty() ? 0 : fm.horizontalAdvance(DrawnText(text));
    const int textHeight = fm.height();
    const TAlignment alignment = CellAlignment(ACol, ARow);
    const int w = size.x(), h = size.y();
    const int cellW = rect.Width(), cellH = rect.Height();

    const QPoint at = GraphicPosition(ACol, ARow, rect, g, size, textWidth, textHeight);
    const int x = at.x(), y = at.y();

    switch (g.Kind) {
    case ctBitmap:
    case ctPicture: {
        const auto* bmp = dynamic_cast<const TBitmap*>(g.Kind == ctBitmap ? g.Graphic.get() : g.Picture.get());
        if (bmp)
            p.drawPixmap(x, y, bmp->Pixmap);
        break;
    }
    case ctImageList:
        if (GridImages())
            GridImages()->Draw(p, x, y, g.Value, true);
        break;
    // The cell's text is the image index; text that is not a whole number draws no image.
    case ctDataImage: {
        std::int32_t index = 0;
        if (GridImages() && TryStrToInt(text, index))
            GridImages()->Draw(p, x, y, int(index), true);
        break;
    }
    case ctImages: {
        const auto* list = dynamic_cast<const TIntList*>(g.Graphic.get());
        if (!list || !GridImages())
            break;
        // Flag lays the images side by side, otherwise they are stacked. DrawCell reserves room in
        // the same direction, so the two must agree.
        for (int i = 0; i < list->Count(); ++i) {
            if (g.Flag)
                GridImages()->Draw(p, x + i * GridImages()->Width(), y, list->Items(i), true);
            else
                GridImages()->Draw(p, x, y + i * GridImages()->Height(), list->Items(i), true);
        }
        break;
    }
    case ctCheckBox:
    case ctDataCheckBox: {
        // A data box takes its tick from the cell text by comparing it with GetCheckTrue; a plain
        // box takes it from Flag and stands beside its text.
        const bool data = g.Kind == ctDataCheckBox;
        int cx = rect.Left + 1;
        if (alignment == TAlignment::taRightJustify)
            cx = data ? rect.Right - 12 : rect.Right - textWidth - 12;
        else if (alignment == TAlignment::taCenter)
            cx = (data || text.empty()) ? rect.Left + (cellW - 12) / 2 : rect.Left + (cellW - textWidth) / 2 - 12;
        // Long text could push the box out past the left edge, so it is held inside the cell.
        cx = std::max(cx, rect.Left + 1);
        const int cy = g.VPos == gpMiddle ? rect.Top + (cellH - 12) / 2 : y;
        const bool checked = data ? text == GetCheckTrue(ACol, ARow) : g.Flag;
        bool editable = true;
        CanEditCell(ACol, ARow, editable);
        DrawCheckBox(canvas, cx, cy, checked, editable);
        break;
    }
    case ctPictureStretch: {
        const auto* bmp = dynamic_cast<const TBitmap*>(g.Graphic.get());
        if (!bmp)
            break;
        if (bmp->Stretch)
            p.drawPixmap(rect.ToQRect(), bmp->Pixmap);
        else
            p.drawPixmap(x, y, bmp->Pixmap);
        break;
    }
    case ctFilePicture:
        if (auto* holder = dynamic_cast<TPictureFileHolder*>(g.Graphic.get()))
            DrawPictureFile(*holder, p, rect.ToQRect());
        break;
    case ctProgress: {
        std::int32_t value = 0;
        TryStrToInt(text, value);
        // Clamping keeps the filled part inside the bar and the label between 0% and 100%. A value
        // of 25 in a bar 80 wide fills 20 pixels.
        value = std::clamp(value, 0, 100);
        const QRect bar = rect.ToQRect().adjusted(1, 1, -1, -1);
        p.fillRect(bar, ToQColor(clWindow));
        p.fillRect(QRect(bar.left(), bar.top(), int(bar.width() * value / 100), bar.height()), ToQColor(clHighlight));
        p.setPen(ToQColor(clBlack));
        p.drawText(bar, Qt::AlignCenter, QString::number(value) + "%");
        break;
    }
    case ctComment: {
        p.setPen(Qt::NoPen);
        p.setBrush(ToQColor(clRed));
        // A small triangle in the top right corner, 6 pixels along each side, placed by the cell
        // and not by the position worked out above.
        const QPoint tri[3] = {{rect.Right - 6, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Top + 6}};
        p.drawPolygon(tri, 3);
        break;
    }
    case ctButton: {
        const auto* caption = dynamic_cast<const TGraphicStrings*>(g.Graphic.get());
        QStyleOptionButton option;
        option.rect = QRect(x, y, w, h);
        option.state = QStyle::State_Enabled | (g.Flag ? QStyle::State_Sunken : QStyle::State_Raised);
        // Only the first line is used as the caption; without lines the button is drawn blank.
        if (caption && !caption->Lines.empty())
            option.text = QString::fromStdString(caption->Lines.front());
        style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
        break;
    }
    // Flag selects the expand sign: ExpandGlyph, or a plus made by adding the upright stroke to
    // the minus. The drawn box is 9 pixels wide, an odd number, so both strokes have an exact
    // middle.
    case ctNode: {
        const QRect box(rect.Left + 2, rect.Top + (cellH - 9) / 2, 9, 9);
        if (CellNode.NodeType() == TNodeType::cnGlyph) {
            const QPixmap& glyph = g.Flag ? CellNode.ExpandGlyph : CellNode.ContractGlyph;
            if (!glyph.isNull())
                p.drawPixmap(box.topLeft(), glyph);
            break;
        }
        p.fillRect(box, ToQColor(CellNode.Color));
        p.setPen(ToQColor(CellNode.NodeType() == TNodeType::cn3D ? clGray : CellNode.NodeColor));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setPen(ToQColor(CellNode.NodeColor));
        p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
        if (g.Flag)
            p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
        break;
    }
    case ctRadio: {
        const auto* items = dynamic_cast<const TGraphicStrings*>(g.Graphic.get());
        if (!items)
            break;
        int px = rect.Left + 1, py = rect.Top + 1;
        p.setFont(canvas.Font.Font);
        for (std::size_t i = 0; i < items->Lines.size(); ++i) {
            const QString label = QString::fromStdString(items->Lines[i]);
            p.setPen(ToQColor(clGray));
            p.setBrush(ToQColor(clWhite));
            p.drawEllipse(QRect(px, py + (textHeight - 10) / 2, 10, 10));
            // Value is the index of the chosen item; one outside the list leaves all circles
            // empty.
            if (int(i) == g.Value) {
                p.setBrush(ToQColor(clBlack));
                p.drawEllipse(QRect(px + 3, py + (textHeight - 10) / 2 + 3, 4, 4));
            }
            p.setPen(ToQColor(canvas.Font.Color));
            p.drawText(QPoint(px + 12, py + fm.ascent()), label);
            // Flag puts the items in a row. The step is the label plus 12 for the circle and 4 as
            // a gap, so a label 30 wide puts the next item 46 further on. Otherwise each item
            // takes a line of its own.
            if (g.Flag)
                px += fm.horizontalAdvance(label) + 12 + 4;
            else
                py += textHeight;
        }
        break;
    }
    default:
        break;
    }
}
