// Plain routines of the result grid: number and date recognition for its typed sorting, the date
// readers of its date sort styles, link recognition, the cell-text kind test, header line breaks,
// password masking, the row-filter matcher, word capitalisation, date stepping and 16/32-bit
// packing. All are pure functions of their arguments and of the format settings they are given
// (the process's settings unless a caller passes its own).
#pragma once

#include "Shared/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

std::uint16_t PackWord(std::uint8_t low, std::uint8_t high);
std::uint32_t PackLong(std::uint16_t low, std::uint16_t high);
std::uint16_t LowHalf(std::uint32_t value);
std::uint16_t HighHalf(std::uint32_t value);
int MaxOf(int a, int b);
int MinOf(int a, int b);

// 1-based position of the first occurrence of needle in text, 0 when none; also stored in position.
int PosInto(std::string_view needle, std::string_view text, int& position);
// The first character of text that is in set; '\0' when none.
char FirstCharFromSet(std::string_view set, std::string_view text);
// "R3C5" names column 5, row 3 (any case); false leaves cell untouched.
bool ParseCellReference(std::string_view text, TPoint& cell);

bool HasURLScheme(std::string_view text);
void RemoveURLScheme(std::string& text);

enum : int { ctkPlain = 0, ctkHTML = 1, ctkRichText = 2, ctkFormula = 3 };
int CellTextKind(std::string_view text, bool htmlAllowed);

enum : int { nkInteger = 0, nkDecimal = 1, nkOther = 2 };
int NumberKind(std::string_view text, const TFormatSettings& format = FormatSettings());

// A backslash followed by "n" becomes a carriage return.
std::string ExpandLineBreaks(std::string_view text);
void MaskText(std::string& text, char mask);

// A date in the order of the short date format's day, month and year, years as written.
bool ParseLocaleDate(std::string_view text, TDateTime& date, const TFormatSettings& format = FormatSettings());

bool MatchesFilterCondition(std::string_view condition, std::string_view value, bool caseSensitive,
                            const TFormatSettings& format = FormatSettings());

void TakeFirstLine(std::string& text, bool keepRest, std::string& line);

// Raises EConvertError when the stepped day and month form no date.
TDateTime StepDate(std::uint16_t years, std::uint16_t months, std::uint16_t days, TDateTime date,
                   TDateTime increment);

char LowerAsciiChar(char c);
std::string CapitalizeWords(std::string_view text);

// "12/31/99" and "31.12.05": 0 when the text has no date shape; raises EConvertError for a
// shape that names no day (31 February).
TDateTime ParseMonthFirstDate(std::string_view text);
TDateTime ParseDayFirstDate(std::string_view text);

namespace zv {

// Settings whose decimal separator is a point: numbers as filters and sort styles write them.
const TFormatSettings& PointFormatSettings();

} // namespace zv
