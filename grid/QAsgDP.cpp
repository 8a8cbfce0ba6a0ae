/*
 * Draws a month calendar as one self-painted widget and lets a date edit box drop it down in a
 * popup window. Painting and mouse hit tests both work from date_, dayMode_ and the cell sizes cw_
 * and ch_, so a change to the geometry has to be made on both sides. Mouse and keys move date_
 * alone, while SetDate and the part setters also set savedDate_, the date Escape goes back to. A
 * change of month, year or mode needs BuildCaption and a repaint. A chosen day passes through
 * OnDaySelect, where the picker writes its text and hides the popup.
 */
#include "grid/QAsgDP.h"
#include "grid/QZvEventGuard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

// ---- names and year start ---------------------------------------------------------------------

TNameofDays::TNameofDays()
{
    // The names are copied once, so a later change of the format settings does not reach a
    // calendar that already exists.
    const auto& names = FormatSettings().ShortDayNames; // Sunday first
    Monday = names[1];
    Tuesday = names[2];
    Wednesday = names[3];
    Thursday = names[4];
    Friday = names[5];
    Saturday = names[6];
    Sunday = names[0];
}

// Folds 1..14 onto one week: n = 8 gives (8 - 1) % 7 = 0, Monday again. The names are public
// fields read at each call, so a changed field shows at the next paint.
std::string TNameofDays::GetDay(int n) const
{
    if (n < 1 || n > 14)
        return {};
    switch ((n - 1) % 7) {
    case 0: return Monday;
    case 1: return Tuesday;
    case 2: return Wednesday;
    case 3: return Thursday;
    case 4: return Friday;
    case 5: return Saturday;
    default: return Sunday;
    }
}

TNameofMonths::TNameofMonths()
{
    const auto& names = FormatSettings().ShortMonthNames;
    // The pointers stand in month order, which ties names[0] to January and names[11] to December.
    // GetMonth lists the fields in the same order.
    std::string* fields[] = {&January, &February, &March, &April, &May, &June, &July,
                             &August, &September, &October, &November, &December};
    for (int i = 0; i < 12; ++i)
        *fields[i] = names[std::size_t(i)];
}

std::string TNameofMonths::GetMonth(int n) const
{
    const std::string* fields[] = {&January, &February, &March, &April, &May, &June, &July,
                                   &August, &September, &October, &November, &December};
    return n >= 1 && n <= 12 ? *fields[n - 1] : std::string();
}

void TYearStartAt::SetStartDay(int value)
{
    if (value < 1 || value > 31) {
        zv::ShowCalendarMessage("Invalid day. Should be in [1..31]", false);
        return;
    }
    startDay_ = value;
}

void TYearStartAt::SetStartMonth(int value)
{
    if (value < 1 || value > 12) {
        zv::ShowCalendarMessage("Invalid month. Should be in [1..12]", false);
        return;
    }
    startMonth_ = value;
}

namespace zv {

namespace {

// Held as a function-local static, so the handler is constructed on first use and can be installed
// during static initialization elsewhere.
TCalendarMessage& MessageHandler()
{
    static TCalendarMessage handler;
    return handler;
}

} // namespace

void SetCalendarMessageHandler(TCalendarMessage handler) { MessageHandler() = std::move(handler); }

// Installing an empty handler brings the message box back. The box is modal, so the caller waits
// here until the user closes it.
void ShowCalendarMessage(const std::string& text, bool error)
{
    if (MessageHandler()) {
        MessageHandler()(text, error);
        return;
    }
    const QString title = QApplication::applicationName();
    if (error)
        QMessageBox::critical(nullptr, title, QString::fromStdString(text), QMessageBox::Ok);
    else
        QMessageBox::information(nullptr, title, QString::fromStdString(text), QMessageBox::Ok);
}

// Finds the last year start on or before the date, then counts the Monday-based weeks from the one
// that start falls in.
int CalendarWeekNumber(TDateTime date, const TYearStartAt* yearStart)
{
    if (!yearStart)
        return 1;
    int year, month, day;
    DecodeDate(date, year, month, day);
    // The start day and month are checked one by one only; a start such as 31 February counts
    // from the last day of that month.
    const auto startOf = [&](int y) {
        const int d = std::min(yearStart->StartDay(), DaysInAMonth(y, yearStart->StartMonth()));
        return EncodeDate(y, yearStart->StartMonth(), d);
    };
    TDateTime start = startOf(year);
    // A date before this year's start belongs to the count begun a year earlier: with a start of 1
    // September, 10 March 2024 counts from 1 September 2023. Year 1 has no earlier year to go back
    // to.
    if (DateOf(date) < start && year > 1)
        start = startOf(year - 1);
    const int days = int(DateOf(date) - start);
    // DayOfWeek runs from 1 = Sunday, so for a start on a Wednesday (4) the offset is 2, the days
    // since that week's Monday. Days 0 to 4 then give 2 to 6, week 1, and the next Monday, day 5,
    // gives 7 / 7 + 1 = week 2.
    return (days + DayOfWeek(start) - 2) / 7 + 1;
}

} // namespace zv

// ---- calendar panel ---------------------------------------------------------------------------

namespace {

// "mär" and "MÄR" become "Mär": the first letter upper case, the rest lower (ASCII letters only),
// at most three characters.
QString MonthGridName(const std::string& name)
{
    std::string s = name;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up are parts of multi-byte UTF-8 characters and stay as they are;
        // changing one alone would break the character. The cut to three is made after the
        // conversion to QString for the same reason.
        if (c < 0x80)
            s[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return QString::fromStdString(s).left(3);
}

int MonthLength(int year, int month) { return DaysInAMonth(year, month); }

} // namespace

// The name tables and the date have to be in place before BuildCaption, which reads both.
TCalPanel::TCalPanel(QWidget* parent)
    : QWidget(parent),
      yearStartAt_(std::make_unique<TYearStartAt>()),
      nameofDays_(std::make_unique<TNameofDays>()),
      nameofMonths_(std::make_unique<TNameofMonths>()),
      font_(QApplication::font())
{
    setObjectName("calendar");
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, move events come only while a button is held, and neither the hot arrows
    // and caption nor the event hints would follow a free pointer.
    setMouseTracking(true);
    resize(132, 135);
    date_ = savedDate_ = ::Date();
    UpdateMetrics();
    BuildCaption();
}

TCalPanel::~TCalPanel() = default;

void TCalPanel::SetEventDayColor(TColor value) { eventDayColor_ = value; update(); }
void TCalPanel::SetColor(TColor value) { color_ = value; update(); }
void TCalPanel::SetTextColor(TColor value) { textColor_ = value; update(); }
void TCalPanel::SetSelectColor(TColor value) { selectColor_ = value; update(); }
void TCalPanel::SetInversColor(TColor value) { inversColor_ = value; update(); }
void TCalPanel::SetWeekendColor(TColor value) { weekendColor_ = value; update(); }
void TCalPanel::SetBevelOuter(TPanelBevel value) { bevelOuter_ = value; update(); }
void TCalPanel::SetBevelWidth(int value) { bevelWidth_ = std::max(0, value); update(); }

// The week column is one cell wide, so showing it shifts the whole day grid right by cw_. With cw_
// = 20 the offset becomes 24 and the width 24 + 10 + 140 = 174; the height stays.
void TCalPanel::SetShowWeeks(bool value)
{
    UpdateMetrics();
    leftOffset_ = value ? cw_ + 4 : 4;
    resize(leftOffset_ + 10 + 7 * cw_, height());
    showWeeks_ = value;
    update();
}

void TCalPanel::SetStartDay(int value)
{
    startDay_ = std::clamp(value, 1, 7);
    update();
}

void TCalPanel::SetDayMode(bool value)
{
    dayMode_ = value;
    BuildCaption();
    update();
}

// Turning it off leaves the panel at the size it has.
void TCalPanel::SetAutoSize(bool value)
{
    autoSize_ = value;
    if (value)
        resize(AutoSizeExtent());
}

// The order matters: the cell sizes come first, the left offset is built from cw_, and the resize
// uses both. With AutoSize on, the second resize has the last word.
void TCalPanel::SetFont(const QFont& value)
{
    font_ = value;
    UpdateMetrics();
    if (showWeeks_)
        leftOffset_ = cw_ + 4;
    resize(7 * cw_ + leftOffset_ + 10, 7 * ch_ + TopOffset + 10);
    if (autoSize_)
        resize(AutoSizeExtent());
    update();
}

// Allows one pixel more per column than cw_ and two more per row than ch_. Over seven columns and
// rows that makes room for the small left offset and for 14 of the 16 pixels of TopOffset; the
// last row's cells end short of their row height, which covers the rest.
QSize TCalPanel::AutoSizeExtent() const
{
    const QFontMetrics fm(font_);
    const int tw = fm.horizontalAdvance(QStringLiteral("99"));
    const int th = fm.height();
    return QSize((showWeeks_ ? 8 : 7) * (tw + 7), 7 * (th + 6));
}

// Every cell is sized by the text "99", the widest a day number is taken to be, plus a margin. All
// layout and hit testing rests on these two values, so they must be refreshed whenever font_
// changes.
void TCalPanel::UpdateMetrics()
{
    const QFontMetrics fm(font_);
    cw_ = fm.horizontalAdvance(QStringLiteral("99")) + 6;
    ch_ = fm.height() + 4;
}

int TCalPanel::CellWidth() const { return cw_; }
int TCalPanel::CellHeight() const { return ch_; }

int TCalPanel::Day() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return d;
}

int TCalPanel::Month() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return m;
}

int TCalPanel::Year() const
{
    int y, m, d;
    DecodeDate(date_, y, m, d);
    return y;
}

void TCalPanel::SetDay(int value) { SetPart(Year(), Month(), value); }
void TCalPanel::SetMonth(int value) { SetPart(Year(), value, Day()); }
void TCalPanel::SetYear(int value) { SetPart(value, Month(), Day()); }

// The three parts are tested together, so the order of calls counts: with 31 January selected,
// SetMonth(4) would mean 31 April and is refused, while SetDay(30) followed by SetMonth(4) works.
// ChangeMonth, in contrast, shortens the day to fit.
void TCalPanel::SetPart(int year, int month, int day)
{
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) {
        zv::ShowCalendarMessage("Invalid date", true);
    } else {
        date_ = savedDate_ = date;
        BuildCaption();
    }
    update();
}

void TCalPanel::SetDate(TDateTime value)
{
    // Every later paint decodes the date: one that names no day of the years 1 to 9999 is refused
    // like an impossible day, month or year.
    int year = 0, month = 0, day = 0;
    try {
        DecodeDate(value, year, month, day);
    } catch (const EConvertError&) {
        // Year 0 sends a value that could not be decoded into the same refusal as one outside the
        // range.
        year = 0;
    }
    if (year < 1 || year > 9999) {
        zv::ShowCalendarMessage("Invalid date", true);
        return;
    }
    // The time of day is dropped, so date_ holds a whole day.
    date_ = savedDate_ = DateOf(value);
    BuildCaption();
    update();
}

int TCalPanel::LeadingCells() const
{
    const TDateTime first = EncodeDate(Year(), Month(), 1);
    // DayOfWeek - 1 runs from 0 = Sunday while startDay_ uses 7 for Sunday, so the difference can
    // be negative and the second modulo lifts it into 0..6. For a month beginning on a Wednesday,
    // startDay_ = 7 gives 3 - 7 = -4, which becomes 3 cells: Sunday, Monday, Tuesday.
    return ((DayOfWeek(first) - 1 - startDay_) % 7 + 7) % 7;
}

// Counts cells from 1 in reading order. With 3 leading cells, day 15 is position 18, so column 17
// % 7 + 1 = 4 and row 17 / 7 + 1 = 3.
QPoint TCalPanel::CellOfDate(int day) const
{
    const int position = LeadingCells() + day;
    return QPoint((position - 1) % 7 + 1, (position - 1) / 7 + 1);
}

// The same box PaintDayGrid fills for the selected day; the two formulas have to stay equal. The
// extra - 1 is there because QRect takes its bottom right point as part of the rectangle.
QRect TCalPanel::DayCellRect(int col, int row) const
{
    const int lo = leftOffset_;
    return QRect(QPoint(lo + (col - 1) * cw_ - 2, TopOffset + row * ch_),
                 QPoint(lo + col * cw_ - 4 - 1, TopOffset + (row + 1) * ch_ - 2 - 1));
}

// The caption is cached text and does not follow date_ or dayMode_ by itself, so whatever changes
// the month, the year or the mode has to call this. CaptionRect measures the cached text too.
void TCalPanel::BuildCaption()
{
    QString text;
    if (dayMode_)
        text = QString::fromStdString(nameofMonths_->GetMonth(Month())) + ' ' + QString::number(Year());
    else
        text = QString::number(Year());
    caption_ = text.left(12);
}

QRect TCalPanel::CaptionRect() const
{
    // In the day grid the caption is centred over the days without the week column, and x' counts
    // from there. Callers must subtract leftOffset_ from a panel x before comparing, and add it
    // back before drawing.
    const int s = dayMode_ ? leftOffset_ : 0;
    const int w = QFontMetrics(font_).horizontalAdvance(caption_);
    const int left = (width() - s - w) / 2;
    return QRect(left, 0, w, 15); // in x' coordinates
}

// Row 0 begins one cell height below TopOffset because the weekday heads take the first line: with
// ch_ = 20, y = 36 to 55 is row 0. The result is 0-based, whereas CellOfDate and DayCellRect count
// from 1.
QPoint TCalPanel::DayCellAt(int x, int y) const
{
    // Limited to the grid, so that a pointer held and dragged beyond the panel still names a cell.
    const int col = std::clamp(x / cw_, 0, 6);
    const int row = std::clamp((y - TopOffset - ch_) / ch_, 0, 5);
    return QPoint(col, row);
}

TDateTime TCalPanel::DateAtPoint(int x, int y)
{
    // Kept in x' coordinates, which is how mouseReleaseEvent compares them.
    pressX_ = x;
    pressY_ = y;
    const QPoint cell = DayCellAt(x, y);
    int year = Year(), month = Month();
    // The cell index less the leading cells gives the day, and values outside the month spill into
    // its neighbours. With 3 leading cells, the first cell gives 0 - 3 + 1 = -2, and after a month
    // of 31 days that is the 29th.
    int day = cell.x() + 7 * cell.y() - LeadingCells() + 1;
    if (day < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        day += MonthLength(year, month);
    } else if (day > MonthLength(year, month)) {
        day -= MonthLength(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    TDateTime date = date_;
    if (!TryEncodeDate(year, month, day, date))
        return date_; // beyond the first or last year a date can have
    return date;
}

// Leaves savedDate_ alone, so Escape can still undo the move.
void TCalPanel::MoveTo(TDateTime date)
{
    int oy, om, od, ny, nm, nd;
    DecodeDate(date_, oy, om, od);
    DecodeDate(date, ny, nm, nd);
    date_ = date;
    if (oy == ny && om == nm && dayMode_) {
        // Both the cell left and the cell entered need a repaint. The rectangle reaches slightly
        // past the cell because the frame around today starts two pixels above and to the left of
        // the number's origin.
        for (int day : {od, nd}) {
            const QPoint cell = CellOfDate(day);
            update(QRect(leftOffset_ + (cell.x() - 1) * cw_ - 3, TopOffset + cell.y() * ch_ - 2, cw_ + 3, ch_ + 1));
        }
        return;
    }
    BuildCaption();
    update();
}

// Keeps the day where it can and otherwise takes the last one of the new month: 31 January 2024
// goes to 29 February. The shortened day is not remembered, so a further step gives 29 March. A
// step out of the years 1 to 9999 does nothing and shows no message.
void TCalPanel::ChangeMonth(int delta)
{
    int year, month, day;
    DecodeDate(date_, year, month, day);
    month += delta;
    while (month > 12) {
        month -= 12;
        ++year;
    }
    while (month < 1) {
        month += 12;
        --year;
    }
    TDateTime date = 0;
    if (year < 1 || year > 9999 || !TryEncodeDate(year, month, std::min(day, MonthLength(year, month)), date))
        return;
    date_ = date;
    BuildCaption();
    update();
}

// Only 29 February can need shortening here: a year on from 29 February 2024 is 28 February 2025.
void TCalPanel::ChangeYear(int delta)
{
    int year, month, day;
    DecodeDate(date_, year, month, day);
    year += delta;
    TDateTime date = 0;
    if (year < 1 || year > 9999 || !TryEncodeDate(year, month, std::min(day, MonthLength(year, month)), date))
        return;
    date_ = date;
    BuildCaption();
    update();
}

QRect TCalPanel::ArrowRect(bool next) const
{
    const int s = dayMode_ ? leftOffset_ : 0;
    return next ? QRect(width() - 15, 0, 15, 15) : QRect(s, 0, 16, 15);
}

// These zones repeat the tests in mousePressEvent, so that what lights up is also what a click
// acts on; change them together. The strip at the top is repainted only when a state flips, not on
// each pointer move.
void TCalPanel::UpdateHot(int x, int y)
{
    const int xd = dayMode_ ? x - leftOffset_ : x;
    const bool inTop = y > 0 && y < 15;
    const bool prev = inTop && xd > 5 && xd < 15;
    // The next arrow stands at the right edge in both grids.
    const bool next = inTop && x > width() - 15 && x < width();
    const QRect caption = CaptionRect();
    const bool cap = inTop && monthSelect_ && xd >= caption.left() && xd <= caption.left() + caption.width();
    if (prev != prevHot_ || next != nextHot_ || cap != captionHot_) {
        prevHot_ = prev;
        nextHot_ = next;
        captionHot_ = cap;
        update(QRect(0, 0, width(), 16));
    }
}

// ---- painting ---------------------------------------------------------------------------------

void TCalPanel::PaintBevel(QPainter& painter)
{
    if (bevelOuter_ == TPanelBevel::bvNone || bevelWidth_ <= 0)
        return;
    const bool raised = bevelOuter_ == TPanelBevel::bvRaised;
    const QColor topLeft = ToQColor(raised ? clBtnHighlight : clBtnShadow);
    const QColor bottomRight = ToQColor(raised ? clBtnShadow : clBtnHighlight);
    // Each pass draws a one-pixel frame one step further in, light and dark sides swapped between
    // raised and lowered.
    for (int i = 0; i < bevelWidth_; ++i) {
        const int l = i, t = i, r = width() - 1 - i, b = height() - 1 - i;
        painter.setPen(topLeft);
        painter.drawLine(l, t, r, t);
        painter.drawLine(l, t, l, b);
        painter.setPen(bottomRight);
        painter.drawLine(l, b, r, b);
        painter.drawLine(r, t, r, b);
    }
}

void TCalPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
    PaintBevel(painter);
    if (!nameofDays_ || !nameofMonths_)
        return;

    TCanvas canvas(painter);
    canvas.Font.Font = font_;
    // The cell sizes are taken afresh before anything is laid out, and the hit tests that follow
    // this paint use the same values.
    UpdateMetrics();
    const int s = dayMode_ ? leftOffset_ : 0;
    const int w = width();

    // Arrows.
    const auto arrow = [&](bool hot, std::vector<QPoint> points) {
        canvas.Pen.Color = hot ? selectColor_ : textColor_;
        canvas.Brush.Color = canvas.Pen.Color;
        canvas.Polygon(points);
    };
    arrow(prevHot_, {{s + 10, 1}, {s + 5, 6}, {s + 10, 11}});
    arrow(nextHot_, {{w - 10, 1}, {w - 10, 11}, {w - 5, 6}});
    canvas.Brush.Color = color_;

    // Caption.
    const QRect caption = CaptionRect();
    captionLeft_ = caption.left();
    captionRight_ = caption.left() + caption.width();
    canvas.Font.Color = captionHot_ ? selectColor_ : textColor_;
    canvas.TextOut(s + caption.left(), 0, caption_);

    if (dayMode_)
        PaintDayGrid(canvas);
    else
        PaintMonthGrid(canvas);
}

void TCalPanel::PaintDayGrid(TCanvas& canvas)
{
    QPainter& painter = canvas.Painter();
    const int lo = leftOffset_, tp = TopOffset, cw = cw_, ch = ch_;
    const int year = Year(), month = Month(), selected = Day();
    const int length = MonthLength(year, month);
    const int L = LeadingCells();
    const QFont normal = font_;
    QFont bold = font_;
    bold.setBold(true);

    if (showWeeks_) {
        canvas.Pen.Color = textColor_;
        canvas.MoveTo(lo - 2, tp + ch - 3);
        canvas.LineTo(lo - 2, height());
        // Computed once, for day 1; the rows below simply count up from it. Starting at 52, they
        // read 52, 53, 1, 2, 3, 4.
        const int first = zv::CalendarWeekNumber(EncodeDate(year, month, 1), yearStartAt_.get());
        canvas.Font.Color = textColor_;
        for (int r = 1; r <= 6; ++r) {
            int week = first + r - 1;
            if (week > 53)
                week -= 53;
            canvas.TextOut(1, tp + r * ch, QString::number(week));
        }
    }

    canvas.Font.Color = textColor_;
    // With startDay_ = 7 the columns ask for days 7 to 13, Sunday and then Monday to Saturday. The
    // largest number possible is 13, within the range GetDay accepts.
    for (int c = 1; c <= 7; ++c)
        canvas.TextOut(lo + (c - 1) * cw, tp, QString::fromStdString(nameofDays_->GetDay(c + startDay_ - 1)));

    // A dark line with a light one directly below it gives the divider an engraved look.
    canvas.Pen.Color = clBlack;
    canvas.MoveTo(lo, tp + ch - 5);
    canvas.LineTo(lo + 7 * cw + 6, tp + ch - 5);
    canvas.Pen.Color = clWhite;
    canvas.MoveTo(lo, tp + ch - 4);
    canvas.LineTo(lo + 7 * cw + 6, tp + ch - 4);

    int prevYear = year, prevMonth = month - 1, nextYear = year, nextMonth = month + 1;
    if (prevMonth < 1) {
        prevMonth = 12;
        --prevYear;
    }
    if (nextMonth > 12) {
        nextMonth = 1;
        ++nextYear;
    }
    const int prevLength = MonthLength(prevYear, prevMonth);

    int todayYear, todayMonth, todayDay;
    DecodeDate(::Date(), todayYear, todayMonth, todayDay);

    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 7; ++c) {
            // Cells are numbered 1 to 42 in reading order, six full rows whatever the month's
            // length, so the grid keeps its height from month to month.
            const int p = c + 7 * (r - 1);
            int y = year, m = month, d = p - L;
            TColor color = textColor_;
            bool own = false;
            if (p <= L) {
                y = prevYear;
                m = prevMonth;
                // There are at most 6 leading cells, so they stand in the first row, where p
                // equals c. With L = 3 after a month of 31 days, the columns show 29, 30 and 31.
                d = prevLength - L + c;
                color = inversColor_;
            } else if (p - L > length) {
                y = nextYear;
                m = nextMonth;
                // With L = 3 and a month of 31 days, cell 34 holds the 31st and cell 36 gives 36 -
                // 3 - 31 = 2.
                d = p - L - length;
                color = inversColor_;
            } else {
                own = true;
                const int weekday = DayOfWeek(EncodeDate(y, m, d));
                if (weekday == 1 || weekday == 7)
                    color = weekendColor_;
            }
            bool isEvent = false;
            TDateTime cellDate = 0;
            // The handler is asked for each cell that holds a valid date, neighbouring months
            // included, at every paint of the day grid, so it should answer quickly. A cell before
            // year 1 or after year 9999 is not asked about.
            if (OnGetDateHint && TryEncodeDate(y, m, d, cellDate))
                OnGetDateHint(this, cellDate, isEvent);
            // Colours are settled in rising priority: plain or weekend, then event, then the
            // inverse colour on the selection box. An event on the selected day therefore still
            // shows by its bold type.
            if (isEvent)
                color = eventDayColor_;
            const int x = lo + (c - 1) * cw, top = tp + r * ch;
            if (own && d == selected) {
                const QRect box(QPoint(x - 2, top), QPoint(lo + c * cw - 4 - 1, tp + (r + 1) * ch - 2 - 1));
                painter.fillRect(box, ToQColor(selectColor_));
                color = inversColor_;
                if (hasFocus()) {
                    QPen pen(ToQColor(clBlack));
                    pen.setStyle(Qt::DotLine);
                    painter.setPen(pen);
                    painter.setBrush(Qt::NoBrush);
                    const int x2 = lo + c * cw - 4, y2 = tp + (r + 1) * ch - 1;
                    // drawRect draws its right and bottom lines one pixel beyond the given width
                    // and height, hence the - 1 in both.
                    painter.drawRect(x - 2, top - 1, x2 - (x - 2) - 1, y2 - (top - 1) - 1);
                }
            }
            canvas.Font.Font = isEvent ? bold : normal;
            canvas.Font.Color = color;
            canvas.TextOut(x, top, QString::number(d));
            // Today gets grey lines above and left and white ones below and right, which makes the
            // cell look sunken. It is drawn after the number and apart from the selection, so a
            // day can carry both.
            if (own && y == todayYear && m == todayMonth && d == todayDay) {
                const int x1 = x - 2, y1 = top - 2, x2 = lo + c * cw - 4, y2 = tp + (r + 1) * ch - 4;
                painter.setPen(ToQColor(RGBToColor(128, 128, 128)));
                painter.drawLine(x1, y1, x2, y1);
                painter.drawLine(x1, y1, x1, y2);
                painter.setPen(ToQColor(clWhite));
                painter.drawLine(x1, y2, x2, y2);
                painter.drawLine(x2, y1, x2, y2);
            }
        }
    }
    canvas.Font.Font = normal;
}

void TCalPanel::PaintMonthGrid(TCanvas& canvas)
{
    QPainter& painter = canvas.Painter();
    const int tp = TopOffset;
    const int w = width();
    const QString title = QStringLiteral("Select month");
    canvas.Font.Color = textColor_;
    canvas.TextOut((w - canvas.TextWidth(title)) / 2, tp, title);
    canvas.Pen.Color = clBlack;
    canvas.MoveTo(0, tp + ch_ - 5);
    canvas.LineTo(w, tp + ch_ - 5);
    canvas.Pen.Color = clWhite;
    canvas.MoveTo(0, tp + ch_ - 4);
    canvas.LineTo(w, tp + ch_ - 4);

    monthCw_ = w / 4;
    // The height is split into four bands: the title has the first and the three rows of months
    // the others.
    monthCh_ = (height() - tp) / 4;
    const int shown = Month();
    const int boxHeight = canvas.TextHeight(QStringLiteral("gh")) + 2;
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) {
            const int m = c + 4 * (r - 1);
            const QString name = MonthGridName(nameofMonths_->GetMonth(m));
            // mousePressEvent inverts this formula, so the 10 has to match there. At a height of
            // 135 a band is 29 pixels, and the rows start at y = 35, 64 and 93.
            const int x = 5 + (c - 1) * monthCw_, y = tp - 10 + r * monthCh_;
            if (m == shown) {
                painter.fillRect(QRect(x, y, canvas.TextWidth(name), boxHeight), ToQColor(selectColor_));
                canvas.Font.Color = inversColor_;
            } else {
                canvas.Font.Color = textColor_;
            }
            canvas.TextOut(x, y, name);
        }
    }
}

// ---- input ------------------------------------------------------------------------------------

void TCalPanel::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() != Qt::LeftButton)
        return;
    // A value far from any real position: unless DateAtPoint replaces it further down, the release
    // finds itself too far from the press and selects no day. This keeps clicks on the arrows, the
    // caption or a month from counting as a chosen day.
    pressX_ = pressY_ = 32767;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);

    const int x = pos.x(), y = pos.y();
    const int xd = dayMode_ ? x - leftOffset_ : x;
    const bool inTop = y > 0 && y < 15;
    const QRect caption = CaptionRect();
    // The caption is tested before the arrows, so where a narrow panel makes them overlap, the
    // caption wins.
    if (inTop && monthSelect_ && xd >= caption.left() && xd <= caption.left() + caption.width()) {
        dayMode_ = !dayMode_;
        BuildCaption();
        update();
        if (OnMonthSelect)
            OnMonthSelect(this);
    } else if (inTop && xd > 5 && xd < 15) {
        dayMode_ ? ChangeMonth(-1) : ChangeYear(-1);
    } else if (inTop && x > width() - 15 && x < width()) {
        dayMode_ ? ChangeMonth(1) : ChangeYear(1);
    } else if (dayMode_) {
        if (y >= TopOffset + ch_)
            MoveTo(DateAtPoint(xd, y));
    } else if (y >= TopOffset + 12) {
        const int cw = width() / 4, ch = (height() - TopOffset) / 4;
        if (cw <= 0 || ch <= 0)
            return;
        // Limited to the four columns and three rows the months stand in.
        const int col = std::clamp(x / cw, 0, 3);
        // Undoes the row offset of PaintMonthGrid. At a height of 135, y = 64 gives (64 - 16 + 10)
        // / 29 - 1 = 1, the second row, and with column 2 the month is 2 + 1 + 4 = 7.
        const int row = std::clamp((y - TopOffset + 10) / ch - 1, 0, 2);
        const int month = col + 1 + 4 * row;
        const int year = Year();
        // The day is shortened to the new month's length, since EncodeDate would not accept 31
        // June. savedDate_ stays, so Escape also undoes a month picked here.
        date_ = EncodeDate(year, month, std::min(Day(), MonthLength(year, month)));
        dayMode_ = true;
        BuildCaption();
        update();
    }
}

void TCalPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        MoveTo(savedDate_);
        BuildCaption();
        update();
    }
    const QPoint pos = event->position().toPoint();
    const int xd = dayMode_ ? pos.x() - leftOffset_ : pos.x();
    // A press and release within 3 pixels of each other choose the day the press has already moved
    // to; dragging further leaves it selected without reporting it.
    if (std::abs(xd - pressX_) <= 3 && std::abs(pos.y() - pressY_) <= 3)
        DaySelected();
}

void TCalPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    UpdateHot(pos.x(), pos.y());
    if (!dayMode_ || !eventHints_ || pos.y() < TopOffset + ch_)
        return;
    const int xd = pos.x() - leftOffset_;
    // The text is built anew on each move over the grid, so a handler that leaves it untouched
    // means no hint. PanelEvent shows it later, when Qt sends the tooltip event.
    eventHint_.clear();
    const TDateTime date = DateAtPoint(xd, pos.y());
    const QPoint cell = DayCellAt(xd, pos.y());
    if ((cell.x() != hintCol_ || cell.y() != hintRow_) && hintShowing_) {
        QToolTip::hideText();
        hintShowing_ = false;
    }
    bool isEvent = false;
    if (OnGetDateHintString)
        OnGetDateHintString(this, date, isEvent, eventHint_);
    hintCol_ = cell.x();
    hintRow_ = cell.y();
}

void TCalPanel::SetAction(QAction* action)
{
    actionLink_.Set(this, action, [this](QAction& a) {
        setEnabled(a.isEnabled());
        setVisible(a.isVisible());
        setToolTip(a.toolTip());
    });
}

// In a date picker OnDaySelect has already written the text and hidden the popup when the action
// runs.
void TCalPanel::DaySelected()
{
    if (OnDaySelect)
        OnDaySelect(this, date_);
    actionLink_.Execute();
}

bool TCalPanel::event(QEvent* event)
{
    return GuardEvent(this, [&] { return PanelEvent(event); }, true);
}

bool TCalPanel::PanelEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // hintCol_ is -1 until the pointer has been over the day grid with hints switched on.
        if (eventHints_ && !eventHint_.empty() && hintCol_ >= 0) {
            const QPoint at((hintCol_ + 1) * cw_, TopOffset + hintRow_ * ch_);
            QToolTip::showText(mapToGlobal(at), QString::fromStdString(eventHint_), this);
            hintShowing_ = true;
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // The arrow keys and the keypad's Enter belong to the calendar, not to focus moving.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // trying it as a shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TCalPanel::keyPressEvent(QKeyEvent* event)
{
    // Taken before the move, so the handlers can be given both the old and the new date. They are
    // called even when the date could not move, and then receive the same date twice.
    const TDateTime orig = date_;
    const int key = event->key();
    int days = 0;
    switch (key) {
    case Qt::Key_Left: days = -1; break;
    case Qt::Key_Right: days = 1; break;
    case Qt::Key_Up: days = -7; break;
    case Qt::Key_Down: days = 7; break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        ChangeMonth(key == Qt::Key_PageUp ? -1 : 1);
        if (OnDateChange)
            OnDateChange(this, orig, date_);
        if (OnMonthChange)
            OnMonthChange(this, orig, date_);
        event->accept();
        return;
    case Qt::Key_Space:
        if (monthSelect_) {
            dayMode_ = !dayMode_;
            BuildCaption();
            update();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        MoveTo(savedDate_);
        BuildCaption();
        update();
        // Passed on as well: in a drop-down, Escape also closes it.
        event->ignore();
        return;
    // Consumed here without effect; the day is chosen in keyReleaseEvent.
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (dayMode_) {
        TDateTime date = date_ + days;
        int y, m, d;
        DecodeDate(date, y, m, d);
        // A step past either end of the years 1 to 9999 is dropped and the selection stays.
        if (y >= 1 && y <= 9999)
            MoveTo(date);
    }
    if (OnDateChange)
        OnDateChange(this, orig, date_);
    event->accept();
}

void TCalPanel::keyReleaseEvent(QKeyEvent* event)
{
    // A held key makes Qt send releases marked as auto-repeat; without this test holding Enter
    // would choose the day again and again.
    if (event->key() == Qt::Key_Enter && !event->isAutoRepeat()) {
        DaySelected();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TCalPanel::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The dotted frame on the selected day depends on the focus, so it has to be redrawn on
    // gaining and on losing it.
    update();
}

void TCalPanel::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- date picker ------------------------------------------------------------------------------

namespace {

// The drop-down window. A press on the picker's own button closes it and is not replayed, so
// that the button toggles the calendar instead of opening it again at once.
class CalendarPopup : public QWidget {
public:
    explicit CalendarPopup(QWidget* button)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), button_(button) {}

protected:
    bool event(QEvent* event) override
    {
        return GuardEvent(this, [&] { return QWidget::event(event); }, true);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint global = event->globalPosition().toPoint();
        // An open popup also receives presses made outside it, with positions beyond its own
        // rectangle. The attribute must be set before the base class handles the press, because
        // that is where the popup closes.
        if (!rect().contains(event->position().toPoint()) && button_ &&
            QRect(button_->mapToGlobal(QPoint(0, 0)), button_->size()).contains(global))
            setAttribute(Qt::WA_NoMouseReplay);
        QWidget::mousePressEvent(event);
    }

private:
    // Not owned; the popup only asks for its position and size.
    QWidget* button_;
};

} // namespace

// The base class is constructed before the members, so Button() can already be used here. The
// popup has no parent widget and belongs to popup_; the calendar is its child and is deleted with
// it.
TCalDatePicker::TCalDatePicker(QWidget* parent)
    : TZvGridEditBtnBase(parent), popup_(std::make_unique<CalendarPopup>(Button()))
{
    popup_->setObjectName("calendarPopup");
    calendar_ = new TCalPanel(popup_.get());
    calendar_->OnDaySelect = [this](TCalPanel*, TDateTime date) { DaySelected(date); };
}

TCalDatePicker::~TCalDatePicker() = default;

bool TCalDatePicker::Dropped() const { return popup_->isVisible(); }

// The text is rewritten even when the calendar refuses the value, so the edit box then shows the
// date the calendar kept, in place of whatever had been typed.
void TCalDatePicker::SetDay(int value)
{
    calendar_->SetDay(value);
    WriteText();
}

void TCalDatePicker::SetMonth(int value)
{
    calendar_->SetMonth(value);
    WriteText();
}

void TCalDatePicker::SetYear(int value)
{
    calendar_->SetYear(value);
    WriteText();
}

// Reads the text without changing the calendar, so a typed date counts here at once, while the
// calendar takes it over at the next DropDown.
TDateTime TCalDatePicker::Date() const
{
    TDateTime date = 0;
    if (TryStrToDate(Text(), date, FormatSettings()))
        return date;
    return calendar_->Date();
}

void TCalDatePicker::SetDate(TDateTime value)
{
    calendar_->SetDate(value);
    WriteText();
}

void TCalDatePicker::WriteText() { SetText(DateToStr(calendar_->Date())); }

void TCalDatePicker::DropDown()
{
    // Runs before the text is read, so a text set by an OnButtonClick handler decides the date
    // shown.
    TZvGridEditBtnBase::ButtonClick();
    if (popup_->isVisible()) {
        popup_->hide();
        return;
    }
    // An empty box leaves the calendar on its last date. StrToDate throws before anything is
    // shown, which is why a bad text leaves the popup closed. SetDate also makes the typed date
    // the one Escape returns to.
    if (!Text().empty())
        calendar_->SetDate(StrToDate(Text()));
    // The calendar is fitted to its font at each opening, whatever its AutoSize setting, and the
    // window takes exactly that size, placed at the lower left corner of the edit box.
    const QSize size = calendar_->AutoSizeExtent();
    calendar_->setGeometry(0, 0, size.width(), size.height());
    popup_->resize(size);
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    // Gives the calendar the keys as soon as the popup is visible, so the arrows and Enter work
    // without a click.
    calendar_->setFocus(Qt::PopupFocusReason);
}

void TCalDatePicker::DropDownReporting()
{
    try {
        DropDown();
    } catch (const Exception& e) {
        // No exception may leave an event handler: the user sees it as the program shows errors.
        zv::ShowCalendarMessage(e.Message(), true);
    }
}

void TCalDatePicker::ButtonClick() { DropDownReporting(); }

void TCalDatePicker::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    TZvGridEditBtnBase::KeyDown(key, shift);
    if (key == Qt::Key_F2) {
        // key is passed by reference, and 0 tells the caller that the key has been used. The base
        // class has its turn first and may change it, so F2 is tested afterwards.
        key = 0;
        DropDownReporting();
    }
}

// The popup is a window of its own without a parent, so it is not among the picker's child
// widgets; it and whatever lies inside it are added here.
bool TCalDatePicker::OwnsWidget(const QWidget* widget) const
{
    return TZvGridEditBtnBase::OwnsWidget(widget) ||
           (widget && (widget == popup_.get() || popup_->isAncestorOf(widget)));
}

// Writes the date as text, which is where the next DropDown and Date() read it from, then closes
// the calendar.
void TCalDatePicker::DaySelected(TDateTime date)
{
    SetText(DateToStr(date));
    popup_->hide();
}
