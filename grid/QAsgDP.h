// A month calendar drawn by our own code (a grid of days with the previous and next months' days
// around it, a month grid to jump to a month, optional week numbers and event days) and a date
// entry control: an edit box whose button drops the calendar down below it.
#pragma once

#include "grid/QZvAction.h"

#include "grid/QAsgEdit.h"
#include "grid/QZvCanvas.h"

#include "Shared/SysUtils.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class TCanvas;

// The calendar's column heads, Monday first; day numbers 1 to 14 name Monday..Sunday twice,
// so that a column's number plus the first column's weekday can be looked up directly.
class TNameofDays {
public:
    TNameofDays();
    std::string Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday;
    // 1..14 (n and n + 7 the same day); any other number gives "".
    std::string GetDay(int n) const;
};

class TNameofMonths {
public:
    TNameofMonths();
    std::string January, February, March, April, May, June, July, August, September, October,
        November, December;
    // 1..12; any other number gives "".
    std::string GetMonth(int n) const;
};

// The day from which week numbers count. A value out of range is refused with a message and the
// old value stays.
class TYearStartAt {
public:
    int StartDay() const { return startDay_; }
    void SetStartDay(int value);
    int StartMonth() const { return startMonth_; }
    void SetStartMonth(int value);

private:
    int startDay_ = 1;
    int startMonth_ = 1;
};

enum class TPanelBevel { bvNone, bvLowered, bvRaised };

namespace zv {

// Where the calendar's messages ("Invalid date", a refused year start) go: a message box unless a
// test or the program installs its own. error marks the error style.
using TCalendarMessage = std::function<void(const std::string& text, bool error)>;
void SetCalendarMessageHandler(TCalendarMessage handler);
void ShowCalendarMessage(const std::string& text, bool error);

// Week number of date counted from yearStart (weeks begin on Monday; the week holding the start
// day is week 1); 1 without a year start.
int CalendarWeekNumber(TDateTime date, const TYearStartAt* yearStart);

} // namespace zv

class TCalPanel : public QWidget {
public:
    using TNotifyEvent = std::function<void(TCalPanel* sender)>;
    using TDaySelectEvent = std::function<void(TCalPanel* sender, TDateTime SelDate)>;
    using TGetDateEvent = std::function<void(TCalPanel* sender, TDateTime dt, bool& isEvent)>;
    using TGetDateEventHint = std::function<void(TCalPanel* sender, TDateTime dt, bool& isEvent, std::string& EventHint)>;
    using TDateChangeEvent = std::function<void(TCalPanel* sender, TDateTime origDate, TDateTime newDate)>;
    using TMonthChangeEvent = TDateChangeEvent;
    using TMouseEvent = std::function<void(TCalPanel* sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

    static constexpr int TopOffset = 16;

    explicit TCalPanel(QWidget* parent = nullptr);
    ~TCalPanel() override;

    // The action the calendar shows (enabled and visible states, hint) and runs when a day is
    // chosen, after OnDaySelect.
    QAction* Action() const { return actionLink_.Action(); }
    void SetAction(QAction* action);

    bool MonthSelect() const { return monthSelect_; }
    void SetMonthSelect(bool value) { monthSelect_ = value; }
    bool EventHints() const { return eventHints_; }
    void SetEventHints(bool value) { eventHints_ = value; }
    TColor EventDayColor() const { return eventDayColor_; }
    void SetEventDayColor(TColor value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TColor TextColor() const { return textColor_; }
    void SetTextColor(TColor value);
    TColor SelectColor() const { return selectColor_; }
    void SetSelectColor(TColor value);
    TColor InversColor() const { return inversColor_; }
    void SetInversColor(TColor value);
    TColor WeekendColor() const { return weekendColor_; }
    void SetWeekendColor(TColor value);
    bool ShowWeeks() const { return showWeeks_; }
    void SetShowWeeks(bool value);
    // The first column's weekday, 1 = Monday to 7 = Sunday; limited to that range.
    int StartDay() const { return startDay_; }
    void SetStartDay(int value);
    bool DayMode() const { return dayMode_; }
    void SetDayMode(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel value);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int value);
    QFont Font() const { return font_; }
    // Resizes the panel to fit seven rows of seven cells in the new font.
    void SetFont(const QFont& value);

    TNameofDays* NameofDays() const { return nameofDays_.get(); }
    TNameofMonths* NameofMonths() const { return nameofMonths_.get(); }
    TYearStartAt* YearStartAt() const { return yearStartAt_.get(); }

    // Setting a part keeps the other two; a combination that is no date is refused with the
    // message "Invalid date" and the old date stays.
    int Day() const;
    void SetDay(int value);
    int Month() const;
    void SetMonth(int value);
    int Year() const;
    void SetYear(int value);

    // The selected date (the day grid shows its month). Setting it also makes it the date that
    // Escape and a right-button release return to.
    TDateTime Date() const { return date_; }
    void SetDate(TDateTime value);

    // The size AutoSize gives the panel in its current font.
    QSize AutoSizeExtent() const;

    TDaySelectEvent OnDaySelect;
    TNotifyEvent OnMonthSelect;
    TGetDateEvent OnGetDateHint;
    TGetDateEventHint OnGetDateHintString;
    TDateChangeEvent OnDateChange;
    TMonthChangeEvent OnMonthChange;
    TMouseEvent OnMouseDown;

    // Layout of the day grid in the current font, for callers that place the pointer on a day.
    int CellWidth() const;
    int CellHeight() const;
    int LeftOffset() const { return leftOffset_; }
    // The rectangle of the day grid cell in column 1..7 and row 1..6.
    QRect DayCellRect(int col, int row) const;
    // The cell (column 1..7, row 1..6) the date of the shown month stands in.
    QPoint CellOfDate(int day) const;
    // The number of cells before day 1 of the shown month.
    int LeadingCells() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Guards every event of the panel against escaping exceptions.
    bool event(QEvent* event) override;
    bool PanelEvent(QEvent* event);

private:
    void UpdateMetrics();
    void BuildCaption();
    void ChangeMonth(int delta);
    void ChangeYear(int delta);
    // Selects date and shows its month; repaints the two cells only while the month stays.
    void MoveTo(TDateTime date);
    // The date of the day grid cell at (x', y), x' measured from the grid's left offset (a day of
    // a neighbouring month in the cells around the shown one); the point is kept as the press
    // position.
    TDateTime DateAtPoint(int x, int y);
    // The day grid cell (0-based column and row) at (x', y), limited to the grid.
    QPoint DayCellAt(int x, int y) const;
    void SetPart(int year, int month, int day);
    void PaintBevel(QPainter& painter);
    void PaintDayGrid(TCanvas& canvas);
    void PaintMonthGrid(TCanvas& canvas);
    void UpdateHot(int x, int y);
    QRect ArrowRect(bool next) const;
    QRect CaptionRect() const;

    bool monthSelect_ = true;
    bool eventHints_ = false;
    TColor eventDayColor_ = clBlue;
    std::unique_ptr<TYearStartAt> yearStartAt_;
    std::unique_ptr<TNameofDays> nameofDays_;
    std::unique_ptr<TNameofMonths> nameofMonths_;
    TColor color_ = clWindow;
    TColor textColor_ = clBlack;
    TColor selectColor_ = clTeal;
    TColor inversColor_ = clWhite;
    TColor weekendColor_ = clRed;
    bool showWeeks_ = false;
    int startDay_ = 7;
    bool dayMode_ = true;
    bool autoSize_ = false;
    TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
    int bevelWidth_ = 1;
    QFont font_;
    TActionLink actionLink_;
    void DaySelected();

    TDateTime date_ = 0;
    TDateTime savedDate_ = 0;
    int leftOffset_ = 4;
    int cw_ = 0;
    int ch_ = 0;
    // Cell sizes of the month grid, kept from its last paint for the hit test.
    int monthCw_ = 0;
    int monthCh_ = 0;
    bool prevHot_ = false;
    bool nextHot_ = false;
    bool captionHot_ = false;
    QString caption_;
    int captionLeft_ = 0;
    int captionRight_ = 0;
    int hintCol_ = -1;
    int hintRow_ = -1;
    bool hintShowing_ = false;
    std::string eventHint_;
    int pressX_ = 32767;
    int pressY_ = 32767;
};

// An edit box for a date whose button (or F2) drops the calendar down below it; choosing a day
// writes it into the edit box in the short date format.
class TCalDatePicker : public TZvGridEditBtnBase {
public:
    explicit TCalDatePicker(QWidget* parent = nullptr);
    ~TCalDatePicker() override;

    TCalPanel* Calendar() const { return calendar_; }
    QWidget* Popup() const { return popup_.get(); }
    // The font of the dropped calendar (the edit box keeps its own).
    QFont CalendarFont() const { return calendar_->Font(); }
    void SetCalendarFont(const QFont& value) { calendar_->SetFont(value); }
    bool Dropped() const;

    // Setting a part sets the calendar's and rewrites the edit box.
    int Day() const { return calendar_->Day(); }
    void SetDay(int value);
    int Month() const { return calendar_->Month(); }
    void SetMonth(int value);
    int Year() const { return calendar_->Year(); }
    void SetYear(int value);

    // The date the control holds: the edit box's text when it is a date in the short date format,
    // else the calendar's date. Setting it writes both.
    TDateTime Date() const;
    void SetDate(TDateTime value);

    // What the button does: raises OnButtonClick, then drops the calendar down (selecting the date
    // of the edit box's text) or closes it. Raises EConvertError when the text is no date; the
    // calendar then stays closed.
    void DropDown();

protected:
    void ButtonClick() override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool OwnsWidget(const QWidget* widget) const override;

private:
    void DaySelected(TDateTime date);
    void WriteText();
    void DropDownReporting();

    std::unique_ptr<QWidget> popup_;
    TCalPanel* calendar_;
};
