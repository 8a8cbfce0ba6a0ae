#include "GridFixture.h"

#include "grid/QZvHTML.h"

#include <QFontMetrics>

namespace {

TFont TestFont()
{
    TFont f;
    f.Font = QApplication::font();
    f.Color = clBlack;
    return f;
}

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
    struct Case { const char* html; const char* text; } cases[] = {
        {"<B>Fett</B> und <I>kursiv</I>", "Fett und kursiv"},
        {"eins<BR>zwei", "eins\rzwei"},
        {"a\r\nb", "a\rb"},
        {"<FONT COLOR=\"clRed\" SIZE=\"4\">rot</FONT>", "rot"},
        {"&AMP;&Euro;&quot;", "&&\u20AC\""},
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
    EXPECT_EQ(one.Width, QFontMetrics(bold).horizontalAdvance("x") + fm.horizontalAdvance("Zeile"));
    EXPECT_EQ(Measure("a<BR>b<BR>c").Height, 3 * fm.height());
    // Nothing to lay out: the height of one line of text.
    EXPECT_EQ(Measure("").Height, fm.boundingRect("gh").height());
    // A line that would start below the rectangle is not laid out.
    const THTMLDrawResult cut = Measure("a<BR>b<BR>c", TRect{0, 0, 400, fm.height() + 1});
    EXPECT_EQ(cut.Height, 2 * fm.height());
    EXPECT_EQ(cut.StrippedText, "a\rb");
}

TEST(HTMLCells, WrapsAtBlanks)
{
    const QFontMetrics fm(TestFont().Font);
    const int narrow = fm.horizontalAdvance("zwei drei ") + 2;
    const THTMLDrawResult r = Measure("eins zwei drei vier", TRect{0, 0, narrow, 400});
    EXPECT_GE(r.Height, 2 * fm.height());
    EXPECT_LE(r.Width, narrow);
    EXPECT_NE(r.StrippedText.find('\r'), std::string::npos);
}

TEST(HTMLCells, AnchorUnderThePoint)
{
    const QFontMetrics fm(TestFont().Font);
    const std::string html = "Siehe <A href=\"http://example.org/a\">hier</A> und <A href=\"b\">da</A>";
    const int hereX = fm.horizontalAdvance("Siehe ") + 2;
    THTMLDrawResult r = Measure(html, {0, 0, 400, 100}, hereX, fm.height() / 2);
    EXPECT_TRUE(r.OnAnchor);
    EXPECT_EQ(r.Anchor, "http://example.org/a");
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
    grid->SetRow(5);
    const TRect cell = grid->CellRect(2, 2);
    EXPECT_GT(Count(Grab(), cell, clRed), 5);
    grid->EnableHTML = false;
    grid->InvalidateGrid();
    EXPECT_EQ(Count(Grab(), cell, clRed), 0);
}
