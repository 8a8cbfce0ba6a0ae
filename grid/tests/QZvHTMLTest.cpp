/*
 * Checks the renderer for tagged cell text, first by measuring without a canvas and then by
 * painting and looking at pixels. The measuring tests go through one helper that returns stripped
 * text, size and link data, and they derive the expected sizes from font metrics of the same font,
 * so no pixel size is fixed here. The grid tests paint through the fixture and look for coloured
 * pixels inside one cell. The last tests feed random fragments to the drawing call and check two
 * string helpers that work on the raw text.
 */
#include "GridFixture.h"

#include "grid/QZvHTML.h"

#include <QFontMetrics>
#include <QPainter>

#include <random>

namespace {

// Layout and expectation must use the same font: the tests build their QFontMetrics from this one
// and compare widths exactly.
TFont TestFont()
{
    TFont f;
    f.Font = QApplication::font();
    f.Color = clBlack;
    return f;
}

// Only x decides whether a link is looked for: the default -1 switches the search off, while 0 is
// still a real point. No image list is passed, so this helper measures text alone.
THTMLDrawResult Measure(const std::string& text, TRect rect = {0, 0, 400, 200}, int x = -1, int y = -1)
{
    THTMLDrawOptions options;
    options.TestAnchor = x >= 0;
    options.X = x;
    options.Y = y;
    THTMLDrawResult result;
    HTMLMeasure(TestFont(), text, rect, nullptr, options, result);
    return result;
}

} // namespace

TEST(HTMLCells, StrippedText)
{
    // "&amp;" yields two ampersands, and the second is read again with what follows: "&amp;amp;"
    // becomes "&&amp;", then "&" plus "&&", which is three. An entity without its semicolon stays
    // as written. "&AMP;" and "&Euro;" are accepted in other case, "&NBSP;" is not. Both <BR> and
    // a CR LF pair leave a single CR.
    struct Case { const char* html; const char* text; } cases[] = {
        {"<B>Fett</B> und <I>kursiv</I>", "Fett und kursiv"},
        {"eins<BR>zwei", "eins\rzwei"},
        {"a\r\nb", "a\rb"},
        {"<FONT COLOR=\"clRed\" SIZE=\"4\">rot</FONT>", "rot"},
        {"&AMP;&Euro;&quot;", "&&\u20AC\""},
        // The "&&" of "&amp;" starts new entities with what follows, as often as it does.
        {"&amp;amp;", "&&&"},
        {"&amp;AMP;euro;", "&&\u20AC"},
        {"x&amp;quot;y&amp", "x&\"y&amp"},
        {"&am&amp;p;", "&am&&p;"},
        {"&nbsp;&lt;x&gt;", " <x>"},
        {"&NBSP;&unknown;", "&NBSP;&unknown;"},
        {"<#wert>", "wert"},
        {"<P align=\"right\">rechts</P>", "rechts"},
        {"<A href=\"x\">Link</A>", "Link"},
        {"<UNBEKANNT>text", "text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Measure(c.html).StrippedText, c.text) << c.html;
}

TEST(HTMLCells, SizeOfTheLaidOutText)
{
    const QFontMetrics fm(TestFont().Font);
    const THTMLDrawResult one = Measure("<B>x</B>Zeile");
    EXPECT_EQ(one.Height, fm.height());
    QFont bold = TestFont().Font;
    bold.setBold(true);
    // Only "x" is bold, so the width is the sum of two runs, each measured with its own font.
    EXPECT_EQ(one.Width, QFontMetrics(bold).horizontalAdvance("x") + fm.horizontalAdvance("Zeile"));
    EXPECT_EQ(Measure("a<BR>b<BR>c").Height, 3 * fm.height());
    // Nothing to lay out: the height of one line of text.
    EXPECT_EQ(Measure("").Height, fm.boundingRect("gh").height());
    // A line that would start below the rectangle is not laid out.
    const THTMLDrawResult cut = Measure("a<BR>b<BR>c", TRect{0, 0, 400, fm.height() + 1});
    // With a line height of 15 the rectangle ends at 16. Lines start at 0, 15 and 30, so the
    // second still fits by its start and counts in full, giving 30, and the third is left out of
    // the stripped text too.
    EXPECT_EQ(cut.Height, 2 * fm.height());
    EXPECT_EQ(cut.StrippedText, "a\rb");
}

TEST(HTMLCells, WrapsAtBlanks)
{
    const QFontMetrics fm(TestFont().Font);
    // Wide enough for the two middle words but not for all four, so at least one break is forced
    // whatever the font.
    const int narrow = fm.horizontalAdvance("zwei drei ") + 2;
    const THTMLDrawResult r = Measure("eins zwei drei vier", TRect{0, 0, narrow, 400});
    EXPECT_GE(r.Height, 2 * fm.height());
    EXPECT_LE(r.Width, narrow);
    // A break made by wrapping shows up in the stripped text as a CR, just like <BR>.
    EXPECT_NE(r.StrippedText.find('\r'), std::string::npos);
}

TEST(HTMLCells, AnchorUnderThePoint)
{
    const QFontMetrics fm(TestFont().Font);
    const std::string html = "Siehe <A href=\"http://example.org/a\">hier</A> und <A href=\"b\">da</A>";
    // Two pixels past the preceding text puts the point inside the link instead of on its border.
    const int hereX = fm.horizontalAdvance("Siehe ") + 2;
    THTMLDrawResult r = Measure(html, {0, 0, 400, 100}, hereX, fm.height() / 2);
    EXPECT_TRUE(r.OnAnchor);
    EXPECT_EQ(r.Anchor, "http://example.org/a");
    // The count covers both links in the text, not just the one that was hit.
    EXPECT_EQ(r.AnchorCount, 2);
    EXPECT_TRUE(r.AnchorRect.Contains(hereX, fm.height() / 2));

    r = Measure(html, {0, 0, 400, 100}, 2, fm.height() / 2);
    EXPECT_FALSE(r.OnAnchor);
    EXPECT_EQ(r.Anchor, "");
    const int daX = fm.horizontalAdvance("Siehe hier und ") + 2;
    r = Measure(html, {0, 0, 400, 100}, daX, fm.height() / 2);
    EXPECT_EQ(r.Anchor, "b");
    // Below the text.
    r = Measure(html, {0, 0, 400, 100}, hereX, fm.height() * 3);
    EXPECT_FALSE(r.OnAnchor);
}

TEST(HTMLCells, ColourValues)
{
    // Colour names ignore case, but hex digits must be upper case: "#ff0000" falls back to
    // clBlack, as the unknown name "Rot" does.
    struct Case { const char* value; TColor color; } cases[] = {
        {"#FF0000", clRed}, {"#0000FF", clBlue}, {"#00FF00", clLime}, {"#ff0000", clBlack},
        {"clRed", clRed}, {"CLNAVY", clNavy}, {"clInfoBk", clInfoBk}, {"clHighlight", clHighlight},
        {"clWindow", clWindow}, {"Rot", clBlack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLColorValue(c.value), c.color) << c.value;
}

using HTMLGrid = GridFixture;

TEST_F(HTMLGrid, HtmlCellsAreDrawnOnlyWithEnableHTML)
{
    grid->SetColWidths(2, 150);
    grid->SetCellText(2, 2, "<B>x</B><FONT BGCOLOR=\"#FF0000\">rot</FONT>");
    // Moves the current row away from row 2, so the cell is not painted as the current one.
    grid->SetRow(5);
    const TRect cell = grid->CellRect(2, 2);
    EXPECT_GT(Count(Grab(), cell, clRed), 5);
    grid->EnableHTML = false;
    grid->InvalidateGrid();
    EXPECT_EQ(Count(Grab(), cell, clRed), 0);
}

TEST_F(HTMLGrid, HtmlCellLinesAreLaidOutInsideTheCell)
{
    grid->SetColWidths(2, 200);
    grid->SetRowHeights(2, 60);
    grid->SetRow(5);
    grid->SetCellText(2, 2, "<FONT COLOR=\"clRed\">rot</FONT><BR><P ALIGN=\"RIGHT\"><FONT COLOR=\"clBlue\">blau</FONT></P>");
    const TRect cell = grid->CellRect(2, 2);
    const int line = QFontMetrics(grid->Font().Font).height();
    const QImage image = Grab();

    // First line at the cell's top left, moved 2 right and 2 down.
    // Text is smoothed: its ink is every pixel that leans clearly towards the text colour.
    auto ink = [&](auto leans) {
        // A null rectangle united with a pixel gives just that pixel, so the box grows from
        // nothing and stays null if no pixel qualifies.
        QRect box;
        for (int y = cell.Top; y < cell.Bottom; ++y)
            for (int x = cell.Left; x < cell.Right; ++x)
                if (leans(image.pixelColor(x, y)))
                    box = box.united(QRect(x, y, 1, 1));
        return box;
    };
    // On a white ground, red text covering half a pixel gives about (255, 128, 128), which still
    // counts; fainter edges do not.
    const QRect red = ink([](const QColor& c) { return c.red() > 160 && c.green() < 140 && c.blue() < 140; });
    ASSERT_FALSE(red.isNull());
    EXPECT_GE(red.left(), cell.Left + 2);
    EXPECT_LE(red.left(), cell.Left + 4);
    EXPECT_GE(red.top(), cell.Top + 2);
    EXPECT_LT(red.bottom(), cell.Top + 2 + line);

    // Second line below it, right-aligned against the cell's right edge.
    const QRect blue = ink([](const QColor& c) { return c.blue() > 160 && c.red() < 140 && c.green() < 140; });
    ASSERT_FALSE(blue.isNull());
    EXPECT_GE(blue.top(), cell.Top + 2 + line);
    EXPECT_LT(blue.bottom(), cell.Top + 2 + 2 * line);
    EXPECT_LE(blue.right(), cell.Right - 1);
    // The cell's right edge is exclusive, so its last pixel is Right - 1. Up to three empty pixels
    // are allowed for the space beside the last letter.
    EXPECT_GE(blue.right(), cell.Right - 4);
    const int blauWidth = QFontMetrics(grid->Font().Font).horizontalAdvance("blau");
    EXPECT_NEAR(blue.width(), blauWidth, 3);
}

TEST(HTMLCells, TagSoupIsLaidOutWithoutReadingPastTheText)
{
    // Cut-off tags, entities and attributes at the very end of a text, in any mix: the renderer
    // must stop at the end of the text whatever it was in the middle of.
    static const char* pieces[] = {"<", ">", "</", "<A href=\"", "\"", "<B>", "</B>", "<BR>", "<#", "&", "&amp;",
                                   "&nbsp;", "&lt;", "<FONT COLOR=\"", "#FF00", "SIZE=\"", "99999999999", "<IMG SRC=\"IDX:",
                                   "-1", "<IN x=\"", "<P ALIGN=\"RIGHT\"", "<P INDENT=\"", "<UL>", "</UL>", "</U>", "<LI>",
                                   "<SUB>", "</SU", "<SH", "<Z>", "<E>", "<HR>", "<HI>", "</H", "<BL", "<BODY BGCOLOR=\"",
                                   "wort ", "\r", "\n", "ä", "<R", "<F"};
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 rng(1);
    TImageList images(16, 16);
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    images.Add(icon);
    QImage target(200, 100, QImage::Format_RGB32);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Joins 0 to 11 pieces; with none, the empty text is drawn.
        for (int n = int(rng() % 12); n > 0; --n)
            text += pieces[rng() % std::size(pieces)];
        // Painter and canvas live for one round only, because an image can have just one active
        // painter at a time.
        QPainter painter(&target);
        TCanvas canvas(painter);
        canvas.Font = TestFont();
        THTMLDrawOptions options;
        options.TestAnchor = true;
        options.X = int(rng() % 200);
        options.Y = int(rng() % 100);
        options.Wrap = rng() % 2 == 0;
        THTMLDrawResult result;
        // The right edge runs from -10 to 189 and the bottom from 0 to 99, so empty and inverted
        // rectangles occur as well.
        const TRect rect{0, 0, int(rng() % 200) - 10, int(rng() % 100)};
        ASSERT_NO_THROW(HTMLDraw(canvas, text, rect, rng() % 2 ? &images : nullptr, options, result)) << text;
        EXPECT_GE(result.Height, 0) << text;
    }
}

TEST(HTMLCells, HashTagsAndLineBreaks)
{
    // Only the first hash tag is unwrapped, so "<#x><#y>" keeps its second one. Without a closing
    // bracket just the "<#" goes.
    const struct {
        const char* text;
        const char* stripped;
    } hashes[] = {
        {"a<#wert>b", "awertb"}, {"<#x><#y>", "x<#y>"}, {"<#offen", "offen"}, {"ohne > tag", "ohne > tag"}, {"", ""},
    };
    for (const auto& c : hashes)
        EXPECT_EQ(StripHashTag(c.text), c.stripped) << c.text;
    // The CR makes the tag and a lone LF simply vanishes, so "a\nb\n" becomes "ab". With keepCR
    // the CR stays behind the tag.
    const struct {
        const char* text;
        bool keepCR;
        const char* tagged;
    } breaks[] = {
        {"a\r\nb", false, "a<BR>b"}, {"a\r\nb", true, "a<BR>\rb"}, {"a\nb\n", false, "ab"}, {"\r\r", false, "<BR><BR>"},
    };
    for (const auto& c : breaks)
        EXPECT_EQ(LineBreaksToTags(c.text, c.keepCR), c.tagged) << c.text;
}
