/*
 * Sorts string grids through the grid's public members and checks the outcome against an
 * independently computed order or a hand-written one. Most of it runs the same path: fill column 1
 * with keys and column 2 with numbered tags, choose the sort style in the OnGetFormat handler,
 * start the sort, then read the columns back. The tags lead from a sorted row to the key it began
 * with, so a row torn apart or a broken tie order shows up even where the keys look right.
 * Handlers and switches stay on the grid until they are replaced, so their setup has to come
 * before the sort that depends on them. Random inputs use fixed seeds so that a failure can be
 * repeated.
 */
#include "GridFixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Starts from the machine's locale and overrides the four fields the number and date tests depend
// on, so that "3.5" is a number and "10/02/2004" is the second of October wherever the tests run.
TFormatSettings PointFormat()
{
    TFormatSettings f = GetLocaleFormatSettings();
    f.ThousandSeparator = ',';
    f.DecimalSeparator = '.';
    f.DateSeparator = '/';
    f.ShortDateFormat = "MM/dd/yyyy";
    return f;
}

// Switches the collation to German for one test and back afterwards.
class GermanCollation {
public:
    GermanCollation()
    {
        // A null second argument asks for the current locale without changing it. The returned
        // text belongs to the C library and may be overwritten by the next setlocale, so it is
        // copied into saved_ before the switch below.
        const char* old = std::setlocale(LC_ALL, nullptr);
        saved_ = old ? old : "C";
        // When the locale is not installed, setlocale returns null and leaves the current one in
        // force. The tests then read ok() and skip instead of failing.
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // The locale belongs to the whole process, so it must be put back even when a test leaves
    // early through a skip or a failed ASSERT. The destructor covers those exits too.
    ~GermanCollation() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// Returns the texts of one column without the fixed rows at the top and the footers at the bottom.
// With one fixed row, element 0 of the result is grid row 1.
std::vector<std::string> Column(TZvStringGrid& g, int col)
{
    std::vector<std::string> v;
    for (int r = g.FixedRows(); r < g.RowCount() - g.FixedFooters; ++r)
        v.push_back(g.Cells(col, r));
    return v;
}

// Shared helpers for the sort tests. They assume one header row: key i goes to grid row i + 1 and
// its tag "#i" is the index back into the key list.
class GridSort : public GridFixture {
protected:
    // Rows: column 1 the key, column 2 a unique tag, column 3 free.
    void Fill(const std::vector<std::string>& keys)
    {
        // The extra row is the header in row 0, which Fill leaves untouched.
        grid->SetRowCount(int(keys.size()) + 1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            grid->SetCellText(1, int(i) + 1, keys[i]);
            grid->SetCellText(2, int(i) + 1, "#" + std::to_string(i));
        }
    }

    // Column and direction are properties that SortAll reads, so they are set first. The way the
    // texts are compared is not chosen here but by the switches and handlers the test installed
    // before.
    void Sort(int col, TSortDirection dir)
    {
        grid->SortColumn = col;
        grid->SortDirection = dir;
        grid->SortAll();
    }

    // The keys after sorting must be the oracle's order; tags must still belong to their keys.
    void ExpectOrder(const std::vector<std::string>& keys, const std::vector<std::string>& expected)
    {
        EXPECT_EQ(Column(*grid, 1), expected);
        for (int r = 1; r < grid->RowCount(); ++r) {
            // Skips the "#", so "#12" gives 12, the position the row had in the key list before
            // sorting.
            const int tag = std::atoi(grid->Cells(2, r).c_str() + 1);
            // Fails when the key moved without the rest of its row. Comparing the key column with
            // the expected order cannot notice that.
            EXPECT_EQ(grid->Cells(1, r), keys[std::size_t(tag)]) << "row " << r << " lost its data";
        }
    }
};

} // namespace

TEST_F(GridSort, GermanTextOrderIsTheDictionaryOrder)
{
    GermanCollation german;
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The order German collation gives (checked once with `LC_ALL=de_DE.UTF-8 sort`): umlauts and
    // accents count after the letters ("Bar" < "Bär" < "Baer" would be wrong: "Baer" < "Bar"), "ß"
    // as "ss", small before capital letters only where nothing else differs, digits character by
    // character.
    const std::vector<std::string> ordered = {
        "10 Stück", "9 Stück", "Ahorn", "Ähre", "apfel", "Apfel", "Äpfel", "Arg", "ärger", "Baer", "Bar", "Bär",
        "eckig", "Éclair", "Mueller", "Müller", "mutter", "Ofen", "Öl", "stark", "Strasse", "Straße", "Übel",
        "ufer", "zahm", "Zebra"};
    std::vector<std::string> keys = ordered;
    // The fixed seed gives the same shuffle on each run with the same standard library.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    Fill(keys);
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssAnsiAlphaCase; };
    Sort(1, TSortDirection::sdAscending);
    ExpectOrder(keys, ordered);
    // Puts the shuffled keys back, so that the descending sort does not start from the ascending
    // result and the tags are numbered afresh.
    Fill(keys);
    Sort(1, TSortDirection::sdDescending);
    ExpectOrder(keys, std::vector<std::string>(ordered.rbegin(), ordered.rend()));

    // Without regard to case the same order, where texts that differ only in case ("apfel",
    // "Apfel") are equal and may stand either way.
    const auto folded = [](const std::vector<std::string>& texts) {
        // Folding is done on Unicode characters, so "Ä" and "ä" become equal too. A bytewise
        // conversion of the UTF-8 text would leave them different.
        std::vector<QString> out;
        for (const std::string& s : texts)
            out.push_back(QString::fromStdString(s).toCaseFolded());
        return out;
    };
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssAnsiAlphaNoCase; };
    Fill(keys);
    Sort(1, TSortDirection::sdAscending);
    EXPECT_EQ(folded(Column(*grid, 1)), folded(ordered));
    Fill(keys);
    Sort(1, TSortDirection::sdDescending);
    EXPECT_EQ(folded(Column(*grid, 1)), folded(std::vector<std::string>(ordered.rbegin(), ordered.rend())));
}

TEST_F(GridSort, NoCaseStylesIgnoreCase)
{
    GermanCollation german;
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The last entry is the contrast to the two before it: in byte order capitals (65 to 90)
    // precede small letters (97 to 122), so "Bach" comes before "apfel", while the case-blind
    // styles put "apfel" first.
    struct Case { TSortStyle style; std::vector<std::string> in; std::vector<std::string> out; } cases[] = {
        {TSortStyle::ssAnsiAlphaNoCase, {"zebra", "Äpfel", "ABER", "apfel"}, {"ABER", "apfel", "Äpfel", "zebra"}},
        {TSortStyle::ssAlphaNoCase, {"zebra", "ABER", "apfel", "Bach"}, {"ABER", "apfel", "Bach", "zebra"}},
        {TSortStyle::ssAlphabetic, {"zebra", "ABER", "apfel", "Bach"}, {"ABER", "Bach", "apfel", "zebra"}},
    };
    for (const auto& c : cases) {
        Fill(c.in);
        // The style is copied and then captured by value, because the handler stays stored in the
        // grid after this pass of the loop has ended.
        const TSortStyle style = c.style;
        grid->OnGetFormat = [style](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = style; };
        Sort(1, TSortDirection::sdAscending);
        EXPECT_EQ(Column(*grid, 1), c.out) << int(c.style);
    }
}

TEST_F(GridSort, AutomaticNumbersMatchStrtod)
{
    grid->FormatSettings = PointFormat();
    grid->SortAutoFormat = true;
    std::mt19937 rng(11);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        char buf[32];
        // The remainder runs from 0 to 199999, so the values run from -1000.00 to 999.99 in steps
        // of a hundredth.
        const double v = (int(rng() % 200000) - 100000) / 100.0;
        // Every third key is written without decimals, so whole numbers and fractions stand mixed
        // in one column and both have to be recognised as numbers.
        std::snprintf(buf, sizeof buf, i % 3 ? "%.2f" : "%.0f", v);
        keys.push_back(buf);
    }
    // A negative value close to zero: rounded to two decimals it would be equal to zero, but it
    // must sort below it.
    keys.push_back("-0.001");
    Fill(keys);
    // Results are compared as numbers, not as texts, because equal values can be spelled
    // differently, such as "5" and "5.00".
    auto value = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
    std::vector<std::string> expected = keys;
    std::stable_sort(expected.begin(), expected.end(), [&](auto& a, auto& b) { return value(a) < value(b); });
    Sort(1, TSortDirection::sdAscending);
    auto got = Column(*grid, 1);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(value(got[i]), value(expected[i])) << i;
    Sort(1, TSortDirection::sdDescending);
    got = Column(*grid, 1);
    // Looks at neighbouring rows, which is enough to prove the whole column falling. Equal
    // neighbours are allowed because values may repeat.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(value(got[i - 1]), value(got[i])) << i;
}

TEST_F(GridSort, NumbersWithDecimalCommaPrefixAndSuffix)
{
    TFormatSettings german = PointFormat();
    german.DecimalSeparator = ',';
    german.ThousandSeparator = '.';
    grid->FormatSettings = german;
    std::vector<std::string> keys = {"EUR 12,50 *", "EUR 3,99 *", "EUR 100 *", "EUR 0,5 *", "EUR -1 *", "EUR 12,49 *"};
    Fill(keys);
    // The handler names the style and also the text around the number. Without removing "EUR " and
    // " *" the keys would not convert, and as plain text "EUR 100 *" would come before "EUR 3,99
    // *".
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string& prefix, std::string& suffix) {
        s = TSortStyle::ssNumeric;
        prefix = "EUR ";
        suffix = " *";
    };
    Sort(1, TSortDirection::sdAscending);
    ExpectOrder(keys, {"EUR -1 *", "EUR 0,5 *", "EUR 3,99 *", "EUR 12,49 *", "EUR 12,50 *", "EUR 100 *"});

    // Financial figures drop their thousands separators.
    keys = {"1.234,50", "999,99", "12.000", "1.000,01"};
    Fill(keys);
    // With the German separators "12.000" is twelve thousand and belongs after "1.234,50". Taking
    // the point for a decimal sign would make it twelve.
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssFinancial; };
    Sort(1, TSortDirection::sdAscending);
    ExpectOrder(keys, {"999,99", "1.000,01", "1.234,50", "12.000"});
}

TEST_F(GridSort, DayFirstDatesMatchTheCalendar)
{
    using namespace std::chrono;
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    std::vector<sys_days> days;
    for (int i = 0; i < 200; ++i) {
        // Years run from 1930 to 2028. Days stop at 28 so that the date exists in every month,
        // February included.
        const int y = 1930 + int(rng() % 99), m = 1 + int(rng() % 12), d = 1 + int(rng() % 28);
        char buf[32];
        // Some years written with two digits (1926-2025 window), most with four.
        if (i % 5 == 0 && (y >= 1926 && y <= 2025))
            std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d, m, y % 100);
        else
            std::snprintf(buf, sizeof buf, "%d.%d.%04d", d, m, y);
        keys.push_back(buf);
    }
    // A four-digit year before a two-digit one of a later year.
    keys.push_back("01.01.1950");
    keys.push_back("01.01.99");
    Fill(keys);
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssShortDateEU; };
    // Reads day, month and year in that order and turns them into a day count, so that dates
    // written in different ways can be compared as plain numbers.
    auto oracle = [](const std::string& s) {
        int d = 0, m = 0, y = 0;
        std::sscanf(s.c_str(), "%d.%d.%d", &d, &m, &y);
        // Counts the characters after the last point to recognise a short year. "01.01.99" leaves
        // two, so 99 becomes 1999; 25 becomes 2025 and 26 becomes 1926. This is why the generator
        // writes 2026 to 2028 with four digits.
        if (s.size() - s.rfind('.') - 1 <= 2)
            y += y <= 25 ? 2000 : 1900;
        return sys_days(year_month_day(year(y), month(unsigned(m)), day(unsigned(d))));
    };
    Sort(1, TSortDirection::sdAscending);
    const auto got = Column(*grid, 1);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(oracle(got[i - 1]), oracle(got[i])) << got[i - 1] << " / " << got[i];
    // Both iterators point into the same vector, so comparing them compares positions. The year 99
    // has to be taken as 1999 to land after 1950; taken literally it would come first.
    EXPECT_LT(std::find(got.begin(), got.end(), "01.01.1950"), std::find(got.begin(), got.end(), "01.01.99"));
}

TEST_F(GridSort, AutomaticFormatIsChosenFromTheFirstTextOfEachPair)
{
    grid->FormatSettings = PointFormat();
    grid->SortAutoFormat = true;
    // The pairs "10", "a" and "a", "10" show that swapping the arguments does not simply turn the
    // sign: one gives 0, the other 1. The date pair depends on the month-first format: 3 January
    // precedes 2 October, but read day-first it would be 1 March against 10 February.
    struct Case { const char* a; const char* b; int result; } cases[] = {
        {"10", "9", 1},                 // numbers
        {"9", "10", -1},
        {"10", "a", 0},                 // first is a number, second does not convert: equal
        {"a", "10", 1},                 // first is text: byte order
        {"1/3/2004", "10/02/2004", -1}, // dates in the format's order
        {"10/02/2004", "1/3/2004", 1},
        {"x/y", "a/b", 1},              // slash without digits: text
        {"1,234.5", "999", 0},          // thousands separators convert only in the financial style
    };
    // One header row and the two rows being compared.
    grid->SetRowCount(3);
    for (const auto& c : cases) {
        grid->SetCellText(1, 1, c.a);
        grid->SetCellText(1, 2, c.b);
        EXPECT_EQ(grid->CompareCells(1, 1, 2), c.result) << c.a << " / " << c.b;
    }
}

TEST_F(GridSort, CurrentRowKeepsItsDataInBothDirections)
{
    std::vector<std::string> keys;
    // 7 and 26 have no common factor, so the first 26 keys start with 26 different letters in
    // scattered order. From i = 26 on the letters repeat, and the number behind them keeps the
    // keys distinct, as in "a0" and "a26".
    for (int i = 0; i < 40; ++i)
        keys.push_back(std::string(1, char('a' + (i * 7) % 26)) + std::to_string(i));
    Fill(keys);
    grid->SetRow(17);
    const std::string tag = grid->Cells(2, 17);
    // The third pass sorts ascending once more, now starting from the descending result, without
    // refilling the grid in between.
    for (TSortDirection dir : {TSortDirection::sdAscending, TSortDirection::sdDescending, TSortDirection::sdAscending}) {
        Sort(1, dir);
        // The current row follows its data. Row 17 holds tag "#16", and wherever that row lands,
        // Row() must point to it.
        EXPECT_EQ(grid->Cells(2, grid->Row()), tag);
        // ... and is scrolled into view where it landed.
        EXPECT_FALSE(grid->CellRect(1, grid->Row()).IsEmpty()) << grid->Row();
    }
    EXPECT_EQ(grid->RowCount(), 41);
}

TEST_F(GridSort, GraphicsTravelWithTheirRowsAndStayOwnedOnce)
{
    TImageList images(16, 16);
    grid->SetGridImages(&images);
    grid->EnableGraphics = true;
    std::vector<std::string> keys = {"d", "b", "e", "a", "c"};
    Fill(keys);
    // The image index equals the starting row and is therefore the tag plus one. Key "a" starts in
    // row 4 with tag "#3" and image 4, and all three must arrive together in row 1.
    for (int r = 1; r <= 5; ++r)
        grid->AddCellImage(3, r, r, gpCenter, gpMiddle);
    Sort(1, TSortDirection::sdAscending);
    // Five graphics before and after: moving rows must neither drop a graphic nor leave a second
    // owner behind.
    EXPECT_EQ(grid->OwnedGraphicCount(), 5);
    for (int r = 1; r <= 5; ++r) {
        const int tag = std::atoi(grid->Cells(2, r).c_str() + 1);
        ASSERT_NE(grid->GetCellGraphic(3, r), nullptr);
        EXPECT_EQ(grid->GetCellGraphic(3, r)->Value, tag + 1);
    }
    // The spare rows of the sort are gone and held nothing.
    EXPECT_EQ(grid->RowCount(), 6);
}

TEST_F(GridSort, QuickSortCalledOnItsOwnTakesNoRowOfTheTableForItsPivot)
{
    TImageList images(16, 16);
    grid->SetGridImages(&images);
    grid->EnableGraphics = true;
    const std::vector<std::string> keys = {"d", "b", "e", "a", "c"};
    Fill(keys);
    for (int r = 1; r <= 5; ++r)
        grid->AddCellImage(3, r, r, gpCenter, gpMiddle);
    grid->SetRow(5); // "c"
    // First and last row are both included in the range, so the last argument is RowCount() - 1
    // and the header in row 0 stays outside.
    grid->QuickSortRows(1, 1, grid->RowCount() - 1);
    ExpectOrder(keys, {"a", "b", "c", "d", "e"});
    EXPECT_EQ(grid->RowCount(), 6);
    // The current row was 5 with key "c". The key moves to row 3 and the current row has to go
    // with it, also when SortAll is not involved.
    EXPECT_EQ(grid->Cells(1, grid->Row()), "c");
    for (int r = 1; r <= 5; ++r) {
        const int tag = std::atoi(grid->Cells(2, r).c_str() + 1);
        ASSERT_NE(grid->GetCellGraphic(3, r), nullptr);
        EXPECT_EQ(grid->GetCellGraphic(3, r)->Value, tag + 1);
    }
    EXPECT_EQ(grid->OwnedGraphicCount(), 5);

    // The second argument is the direction, and false means descending. The rows are ascending at
    // this point, so the result below cannot come from a sort that did nothing.
    grid->SortIndexes().AddColumn(1, false);
    grid->QuickSortByIndex(0, 1, grid->RowCount() - 1);
    ExpectOrder(keys, {"e", "d", "c", "b", "a"});
    EXPECT_EQ(grid->RowCount(), 6);

    // RowCount() is one past the last row and -1 lies before the first. Both are refused with an
    // exception before a row has changed place, as the check after them confirms.
    EXPECT_THROW(grid->QuickSortRows(1, 1, grid->RowCount()), ERangeError);
    EXPECT_THROW(grid->QuickSortByIndex(0, -1, 3), ERangeError);
    ExpectOrder(keys, {"e", "d", "c", "b", "a"});
}

TEST_F(GridSort, AComparisonThatThrowsLeavesTheTableWhole)
{
    const std::vector<std::string> keys = {"d", "b", "e", "a", "c"};
    Fill(keys);
    int calls = 0;
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssCustom; };
    grid->OnCustomCompare = [&](TZvStringGrid*, const std::string& a, const std::string& b, int& res) {
        // The fourth comparison interrupts the sort midway. The counter runs on and equals 4 just
        // once, so the later sort with this same handler completes.
        if (++calls == 4)
            throw EConvertError("kaputt");
        res = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
    };
    EXPECT_THROW(Sort(1, TSortDirection::sdAscending), EConvertError);
    EXPECT_EQ(grid->RowCount(), 6);
    auto got = Column(*grid, 1);
    // An interrupted sort promises no particular order, so both sides are brought into order and
    // compared for content: no key lost and none doubled.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // The next sort, also one called on its own, starts afresh.
    grid->QuickSortRows(1, 1, grid->RowCount() - 1);
    ExpectOrder(keys, {"a", "b", "c", "d", "e"});
}

TEST_F(GridSort, SortSwitches)
{
    // Each entry prepares a grid, fills it and names the expected order. Blank keys stay at the
    // chosen end even when the direction is descending, a custom style without a handler moves
    // nothing, and the HTML entry is ordered by the letters, although "<" comes before "a" in byte
    // order.
    struct Case {
        const char* name;
        std::function<void(TZvStringGrid&)> setup;
        std::vector<std::string> keys;
        TSortDirection dir;
        std::vector<std::string> expected;
    } cases[] = {
        {"blanks last also descending",
         [](TZvStringGrid& g) { g.SortIgnoreBlanks = true; g.SortBlankPos = TSortBlankPosition::blLast; },
         {"b", "", "c", "a", ""}, TSortDirection::sdDescending, {"c", "b", "a", "", ""}},
        {"blanks first ascending",
         [](TZvStringGrid& g) { g.SortIgnoreBlanks = true; },
         {"b", "", "a"}, TSortDirection::sdAscending, {"", "a", "b"}},
        {"custom style without handler keeps the order",
         [](TZvStringGrid& g) { g.OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssCustom; }; },
         {"c", "a", "b", "d"}, TSortDirection::sdAscending, {"c", "a", "b", "d"}},
        {"custom handler decides",
         [](TZvStringGrid& g) {
             g.OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssCustom; };
             g.OnCustomCompare = [](TZvStringGrid*, const std::string& a, const std::string& b, int& res) {
                 res = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
             };
         },
         {"ccc", "a", "bb"}, TSortDirection::sdAscending, {"a", "bb", "ccc"}},
        {"raw handler decides",
         [](TZvStringGrid& g) {
             g.OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssRaw; };
             g.OnRawCompare = [](TZvStringGrid* grid, int col, int r1, int r2, int& res) {
                 // The sign is turned, so this handler puts larger texts first although the sort
                 // is ascending. It gets row numbers instead of texts and reads the cells itself.
                 res = -grid->Cells(col, r1).compare(grid->Cells(col, r2));
                 // std::string::compare may return a number of any size, so the answer is reduced
                 // to -1, 0 or 1.
                 res = res < 0 ? -1 : (res > 0 ? 1 : 0);
             };
         },
         {"a", "c", "b"}, TSortDirection::sdAscending, {"c", "b", "a"}},
        {"html style sorts what is shown",
         [](TZvStringGrid& g) { g.OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssHTML; }; },
         {"<B>c</B>", "a", "<I>b</I>"}, TSortDirection::sdAscending, {"a", "<I>b</I>", "<B>c</B>"}},
    };
    for (const auto& c : cases) {
        // Starts each entry from the fixture's initial state. The second entry depends on it: it
        // does not set SortBlankPos, which the first one moved to blLast.
        SetUp();
        c.setup(*grid);
        Fill(c.keys);
        Sort(1, c.dir);
        EXPECT_EQ(Column(*grid, 1), c.expected) << c.name;
    }
}

TEST_F(GridSort, SortFullBreaksTiesByTheNextColumns)
{
    Fill({"b", "a", "b", "a"});
    // Replaces the tags in column 2 with the second sort key, so the result is checked through
    // column 2 itself. The rows are b2, a9, b1, a3 and become a3, a9, b1, b2; a stable sort by
    // column 1 alone would give a9, a3, b2, b1.
    grid->SetCellText(2, 1, "2");
    grid->SetCellText(2, 2, "9");
    grid->SetCellText(2, 3, "1");
    grid->SetCellText(2, 4, "3");
    grid->SortFull = true;
    Sort(1, TSortDirection::sdAscending);
    EXPECT_EQ(Column(*grid, 2), (std::vector<std::string>{"3", "9", "1", "2"}));
}

TEST_F(GridSort, NormalCellsOnlyKeepsTheFixedColumn)
{
    Fill({"c", "a", "b"});
    for (int r = 1; r <= 3; ++r)
        grid->SetCellText(0, r, std::to_string(r));
    // Leaves the fixed column 0 out of the exchange. If it travelled with its row, the numbers
    // would read 2, 3, 1 afterwards.
    grid->SortNormalCellsOnly = true;
    Sort(1, TSortDirection::sdAscending);
    EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column(*grid, 1), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GridSort, FootersStayAtTheBottom)
{
    Fill({"c", "a", "Summe"});
    // Takes the last row out of the sort. The key shows whether that works: a capital "S" precedes
    // the small letters in byte order, so a sorted "Summe" could end up at the top.
    grid->FixedFooters = 1;
    Sort(1, TSortDirection::sdAscending);
    EXPECT_EQ(grid->Cells(1, 3), "Summe");
    EXPECT_EQ(grid->Cells(1, 1), "a");
}

TEST_F(GridSort, SortByIndexUsesEveryColumnWithItsDirection)
{
    // No index column has been added yet, and sorting by an empty index is an error rather than a
    // sort without effect.
    EXPECT_THROW(grid->SortByIndex(), EZvGridError);
    std::mt19937 rng(3);
    std::vector<std::array<std::string, 2>> rows;
    // Four letters by six letters give at most 24 different pairs for 120 rows, so the first
    // column is full of ties that the second one has to settle.
    for (int i = 0; i < 120; ++i)
        rows.push_back({std::string(1, char('a' + rng() % 4)), std::string(1, char('a' + rng() % 6))});
    grid->SetRowCount(int(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        grid->SetCellText(1, int(i) + 1, rows[i][0]);
        grid->SetCellText(3, int(i) + 1, rows[i][1]);
    }
    grid->SortFull = true;
    grid->SortIndexes().AddColumn(1, true);
    grid->SortIndexes().AddColumn(3, false);
    grid->SortByIndex();
    for (int r = 2; r < grid->RowCount(); ++r) {
        const auto a = std::make_pair(grid->Cells(1, r - 1), grid->Cells(3, r - 1));
        const auto b = std::make_pair(grid->Cells(1, r), grid->Cells(3, r));
        // The first column rises and the second falls within equal first values: "a","f" then
        // "a","c" then "b","e" is a valid sequence.
        EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second >= b.second)) << r;
    }
}

TEST_F(GridSort, MixedTablesNeverLeaveTheRows)
{
    // Texts whose automatic format differs from row to row make the comparison inconsistent;
    // the sort must still only exchange rows of the table.
    grid->SortAutoFormat = true;
    grid->FormatSettings = PointFormat();
    static const char* pool[] = {"10", "a", "1/2/2003", "", "-5", "zz", "3.5", "12/1/99", "b", "7", "x/y", "1,000"};
    std::mt19937 rng(42);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> keys;
        // Between 2 and 61 data rows.
        const int n = 2 + int(rng() % 60);
        for (int i = 0; i < n; ++i)
            keys.push_back(pool[rng() % std::size(pool)]);
        Fill(keys);
        for (TSortDirection dir : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
            ASSERT_NO_THROW(Sort(1, dir));
            auto got = Column(*grid, 1);
            auto want = keys;
            // No expected order exists for an inconsistent comparison, so the test compares the
            // contents after ordering both lists.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            ASSERT_EQ(got, want) << "round " << round;
        }
        // The index columns outlast the sort. Without clearing them, each round would add column 1
        // once more behind the earlier entries.
        grid->SortIndexes().Clear();
        grid->SortIndexes().AddColumn(1, round % 2 == 0);
        ASSERT_NO_THROW(grid->SortByIndex());
        EXPECT_EQ(grid->RowCount(), n + 1);
    }
}

TEST_F(GridSort, ACompareHandlerThatAlwaysAnswersTheSameStaysInsideTheRows)
{
    // A handler that is not a consistent order (here: everything is greater, or everything
    // smaller) must not walk the scans beyond the first or last row.
    for (int answer : {1, -1}) {
        for (bool byIndex : {false, true}) {
            // Starts each combination afresh, so that no index column or row order is left from
            // the one before.
            SetUp();
            std::vector<std::string> keys = {"e", "b", "d", "a", "c", "f", "g"};
            Fill(keys);
            // A marker in the header row. A scan that ran past row 1 could swap it into the data,
            // which the checks after the sort would notice.
            grid->SetCellText(1, 0, "Kopf");
            grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssCustom; };
            grid->OnCustomCompare = [answer](TZvStringGrid*, const std::string&, const std::string&, int& res) { res = answer; };
            if (byIndex) {
                grid->SortIndexes().AddColumn(1, true);
                ASSERT_NO_THROW(grid->SortByIndex()) << answer;
            } else {
                ASSERT_NO_THROW(Sort(1, TSortDirection::sdAscending)) << answer;
            }
            auto got = Column(*grid, 1);
            std::sort(got.begin(), got.end());
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(got, keys);
            EXPECT_EQ(grid->Cells(1, 0), "Kopf");
            EXPECT_EQ(grid->RowCount(), 8);
        }
    }
}

TEST_F(GridSort, NoRowOrderMakesTheSortQuadratic)
{
    // Rising then falling keys (organ pipe), sorted, reversed and all equal: inputs on which a
    // middle-element pivot degrades. The comparisons are counted through a custom compare.
    constexpr int n = 4000;
    // Leading zeros make the byte order equal to the numeric order: "000099" stands before
    // "000100", whereas "99" would stand after "100".
    const auto keyText = [](int k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06d", k);
        return std::string(buf);
    };
    std::vector<std::pair<const char*, std::vector<int>>> inputs;
    std::vector<int> organ, sorted, reversed, equal(n, 7);
    for (int i = 0; i < n; ++i) {
        // Rises from 0 to 1999, then falls from 2000 to 1, so most values occur twice, once on
        // each slope.
        organ.push_back(i < n / 2 ? i : n - i);
        sorted.push_back(i);
        reversed.push_back(n - i);
    }
    inputs = {{"organ pipe", organ}, {"sorted", sorted}, {"reversed", reversed}, {"equal", equal}};
    long comparisons = 0;
    grid->OnGetFormat = [](TZvStringGrid*, int, TSortStyle& s, std::string&, std::string&) { s = TSortStyle::ssCustom; };
    grid->OnCustomCompare = [&](TZvStringGrid*, const std::string& a, const std::string& b, int& res) {
        ++comparisons;
        res = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
    };
    for (const auto& [name, values] : inputs) {
        for (TSortDirection dir : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
            SCOPED_TRACE(std::string(name) + (dir == TSortDirection::sdAscending ? " up" : " down"));
            std::vector<std::string> keys;
            for (int v : values)
                keys.push_back(keyText(v));
            Fill(keys);
            // Counts one input and one direction at a time. The limit below is 3 * 4000 * 12 =
            // 144,000 comparisons, while comparing all pairs of 4000 rows would take about 8
            // million.
            comparisons = 0;
            Sort(1, dir);
            // n log2 n is about 48,000 here; a quadratic sort needs millions.
            EXPECT_LT(comparisons, 3L * n * 12);
            std::vector<std::string> expected = keys;
            // Turning the sorted list round is good enough for the descending case here, because
            // equal keys are identical texts and ExpectOrder does not look at the order of their
            // tags.
            std::stable_sort(expected.begin(), expected.end());
            if (dir == TSortDirection::sdDescending)
                std::reverse(expected.begin(), expected.end());
            ExpectOrder(keys, expected);
        }
    }
}

// Texts that agree in their first bytes, end inside them, carry bytes above 127 or a zero byte,
// or repeat: the grid's order, equal texts included, must be the byte order of a stable sort of
// the same texts, in both directions and case-blind.
TEST_F(GridSort, TextOrderIsTheStableByteOrderOfTheTexts)
{
    const std::string long16 = "Speicherkarte 12"; // 16 bytes
    // The length is given for the text with the zero byte, since the constructor would otherwise
    // stop at it; it sorts between "a" and "ab". "Speicherkarte 11999" differs from the long texts
    // in their sixteenth byte, and the text starting with byte 0xC3 belongs after "z" because
    // bytes compare as unsigned values.
    const std::vector<std::string> keys{long16 + "345", "b", long16 + "3", std::string("a\0", 2), long16,
                                        "", long16 + "345", "A", "\xC3\xA4rmel", "a", long16 + "34",
                                        "z", "ab", long16 + "345", "Speicherkarte 11999", "B", "a", long16 + "9"};
    // Changes the letters a to z alone. Bytes above 127 stay as they are, so the expected order
    // does not depend on the locale.
    const auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return s;
    };
    struct Case {
        TSortStyle style;
        TSortDirection dir;
    };
    for (const Case c : {Case{TSortStyle::ssAlphabetic, TSortDirection::sdAscending}, Case{TSortStyle::ssAlphabetic, TSortDirection::sdDescending},
                         Case{TSortStyle::ssAlphaNoCase, TSortDirection::sdAscending}, Case{TSortStyle::ssAlphaNoCase, TSortDirection::sdDescending}}) {
        SCOPED_TRACE(int(c.style) * 10 + int(c.dir));
        grid->OnGetFormat = [&](TZvStringGrid*, int, TSortStyle& style, std::string&, std::string&) { style = c.style; };
        Fill(keys);
        Sort(1, c.dir);
        // Sorts positions instead of texts, so that the result also says which of several equal
        // texts comes first.
        std::vector<std::size_t> oracle(keys.size());
        for (std::size_t i = 0; i < oracle.size(); ++i)
            oracle[i] = i;
        const bool noCase = c.style == TSortStyle::ssAlphaNoCase;
        std::stable_sort(oracle.begin(), oracle.end(), [&](std::size_t a, std::size_t b) {
            const std::string x = noCase ? upper(keys[a]) : keys[a];
            const std::string y = noCase ? upper(keys[b]) : keys[b];
            // Descending swaps the operands instead of negating the result. Equal texts therefore
            // still count as equal and keep their order: the text ending in "345" stands at
            // positions 0, 6 and 13 and yields #0, #6, #13 in both directions.
            return c.dir == TSortDirection::sdAscending ? x < y : y < x;
        });
        std::vector<std::string> tags, expected;
        for (int r = 1; r < grid->RowCount(); ++r)
            tags.push_back(grid->Cells(2, r));
        for (std::size_t i : oracle)
            expected.push_back("#" + std::to_string(i));
        // Compares tags, because two equal texts in exchanged places would look the same.
        EXPECT_EQ(tags, expected);
    }
}

// Rows whose keys compare equal keep the order they had, for every way the grid compares a column
// (text with and without case, numbers, dates, the custom compare, the sort by index) and in both
// directions, at lengths that make the sort merge runs of equal keys with each other.
TEST_F(GridSort, EqualKeysKeepTheirOrder)
{
    struct Style {
        const char* name;
        TSortStyle style;
        std::vector<std::string> values; // two distinct keys, the first smaller
    };
    // The numeric pair is smaller first by value but not as text, where "10" precedes "2.5".
    const Style styles[] = {
        {"alphabetic", TSortStyle::ssAlphabetic, {"Kamera", "Stativ"}},
        {"no case", TSortStyle::ssAlphaNoCase, {"kamera", "KAMERA2"}},
        {"numeric", TSortStyle::ssNumeric, {"2.5", "10"}},
        {"date", TSortStyle::ssShortDateEU, {"01.02.2020", "03.01.2021"}},
        {"custom", TSortStyle::ssCustom, {"a", "b"}},
    };
    grid->FormatSettings = PointFormat();
    grid->OnCustomCompare = [](TZvStringGrid*, const std::string& a, const std::string& b, int& res) {
        res = a < b ? -1 : (a > b ? 1 : 0);
    };
    for (const Style& s : styles) {
        grid->OnGetFormat = [&](TZvStringGrid*, int, TSortStyle& style, std::string&, std::string&) { style = s.style; };
        for (int n : {9, 17, 40, 100}) {
            // All equal; two keys alternating; two long runs, the larger first.
            for (int shape = 0; shape < 3; ++shape) {
                std::vector<std::string> keys;
                for (int i = 0; i < n; ++i) {
                    // Shape 0 takes the first value throughout, shape 1 alternates, and shape 2
                    // puts the larger value in the first half. With n = 9 that makes four large
                    // keys followed by five small ones.
                    const int which = shape == 0 ? 0 : shape == 1 ? i % 2 : (i < n / 2 ? 1 : 0);
                    // Case-blind keys differ in case from row to row, so only the compare makes them equal.
                    std::string key = s.values[std::size_t(which)];
                    if (s.style == TSortStyle::ssAlphaNoCase && i % 3 == 0)
                        for (char& ch : key)
                            ch = char(std::toupper(static_cast<unsigned char>(ch)));
                    keys.push_back(key);
                }
                for (TSortDirection dir : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
                    SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(n) + " rows, shape " + std::to_string(shape) +
                                 (dir == TSortDirection::sdAscending ? " up" : " down"));
                    // Refilled for each direction, so the tags rise from top to bottom again
                    // before the sort starts.
                    Fill(keys);
                    Sort(1, dir);
                    int lastTag = -1;
                    std::string lastKey;
                    for (int r = 1; r < grid->RowCount(); ++r) {
                        const int tag = std::atoi(grid->Cells(2, r).c_str() + 1);
                        // Takes the original key through the tag and, for the case-blind style,
                        // brings it to capitals, so that keys the grid treats as equal are equal
                        // here too.
                        std::string key = keys[std::size_t(tag)];
                        if (s.style == TSortStyle::ssAlphaNoCase)
                            for (char& ch : key)
                                ch = char(std::toupper(static_cast<unsigned char>(ch)));
                        // Among neighbours with equal keys the tags must rise, in the descending
                        // sort as well. The first row has no predecessor and is left out.
                        if (r > 1 && key == lastKey) {
                            ASSERT_LT(lastTag, tag) << "row " << r;
                        }
                        lastTag = tag;
                        lastKey = key;
                    }
                }
            }
        }
    }
    // The sort by index, with the indexed column equal in every row.
    Fill(std::vector<std::string>(30, "x"));
    // Removes the loop's last handler, which would still ask for the custom style in the sort by
    // index.
    grid->OnGetFormat = nullptr;
    grid->SortIndexes().AddColumn(1, true);
    grid->SortByIndex();
    // With all keys equal nothing may move, so row 1 still has "#0" and row 30 "#29".
    for (int r = 1; r < grid->RowCount(); ++r)
        ASSERT_EQ(grid->Cells(2, r), "#" + std::to_string(r - 1));
}
