// The runtime routines the program leans on: text helpers, integer and float conversions,
// TDateTime (days since 1899-12-30) with encode/decode and FormatDateTime, the format record,
// and file-name and file-system helpers. Conversions that take a TFormatSettings never consult
// the C locale; the ones without a record use the process-wide FormatSettings().
#pragma once

#include "Shared/Exceptions.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

using TDateTime = double;

// The number and date format record. A field left unset is empty, 0 or NUL.
struct TFormatSettings {
    std::uint8_t CurrencyFormat = 0;
    std::uint8_t NegCurrFormat = 0;
    char ThousandSeparator = '\0';
    char DecimalSeparator = '\0';
    std::uint8_t CurrencyDecimals = 0;
    char DateSeparator = '\0';
    char TimeSeparator = '\0';
    char ListSeparator = '\0';
    std::string CurrencyString;
    std::string ShortDateFormat;
    std::string LongDateFormat;
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames; // Sunday first
    std::array<std::string, 7> LongDayNames;
    std::uint16_t TwoDigitYearCenturyWindow = 0;
};

// The process's own settings, taken at first use from the user's locale as the environment
// names it (LC_NUMERIC for the separators, LC_TIME for the date and time formats and names).
// Modify only before threads start.
TFormatSettings& FormatSettings();
// A record describing the C library's current locale.
TFormatSettings GetLocaleFormatSettings();

// ---- text ------------------------------------------------------------------------------------
// Trimming removes blanks and control characters (bytes up to ' ').
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// ASCII letters only; every other byte stays.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
// Case mapping of the locale's characters (multibyte aware).
std::string AnsiUpperCase(const std::string& s);
std::string AnsiLowerCase(const std::string& s);
// Byte comparison (<0, 0, >0); CompareText and SameText fold ASCII letters first.
int CompareStr(const std::string& a, const std::string& b);
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
// Quote at both ends, quotes inside doubled.
std::string AnsiQuotedStr(const std::string& s, char quote);
std::string QuotedStr(const std::string& s);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          unsigned flags);

// ---- integers --------------------------------------------------------------------------------
// Accepted: leading blanks, a sign, decimal digits, or hexadecimal after "$", "0x" or "x".
// A value out of range is not a valid integer. Failures raise EConvertError
// "'<text>' is not a valid integer value".
std::string IntToStr(std::int64_t value);
std::string IntToHex(std::uint64_t value, int digits);
std::int32_t StrToInt(const std::string& s);
std::int32_t StrToIntDef(const std::string& s, std::int32_t def);
bool TryStrToInt(const std::string& s, std::int32_t& value);
std::int64_t StrToInt64(const std::string& s);
std::int64_t StrToInt64Def(const std::string& s, std::int64_t def);
bool TryStrToInt64(const std::string& s, std::int64_t& value);

// "True"/"False" in any case, or a number (non-zero is true).
bool TryStrToBool(const std::string& s, bool& value);
bool StrToBool(const std::string& s);
bool StrToBoolDef(const std::string& s, bool def);
// "True"/"False" with useBoolStrs, else "-1"/"0".
std::string BoolToStr(bool value, bool useBoolStrs = false);

// ---- floats ----------------------------------------------------------------------------------
// Reading: blanks around, a sign, digits with the record's DecimalSeparator (no other separator),
// an optional exponent. Writing FloatToStr: general format, 15 significant digits.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
// Fixed point with the given number of decimals.
std::string FloatToStrFixed(double value, int decimals, const TFormatSettings& fs);
double StrToFloat(const std::string& s);
double StrToFloat(const std::string& s, const TFormatSettings& fs);
double StrToFloatDef(const std::string& s, double def);
double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs);

// ---- Format ----------------------------------------------------------------------------------
// printf-like formatting of the runtime: %d %u %x %s %f %g %e %n %% with optional "-", width
// and ".precision"; %f without precision gives two decimals; the decimal separator is the
// record's. A wrong argument type or a missing argument raises EConvertError.
using TFormatArg = std::variant<std::int64_t, std::uint64_t, double, std::string>;
struct FormatArg {
    TFormatArg value;
    FormatArg(int v) : value(std::int64_t{v}) {}
    FormatArg(long v) : value(std::int64_t{v}) {}
    FormatArg(long long v) : value(std::int64_t{v}) {}
    FormatArg(unsigned v) : value(std::uint64_t{v}) {}
    FormatArg(unsigned long v) : value(std::uint64_t{v}) {}
    FormatArg(unsigned long long v) : value(std::uint64_t{v}) {}
    FormatArg(double v) : value(v) {}
    FormatArg(const char* v) : value(std::string(v)) {}
    FormatArg(std::string v) : value(std::move(v)) {}
};
std::string Format(const std::string& format, std::initializer_list<FormatArg> args);
std::string Format(const std::string& format, std::initializer_list<FormatArg> args, const TFormatSettings& fs);

// ---- date and time ---------------------------------------------------------------------------
constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr std::int64_t MSecsPerDay = 24LL * 60 * 60 * 1000;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
// Invalid arguments raise EConvertError.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
// Decoding rounds to whole milliseconds first, so 23:59:59.9999 decodes as the next midnight.
// A negative value's fraction is the time of day of the (earlier) whole day.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
TDateTime IncDay(TDateTime dt, double days = 1);
TDateTime IncHour(TDateTime dt, double hours = 1);
TDateTime IncMinute(TDateTime dt, double minutes = 1);
TDateTime IncSecond(TDateTime dt, double seconds = 1);
TDateTime IncMilliSecond(TDateTime dt, double msecs = 1);
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);
std::int64_t MinutesBetween(TDateTime a, TDateTime b);

// The local wall clock (through the C library's local time).
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Format letters (case-insensitive): c d dd ddd dddd ddddd dddddd m mm mmm mmmm (m after h/hh
// means minutes) yy yyyy h hh n nn s ss z zzz t tt am/pm a/p ampm, '/' and ':' give the record's
// separators, text in single or double quotes is literal. Anything else is copied.
std::string FormatDateTime(const std::string& format, TDateTime dt);
std::string FormatDateTime(const std::string& format, TDateTime dt, const TFormatSettings& fs);
// Date in ShortDateFormat, a blank and the time in LongTimeFormat; no time at exact midnight.
std::string DateTimeToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
std::string DateToStr(TDateTime dt);
std::string DateToStr(TDateTime dt, const TFormatSettings& fs);
std::string TimeToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs);

// Date: numbers separated by DateSeparator in the order d, m, y first appear in ShortDateFormat;
// two numbers mean day and month of the current year; a year of up to two digits is placed by
// TwoDigitYearCenturyWindow. Time: hours[:minutes[:seconds[<decimal separator>msec]]] with an
// optional AM/PM. Failures raise EConvertError.
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& fs);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs);

// ---- files -----------------------------------------------------------------------------------
constexpr char PathDelim = '/';
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Up to and including the last '/'; empty when there is none.
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileDir(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// From the last '.' of the name part on, dot included.
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
std::string ExpandFileName(const std::string& fileName);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
// Creates the directory and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& dir);
bool DeleteFile(const std::string& fileName);
bool RenameFile(const std::string& oldName, const std::string& newName);
