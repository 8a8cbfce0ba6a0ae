/*
 * Pins down the grid's helper functions for classifying cell text, reading and stepping dates,
 * matching filters, packing integers and drawing picture files, together with the list of sort
 * columns. Many tests are tables of input and expected output run through one loop, with the input
 * added to the failure message. Where separators or date order matter, the tests pass in one of
 * two settings built here, English or German, instead of relying on the machine's own.
 */
#include "grid/QZvObj.h"
#include "grid/QZvUtil.h"

#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Starts from the machine's settings and overwrites the separators and the short date format; the
// remaining fields stay as the machine has them.
TFormatSettings EnglishFormat()
{
    TFormatSettings f = GetLocaleFormatSettings();
    f.ThousandSeparator = ',';
    f.DecimalSeparator = '.';
    f.DateSeparator = '/';
    f.ShortDateFormat = "MM/dd/yyyy";
    return f;
}

TFormatSettings GermanFormat()
{
    TFormatSettings f = GetLocaleFormatSettings();
    f.ThousandSeparator = '.';
    f.DecimalSeparator = ',';
    f.DateSeparator = '.';
    f.ShortDateFormat = "dd.MM.yyyy";
    return f;
}

// Uses EXPECT because ASSERT would need a function returning void. An impossible date is reported
// as a test failure and comes back as 0.
TDateTime Date(int y, int m, int d)
{
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, v));
    return v;
}

} // namespace

TEST(GridUtil, NumberKindClassifiesAsTheSortDetectionNeedsIt)
{
    // A thousand separator alone makes a number nkDecimal, and groups need not have three digits:
    // "1,2" passes. It may not lead or be doubled. A single minus between digits still counts as
    // an integer, two in front do not.
    struct Case { const char* text; int kind; } cases[] = {
        {"12", nkInteger}, {"-3", nkInteger}, {"1-2", nkInteger}, {"1,234.5", nkDecimal}, {"1,2", nkDecimal},
        {",123", nkOther}, {"1,,2", nkOther}, {"1.2.3", nkOther}, {"--1", nkOther}, {"", nkOther},
        {"abc", nkOther}, {"12 EUR", nkOther}, {"0.5", nkDecimal},
    };
    const TFormatSettings f = EnglishFormat();
    for (const auto& c : cases)
        EXPECT_EQ(NumberKind(c.text, f), c.kind) << c.text;
    // The separators come from the settings, not from fixed characters.
    EXPECT_EQ(NumberKind("1.234,5", GermanFormat()), nkDecimal);
    // Here the comma is the decimal separator, and a number can have only one.
    EXPECT_EQ(NumberKind("1,2,3", GermanFormat()), nkOther);
}

TEST(GridUtil, CellTextKind)
{
    // A "</" anywhere is enough for HTML, even in "a </ b", whereas a lower-case opening tag alone
    // leaves the text plain. With the html flag off, tags are not looked at.
    struct Case { const char* text; bool html; int kind; } cases[] = {
        {"=A1+1", true, ctkFormula}, {"{\\rtf1 x}", true, ctkRichText}, {"<B>bold</B>", true, ctkHTML},
        {"<B>bold</B>", false, ctkPlain}, {"a </ b", true, ctkHTML}, {"<i>lower</i>", true, ctkHTML},
        {"<b>lower only", true, ctkPlain}, {"", true, ctkPlain}, {"plain", true, ctkPlain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellTextKind(c.text, c.html), c.kind) << c.text;
}

TEST(GridUtil, UrlSchemes)
{
    EXPECT_TRUE(HasURLScheme("http://example.org"));
    // The scheme may stand anywhere in the text, not just at its start.
    EXPECT_TRUE(HasURLScheme("write to mailto:a@b.c"));
    EXPECT_FALSE(HasURLScheme("www.example.org"));
    struct Case { const char* in; const char* out; } cases[] = {
        {"http://example.org/x", "example.org/x"}, {"see https://a://b", "a://b"},
        {"mailto:a@b.c", "a@b.c"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        RemoveURLScheme(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(GridUtil, ShortDateReadersTakeFourDigitYearsAsWritten)
{
    EXPECT_EQ(ParseMonthFirstDate("12/31/99"), Date(1999, 12, 31));
    EXPECT_EQ(ParseDayFirstDate("31.12.05"), Date(2005, 12, 31));
    EXPECT_EQ(ParseDayFirstDate("31.12.2005"), Date(2005, 12, 31));
    EXPECT_EQ(ParseMonthFirstDate("1-2-1970"), Date(1970, 1, 2));
    // Two-digit years turn over between 25 and 26: 25 is read as 2025 and 26 as 1926.
    EXPECT_EQ(ParseDayFirstDate("1.2.25"), Date(2025, 2, 1));
    EXPECT_EQ(ParseDayFirstDate("1.2.26"), Date(1926, 2, 1));
    // Text that does not split into three numbers returns 0, while three numbers that form no real
    // date throw.
    EXPECT_EQ(ParseDayFirstDate("31122005"), 0);
    EXPECT_EQ(ParseDayFirstDate("a.b.c"), 0);
    EXPECT_THROW(ParseDayFirstDate("30.02.2005"), EConvertError);
    EXPECT_THROW(ParseMonthFirstDate("13/01/2005"), EConvertError);
}

TEST(GridUtil, ParseLocaleDate)
{
    const TFormatSettings f = GermanFormat();
    // This reader reports failure through its return value, for a missing or non-numeric part as
    // well as for an impossible day. 29 February passes in 2004 and fails in 2003, which is no
    // leap year.
    struct Case { const char* text; bool ok; } cases[] = {
        {"24.12.2004", true}, {"32.1.2004", false}, {"29.2.2003", false}, {"29.2.2004", true},
        {"1.13.2004", false}, {"0.1.2004", false}, {"24.12", false}, {"24.x.2004", false},
    };
    for (const auto& c : cases) {
        TDateTime d = -1;
        EXPECT_EQ(ParseLocaleDate(c.text, d, f), c.ok) << c.text;
    }
    TDateTime d = 0;
    ASSERT_TRUE(ParseLocaleDate("24.12.2004", d, f));
    EXPECT_EQ(d, Date(2004, 12, 24));
    // No two-digit expansion: the year is encoded as written.
    ASSERT_TRUE(ParseLocaleDate("24.12.99", d, f));
    EXPECT_EQ(d, Date(99, 12, 24));
    // The order follows the format.
    ASSERT_TRUE(ParseLocaleDate("12/24/2004", d, EnglishFormat()));
    EXPECT_EQ(d, Date(2004, 12, 24));
}

TEST(GridUtil, FilterConditions)
{
    const TFormatSettings f = GermanFormat();
    // The value is a std::string because the long ones are built at run time; a plain pointer into
    // such a temporary would dangle. In ">5<10" the 7 matches only if compared as a number, since
    // as text "7" sorts after "10". A pattern must cover the whole value, "?" takes exactly one
    // character and "*" may take none.
    struct Case { const char* condition; std::string value; bool caseSensitive; bool match; } cases[] = {
        {">10 & <20", "15", true, true},
        {">10 & <20", "25", true, false},
        {"a* ; b*", "bx", true, true},
        {"a* ^ b*", "cx", true, false},
        {"*x?z", "yxyz", true, true},
        {"!abc", "abc", true, false},
        {"!abc", "abd", true, true},
        {"A*", "apple", false, true},
        {"A*", "apple", true, false},
        {">=10", "10", true, true},
        {"<=9.5", "9.5", true, true},
        {">01.01.2004", "24.12.2004", true, true},
        {">b", "c", true, true},
        // A term with both bounds means both.
        {">5<10", "7", true, true},
        {">5<10", "12", true, false},
        {">5<10", "3", true, false},
        {">=5 <=10", "10", true, true},
        {"a*&*z", "abz", true, true},
        {"a*&*z", "aby", true, false},
        {"*", "", true, true},
        {"a*b*c", "axxbyyc", true, true},
        {"a*b*c", "axxbyyd", true, false},
        {"*?", "", true, false},
        {"??", "abc", true, false},
        // Many stars over a long value that almost matches: decided without trying every split.
        {"*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), true, false},
        {"*a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFilterCondition(c.condition, c.value, c.caseSensitive, f), c.match)
            << c.condition << " / " << c.value;
}

TEST(GridUtil, SortIndexListMarksDescendingColumns)
{
    TSortIndexList list;
    int changes = 0;
    list.OnChange = [&](TIntList*, int, int) { ++changes; };
    list.AddColumn(3, false);
    list.AddColumn(5, true);
    // The top bit marks a descending column, so column 3 is stored as 0x80000003. The cast is
    // needed because that is negative as a signed integer. Lookup by column ignores the bit.
    EXPECT_EQ(std::uint32_t(list.Items(0)), 0x80000003u);
    EXPECT_EQ(list.IndexOfColumn(3), 0);
    EXPECT_EQ(list.IndexOfColumn(5), 1);
    EXPECT_EQ(list.IndexOfColumn(4), -1);
    list.ToggleColumn(3);
    EXPECT_EQ(list.Items(0), 3);
    // Column 4 is not in the list, so this neither adds an entry nor fires OnChange: the three
    // changes are two adds and one toggle.
    list.ToggleColumn(4);
    EXPECT_EQ(changes, 3);
    EXPECT_THROW(list.Items(2), EListError);
}

TEST(GridUtil, Packing)
{
    // The low part comes first: PackWord(1, 1) is 0x0101, or 257, and as the second argument it
    // lands in the upper half.
    EXPECT_EQ(HighHalf(PackLong(PackWord(0, 0), PackWord(1, 1))), 257);
    EXPECT_EQ(LowHalf(PackLong(PackWord(0, 0), PackWord(1, 1))), 0);
    EXPECT_EQ(PackWord(0x34, 0x12), 0x1234);
    EXPECT_EQ(PackLong(0xFFFF, 0xFFFF), 0xFFFFFFFFu);
}

TEST(GridUtil, CellReferencesAndLines)
{
    TPoint p{-1, -1};
    EXPECT_TRUE(ParseCellReference("R3C5", p));
    // The text names the row first, but the point holds the column in x and the row in y.
    EXPECT_EQ(p, (TPoint{5, 3}));
    EXPECT_TRUE(ParseCellReference("r10c2", p));
    EXPECT_EQ(p, (TPoint{2, 10}));
    for (const char* bad : {"C3R5", "R3", "R3C", "RxC5", "R3C5x"}) {
        // A failed parse must leave the caller's point untouched, hence the starting value that no
        // case would produce.
        TPoint q{7, 7};
        EXPECT_FALSE(ParseCellReference(bad, q)) << bad;
        EXPECT_EQ(q, (TPoint{7, 7})) << bad;
    }
    // The input holds a backslash and an "n" as two characters, which become one CR.
    EXPECT_EQ(ExpandLineBreaks("Preis\\nEUR"), "Preis\rEUR");
    std::string text = "one\r\ntwo\rthree", line;
    TakeFirstLine(text, true, line);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(text, "two\rthree");
    // With false the rest of the text is thrown away, so "three" is lost. With true it stays for
    // the next call, without the break, whether that was CR LF or CR.
    TakeFirstLine(text, false, line);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(text, "");
    text = "last";
    TakeFirstLine(text, true, line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(text, "");
}

TEST(GridUtil, CapitalizeWords)
{
    // Letters after an apostrophe or hyphen start a new word, and the rest is lowered. "Mc" raises
    // the next letter and "ii" becomes "II", but "xiv" is treated as an ordinary word.
    struct Case { const char* in; const char* out; } cases[] = {
        {"mcdonald", "McDonald"}, {"henry ii", "Henry II"}, {"old mcdonald", "Old McDonald"},
        {"JOHN o'neil-smith", "John O'Neil-Smith"}, {"louis xiv", "Louis Xiv"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapitalizeWords(c.in), c.out) << c.in;
}

TEST(GridUtil, StepDate)
{
    // The half day sets the time to noon, which shows that a step in days keeps the time and a
    // step in years drops it.
    const TDateTime start = Date(2004, 1, 31) + 0.5;
    EXPECT_EQ(StepDate(0, 0, 2, start, 99), start + 2);
    EXPECT_EQ(StepDate(1, 0, 0, start, 99), Date(2005, 1, 31));
    EXPECT_EQ(StepDate(0, 0, 0, start, 1.25), start + 1.25);
    // The last argument is the step when no part is given, and also when more than one is, as with
    // a year and a month here.
    EXPECT_EQ(StepDate(1, 1, 0, start, 1.25), start + 1.25);
    // 12 plus 11 is month 23, which carries over to month 11 of the next year.
    EXPECT_EQ(StepDate(0, 11, 0, Date(2004, 12, 15), 0), Date(2005, 11, 15));
    EXPECT_THROW(StepDate(0, 1, 0, start, 0), EConvertError); // 31 February
}

TEST(GridUtil, UnreadablePictureFileDrawsNothing)
{
    QTemporaryDir dir;
    const std::string broken = (dir.path() + "/broken.png").toStdString();
    {
        FILE* f = fopen(broken.c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("not a picture", f);
        fclose(f);
    }
    // The picture is smaller than the target, so pixel (5, 5) turns red only if it is scaled or
    // moved, not drawn as is in the corner.
    QImage good(4, 4, QImage::Format_RGB32);
    good.fill(Qt::red);
    const QString goodName = dir.path() + "/good.png";
    ASSERT_TRUE(good.save(goodName));

    struct Case { std::string file; bool drawn; } cases[] = {
        {broken, false}, {dir.path().toStdString() + "/missing.png", false},
        {dir.path().toStdString() + "/file.unknownext", false}, {"", false}, {goodName.toStdString(), true},
    };
    for (const auto& c : cases) {
        // A new white canvas for each case keeps red from an earlier case out of the check.
        QImage canvas(10, 10, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        TPictureFileHolder holder(c.file);
        {
            // The inner block ends the painter before the canvas is read.
            QPainter p(&canvas);
            EXPECT_NO_THROW(DrawPictureFile(holder, p, QRect(0, 0, 10, 10))) << c.file;
        }
        EXPECT_EQ(canvas.pixelColor(5, 5) == QColor(Qt::red), c.drawn) << c.file;
        EXPECT_FALSE(holder.Picture) << "the picture is not kept between paints";
    }
}
