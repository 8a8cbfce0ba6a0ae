/*
 * Checks number and date conversion with explicit format records, time zone conversion in both
 * directions, and the German texts made from dates and time spans. Expected moments are built with
 * DT and mostly compared within 1e-9 days, about 0.09 milliseconds, since a TDateTime counts in
 * days and a time of day is seldom an exact fraction. The local zone and the program clock are
 * shared by the whole process, so tests change them through guard objects that live for one scope.
 */
#include "Shared/UnitConvert.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ZoneGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using zv::test::ZoneGuard;

// A fixed record keeps the expected strings independent of the locale and of the program's default
// formats. In the formats mm is the month and nn the minute.
TFormatSettings DotRecord()
{
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    return fs;
}


// Pins the program clock for one test.
class ClockGuard {
public:
    // The lambda copies now, because the clock goes on calling it after the constructor has
    // returned.
    explicit ClockGuard(TDateTime now) { ExactTime().SetClock([now] { return now; }); }
    // An empty function removes the pin. It does not bring back an earlier one, so guards must
    // follow each other and not be nested.
    ~ClockGuard() { ExactTime().SetClock({}); }
};

// Left-out time parts give midnight, and the milliseconds are fixed at 0.
TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, 0);
}

// Used for failure messages; the milliseconds make a difference of less than a second visible.
std::string Show(TDateTime dt)
{
    TFormatSettings fs = DotRecord();
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt, fs);
}

} // namespace

TEST(ConvertFS, RecordConversions)
{
    const TFormatSettings dot = DotRecord();
    TFormatSettings comma = dot;
    comma.DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("12,75", comma, -1), 12.75);
    // The dot is not this record's decimal separator, so the text is refused as a whole and the
    // default comes back, not a partial 12.
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("12.75", comma, -1), -1);
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("12.75", dot, -1), 12.75);
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("n/a", dot, -1), -1);

    TDateTime d = 0;
    EXPECT_TRUE(TryStrToDateFS("07.03.2004", dot, d));
    EXPECT_EQ(d, EncodeDate(2004, 3, 7));
    EXPECT_FALSE(TryStrToDateFS("2004-03-07", dot, d));
    EXPECT_TRUE(TryStrToTimeFS("23:59:58", dot, d));
    EXPECT_NEAR(d, EncodeTime(23, 59, 58, 0), 1e-12);
    // The variants without a default raise instead: day 32 and hour 24 are one past their ranges.
    EXPECT_THROW(StrToDateFS("32.01.2004", dot), EConvertError);
    EXPECT_THROW(StrToTimeFS("24:00", dot), EConvertError);
    EXPECT_EQ(StrToDateTimeDefFS("xx", dot, 42), 42);

    EXPECT_EQ(DateTimeToStrFS(dot, DT(2004, 3, 7)), "07.03.2004") << "no time part at midnight";
    // The time part is left off only at exactly midnight; a single second brings the whole of it
    // back.
    EXPECT_EQ(DateTimeToStrFS(dot, DT(2004, 3, 7, 0, 0, 1)), "07.03.2004 00:00:01");
}

TEST(ConvertFS, StrToDateTimeDMY)
{
    // An expected 0 stands for text that is not day, month, year with dots. The seconds or the
    // entire time may be missing.
    struct Case {
        const char* text;
        TDateTime value;
    } cases[] = {
        {"24.12.2004 10:20:30", DT(2004, 12, 24, 10, 20, 30)},
        {"24.12.2004 10:20", DT(2004, 12, 24, 10, 20)},
        {"24.12.2004", DT(2004, 12, 24)},
        {"2004-12-24 10:20:30", 0},
        {"24/12/2004", 0},
        {"", 0},
        {"Beendet", 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StrToDateTimeDMY(c.text), c.value, 1e-9) << c.text;
}

TEST(ConvertFS, ResultsDoNotDependOnTheCLocale)
{
    // A German locale writes "1,5" and reads "1.5" as 1 in the C library. Use an installed one,
    // or compile one into a private directory.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string at once, because a later setlocale call may overwrite the storage the
    // returned pointer refers to.
    const std::string previousTime = std::setlocale(LC_TIME, nullptr);
    // Declared before restore and therefore destroyed after it, so the directory outlasts the use
    // of a locale compiled into it.
    zv::test::ScratchDir scratch;
    const std::string privateDir = scratch.Dir().string();
    bool haveGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!haveGerman && std::system("command -v localedef >/dev/null 2>&1") == 0) {
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + privateDir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            // The C library searches LOCPATH for locales, so the second setlocale can find the one
            // just compiled.
            setenv("LOCPATH", privateDir.c_str(), 1);
            haveGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    // A destructor does the restoring because GTEST_SKIP and a failed ASSERT both leave the
    // function early, and later tests must not run under the German locale.
    struct Restore {
        std::string numeric, time;
        ~Restore()
        {
            std::setlocale(LC_NUMERIC, numeric.c_str());
            std::setlocale(LC_TIME, time.c_str());
            unsetenv("LOCPATH");
        }
    } restore{previousNumeric, previousTime};
    if (!haveGerman)
        GTEST_SKIP() << "no German locale available";
    std::setlocale(LC_TIME, "de_DE.UTF-8");

    char buf[32];
    // Proves the premise: if the C library still wrote a dot, the checks below would pass without
    // showing anything.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5") << "the German locale is in force";

    const TFormatSettings dot = DotRecord();
    TFormatSettings comma = dot;
    comma.DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("1.5", dot, 0), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("1,5", comma, 0), 1.5);
    // The C library itself would read 1.5 here, so getting the default shows that the record
    // decides and not the locale.
    EXPECT_DOUBLE_EQ(StrToFloatDefFS("1,5", dot, -1), -1);
    EXPECT_EQ(FloatToStr(1234.5, dot), "1234.5");
    EXPECT_EQ(Format("%.2f", {2.5}, dot), "2.50");
    EXPECT_EQ(DateTimeToStrFS(dot, DT(2004, 12, 24, 10, 20, 30)), "24.12.2004 10:20:30");
    EXPECT_NEAR(StrToDateTimeDMY("24.12.2004 10:20:30"), DT(2004, 12, 24, 10, 20, 30), 1e-9);

    // The locale's own record is read from the locale.
    const TFormatSettings german = GetLocaleFormatSettings();
    EXPECT_EQ(german.DecimalSeparator, ',');
    EXPECT_EQ(german.DateSeparator, '.');
    // The month names count from 0, so index 2 is March.
    EXPECT_EQ(german.LongMonthNames[2], "März");
    EXPECT_EQ(german.ShortDateFormat, "dd.mm.yyyy");
}

TEST(TimeZone, LocalConversionUsesTheOffsetOfTheConvertedMoment)
{
    ZoneGuard zone("Europe/Berlin");
    TTimeZoneUtils& tz = TimeZoneUtils();
    struct Case {
        TDateTime utc;
        TDateTime local;
    } cases[] = {
        {DT(2024, 1, 15, 11, 0), DT(2024, 1, 15, 12, 0)},      // winter: +1
        {DT(2024, 7, 15, 10, 0), DT(2024, 7, 15, 12, 0)},      // summer: +2, whatever today is
        {DT(2024, 3, 31, 0, 59, 59), DT(2024, 3, 31, 1, 59, 59)}, // last second before the spring change
        {DT(2024, 3, 31, 1, 0), DT(2024, 3, 31, 3, 0)},        // clocks jump from 2:00 to 3:00
        {DT(2024, 10, 27, 0, 30), DT(2024, 10, 27, 2, 30)},    // first 2:30 (summer time)
        {DT(2024, 10, 27, 1, 0), DT(2024, 10, 27, 2, 0)},      // clocks go back from 3:00 to 2:00
        {DT(1999, 12, 31, 23, 0), DT(2000, 1, 1, 0, 0)},
        {DT(2038, 7, 1, 0, 0), DT(2038, 7, 1, 2, 0)},          // beyond 32-bit seconds
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tz.UTCToLocal(c.utc), c.local, 1e-9) << Show(c.utc) << " -> " << Show(tz.UTCToLocal(c.utc));

    // Back from local time: the repeated 2:30 is its first instant; the skipped 2:30 reads with
    // the winter offset and lands on 3:30 summer time.
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 10, 27, 2, 30)), DT(2024, 10, 27, 0, 30), 1e-9);
    // 3:30 occurs once, after the clocks have gone back. From the first 2:30 to 3:30 the wall
    // clock moves one hour but UTC moves two, from 0:30 to 2:30.
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 10, 27, 3, 30)), DT(2024, 10, 27, 2, 30), 1e-9);
    // The skipped 2:30 minus the winter offset of one hour is 1:30 UTC. That is past the change at
    // 1:00 UTC, so converting it forward again would show 3:30.
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 3, 31, 2, 30)), DT(2024, 3, 31, 1, 30), 1e-9);
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 3, 31, 3, 0)), DT(2024, 3, 31, 1, 0), 1e-9);
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 1, 15, 12, 0)), DT(2024, 1, 15, 11, 0), 1e-9);
    EXPECT_NEAR(tz.LocalToUTC(DT(2024, 7, 15, 12, 0)), DT(2024, 7, 15, 10, 0), 1e-9);
}

TEST(TimeZone, LocalRoundTripOverAYear)
{
    ZoneGuard zone("Europe/Berlin");
    TTimeZoneUtils& tz = TimeZoneUtils();
    const TDateTime oneHour = 1.0 / 24;
    // Steps of 37 minutes share no factor with 60, so the samples fall on shifting minutes of the
    // hour. Being shorter than an hour, a step cannot jump over the repeated one.
    for (TDateTime utc = DT(2024, 1, 1); utc < DT(2025, 1, 1); utc += 37.0 / 1440) {
        const TDateTime back = tz.LocalToUTC(tz.UTCToLocal(utc));
        // Only the second pass through the repeated autumn hour maps back to its first instant.
        if (std::fabs(back - utc) > 1e-9) {
            // For example 1:15 UTC on 27 October shows as 2:15 winter time, which reads back as
            // the first 2:15, that is 0:15 UTC, one hour earlier.
            ASSERT_NEAR(back, utc - oneHour, 1e-9) << Show(utc);
            ASSERT_TRUE(utc >= DT(2024, 10, 27, 1, 0) && utc < DT(2024, 10, 27, 2, 0)) << Show(utc);
        }
    }
}

TEST(TimeZone, UTCOffsetIsTheCurrentLocalOffset)
{
    {
        ZoneGuard zone("UTC");
        EXPECT_EQ(TimeZoneUtils().UTCOffset(), 0);
    }
    {
        ZoneGuard zone("Asia/Kolkata");
        // India keeps the same offset of 5 hours 30 minutes all year, so the current offset can be
        // compared with a constant on whatever day the test runs.
        EXPECT_NEAR(TimeZoneUtils().UTCOffset(), 5.5 / 24, 1e-12);
        EXPECT_NEAR(TimeZoneUtils().UTCToLocal(DT(2024, 6, 1, 0, 0)), DT(2024, 6, 1, 5, 30), 1e-9);
    }
}

TEST(TimeZone, NamedZonesConvertIndependentlyOfTheLocalZone)
{
    // zoneTime is the wall clock in the named zone, and each row is checked in both directions.
    // The New York pair shows a change: 1:30 is still 5 hours behind and gives 6:30 UTC, 3:30 is 4
    // hours behind and gives 7:30, so two hours on the wall are one hour of UTC.
    struct Case {
        const char* zone;
        TDateTime zoneTime;
        TDateTime utc;
    } cases[] = {
        {"Europe/Berlin", DT(2024, 1, 15, 12, 0), DT(2024, 1, 15, 11, 0)},
        {"Europe/Berlin", DT(2024, 7, 15, 12, 0), DT(2024, 7, 15, 10, 0)},
        {"Europe/Berlin", DT(2024, 3, 31, 1, 59), DT(2024, 3, 31, 0, 59)},
        {"Europe/Berlin", DT(2024, 3, 31, 3, 0), DT(2024, 3, 31, 1, 0)},
        {"Europe/Berlin", DT(2024, 10, 27, 2, 30), DT(2024, 10, 27, 0, 30)},
        {"Europe/Berlin", DT(2024, 10, 27, 3, 0), DT(2024, 10, 27, 2, 0)},
        {"Europe/London", DT(2024, 7, 1, 12, 0), DT(2024, 7, 1, 11, 0)},
        {"America/New_York", DT(2024, 3, 10, 1, 30), DT(2024, 3, 10, 6, 30)},  // before its change
        {"America/New_York", DT(2024, 3, 10, 3, 30), DT(2024, 3, 10, 7, 30)},  // after
        {"America/Los_Angeles", DT(2024, 12, 24, 18, 0), DT(2024, 12, 25, 2, 0)},
        {"Australia/Sydney", DT(2024, 1, 10, 12, 0), DT(2024, 1, 10, 1, 0)},   // southern summer
        {"Australia/Sydney", DT(2024, 7, 10, 12, 0), DT(2024, 7, 10, 2, 0)},
        {"Asia/Kolkata", DT(2024, 5, 1, 5, 30), DT(2024, 5, 1, 0, 0)},
        {"UTC", DT(2024, 5, 1, 5, 30), DT(2024, 5, 1, 5, 30)},
    };
    // The same table runs under three local zones; a conversion that leaned on the local zone
    // would give different results from one round to the next.
    for (const char* local : {"Europe/Berlin", "America/New_York", "UTC"}) {
        ZoneGuard zone(local);
        TTimeZoneUtils& tz = TimeZoneUtils();
        for (const Case& c : cases) {
            EXPECT_NEAR(tz.ZoneTimeToUTC(c.zoneTime, c.zone), c.utc, 1e-9)
                << c.zone << " " << Show(c.zoneTime) << " with local zone " << local;
            EXPECT_NEAR(tz.UTCToZoneTime(c.utc, c.zone), c.zoneTime, 1e-9) << c.zone << " " << Show(c.utc);
        }
    }
}

// Conversions come in runs of nearby moments, in one zone or alternating between zones, forward
// and backward over the changes of both; each must use the offset of its own moment and zone.
TEST(TimeZone, NamedZoneRunsCrossTheirChanges)
{
    // The changes as UTC moments. Berlin switches at 1:00 UTC both times. New York switches at
    // 2:00 local time, which is 7:00 UTC in March, 5 hours behind, and 6:00 UTC in November, 4
    // hours behind.
    const TDateTime berlinSpring = DT(2024, 3, 31, 1, 0), berlinAutumn = DT(2024, 10, 27, 1, 0);
    const TDateTime newYorkSpring = DT(2024, 3, 10, 7, 0), newYorkAutumn = DT(2024, 11, 3, 6, 0);
    // The summer interval includes its start and excludes its end, so the moment of a change
    // already has the new offset.
    auto berlinOffset = [&](TDateTime utc) { return (utc >= berlinSpring && utc < berlinAutumn ? 2 : 1) / 24.0; };
    auto newYorkOffset = [&](TDateTime utc) { return (utc >= newYorkSpring && utc < newYorkAutumn ? -4 : -5) / 24.0; };
    // Seven minutes puts about a hundred samples into each run of twelve hours, several of them
    // within the repeated hour.
    const TDateTime step = 7.0 / 1440;
    struct Run {
        TDateTime from;
        TDateTime to;
    } runs[] = {
        {berlinSpring - 0.25, berlinSpring + 0.25},
        {berlinAutumn - 0.25, berlinAutumn + 0.25},
        {newYorkSpring - 0.25, newYorkSpring + 0.25},
        {newYorkAutumn - 0.25, newYorkAutumn + 0.25},
    };
    // A failed ASSERT leaves only this lambda, so the loops below go on to the next moment. The
    // expected offset comes from the caller and is worked out from the change moments above,
    // independently of the code under test.
    auto check = [](const char* zone, TDateTime utc, TDateTime offset) {
        TTimeZoneUtils& tz = TimeZoneUtils();
        const TDateTime wall = tz.UTCToZoneTime(utc, zone);
        ASSERT_NEAR(wall, utc + offset, 1e-9) << zone << " " << Show(utc);
        // The hour repeated in autumn reads back as its first instant.
        const TDateTime back = tz.ZoneTimeToUTC(wall, zone);
        if (std::fabs(back - utc) > 1e-9) {
            ASSERT_NEAR(back, utc - 1.0 / 24, 1e-9) << zone << " " << Show(utc);
        }
    };
    for (const char* local : {"Europe/Berlin", "UTC"}) {
        ZoneGuard zone(local);
        for (const Run& run : runs) {
            for (TDateTime utc = run.from; utc < run.to; utc += step)
                check("Europe/Berlin", utc, berlinOffset(utc));
            // Backward over the same stretch: an offset carried along from the previous moment
            // would be wrong as soon as the change is crossed in this direction.
            for (TDateTime utc = run.to; utc > run.from; utc -= step)
                check("Europe/Berlin", utc, berlinOffset(utc));
            // Alternating, so each call follows one for the other zone, and an offset remembered
            // without its zone would show up at once. Both zones run over the changes of both,
            // because between 10 and 31 March their difference is 5 hours and not 6.
            for (TDateTime utc = run.from; utc < run.to; utc += step) {
                check("Europe/Berlin", utc, berlinOffset(utc));
                check("America/New_York", utc, newYorkOffset(utc));
            }
        }
    }
}

TEST(TimeZone, UnknownOrEmptyZoneIsTheLocalZone)
{
    ZoneGuard zone("Europe/Berlin");
    TTimeZoneUtils& tz = TimeZoneUtils();
    EXPECT_FALSE(tz.IsKnownZone("Mars/Olympus"));
    EXPECT_FALSE(tz.IsKnownZone(""));
    EXPECT_TRUE(tz.IsKnownZone("Europe/Berlin"));
    // An unknown name does not raise; the time is taken as Berlin summer time, so 12:00 becomes
    // 10:00 UTC.
    for (const char* name : {"", "Mars/Olympus"})
        EXPECT_NEAR(tz.ZoneTimeToUTC(DT(2024, 7, 15, 12, 0), name), DT(2024, 7, 15, 10, 0), 1e-9) << name;
}

// The clock's moment in UTC: the system clock read directly, a pinned local time through the
// offset it has (not the one in force today).
TEST(TimeZone, ClockMomentInUTC)
{
    ZoneGuard zone("Europe/Berlin");
    const TDateTime utc = ExactTime().NowUTC();
    const TDateTime local = ExactTime().Now();
    // The clock is read twice, one call after the other, so the two may lie a little apart; one
    // minute is allowed.
    EXPECT_NEAR(utc, local - TimeZoneUtils().UTCOffset(), 1.0 / 1440) << Show(utc) << " / " << Show(local);
    {
        // Half an hour before the spring change, so the offset is still one hour. Today's offset
        // would give 23:30 of the day before if the test ran in summer.
        ClockGuard clock(DT(2027, 3, 28, 1, 30));
        EXPECT_NEAR(ExactTime().NowUTC(), DT(2027, 3, 28, 0, 30), 1e-9);
    }
    {
        // Summer time, two hours ahead, even when the test runs in winter.
        ClockGuard clock(DT(2027, 7, 1, 12, 0));
        EXPECT_NEAR(ExactTime().NowUTC(), DT(2027, 7, 1, 10, 0), 1e-9);
    }
}

TEST(TimeZone, ServicesAreCreatedOnFirstUseAndReleased)
{
    TTimeZoneUtils* first = &TimeZoneUtils();
    EXPECT_EQ(first, &TimeZoneUtils());
    // From here on first must not be used, since its object has been released. The ExactTime call
    // below has to work again after its own release.
    ReleaseTimeZoneUtils();
    ReleaseExactTime();
    const TDateTime before = Now();
    const TDateTime now = ExactTime().Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 1.0 / 24);
}

TEST(TimeTexts, FormatTimeSpanAndSpanRecord)
{
    struct Case {
        // The largest unit in use picks the pair shown: days with hours, else hours with minutes,
        // else minutes with seconds. Smaller units are left out, and the second of the pair is
        // shown even when it is 0.
        std::uint16_t d, h, m, s;
        const char* text;
    } cases[] = {
        {2, 3, 4, 5, "2 Tage 3 Std"},
        {0, 3, 5, 9, "3 Std 5 Min"},
        {0, 0, 0, 40, "0 Min 40 Sek"},
        {0, 0, 12, 0, "12 Min 0 Sek"},
        {1, 0, 0, 0, "1 Tage 0 Std"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimeSpan(c.d, c.h, c.m, c.s), c.text);
    TTimeSpanRecord span;
    span.Days = 1;
    span.Hours = 6;
    span.Minutes = 30;
    span.Seconds = 36;
    // The sum is 1 + 0.25 + 0.0208333 + 0.0004167 = 1.27125 days.
    EXPECT_NEAR(TimeSpanToDateTime(span), 1 + 6 / 24.0 + 30 / 1440.0 + 36 / 86400.0, 1e-12);
}

TEST(TimeTexts, TimeLeftText)
{
    const TDateTime now = DT(2024, 5, 10, 14, 7, 0);
    // Pinned, because a running clock would move on between building the end texts and measuring
    // the time left, and the seconds would no longer match.
    ClockGuard clock(now);
    const auto text = [](TDateTime end) { return DateTimeToStr(end); };
    struct Case {
        std::string endText;
        // In these cases it matters only below one full day: with 3:05:00 left the long form gives
        // 3 Std 5 Min and the short form the plain time.
        bool longForm;
        // The u-umlaut is given as its two UTF-8 bytes, in a literal of its own: a hex escape
        // takes in every hex digit that follows, and the b and e of the next letters are such
        // digits.
        std::string result;
    } cases[] = {
        {text(now + 2 + 3.0 / 24), true, "\xC3\xBC" "ber 2 Tag(e)"},
        {text(now + 2 + 3.0 / 24), false, "\xC3\xBC" "ber 2 Tag(e)"},
        // From the first full day on the text counts days.
        {text(now + 1 + 3.0 / 24), true, "\xC3\xBC" "ber 1 Tag(e)"},
        {text(now + 1), false, "\xC3\xBC" "ber 1 Tag(e)"},
        {text(now + EncodeTime(23, 59, 59, 0)), true, "23 Std 59 Min"},
        {text(now + EncodeTime(3, 5, 0, 0)), true, "3 Std 5 Min"},
        {text(now + EncodeTime(3, 5, 0, 0)), false, TimeToStr(EncodeTime(3, 5, 0, 0))},
        {text(now + EncodeTime(0, 0, 40, 0)), true, "0 Min 40 Sek"},
        {text(now + EncodeTime(0, 12, 1, 0)), true, "12 Min 1 Sek"},
        {text(now - 1.0 / 24), true, "Beendet"},
        {text(now), true, "Beendet"},
        {"", true, "Beendet"},
        {"kein Datum", false, "Beendet"},
        {"  bEeNdEt ", true, "Beendet"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeftText(c.endText, c.longForm), c.result) << c.endText;

    int days = -1;
    // Starting values that no case expects, so an output left unwritten would be noticed.
    std::uint16_t h = 9, m = 9, s = 9;
    DecodeTimeLeft(now + 1.5, days, h, m, s);
    EXPECT_EQ(days, 1);
    // One and a half days are 1 day and 12 hours.
    EXPECT_EQ(h, 12);
    DecodeTimeLeft(now - 1.5, days, h, m, s);
    // With the end in the past, days is -1 while the clock parts are 0.
    EXPECT_EQ(days, -1);
    EXPECT_EQ(h + m + s, 0);
    DecodeTimeLeftOfText("", days, h, m, s);
    // An empty text gives 0 here, unlike the -1 days of an end that has passed.
    EXPECT_EQ(days + h + m + s, 0);
}

TEST(TimeTexts, DateText)
{
    ClockGuard clock(DT(2024, 5, 10, 20, 0, 0));
    struct Case {
        TDateTime dt;
        // markToday takes effect only when dt falls on the clock's day. With the time, hour and
        // minute then come without leading zeros, 9:05 as 9 Uhr 5, whereas the dated form pads
        // them to 09:05.
        bool withTime, markToday;
        const char* text;
    } cases[] = {
        {DT(2024, 5, 10, 14, 7), true, true, "Heute 14 Uhr 7"},
        {DT(2024, 5, 10, 9, 5), true, true, "Heute 9 Uhr 5"},
        {DT(2024, 5, 10, 9, 5), false, true, "10.05.24 (Heute)"},
        {DT(2024, 5, 10, 9, 5), true, false, "10.05.24 09:05"},
        {DT(2024, 5, 9, 14, 7), true, true, "09.05.24 14:07"},
        {DT(2024, 5, 9, 14, 7), false, true, "09.05.24"},
        {DT(2003, 1, 2, 23, 59), true, false, "02.01.03 23:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateText(c.dt, c.withTime, c.markToday), c.text);
}
