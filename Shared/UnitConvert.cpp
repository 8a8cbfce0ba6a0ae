#include "Shared/UnitConvert.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

// ---- conversions under a format record --------------------------------------------------------

namespace {

// The conversions below read only the record they are given; the lock keeps the promise that
// they run one at a time all the same, so callers may rely on them being serialised.
std::mutex& ConversionLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

bool TryStrToDateFS(const std::string& text, const TFormatSettings& settings, TDateTime& date)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return TryStrToDate(text, date, settings);
}

bool TryStrToTimeFS(const std::string& text, const TFormatSettings& settings, TDateTime& time)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return TryStrToTime(text, time, settings);
}

double StrToFloatDefFS(const std::string& text, const TFormatSettings& settings, double def)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return StrToFloatDef(text, def, settings);
}

TDateTime StrToDateTimeDefFS(const std::string& text, const TFormatSettings& settings, TDateTime def)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return StrToDateTimeDef(text, def, settings);
}

TDateTime StrToDateFS(const std::string& text, const TFormatSettings& settings)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return StrToDate(text, settings);
}

TDateTime StrToTimeFS(const std::string& text, const TFormatSettings& settings)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return StrToTime(text, settings);
}

std::string DateTimeToStrFS(const TFormatSettings& settings, TDateTime dateTime)
{
    std::lock_guard<std::mutex> guard(ConversionLock());
    return DateTimeToStr(dateTime, settings);
}

const TFormatSettings& DayMonthYearSettings()
{
    static const TFormatSettings dmy = [] {
        TFormatSettings fs;
        fs.DateSeparator = '.';
        fs.TimeSeparator = ':';
        fs.ShortDateFormat = "dd.mm.yyyy";
        return fs;
    }();
    return dmy;
}

TDateTime StrToDateTimeDMY(const std::string& text)
{
    return StrToDateTimeDefFS(text, DayMonthYearSettings(), 0);
}

// ---- clock and time zones ---------------------------------------------------------------------

namespace {

std::mutex& ServiceLock()
{
    static std::mutex lock;
    return lock;
}

// The process-wide object of a service type: made on first use, dropped by its release.
template <typename T>
std::unique_ptr<T>& ServiceInstance()
{
    static std::unique_ptr<T> instance;
    return instance;
}

template <typename T>
T& Service()
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    auto& instance = ServiceInstance<T>();
    if (!instance)
        instance = std::make_unique<T>();
    return *instance;
}

template <typename T>
void ReleaseService()
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    ServiceInstance<T>().reset();
}

} // namespace

TDateTime ClampToCalendar(TDateTime dateTime)
{
    if (std::isnan(dateTime))
        return 0;
    return std::clamp(dateTime, MinCalendarDateTime, MaxCalendarDateTime);
}

namespace {

constexpr double UnixEpochDays = 25569.0; // 1970-01-01 as a TDateTime

std::int64_t ToUnixSeconds(TDateTime dt)
{
    dt = ClampToCalendar(dt);
    const auto ms = std::llround((dt - UnixEpochDays) * static_cast<double>(MSecsPerDay));
    // Floor division: a moment just before a whole second belongs to the second before.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::int64_t LocalOffsetAt(std::int64_t unixSeconds)
{
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}

// The zone library loads zone data lazily on first use inside calls that look read-only; parsers
// in several worker threads convert at once, so every call into it goes through this lock.
std::mutex& ZoneDataLock()
{
    static std::mutex lock;
    return lock;
}

const date::time_zone* LocateZone(const std::string& name)
{
    std::lock_guard<std::mutex> guard(ZoneDataLock());
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A parser converts the end time of every article of a page, all in the zone of its marketplace
// and mostly within days of each other. Each thread keeps the zone it last looked up and the
// interval around the moment it last asked that zone about, in which the offset does not change,
// so most conversions of a page neither look the zone up nor take the zone data lock. Zone
// objects live as long as the process, so a remembered one stays valid.
struct ZoneCache {
    bool lookedUp = false;
    std::string name;
    const date::time_zone* zone = nullptr; // null for a name the database does not know
    const date::time_zone* intervalZone = nullptr;
    std::int64_t begin = 0; // first second of the interval
    std::int64_t end = 0;   // first second after it
    std::int64_t offset = 0;
};

ZoneCache& ThreadZoneCache()
{
    thread_local ZoneCache cache;
    return cache;
}

const date::time_zone* FindZone(const std::string& name)
{
    if (name.empty())
        return nullptr;
    ZoneCache& cache = ThreadZoneCache();
    if (cache.lookedUp && cache.name == name)
        return cache.zone;
    cache.zone = LocateZone(name);
    cache.name = name;
    cache.lookedUp = true;
    return cache.zone;
}

std::int64_t ZoneOffsetAt(const date::time_zone* zone, std::int64_t unixSeconds)
{
    ZoneCache& cache = ThreadZoneCache();
    if (cache.intervalZone == zone && unixSeconds >= cache.begin && unixSeconds < cache.end)
        return cache.offset;
    const date::sys_seconds moment{std::chrono::seconds{unixSeconds}};
    date::sys_info info;
    {
        std::lock_guard<std::mutex> guard(ZoneDataLock());
        info = zone->get_info(moment);
    }
    cache.intervalZone = zone;
    cache.begin = info.begin.time_since_epoch().count();
    cache.end = info.end.time_since_epoch().count();
    cache.offset = info.offset.count();
    return cache.offset;
}

// The offsets of one zone at the few moments a conversion asks about; a moment asked twice is
// computed once.
template <typename OffsetAt>
class OffsetMemo {
public:
    explicit OffsetMemo(OffsetAt offsetAt) : offsetAt_(offsetAt) {}
    std::int64_t operator()(std::int64_t unixSeconds)
    {
        for (int i = 0; i < count_; ++i)
            if (seconds_[i] == unixSeconds)
                return offsets_[i];
        const std::int64_t offset = offsetAt_(unixSeconds);
        if (count_ < Size) {
            seconds_[count_] = unixSeconds;
            offsets_[count_] = offset;
            ++count_;
        }
        return offset;
    }

private:
    static constexpr int Size = 6;
    OffsetAt offsetAt_;
    std::int64_t seconds_[Size] = {};
    std::int64_t offsets_[Size] = {};
    int count_ = 0;
};

TDateTime AddSeconds(TDateTime dt, std::int64_t seconds)
{
    return dt + static_cast<double>(seconds) / SecsPerDay;
}

// A wall-clock time to UTC under a zone given by its offset at any moment: the offset in force
// at the resulting instant must be the one used. A repeated wall time takes its first instant
// (the larger offset); a skipped one takes the offset before the change.
template <typename OffsetAt>
TDateTime WallToUTC(TDateTime wall, OffsetAt zoneOffsetAt)
{
    OffsetMemo<OffsetAt> offsetAt(zoneOffsetAt);
    const std::int64_t wallSeconds = ToUnixSeconds(wall);
    const std::int64_t before = offsetAt(wallSeconds - 86400);
    const std::int64_t candidates[] = {before, offsetAt(wallSeconds + 86400), offsetAt(wallSeconds - before)};
    bool found = false;
    std::int64_t best = 0;
    for (std::int64_t offset : candidates) {
        if (offsetAt(wallSeconds - offset) != offset)
            continue;
        if (!found || offset > best)
            best = offset;
        found = true;
    }
    return AddSeconds(wall, -(found ? best : before));
}

} // namespace

TDateTime TExactTime::Now() const
{
    return clock_ ? clock_() : ::Now();
}

TDateTime TExactTime::NowUTC() const
{
    if (clock_)
        return TimeZoneUtils().LocalToUTC(clock_());
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return UnixEpochDays + static_cast<double>(since.count()) / MSecsPerDay;
}

TExactTime& ExactTime()
{
    return Service<TExactTime>();
}

void ReleaseExactTime()
{
    ReleaseService<TExactTime>();
}

TTimeZoneUtils::TTimeZoneUtils()
{
    tzset();
}

TDateTime TTimeZoneUtils::UTCOffset() const
{
    return static_cast<double>(LocalOffsetAt(static_cast<std::int64_t>(std::time(nullptr)))) / SecsPerDay;
}

TDateTime TTimeZoneUtils::UTCToLocal(TDateTime utc) const
{
    return AddSeconds(utc, LocalOffsetAt(ToUnixSeconds(utc)));
}

TDateTime TTimeZoneUtils::LocalToUTC(TDateTime local) const
{
    return WallToUTC(local, LocalOffsetAt);
}

TDateTime TTimeZoneUtils::ZoneTimeToUTC(TDateTime zoneTime, const std::string& zoneName) const
{
    const date::time_zone* zone = FindZone(zoneName);
    if (!zone)
        return LocalToUTC(zoneTime);
    return WallToUTC(zoneTime, [zone](std::int64_t s) { return ZoneOffsetAt(zone, s); });
}

TDateTime TTimeZoneUtils::UTCToZoneTime(TDateTime utc, const std::string& zoneName) const
{
    const date::time_zone* zone = FindZone(zoneName);
    if (!zone)
        return UTCToLocal(utc);
    return AddSeconds(utc, ZoneOffsetAt(zone, ToUnixSeconds(utc)));
}

bool TTimeZoneUtils::IsKnownZone(const std::string& zoneName) const
{
    return FindZone(zoneName) != nullptr;
}

TTimeZoneUtils& TimeZoneUtils()
{
    return Service<TTimeZoneUtils>();
}

void ReleaseTimeZoneUtils()
{
    ReleaseService<TTimeZoneUtils>();
}

// ---- time texts -------------------------------------------------------------------------------

TDateTime TimeSpanToDateTime(const TTimeSpanRecord& span)
{
    return span.Days + span.Hours / 24.0 + span.Minutes / 1440.0 + span.Seconds / 86400.0;
}

std::string FormatTimeSpan(std::uint16_t days, std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds)
{
    if (days > 0)
        return std::to_string(days) + " Tage " + std::to_string(hours) + " Std";
    if (hours > 0)
        return std::to_string(hours) + " Std " + std::to_string(minutes) + " Min";
    return std::to_string(minutes) + " Min " + std::to_string(seconds) + " Sek";
}

void DecodeTimeLeft(TDateTime endTime, int& days, std::uint16_t& hours, std::uint16_t& minutes,
                    std::uint16_t& seconds)
{
    const TDateTime span = ClampToCalendar(endTime) - ExactTime().Now();
    const double whole = std::trunc(span);
    days = std::fabs(whole) < 2e9 ? static_cast<int>(whole) : 0;
    const TDateTime rest = span - whole;
    hours = minutes = seconds = 0;
    if (rest > 0) {
        int h, m, s, ms;
        DecodeTime(rest, h, m, s, ms);
        hours = static_cast<std::uint16_t>(h);
        minutes = static_cast<std::uint16_t>(m);
        seconds = static_cast<std::uint16_t>(s);
    }
}

void DecodeTimeLeftOfText(const std::string& endTimeText, int& days, std::uint16_t& hours,
                          std::uint16_t& minutes, std::uint16_t& seconds)
{
    const TDateTime end = StrToDateTimeDef(endTimeText, 0);
    if (end > 0) {
        DecodeTimeLeft(end, days, hours, minutes, seconds);
    } else {
        days = 0;
        hours = minutes = seconds = 0;
    }
}

std::string TimeLeftText(const std::string& endTimeText, bool longForm)
{
    static const std::string ended = "Beendet";
    try {
        if (SameText(Trim(endTimeText), ended))
            return ended;
        const TDateTime end = StrToDateTimeDef(endTimeText, 0);
        return end > 0 ? TimeLeftTextOf(end, longForm) : ended;
    } catch (...) {
        return ended;
    }
}

std::string TimeLeftTextOf(TDateTime endTime, bool longForm)
{
    static const std::string ended = "Beendet";
    try {
        int days = 0;
        std::uint16_t hours = 0, minutes = 0, seconds = 0;
        DecodeTimeLeft(endTime, days, hours, minutes, seconds);
        if (days >= 1)
            return "\xC3\xBC" "ber " + std::to_string(days) + " Tag(e)";
        if (hours + minutes + seconds == 0)
            return ended;
        if (longForm)
            return FormatTimeSpan(0, hours, minutes, seconds);
        return TimeToStr(EncodeTime(hours, minutes, seconds, 0));
    } catch (...) {
        return ended;
    }
}

std::string DateText(TDateTime dateTime, bool withTime, bool markToday)
{
    dateTime = ClampToCalendar(dateTime);
    const bool today = std::trunc(dateTime) == std::trunc(ExactTime().Now());
    if (today && markToday) {
        if (withTime) {
            int h, m, s, ms;
            DecodeTime(dateTime, h, m, s, ms);
            return "Heute " + std::to_string(h) + " Uhr " + std::to_string(m);
        }
        return FormatDateTime("dd.mm.yy", dateTime) + " (Heute)";
    }
    return FormatDateTime(withTime ? "dd.mm.yy hh:nn" : "dd.mm.yy", dateTime);
}
