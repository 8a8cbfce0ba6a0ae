/*
 * Pins down what the SysUtils text, number, format, date and file functions return, mostly through
 * tables of inputs and expected results walked by a loop. Calls whose result depends on separators
 * or names get an explicit TFormatSettings record, so the expected texts do not hinge on the
 * locale of the machine. GermanSettings supplies that record for many tests, and others build
 * small records that set just the fields they need. The tests share no mutable state and need no
 * order among themselves. One test reads the clock, and one works in a scratch directory.
 */
#include "Shared/SysUtils.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <unistd.h>

namespace {

// Returns a fresh record on each call, so a test may change its copy without affecting the others.
// The dot is both thousands and date separator here, which makes a mix-up of the separators show.
// The day names start with Sunday because day 1 of DayOfWeek is Sunday.
TFormatSettings GermanSettings()
{
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongDateFormat = "dddd, d. mmmm yyyy";
    fs.ShortTimeFormat = "hh:nn";
    fs.LongTimeFormat = "hh:nn:ss";
    // These texts appear for "ampm" in a format and are accepted when a time is read; "am/pm" and
    // "a/p" print their own letters instead.
    fs.TimeAMString = "vorm.";
    fs.TimePMString = "nachm.";
    fs.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    fs.LongMonthNames = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                         "Juli", "August", "September", "Oktober", "November", "Dezember"};
    fs.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    fs.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
    fs.TwoDigitYearCenturyWindow = 50;
    return fs;
}

} // namespace

TEST(SysUtilsText, TrimCaseAndCompare)
{
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    // The control character \x01 goes as well, so trimming removes more than ordinary white space.
    EXPECT_EQ(TrimRight("  x \x01"), "  x");
    EXPECT_EQ(UpperCase("abcäz"), "ABCäZ") << "ASCII letters only";
    EXPECT_EQ(LowerCase("ÄBC"), "Äbc");
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("Hell", "Hello"));
    // The pair tells folding from byte order: folded, "c" sorts before "d", while by bytes "a"
    // (97) would come after "A" (65) and make the result positive.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    // The case-sensitive comparison goes by character code: "a" is 97 and "B" is 66, so the result
    // is positive although a comes first in the alphabet.
    EXPECT_GT(CompareStr("a", "B"), 0);
    EXPECT_EQ(AnsiQuotedStr("it's", '\''), "'it''s'");
    EXPECT_EQ(StringReplace("a-B-b", "b", "x", rfReplaceAll | rfIgnoreCase), "a-x-x");
    // Without flags the search is case-sensitive and stops after the first hit.
    EXPECT_EQ(StringReplace("a-b-b", "b", "x", 0), "a-x-b");
}

// Leading blanks, a sign and the hexadecimal prefixes "$" and "0x" are accepted, while a trailing
// blank is an error. The range applies to the signed result: "$80000000" is 2147483648 and fails
// instead of wrapping to a negative number, yet "-$80000000" is exactly INT_MIN and passes.
TEST(SysUtilsInt, ConversionsAcceptTheRuntimeSyntaxAndRejectOverflow)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"  -17", true, -17},
        {"+5", true, 5},
        {"$FF", true, 255},
        {"0x1a", true, 26},
        {"-$10", true, -16},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"$7FFFFFFF", true, INT_MAX},
        {"$80000000", false, 0},
        {"-$80000000", true, INT_MIN},
        {"-$80000001", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"abc", false, 0},
        {"0xG", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects 7, so a value written by a failed conversion cannot go unnoticed.
        std::int32_t v = 7;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            EXPECT_EQ(v, 7) << "a failed conversion leaves the target alone: " << c.text;
            EXPECT_EQ(StrToIntDef(c.text, -2), -2);
            EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
        }
    }
    // A try block stands here because the message text is checked too, which EXPECT_THROW alone
    // does not do.
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    // The value is one above INT_MAX, so a detour through 32 bits would return the default 0.
    EXPECT_EQ(StrToInt64Def("2147483648", 0), 2147483648LL);
    EXPECT_EQ(IntToStr(-12), "-12");
    // The second argument is a minimum number of digits: 255 is FF and gets two leading zeros.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(SysUtilsBool, TextsAndNumbers)
{
    EXPECT_TRUE(StrToBool("TRUE"));
    EXPECT_FALSE(StrToBool("false"));
    EXPECT_TRUE(StrToBool("-1"));
    EXPECT_FALSE(StrToBool("0"));
    // Only the words for true and false and numbers count as input; "yes" falls back to the
    // default here and raises in the next call.
    EXPECT_FALSE(StrToBoolDef("yes", false));
    EXPECT_THROW(StrToBool("yes"), EConvertError);
    EXPECT_EQ(BoolToStr(true, true), "True");
}

// Blanks on both sides are accepted here, unlike with integers. Digits may be missing before or
// after the separator but not on both sides, an exponent needs digits, and a number too large for
// a double is a failure rather than infinity.
TEST(SysUtilsFloat, ReadingUsesOnlyTheRecordsDecimalSeparator)
{
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    dot.ThousandSeparator = ',';
    const TFormatSettings comma = GermanSettings();
    TFormatSettings unset; // NUL separator: no decimals can be read

    struct Case {
        const char* text;
        const TFormatSettings* fs;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", &dot, true, 1.5},
        {"1,5", &comma, true, 1.5},
        {"1,5", &dot, false, 0},
        {"1.5", &comma, false, 0},
        {"1.234,5", &comma, false, 0},  // thousands separators are not read
        {"1.5", &unset, false, 0},
        {"15", &unset, true, 15},
        {" -2.5e3 ", &dot, true, -2500},
        {"1E-2", &dot, true, 0.01},
        {".5", &dot, true, 0.5},
        {"5.", &dot, true, 5},
        {".", &dot, false, 0},
        {"", &dot, false, 0},
        {"1e", &dot, false, 0},
        {"1e999", &dot, false, 0},
        {"1.5x", &dot, false, 0},
        {"--1", &dot, false, 0},
    };
    for (const Case& c : cases) {
        // Unlike the integer test, nothing is checked about this variable after a failed
        // conversion.
        double v = 0;
        EXPECT_EQ(TryStrToFloat(c.text, v, *c.fs), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(StrToFloatDef(c.text, -7, *c.fs), -7) << c.text;
    }
    EXPECT_THROW(StrToFloat("x", dot), EConvertError);
}

// The general form keeps 15 significant digits, which hides the binary tail of 0.1 and cuts 1/3
// after fifteen threes. 123456789012345 just fits and is written out, while 1e20 gets an exponent.
// At the small end 0.0001 is still written out and 1e-5 is not. Negative zero loses its sign.
TEST(SysUtilsFloat, WritingInGeneralAndFixedForm)
{
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    const TFormatSettings comma = GermanSettings();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"}, {-0.0, "0"}, {1.5, "1.5"}, {-2, "-2"}, {0.1, "0.1"}, {1e20, "1E20"}, {1e-5, "1E-5"},
        {0.0001, "0.0001"}, {123456789012345.0, "123456789012345"}, {1.0 / 3, "0.333333333333333"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value, dot), c.text);
    EXPECT_EQ(FloatToStr(2.25, comma), "2,25");
    EXPECT_EQ(FloatToStrFixed(2.005, 1, comma), "2,0");
    // The value rounds to zero, and the minus sign must go with it.
    EXPECT_EQ(FloatToStrFixed(-0.001, 2, dot), "0.00");
}

TEST(SysUtilsFormat, DirectivesWidthPrecisionAndErrors)
{
    TFormatSettings comma = GermanSettings();
    EXPECT_EQ(Format("%s: %d", {"Fehler", 42}, comma), "Fehler: 42");
    // Without a precision "%f" writes two decimals. 2.25 and 2.5 are exact in binary, so they are
    // true ties and show rounding away from zero.
    EXPECT_EQ(Format("%f|%.1f|%.0f", {1.5, 2.25, 2.5}, comma), "1,50|2,3|3");
    EXPECT_EQ(Format("%n", {1234567.891}, comma), "1.234.567,89");
    // A width pads on the left, or on the right with "-". A precision on an integer is a minimum
    // number of digits, so 5 becomes 005.
    EXPECT_EQ(Format("[%5d][%-5s][%.3d][%x]", {7, "ab", 5, 255}, comma), "[    7][ab   ][005][FF]");
    // An explicit index also moves the position for the directives after it: "1:" takes b, "0:"
    // takes a, and the plain "%s" goes on with argument 1, which is b again.
    EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}, comma), "b a b");
    EXPECT_EQ(Format("100%%", {}, comma), "100%");
    EXPECT_EQ(Format("%.2s", {"abc"}, comma), "ab");
    EXPECT_EQ(Format("%g", {0.5}, comma), "0,5");
    // Arguments are not converted to suit a directive: a float for "%d" raises, and so does an
    // integer for "%s". Too few arguments and an unknown letter raise as well.
    EXPECT_THROW(Format("%d", {1.5}, comma), EConvertError);
    EXPECT_THROW(Format("%s", {1}, comma), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}, comma), EConvertError);
    EXPECT_THROW(Format("%q", {1}, comma), EConvertError);
}

TEST(SysUtilsDate, EncodeDecodeRoundTripsAndKnownValues)
{
    // Dates are day counts from 1899-12-30, so 1900-01-01 is 2 and earlier days are negative.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);

    // The years cover both ends of the range and the leap-year rules: 100, 1900 and 2100 are
    // divisible by 100 but not leap, while 1600 and 2000 are leap.
    for (int y : {1, 4, 100, 1600, 1899, 1900, 1999, 2000, 2004, 2024, 2100, 9999})
        for (int m = 1; m <= 12; ++m)
            for (int d : {1, 15, DaysInAMonth(y, m)}) {
                int yy, mm, dd;
                DecodeDate(EncodeDate(y, m, d), yy, mm, dd);
                // The three parts are packed into one number, 2024-03-31 as 20240331, so one
                // comparison covers them all. ASSERT ends the test at the first mismatch instead
                // of reporting hundreds.
                ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
            }

    // Day of week: 1 is Sunday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 31)), 1);
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);

    // Each entry breaks one rule: 29 February outside a leap year, including the century year
    // 2100, a month outside 1 to 12, a year outside 1 to 9999, or day 31 in a month of 30.
    struct Bad {
        int y, m, d;
    } bad[] = {{2023, 2, 29}, {2100, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {0, 1, 1}, {10000, 1, 1}, {2024, 4, 31}};
    for (const Bad& b : bad)
        EXPECT_THROW(EncodeDate(b.y, b.m, b.d), EConvertError) << b.y << "-" << b.m << "-" << b.d;
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(SysUtilsDate, DecodingRoundsToMillisecondsAndHandlesDaysBefore1899)
{
    int y, m, d, h, n, s, ms;
    // Just below midnight rounds up to the next day rather than 23:59:59.1000.
    DecodeDateTime(EncodeDate(2024, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay, y, m, d, h, n, s, ms);
    // The time is 86399999.6 ms into the day, which rounds to 86400000, a full day. The carry has
    // to pass through day, month and year.
    EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({2025, 1, 1, 0, 0, 0, 0}));
    DecodeTime(EncodeTime(10, 20, 30, 999), h, n, s, ms);
    EXPECT_EQ(std::vector<int>({h, n, s, ms}), std::vector<int>({10, 20, 30, 999}));
    // Sums of encoded parts that do not add up exactly still decode to the parts.
    for (int i = 0; i < 1000; i += 7) {
        // Added to a day number of about 40000, the time fraction loses its lowest bits. A decoder
        // that cut off instead of rounding could return one millisecond less than was put in.
        DecodeTime(EncodeDate(2010, 6, 1) + EncodeTime(23, 59, 59, i), h, n, s, ms);
        ASSERT_EQ(ms, i);
        ASSERT_EQ(s, 59);
    }
    // Before 1899-12-30 the fraction is still the time of day.
    const TDateTime early = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    // The day is -1 and six hours are 0.25, which is added away from zero, giving -1.25 and not
    // -0.75. Before day 0 a later time of the same day is therefore a smaller number, so plain
    // comparison and subtraction do not follow the clock there.
    EXPECT_DOUBLE_EQ(early, -1.25);
    DecodeDateTime(early, y, m, d, h, n, s, ms);
    EXPECT_EQ(std::vector<int>({y, m, d, h}), std::vector<int>({1899, 12, 29, 6}));

    EXPECT_DOUBLE_EQ(IncMinute(EncodeDate(2024, 1, 1), -1), EncodeDateTime(2023, 12, 31, 23, 59, 0, 0));
    // The earlier time comes first here and the later one first in the next check, yet both
    // results are positive: the order of the arguments does not matter.
    EXPECT_EQ(MinutesBetween(EncodeDateTime(2024, 1, 1, 10, 0, 0, 0), IncMinute(EncodeDateTime(2024, 1, 1, 10, 0, 0, 0), 90)), 90);
    EXPECT_EQ(SecondsBetween(IncSecond(1.0, 61), 1.0), 61);
}

TEST(SysUtilsDate, FormatDateTimeLetters)
{
    // The sample has one-digit day, month, minute and second, so "d" and "dd" differ visibly, and
    // an afternoon hour, so the 12-hour clock shows.
    const TFormatSettings fs = GermanSettings();
    // Sunday 2004-03-07 14:05:09.045
    const TDateTime dt = EncodeDateTime(2004, 3, 7, 14, 5, 9, 45);
    // An am/pm marker switches "h" to the 12-hour clock even though it stands after the hour, so
    // the hour depends on text further on. "am/pm" keeps the case in which it was written. "c" is
    // the short date with the long time, and letters without a meaning, like x, pass through.
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"d dd ddd dddd", "7 07 So Sonntag"},
        {"m mm mmm mmmm", "3 03 Mrz März"},
        {"yy yyyy y", "04 2004 04"},
        {"h hh n nn s ss z zzz", "14 14 5 05 9 09 45 045"},
        {"hh:mm", "14:05"},               // m right after h means minutes
        {"h' Uhr 'm", "14 Uhr 5"},       // also across literals
        {"hh:mm dd.mm.yy", "14:05 07.03.04"},
        {"dd/mm/yyyy", "07.03.2004"},     // '/' is the record's date separator
        {"hh:nn:ss:zzz", "14:05:09:045"},
        {"dd.mm.yyyy hh:nn:ss:zzz", "07.03.2004 14:05:09:045"},
        {"h:nn am/pm", "2:05 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 nachm."},
        {"'dd' \"mm\" dd", "dd mm 07"},
        {"DD.MM.YYYY HH:NN", "07.03.2004 14:05"},
        {"ddddd", "07.03.2004"},
        {"dddddd", "Sonntag, 7. März 2004"},
        {"c", "07.03.2004 14:05:09"},
        {"t|tt", "14:05|14:05:09"},
        {"[x]", "[x]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, dt, fs), c.text) << c.format;

    // On the 12-hour clock hour 0 is written as 12, as is noon; only the marker tells them apart.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0), fs), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 0, 0, 0), fs), "12:00 pm");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 3, 7), fs), "07.03.2004") << "no time part at midnight";
    EXPECT_EQ(DateTimeToStr(dt, fs), "07.03.2004 14:05:09");
    EXPECT_EQ(FormatDateTime("yyyy", EncodeDate(5, 1, 1), fs), "0005");

    // "/" and ":" in a format are placeholders, so changing the record changes the output. A "."
    // in a format is plain text.
    TFormatSettings slash = fs;
    slash.DateSeparator = '-';
    slash.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", dt, slash), "2004-03-07 14.05");
}

TEST(SysUtilsDate, ParsingUnderARecord)
{
    const TFormatSettings de = GermanSettings();
    TFormatSettings api;
    api.DateSeparator = '-';
    api.TimeSeparator = ':';
    api.DecimalSeparator = '.';
    // The pattern gives the order of the parts, not their exact width: with five y's the year 2004
    // is still read.
    api.ShortDateFormat = "yyyyy-mm-dd";
    TFormatSettings us;
    us.DateSeparator = '/';
    us.TimeSeparator = ':';
    us.ShortDateFormat = "m/d/yy";
    us.TimeAMString = "AM";
    us.TimePMString = "PM";

    // Digits after the decimal separator are a count of milliseconds, not a fraction: "30,5" means
    // 30 s and 5 ms, not 500 ms. The marker may stand before or after the time and in either case,
    // but must be complete, and with it hour 13 is an error. 12:00 AM is hour 0.
    struct Case {
        const char* text;
        const TFormatSettings* fs;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"24.12.2004 10:20:30", &de, true, EncodeDateTime(2004, 12, 24, 10, 20, 30, 0)},
        {"24.12.2004", &de, true, EncodeDate(2004, 12, 24)},
        {"1.2.2004 7:05", &de, true, EncodeDateTime(2004, 2, 1, 7, 5, 0, 0)},
        {" 24 . 12 . 2004 ", &de, true, EncodeDate(2004, 12, 24)},
        {"24.12.2004 10:20:30,5", &de, true, EncodeDateTime(2004, 12, 24, 10, 20, 30, 5)},
        {"2004-12-24 10:20:30", &de, false, 0},
        {"31.02.2004", &de, false, 0},
        {"24.12.2004 25:00", &de, false, 0},
        {"24.12.2004 x", &de, false, 0},
        {"", &de, false, 0},
        {"2004-12-24 10:20:30", &api, true, EncodeDateTime(2004, 12, 24, 10, 20, 30, 0)},
        {"2004-12-24", &api, true, EncodeDate(2004, 12, 24)},
        {"12/24/04 2:30 PM", &us, true, EncodeDateTime(2004, 12, 24, 14, 30, 0, 0)},
        {"12/24/04 12:00 AM", &us, true, EncodeDateTime(2004, 12, 24, 0, 0, 0, 0)},
        {"12/24/04 13:00 PM", &us, false, 0},
        {"12/24/04 2:30 pm", &us, true, EncodeDateTime(2004, 12, 24, 14, 30, 0, 0)},
        {"12/24/04 2:30 P", &us, false, 0},
        {"24.12.2004 Nachm. 2:30", &de, true, EncodeDateTime(2004, 12, 24, 14, 30, 0, 0)},
        {"10:20", &de, true, EncodeTime(10, 20, 0, 0)},  // a lone time is a time of day 0
    };
    for (const Case& c : cases) {
        TDateTime v = -1;
        EXPECT_EQ(TryStrToDateTime(c.text, v, *c.fs), c.ok) << c.text;
        // The tolerance of 1e-9 days is about 0.09 ms, so a result that is off by one millisecond
        // still fails.
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
        else
            EXPECT_EQ(StrToDateTimeDef(c.text, 0, *c.fs), 0) << c.text;
    }
    EXPECT_THROW(StrToDate("24.12.2004 10:00", de), EConvertError) << "a date alone, no time";
    EXPECT_THROW(StrToTime("24.12.2004", de), EConvertError);
    EXPECT_DOUBLE_EQ(StrToTime("10:20:30", de), EncodeTime(10, 20, 30, 0));
}

TEST(SysUtilsDate, TwoDigitYearsAndMissingYear)
{
    int thisYear, m, d;
    DecodeDate(Now(), thisYear, m, d);
    TFormatSettings fs = GermanSettings();

    int y;
    DecodeDate(StrToDate("1.1.05", fs), y, m, d);
    // With the window of 50 the two-digit year lands within the 50 years before... 50 after now.
    EXPECT_GT(y, thisYear - 50);
    EXPECT_LE(y, thisYear + 50);
    EXPECT_EQ(y % 100, 5);
    // Example for 2024: 2024 - 51 is 1973, written "73". 1973 lies before the window, which starts
    // 50 years back, so the year moves up a century to 2073, which is 2024 + 49. "%.2d" keeps the
    // leading zero when the remainder is below 10.
    DecodeDate(StrToDate(Format("1.1.%.2d", {(thisYear - 51) % 100}), fs), y, m, d);
    EXPECT_EQ(y, thisYear + 49);

    fs.TwoDigitYearCenturyWindow = 0;
    DecodeDate(StrToDate("1.1.99", fs), y, m, d);
    EXPECT_EQ(y, thisYear / 100 * 100 + 99) << "no window: the current century";

    DecodeDate(StrToDate("1.1.0099", fs), y, m, d);
    EXPECT_EQ(y, 99) << "four digits are taken as written";

    // A missing year is filled in from today's date.
    DecodeDate(StrToDate("24.12", fs), y, m, d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({thisYear, 12, 24}));
}

TEST(SysUtilsDate, FormatThenParseRoundTrip)
{
    const TFormatSettings fs = GermanSettings();
    // The odd step moves the time of day along with the date, so some 400 different combinations
    // are tried.
    for (TDateTime dt = EncodeDate(1950, 1, 1); dt < EncodeDate(2060, 1, 1); dt += 97.123) {
        // The format has no milliseconds, so the value is first snapped to a whole second;
        // otherwise the text could not give it back.
        const TDateTime whole = std::round(dt * SecsPerDay) / SecsPerDay;
        const TDateTime back = StrToDateTime(FormatDateTime("dd.mm.yyyy hh:nn:ss", whole, fs), fs);
        ASSERT_NEAR(back, whole, 0.5 / SecsPerDay) << FormatDateTime("dd.mm.yyyy hh:nn:ss", whole, fs);
    }
}

// The path keeps its trailing slash, so path and file name together give the input again. The
// extension starts at the last dot of the file name; a dot in a directory does not count.
// ".hidden" is all extension, and so changing it replaces the whole name.
TEST(SysUtilsFiles, NameParts)
{
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* ext;
        const char* changed;
    } cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt", ".txt", "/a/b/c.xml"},
        {"c.tar.gz", "", "c.tar.gz", ".gz", "c.tar.xml"},
        {"/a.d/file", "/a.d/", "file", "", "/a.d/file.xml"},
        {"/a/b/", "/a/b/", "", "", "/a/b/.xml"},
        {".hidden", "", ".hidden", ".hidden", ".xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
        EXPECT_EQ(ChangeFileExt(c.name, ".xml"), c.changed) << c.name;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/x/"), "/x");
    EXPECT_EQ(ExtractFileDir("/x/y"), "/x");
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

TEST(SysUtilsFiles, ForceDirectoriesAndExistence)
{
    zv::test::ScratchDir dir;
    const std::string base = dir.Dir().string();
    // The trailing slash is deliberate: the directory functions have to cope with it.
    const std::string deep = base + "/one/two/three/";
    EXPECT_FALSE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep)) << "existing is fine";
    EXPECT_FALSE(FileExists(deep)) << "a directory is not a file";
    const std::string file = base + "/one/f.txt";
    { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    EXPECT_TRUE(FileExists(file));
    // Here "f.txt" would have to be a directory, and the failure is reported as false, not as an
    // exception.
    EXPECT_FALSE(ForceDirectories(file + "/sub")) << "a file stands in the way";
    EXPECT_TRUE(RenameFile(file, file + ".bak"));
    EXPECT_TRUE(DeleteFile(file + ".bak"));
    EXPECT_FALSE(FileExists(file + ".bak"));
}

// Ties are judged on the decimal digits, not the binary value: 9.995 is stored slightly below that
// number and still becomes 10.00. A carry may add a digit in front, as 99.96 does, large values
// never switch to an exponent, and a result of zero has no sign.
TEST(SysUtilsFloat, FixedFormRoundsHalfAwayFromZero)
{
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.25, 1, "2.3"}, {-2.25, 1, "-2.3"}, {0.125, 2, "0.13"}, {2.5, 0, "3"}, {0.5, 0, "1"},
        {9.995, 2, "10.00"}, {99.96, 1, "100.0"}, {0.004, 2, "0.00"}, {0.0049, 3, "0.005"},
        {123456.0, 2, "123456.00"}, {1e-7, 2, "0.00"}, {1e17, 1, "100000000000000000.0"},
        {0.05, 1, "0.1"}, {0, 3, "0.000"}, {-0.0004, 3, "0.000"}, {12.3456, 0, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrFixed(c.value, c.decimals, dot), c.text) << c.value << " " << c.decimals;
}
