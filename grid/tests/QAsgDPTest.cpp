/*
 * Drives a calendar panel and the date picker that drops it, mostly with synthetic Qt mouse and
 * key events, and checks the resulting dates, callbacks, messages and painted pixels. Calendar
 * messages are recorded through a replaced handler, so a refused value shows up as a vector entry
 * and opens no dialog. One fixture shows a bare panel and the other puts a picker in a window;
 * both wait for exposure before a test sends input. Week numbers and month layouts are compared
 * with results computed independently by the C library and std::chrono. Dates are mostly compared
 * as text, so that a failure prints a readable day.
 */
#include "grid/QAsgDP.h"

#include "Shared/SysUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace chr = std::chrono;

namespace {

chr::sys_days Days(int y, int m, int d) { return chr::sys_days{chr::year{y} / chr::month(unsigned(m)) / chr::day(unsigned(d))}; }

// Goes through year, month and day instead of a day count, so the tests need not know how far
// apart the zero days of the two date types lie.
TDateTime ToDateTime(chr::sys_days d)
{
    const chr::year_month_day ymd{d};
    return EncodeDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

// The format has no time part, so two values on the same day compare equal.
std::string Show(TDateTime date) { return FormatDateTime("yyyy-mm-dd", date); }

// Messages the calendar would show in a message box.
class MessageCatcher {
public:
    MessageCatcher()
    {
        // The handler keeps this pointer, so a catcher must stay at its address while it is
        // registered. It is set through a free function, not per panel, so two catchers alive at
        // once would displace each other.
        zv::SetCalendarMessageHandler([this](const std::string& text, bool error) { messages.push_back({text, error}); });
    }
    // Unregisters before the vector is destroyed; otherwise a later message would be written to a
    // dead object.
    ~MessageCatcher() { zv::SetCalendarMessageHandler(nullptr); }
    std::vector<std::pair<std::string, bool>> messages;
};

class CalendarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        cal.SetColor(clSilver); // so that white (InversColor) numbers can be seen
        // The cell positions used by the tests come from the panel's own geometry, so it gets its
        // natural size before it is shown.
        cal.resize(cal.AutoSizeExtent());
        cal.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test clicks on or grabs a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cal));
    }

    // A click on the day grid cell in column 1..7 and row 1..6.
    void ClickCell(int col, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        // Aims at the centre, so a pixel of rounding in the cell rectangle cannot move the click
        // to a neighbour.
        QTest::mouseClick(&cal, button, {}, cal.DayCellRect(col, row).center());
    }

    // Pending events run first, so earlier changes have taken effect. The grab then renders the
    // widget itself, which means the panel may be painted more than once per call.
    QImage Grab()
    {
        QApplication::processEvents();
        return cal.grab().toImage();
    }

    // Counts exact matches only: antialiased edge pixels are blends and drop out, so tests ask for
    // more than zero and not for a fixed number. Widget coordinates are used directly as image
    // pixels, which fits a device pixel ratio of 1.
    static int Count(const QImage& image, const QRect& r, TColor color)
    {
        int n = 0;
        const QRgb want = ToQColor(color).rgb();
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += image.rect().contains(x, y) && image.pixel(x, y) == want ? 1 : 0;
        return n;
    }

    // Declared before the panel and so destroyed after it; a message raised while the panel goes
    // away is still caught.
    MessageCatcher catcher;
    TCalPanel cal;
};

} // namespace

TEST(CalendarNames, DayNumbersWrapAfterSevenAndOutOfRangeIsEmpty)
{
    // The name table starts with Sunday at index 0 while day numbers start with Monday at 1, so
    // the index is the number modulo 7: 7 gives 0, 8 gives 1 and 14 gives 0.
    TNameofDays days;
    const auto& shortNames = FormatSettings().ShortDayNames;
    EXPECT_EQ(days.GetDay(1), shortNames[1]); // Monday
    EXPECT_EQ(days.GetDay(7), shortNames[0]); // Sunday
    EXPECT_EQ(days.GetDay(8), shortNames[1]);
    EXPECT_EQ(days.GetDay(14), shortNames[0]);
    for (int n : {0, 15, -1})
        EXPECT_EQ(days.GetDay(n), "") << n;

    TNameofMonths months;
    EXPECT_EQ(months.GetMonth(1), FormatSettings().ShortMonthNames[0]);
    EXPECT_EQ(months.GetMonth(12), FormatSettings().ShortMonthNames[11]);
    EXPECT_EQ(months.GetMonth(0), "");
    EXPECT_EQ(months.GetMonth(13), "");
}

TEST(CalendarNames, YearStartRefusesOutOfRangeValuesWithAMessage)
{
    MessageCatcher catcher;
    TYearStartAt start;
    start.SetStartDay(31);
    // A refused value leaves the old one in place: the day stays 31 here, and the month 0 below
    // does not stop 12 from being set afterwards.
    start.SetStartDay(32);
    start.SetStartMonth(0);
    start.SetStartMonth(12);
    EXPECT_EQ(start.StartDay(), 31);
    EXPECT_EQ(start.StartMonth(), 12);
    ASSERT_EQ(catcher.messages.size(), 2u);
    EXPECT_EQ(catcher.messages[0].first, "Invalid day. Should be in [1..31]");
    EXPECT_EQ(catcher.messages[1].first, "Invalid month. Should be in [1..12]");
}

// Weeks counted from 1 January of a year that begins on a Monday are the ISO weeks; glibc's %V is
// the oracle. A start such as 31 February counts from the month's last day instead of failing.
TEST(CalendarWeeks, WeekNumbersFromTheYearStart)
{
    TYearStartAt start;
    for (int year : {2018, 2024}) {
        // Stops after 28 December because later days can belong to ISO week 1 of the next year: 31
        // December 2018 and 30 December 2024 are both Mondays that open such a week, while the
        // count from 1 January goes on.
        for (auto d = Days(year, 1, 1); d < Days(year, 12, 29); d += chr::days(1)) {
            // The time point is midnight UTC, so it has to be split with gmtime_r; local time west
            // of Greenwich would give the day before.
            const std::time_t t = chr::system_clock::to_time_t(chr::system_clock::time_point(d));
            std::tm tm{};
            gmtime_r(&t, &tm);
            char iso[8];
            std::strftime(iso, sizeof iso, "%V", &tm);
            ASSERT_EQ(zv::CalendarWeekNumber(ToDateTime(d), &start), std::stoi(iso)) << Show(ToDateTime(d));
        }
    }
    // Without a year start the answer is 1 whatever the count would be: 5 May 2024 is day 126 of a
    // year that begins on a Monday, which is week 18 when counted from 1 January.
    EXPECT_EQ(zv::CalendarWeekNumber(EncodeDate(2024, 5, 5), nullptr), 1);

    // The day is checked only against 1..31 and not against the month, so 31 February is accepted
    // here and resolved when a week is computed.
    start.SetStartMonth(2);
    start.SetStartDay(31);
    // 28 February 2023 is a Tuesday. Its whole week is week 1, and week 2 begins on Monday 6
    // March, six days later and not seven.
    EXPECT_EQ(zv::CalendarWeekNumber(EncodeDate(2023, 2, 28), &start), 1);
    EXPECT_EQ(zv::CalendarWeekNumber(EncodeDate(2023, 3, 6), &start), 2); // the next Monday
    // Before the start: counted from 28 February 2022, a Monday, 321 days earlier.
    EXPECT_EQ(zv::CalendarWeekNumber(EncodeDate(2023, 1, 15), &start), 46);
}

// Every month from 1899 to 2101 under every first weekday: the number of cells before the 1st and
// the place of the last day, against std::chrono's calendar.
TEST(CalendarLayout, MonthsAgainstChrono)
{
    MessageCatcher catcher;
    TCalPanel cal;
    for (int startDay = 1; startDay <= 7; ++startDay) {
        cal.SetStartDay(startDay);
        const chr::weekday firstColumn{unsigned(startDay % 7)}; // 1 = Monday ... 7 = Sunday (0)
        // The range includes 1900 and 2100, which are not leap years, and 2000, which is.
        for (int y = 1899; y <= 2101; ++y) {
            for (int m = 1; m <= 12; ++m) {
                cal.SetDate(EncodeDate(y, m, 1));
                const chr::year_month ym{chr::year{y}, chr::month(unsigned(m))};
                const unsigned last = unsigned((ym / chr::last).day());
                // Subtracting chrono weekdays counts forward modulo 7, so the result is 0..6 and
                // needs no correction. June 2025 with Monday first gives Sunday - Monday = 6.
                const int leading = int((chr::weekday{chr::sys_days{ym / 1}} - firstColumn).count());
                ASSERT_EQ(cal.LeadingCells(), leading) << y << "-" << m << " start " << startDay;
                const int lastCell = leading + int(last);
                // Cells are numbered from 1, hence the - 1 before dividing and the + 1 after. June
                // 2025 with Monday first ends in cell 6 + 30 = 36, which is column 35 % 7 + 1 = 1
                // and row 35 / 7 + 1 = 6.
                ASSERT_EQ(cal.CellOfDate(int(last)), QPoint((lastCell - 1) % 7 + 1, (lastCell - 1) / 7 + 1));
                // The longest case is 6 + 31 = 37, so six rows of seven are enough for any month
                // and first weekday.
                ASSERT_LE(lastCell, 42);
            }
        }
    }
    EXPECT_TRUE(catcher.messages.empty());
}

TEST(CalendarLayout, DefaultSizeAndFontAndWeeksResizeThePanel)
{
    TCalPanel cal;
    EXPECT_EQ(cal.size(), QSize(132, 135));
    QFont font = cal.Font();
    font.setPixelSize(20);
    cal.SetFont(font);
    const int cw = cal.CellWidth(), ch = cal.CellHeight();
    // The width is seven columns plus the left offset of 4 and a margin of 10. The height takes
    // seven cell heights although there are six rows of days. Setting the font alone must bring
    // the panel to this size.
    EXPECT_EQ(cal.size(), QSize(7 * cw + 4 + 10, 7 * ch + 16 + 10));
    // The week numbers take one more column on the left: the offset grows from 4 to cw + 4 and the
    // panel widens by the same cw, so the day cells keep their width.
    cal.SetShowWeeks(true);
    EXPECT_EQ(cal.LeftOffset(), cw + 4);
    EXPECT_EQ(cal.width(), cw + 4 + 10 + 7 * cw);
    cal.SetShowWeeks(false);
    EXPECT_EQ(cal.LeftOffset(), 4);
    // Unlike the year start, which refuses bad values with a message, the first weekday is clamped
    // to 1..7.
    cal.SetStartDay(0);
    EXPECT_EQ(cal.StartDay(), 1);
    cal.SetStartDay(9);
    EXPECT_EQ(cal.StartDay(), 7);
}

TEST_F(CalendarFixture, ClickingEachCellSelectsItsDateAndReportsIt)
{
    // June 2025 begins on a Sunday: with Monday first, six days of May lead and July follows.
    cal.SetStartDay(1);
    const auto first = Days(2025, 6, 1);
    // The first cell is 26 May 2025 and the last, 41 days on, is 6 July.
    const auto gridStart = first - chr::days(6);
    std::vector<TDateTime> reported;
    cal.OnDaySelect = [&](TCalPanel*, TDateTime date) { reported.push_back(date); };
    for (int row = 1; row <= 6; ++row) {
        for (int col = 1; col <= 7; ++col) {
            // Set back before each click: choosing a day of May or July moves the date to that
            // month and with it the layout of the grid, so the next expected date would no longer
            // match its cell.
            cal.SetDate(ToDateTime(first));
            ClickCell(col, row);
            // Column 3 in row 2 is 2 + 7 = 9 days after 26 May, which is 4 June.
            const TDateTime expected = ToDateTime(gridStart + chr::days(col - 1 + 7 * (row - 1)));
            ASSERT_EQ(Show(cal.Date()), Show(expected)) << col << "," << row;
            // Guards the back() below, which is undefined on an empty vector.
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(Show(reported.back()), Show(expected));
        }
    }
    // One report per click also shows that the 42 SetDate calls report nothing.
    EXPECT_EQ(reported.size(), 42u);
}

TEST_F(CalendarFixture, ADragAwayFromTheDayDoesNotReportIt)
{
    cal.SetDate(EncodeDate(2025, 6, 10));
    int reported = 0;
    cal.OnDaySelect = [&](TCalPanel*, TDateTime) { ++reported; };
    const QPoint at = cal.DayCellRect(3, 3).center();
    QTest::mousePress(&cal, Qt::LeftButton, {}, at);
    // Four pixels sideways cancel the report, yet three on both axes below do not, although that
    // diagonal is about 4.2 pixels long. The tolerance is therefore taken per axis and not as a
    // distance.
    QTest::mouseRelease(&cal, Qt::LeftButton, {}, at + QPoint(4, 0));
    EXPECT_EQ(reported, 0);
    QTest::mousePress(&cal, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&cal, Qt::LeftButton, {}, at + QPoint(3, -3));
    EXPECT_EQ(reported, 1);
}

TEST_F(CalendarFixture, LeadingAndWeekendDaysAndTheSelectionAreDrawnInTheirColours)
{
    cal.SetStartDay(1);
    cal.SetDate(EncodeDate(2025, 6, 11)); // a Wednesday in a month that begins on a Sunday
    QImage image = Grab();
    for (int col = 1; col <= 6; ++col)
        EXPECT_GT(Count(image, cal.DayCellRect(col, 1), clWhite), 0) << "May's days in column " << col;
    EXPECT_GT(Count(image, cal.DayCellRect(7, 1), clRed), 0) << "Sunday the 1st";
    EXPECT_EQ(Count(image, cal.DayCellRect(1, 2), clRed), 0) << "Monday the 2nd";
    EXPECT_GT(Count(image, cal.DayCellRect(6, 2), clRed), 0) << "Saturday the 7th";
    // Six leading cells put the 11th in cell 17: column 16 % 7 + 1 = 3, row 16 / 7 + 1 = 3.
    const QPoint selected = cal.CellOfDate(11);
    EXPECT_EQ(selected, QPoint(3, 3));
    const QRect box = cal.DayCellRect(3, 3);
    // More than half of the cell must be teal, which coloured digits alone would not reach, so
    // this checks the filled background.
    EXPECT_GT(Count(image, box, clTeal), box.width() * box.height() / 2);

    // September 2025 begins on a Monday: nothing leads, the 1st stands in the first cell.
    cal.SetDate(EncodeDate(2025, 9, 20));
    image = Grab();
    // With the selection on the 20th, the first cell shows an ordinary weekday: black digits and
    // no trace of the white used for leading days.
    EXPECT_EQ(Count(image, cal.DayCellRect(1, 1), clWhite), 0);
    EXPECT_GT(Count(image, cal.DayCellRect(1, 1), clBlack), 0);
}

TEST_F(CalendarFixture, EventDaysAreAskedForAndDrawnInTheirColour)
{
    cal.SetDate(EncodeDate(2025, 6, 11));
    cal.SetEventDayColor(clNavy);
    std::vector<std::string> asked;
    cal.OnGetDateHint = [&](TCalPanel*, TDateTime dt, bool& isEvent) {
        asked.push_back(Show(dt));
        isEvent = Show(dt) == "2025-06-18";
    };
    const QImage image = Grab();
    // A paint asks once for each of the 42 cells, but Grab may cause several paints, so only a
    // multiple is certain. Zero would pass as well; the searches below rule it out.
    EXPECT_EQ(asked.size() % 42, 0u);
    // Sunday first: June begins in the first cell and the last one shows 12 July.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "2025-06-01"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "2025-07-12"), asked.end());
    const QPoint cell = cal.CellOfDate(18);
    EXPECT_GT(Count(image, cal.DayCellRect(cell.x(), cell.y()), clNavy), 0);
    // The day before serves as the control: it is also a plain weekday, so navy there would mean
    // that the colour leaks beyond the event day.
    const QPoint plain = cal.CellOfDate(17);
    EXPECT_EQ(Count(image, cal.DayCellRect(plain.x(), plain.y()), clNavy), 0);
}

TEST_F(CalendarFixture, TodayIsFramed)
{
    cal.SetDate(::Date());
    int y, m, d;
    DecodeDate(::Date(), y, m, d);
    // Another day selected, so that the frame stands alone.
    cal.SetDay(d == 1 ? 2 : 1);
    const QImage image = Grab();
    const QPoint cell = cal.CellOfDate(d);
    const QRect box = cal.DayCellRect(cell.x(), cell.y());
    // The frame begins two pixels above the day's rectangle. The sample is taken three pixels
    // along the top edge, away from the corner.
    const QPoint frameTopLeft = box.topLeft() - QPoint(0, 2);
    EXPECT_EQ(QColor(image.pixel(frameTopLeft + QPoint(3, 0))), QColor(128, 128, 128));
}

TEST_F(CalendarFixture, MonthStepsByArrowsAndPageKeys)
{
    std::vector<std::pair<std::string, std::string>> dateChanges, monthChanges;
    cal.OnDateChange = [&](TCalPanel*, TDateTime a, TDateTime b) { dateChanges.push_back({Show(a), Show(b)}); };
    cal.OnMonthChange = [&](TCalPanel*, TDateTime a, TDateTime b) { monthChanges.push_back({Show(a), Show(b)}); };
    const int w = cal.width();
    // The left arrow moves with the week column and the right one keeps its distance from the
    // edge, so both points are computed from the panel.
    const QPoint prevArrow(cal.LeftOffset() + 8, 6), nextArrow(w - 7, 6);
    struct Case {
        TDateTime from;
        QPoint at;
        int key;
        std::string expected;
    };
    // A key of 0 means a click at the given point. Stepping a month keeps the day where it exists
    // and otherwise takes the month's last: 31 January becomes 28 February in 2003 and 29 in 2004,
    // and 1900 counts as a common year.
    const std::vector<Case> cases = {
        {EncodeDate(2003, 1, 31), nextArrow, 0, "2003-02-28"},
        {EncodeDate(2004, 1, 31), nextArrow, 0, "2004-02-29"},
        {EncodeDate(2000, 1, 30), nextArrow, 0, "2000-02-29"},
        {EncodeDate(1900, 3, 29), prevArrow, 0, "1900-02-28"},
        {EncodeDate(2025, 1, 15), prevArrow, 0, "2024-12-15"},
        {EncodeDate(2025, 12, 31), nextArrow, 0, "2026-01-31"},
        {EncodeDate(2025, 1, 15), {}, Qt::Key_PageUp, "2024-12-15"},
        {EncodeDate(2024, 3, 31), {}, Qt::Key_PageUp, "2024-02-29"},
        {EncodeDate(2025, 10, 31), {}, Qt::Key_PageDown, "2025-11-30"},
    };
    for (const Case& c : cases) {
        cal.SetDate(c.from);
        if (c.key)
            QTest::keyClick(&cal, Qt::Key(c.key));
        else
            QTest::mouseClick(&cal, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(Show(cal.Date()), c.expected) << Show(c.from);
    }
    // Only the three page key cases report a change. The six arrow clicks move the date silently,
    // and so does SetDate; code that relies on these callbacks does not hear of either.
    ASSERT_EQ(monthChanges.size(), 3u);
    EXPECT_EQ(monthChanges[1], (std::pair<std::string, std::string>{"2024-03-31", "2024-02-29"}));
    // A page key raises both callbacks once, each with the old date first and the new one second.
    EXPECT_EQ(dateChanges, monthChanges);
}

TEST_F(CalendarFixture, ArrowKeysMoveTheDateAcrossMonthsAndYears)
{
    struct Case {
        TDateTime from;
        Qt::Key key;
        std::string expected;
    };
    // Left and Right move by one day, Up and Down by seven, with the carry into the next month or
    // year: 29 December 2025 plus 7 is 5 January 2026.
    const std::vector<Case> cases = {
        {EncodeDate(2025, 1, 31), Qt::Key_Right, "2025-02-01"},
        {EncodeDate(2025, 3, 1), Qt::Key_Left, "2025-02-28"},
        {EncodeDate(2024, 3, 1), Qt::Key_Left, "2024-02-29"},
        {EncodeDate(2000, 2, 28), Qt::Key_Right, "2000-02-29"},
        {EncodeDate(1900, 2, 28), Qt::Key_Right, "1900-03-01"},
        {EncodeDate(2025, 12, 29), Qt::Key_Down, "2026-01-05"},
        {EncodeDate(2025, 1, 3), Qt::Key_Up, "2024-12-27"},
        {EncodeDate(2025, 6, 11), Qt::Key_Down, "2025-06-18"},
    };
    std::vector<std::pair<std::string, std::string>> changes;
    cal.OnDateChange = [&](TCalPanel*, TDateTime a, TDateTime b) { changes.push_back({Show(a), Show(b)}); };
    for (const Case& c : cases) {
        cal.SetDate(c.from);
        QTest::keyClick(&cal, c.key);
        EXPECT_EQ(Show(cal.Date()), c.expected) << Show(c.from) << " key " << c.key;
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{Show(c.from), c.expected}));
    }
}

TEST_F(CalendarFixture, EscapeAndRightClickReturnToTheDateLastSet)
{
    cal.SetDate(EncodeDate(2025, 6, 11));
    QTest::keyClick(&cal, Qt::Key_PageDown);
    QTest::keyClick(&cal, Qt::Key_Right);
    // Moving by keys does not change the date to return to; that stays the one given to SetDate.
    EXPECT_EQ(Show(cal.Date()), "2025-07-12");
    QTest::keyClick(&cal, Qt::Key_Escape);
    EXPECT_EQ(Show(cal.Date()), "2025-06-11");
    EXPECT_EQ(cal.Month(), 6);

    // With Sunday first this cell is 3 July, so the click leaves both the day and the month.
    ClickCell(5, 5);
    EXPECT_NE(Show(cal.Date()), "2025-06-11");
    // The cell under the pointer is 29 June in the July grid. Ending on 11 June shows that the
    // right button restores the date without choosing that cell.
    ClickCell(1, 1, Qt::RightButton);
    EXPECT_EQ(Show(cal.Date()), "2025-06-11");
}

TEST_F(CalendarFixture, KeypadEnterReportsTheDayReturnDoesNot)
{
    cal.SetDate(EncodeDate(2025, 6, 11));
    std::vector<std::string> reported;
    cal.OnDaySelect = [&](TCalPanel*, TDateTime date) { reported.push_back(Show(date)); };
    // Qt tells the two keys apart: Key_Return is the one on the main block and Key_Enter the one
    // on the keypad.
    QTest::keyClick(&cal, Qt::Key_Return);
    EXPECT_TRUE(reported.empty());
    QTest::keyClick(&cal, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(reported, (std::vector<std::string>{"2025-06-11"}));
}

TEST_F(CalendarFixture, MonthGridChoosesAMonthAndArrowsStepTheYear)
{
    cal.SetDate(EncodeDate(2003, 1, 31));
    int monthSelects = 0;
    cal.OnMonthSelect = [&](TCalPanel*) { ++monthSelects; };
    // Halfway between the left offset and the right edge, so the point stays on the caption when a
    // week column is shown.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(cal.width() / 2 + cal.LeftOffset() / 2, 7)); // the caption
    EXPECT_FALSE(cal.DayMode());
    EXPECT_EQ(monthSelects, 1);

    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(cal.width() - 7, 6));
    EXPECT_EQ(Show(cal.Date()), "2004-01-31");
    // In the month grid the arrows step by a year, and the grid stays open: two clicks lead from
    // 2004 to 2002.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(8, 6));
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(8, 6));
    EXPECT_EQ(Show(cal.Date()), "2002-01-31");
    EXPECT_FALSE(cal.DayMode());

    // February, second column of the first row: the day is limited to its length.
    const int cw = cal.width() / 4, ch = (cal.height() - TCalPanel::TopOffset) / 4;
    // The x value lies ten pixels into the second of four columns. Choosing a month closes the
    // grid and shortens 31 January to 28 February.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(cw + 10, TCalPanel::TopOffset - 10 + ch + 4));
    EXPECT_TRUE(cal.DayMode());
    EXPECT_EQ(Show(cal.Date()), "2002-02-28");

    // The corners of the month grid name months, never a thirteenth.
    const std::vector<std::pair<QPoint, int>> corners = {
        {{cal.width() - 1, cal.height() - 1}, 12},
        {{0, cal.height() - 1}, 9},
        {{cal.width() - 1, TCalPanel::TopOffset + 12}, 4},
    };
    for (const auto& [at, month] : corners) {
        // Choosing a month switches back to the days, so the month grid has to be reopened for
        // each corner. Months stand four to a row: the first row ends with 4 and the third runs
        // from 9 to 12, and clicks at the lower edge still count for that third row.
        cal.SetDayMode(false);
        QTest::mouseClick(&cal, Qt::LeftButton, {}, at);
        EXPECT_TRUE(cal.DayMode());
        EXPECT_EQ(cal.Month(), month) << at.x() << "," << at.y();
    }

    // Space switches the grids without OnMonthSelect; not without MonthSelect.
    QTest::keyClick(&cal, Qt::Key_Space);
    EXPECT_FALSE(cal.DayMode());
    QTest::keyClick(&cal, Qt::Key_Space);
    // The second Space has returned to the days, so the third one would open the months again if
    // it were not disabled. The count below also shows that SetDayMode raises no OnMonthSelect.
    cal.SetMonthSelect(false);
    QTest::keyClick(&cal, Qt::Key_Space);
    EXPECT_TRUE(cal.DayMode());
    EXPECT_EQ(monthSelects, 1);
}

TEST_F(CalendarFixture, ImpossibleDatePartsAreRefusedWithAMessage)
{
    cal.SetDate(EncodeDate(2023, 2, 15));
    // February 2023 has no 31st and there is no month 13, so both calls leave the 15th standing
    // and give one message each. The three calls after them are valid at each step and lead to 28
    // March 2024.
    cal.SetDay(31);
    cal.SetMonth(13);
    cal.SetDay(28);
    cal.SetYear(2024);
    cal.SetMonth(3);
    EXPECT_EQ(Show(cal.Date()), "2024-03-28");
    ASSERT_EQ(catcher.messages.size(), 2u);
    EXPECT_EQ(catcher.messages[0], (std::pair<std::string, bool>{"Invalid date", true}));

    // Values that name no day of the years 1 to 9999 are refused the same way; painting goes on.
    for (TDateTime bad : {std::nan(""), 1e7, EncodeDate(1, 1, 1) - 1})
        cal.SetDate(bad);
    EXPECT_EQ(Show(cal.Date()), "2024-03-28");
    // Two messages from the parts above and one for each of the three bad values.
    EXPECT_EQ(catcher.messages.size(), 5u);
    Grab();
}

TEST_F(CalendarFixture, EventHintOfTheDayUnderThePointer)
{
    cal.SetDate(EncodeDate(2025, 6, 11));
    cal.SetEventHints(true);
    cal.OnGetDateHintString = [](TCalPanel*, TDateTime dt, bool& isEvent, std::string& hint) {
        isEvent = Show(dt) == "2025-06-18";
        if (isEvent)
            hint = "Auktionsende";
    };
    const QPoint cell = cal.CellOfDate(18);
    const QPoint at = cal.DayCellRect(cell.x(), cell.y()).center();
    // Delivered directly: the test tool drops a move to the spot where an earlier test left the
    // pointer, and the hint rests on the move.
    QMouseEvent move(QEvent::MouseMove, at, cal.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so events on the stack are fine. The
    // move has to come first, since the tooltip is answered for the day it found.
    QApplication::sendEvent(&cal, &move);
    QHelpEvent help(QEvent::ToolTip, at, cal.mapToGlobal(at));
    QApplication::sendEvent(&cal, &help);
    EXPECT_EQ(QToolTip::text(), "Auktionsende");
    // The tooltip is shared by the whole application and would otherwise stay up into later tests.
    QToolTip::hideText();
}

// ---- the date picker --------------------------------------------------------------------------

namespace {

class PickerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 100);
        // The window owns the picker as its child and deletes it, so the fixture keeps only a
        // plain pointer.
        picker = new TCalDatePicker(&window);
        picker->move(20, 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Focus changes need an active window; the events are processed so that activation can
        // arrive before a test sets the focus.
        window.activateWindow();
        QApplication::processEvents();
    }

    // A failed assertion can leave a test with the calendar open, and it would then be in the way
    // of the next one. The picker is created before the assertion in SetUp, so the pointer is
    // valid here even if that fails.
    void TearDown() override { picker->Popup()->hide(); }

    MessageCatcher catcher;
    QWidget window;
    TCalDatePicker* picker = nullptr;
};

} // namespace

TEST(DatePicker, DefaultSize)
{
    TCalDatePicker picker;
    EXPECT_EQ(picker.size(), QSize(125, 25));
    EXPECT_EQ(picker.Edit()->width(), 109);
    // The button starts where the edit ends: 109 + 16 = 125, the full width.
    EXPECT_EQ(picker.Button()->geometry(), QRect(109, 0, 16, 25));
    EXPECT_EQ(picker.Text(), "");
}

TEST_F(PickerFixture, TheButtonDropsTheCalendarOnTheEditsDateAndChoosingADayWritesIt)
{
    int buttonClicks = 0;
    picker->OnButtonClick = [&](TZvGridEditBtnBase*) { ++buttonClicks; };
    // Written with DateToStr and not as a literal, so that the text follows the date format in use
    // when the picker reads it back.
    picker->SetText(DateToStr(EncodeDate(2020, 3, 15)));
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    EXPECT_EQ(buttonClicks, 1);
    ASSERT_TRUE(picker->Dropped());
    // The calendar opens with its top left corner at the control's lower left one. It is a
    // position on the screen, hence mapToGlobal.
    EXPECT_EQ(picker->Popup()->pos(), picker->mapToGlobal(QPoint(0, picker->height())));
    EXPECT_EQ(picker->Popup()->size(), picker->Calendar()->AutoSizeExtent());
    EXPECT_EQ(Show(picker->Calendar()->Date()), "2020-03-15");
    // Without the focus the keys for moving and choosing would still go to the edit.
    EXPECT_TRUE(picker->Calendar()->hasFocus());

    TCalPanel* cal = picker->Calendar();
    const QPoint cell = cal->CellOfDate(20);
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->DayCellRect(cell.x(), cell.y()).center());
    EXPECT_FALSE(picker->Dropped());
    EXPECT_EQ(picker->Text(), DateToStr(EncodeDate(2020, 3, 20)));
    EXPECT_EQ(Show(picker->Date()), "2020-03-20");
    EXPECT_TRUE(catcher.messages.empty());
}

TEST_F(PickerFixture, TheButtonClosesAnOpenCalendar)
{
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    ASSERT_TRUE(picker->Dropped());
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    // Lets anything the click has queued run first, so a calendar that reopened at once would be
    // noticed.
    QApplication::processEvents();
    EXPECT_FALSE(picker->Dropped());
}

TEST_F(PickerFixture, F2DropsDownAndKeypadEnterChoosesTheDay)
{
    picker->SetDate(EncodeDate(2024, 2, 28));
    picker->setFocus();
    QApplication::processEvents();
    // The calendar taking the focus is no leaving of the control (an editor would commit then).
    int exits = 0;
    // Attached only after the picker has the focus, so the count begins with the drop-down.
    picker->OnExit = [&](TZvGridEditBtnBase*) { ++exits; };
    QTest::keyClick(picker->Edit(), Qt::Key_F2);
    ASSERT_TRUE(picker->Dropped());
    QTest::keyClick(picker->Calendar(), Qt::Key_Right);
    QTest::keyClick(picker->Calendar(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(picker->Dropped());
    EXPECT_EQ(picker->Text(), DateToStr(EncodeDate(2024, 2, 29)));
    // Focus changes may still be queued after the calendar closes; they must be delivered before
    // the count means anything.
    QApplication::processEvents();
    EXPECT_EQ(exits, 0);
}

TEST_F(PickerFixture, TextThatIsNoDateRaisesToTheCallerAndIsShownAfterAClick)
{
    picker->SetText("kein Datum");
    // Called directly, DropDown lets the exception through and gives no message. The button click
    // has to catch it, because Qt does not support exceptions passing through its event handling,
    // and reports it once through the handler.
    EXPECT_THROW(picker->DropDown(), EConvertError);
    EXPECT_FALSE(picker->Dropped());
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    EXPECT_FALSE(picker->Dropped());
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_TRUE(catcher.messages[0].second);
    // What the control holds then is the calendar's date.
    picker->Calendar()->SetDate(EncodeDate(2021, 7, 1));
    EXPECT_EQ(Show(picker->Date()), "2021-07-01");
}

TEST_F(PickerFixture, DatePartsRewriteTheText)
{
    picker->SetDate(EncodeDate(2022, 1, 31));
    picker->SetMonth(3);
    picker->SetDay(15);
    picker->SetYear(2030);
    EXPECT_EQ(picker->Text(), DateToStr(EncodeDate(2030, 3, 15)));
    // Month 2 is accepted because the day is already 15. Day 31 is then refused with one message,
    // and the text keeps the last valid date.
    picker->SetMonth(2);
    picker->SetDay(31);
    EXPECT_EQ(picker->Text(), DateToStr(EncodeDate(2030, 2, 15)));
    EXPECT_EQ(catcher.messages.size(), 1u);
}

TEST_F(PickerFixture, TheCalendarFontSizesTheDroppedCalendarAndLeavesTheEditBox)
{
    const QFont editFont = picker->Edit()->font();
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    ASSERT_TRUE(picker->Dropped());
    const QSize small = picker->Popup()->size();
    // Closed so that the drop below opens the calendar anew and takes its size from the larger
    // font.
    QTest::mouseClick(picker->Button(), Qt::LeftButton);

    QFont big = picker->CalendarFont();
    // This needs a font sized in points: pointSize() is -1 for one set in pixels, and doubling
    // that would give no usable size.
    big.setPointSize(big.pointSize() * 2);
    picker->SetCalendarFont(big);
    EXPECT_EQ(picker->Calendar()->Font(), big);
    EXPECT_EQ(picker->Edit()->font(), editFont);
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    ASSERT_TRUE(picker->Dropped());
    EXPECT_GT(picker->Popup()->width(), small.width());
    EXPECT_GT(picker->Popup()->height(), small.height());
}
