// Conversions under an explicit format record (independent of the user's locale), the
// program's clock, conversion between UTC, local time and named time zones, and the texts for
// remaining time and dates that the result tables and reminders show.
#pragma once

#include "Shared/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>

// ---- conversions under a format record --------------------------------------------------------
// Each behaves like the conversion of the same name under the record's settings. They may be
// called from any thread; they serialise on one process-wide lock and never touch the process's
// own settings or the C locale.
bool TryStrToDateFS(const std::string& text, const TFormatSettings& settings, TDateTime& date);
bool TryStrToTimeFS(const std::string& text, const TFormatSettings& settings, TDateTime& time);
double StrToFloatDefFS(const std::string& text, const TFormatSettings& settings, double def);
TDateTime StrToDateTimeDefFS(const std::string& text, const TFormatSettings& settings, TDateTime def);
// Raise EConvertError for invalid text.
TDateTime StrToDateFS(const std::string& text, const TFormatSettings& settings);
TDateTime StrToTimeFS(const std::string& text, const TFormatSettings& settings);
// The moments the date texts and the time zones can express: 0001-01-01 to 9999-12-31 23:59:59.
constexpr TDateTime MinCalendarDateTime = -693593.0;
constexpr TDateTime MaxCalendarDateTime = 2958465.99998;
// The value moved into that range; a value that is no number becomes 0.
TDateTime ClampToCalendar(TDateTime dateTime);
// Date in ShortDateFormat, a blank and the time in LongTimeFormat; no time at exact midnight.
std::string DateTimeToStrFS(const TFormatSettings& settings, TDateTime dateTime);
// The record of "dd.mm.yyyy hh:nn[:ss]" with '.' and ':'.
const TFormatSettings& DayMonthYearSettings();
// A date-time under that record; 0 for anything else.
TDateTime StrToDateTimeDMY(const std::string& text);

// ---- clock and time zones ---------------------------------------------------------------------
// The program's clock: every remaining-time computation and test for the current day reads it.
class TExactTime {
public:
    // The current local date-time.
    TDateTime Now() const;
    // The same moment in UTC. The system clock gives it directly, so it does not depend on which
    // offset the zone has while the call runs; a replaced clock's local time is converted with
    // the offset the process's zone has at that time.
    TDateTime NowUTC() const;
    // Replaces the system clock (tests pin "now" with it); an empty function restores it.
    // Set it only while no other thread reads the clock.
    void SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

private:
    std::function<TDateTime()> clock_;
};
TExactTime& ExactTime();
void ReleaseExactTime();

// Conversion between UTC and local time (the process's zone, TZ honoured) and from a named zone
// of the system's time-zone database ("Europe/Berlin", "America/Los_Angeles", "UTC") to UTC.
// Each conversion uses the offset in force at the moment converted, so dates on the other side
// of a daylight-saving change convert correctly. A local time that occurs twice (the hour
// repeated when clocks go back) is taken as its first occurrence; one skipped when clocks go
// forward is read with the offset before the change.
class TTimeZoneUtils {
public:
    TTimeZoneUtils();
    // The local offset from UTC in days, now.
    TDateTime UTCOffset() const;
    TDateTime UTCToLocal(TDateTime utc) const;
    TDateTime LocalToUTC(TDateTime local) const;
    // A wall-clock time of the named zone to UTC. An empty or unknown zone name is taken as the
    // local zone.
    TDateTime ZoneTimeToUTC(TDateTime zoneTime, const std::string& zoneName) const;
    TDateTime UTCToZoneTime(TDateTime utc, const std::string& zoneName) const;
    // Whether the time-zone database knows the name.
    bool IsKnownZone(const std::string& zoneName) const;
};
TTimeZoneUtils& TimeZoneUtils();
void ReleaseTimeZoneUtils();

// ---- time texts -------------------------------------------------------------------------------
struct TTimeSpanRecord {
    std::uint8_t Unused = 0;
    std::uint8_t Days = 0;
    std::uint8_t Hours = 0;
    std::uint8_t Minutes = 0;
    std::uint8_t Seconds = 0;
};

TDateTime TimeSpanToDateTime(const TTimeSpanRecord& span);
// "d Tage h Std", "h Std m Min" or "m Min s Sek": the two largest parts, from the first non-zero
// one of days and hours.
std::string FormatTimeSpan(std::uint16_t days, std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds);
// The time from now until endTime (local); all parts 0 once it has passed.
void DecodeTimeLeft(TDateTime endTime, int& days, std::uint16_t& hours, std::uint16_t& minutes,
                    std::uint16_t& seconds);
// The same for an end time written under the process's settings; all 0 for unreadable text.
void DecodeTimeLeftOfText(const std::string& endTimeText, int& days, std::uint16_t& hours,
                          std::uint16_t& minutes, std::uint16_t& seconds);
// "über n Tag(e)", the hours/minutes form (long) or the time (short), or "Beendet" for an ended,
// empty or unreadable end time. Never raises.
std::string TimeLeftText(const std::string& endTimeText, bool longForm);
// The same from the end time itself (local): nothing is written as a date and read back, so an end
// whose date the short format writes with a two-digit year is not taken for one a century earlier.
std::string TimeLeftTextOf(TDateTime endTime, bool longForm);
// "dd.mm.yy[ hh:nn]"; for today with markToday "Heute h Uhr m" (with time) or
// "dd.mm.yy (Heute)". A value outside the calendar is shown at its end; never raises.
std::string DateText(TDateTime dateTime, bool withTime, bool markToday);
