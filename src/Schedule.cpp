#include "Schedule.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "Clock.h"
#include "Md5Key.h"

namespace schedule {

const char* const kWeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

namespace {
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int SecondsOfDay(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

constexpr std::time_t kDay = 86400;

// A local date and time counted in seconds as if it were UTC: a count that
// follows the calendar evenly, whatever the zone does (fields out of their
// range carry over).
std::time_t WallSeconds(std::tm fields) { return timegm(&fields); }

// The local clock's reading at t, counted as WallSeconds counts.
std::time_t WallAt(std::time_t t) { return t + platform::LocalTime(t).tm_gmtoff; }

// The moment the local clock reads fields: the first of two where the
// clocks went back over it, the first moment after the gap where they
// jumped over it.
std::time_t LocalMoment(const std::tm& fields)
{
    const std::time_t wall = WallSeconds(fields);
    // The offsets in force from a day before to a day after give its
    // candidates; those the clock reads as wall are its moments.
    std::array<std::time_t, 3> candidates{};
    for (int i = 0; i < 3; ++i)
        candidates[i] = wall - platform::LocalTime(wall + (i - 1) * kDay).tm_gmtoff;
    std::sort(candidates.begin(), candidates.end());
    for (const std::time_t t : candidates)
        if (WallAt(t) == wall)
            return t;
    // Skipped: the clock reads less at low and more at high; the gap ends
    // at the first moment it reads wall or later.
    std::time_t low = candidates[0], high = candidates[2];
    while (low < high) {
        const std::time_t mid = low + (high - low) / 2;
        if (WallAt(mid) >= wall)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// The local date of t plus days, at hour:minute:second.
std::time_t OnDay(std::time_t t, int days, int hour, int minute, int second)
{
    const std::tm local = platform::LocalTime(t);
    return MakeTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday + days, hour, minute, second);
}
} // namespace

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    if (month == 2 && IsLeapYear(year))
        return 29;
    return days[month - 1];
}

std::time_t MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return LocalMoment(t);
}

std::time_t AddDays(std::time_t t, int days)
{
    std::tm local = platform::LocalTime(t);
    local.tm_mday += days;
    return LocalMoment(local);
}

std::time_t AtTime(std::time_t day, int hour, int minute, int second)
{
    std::tm local = platform::LocalTime(day);
    return MakeTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, hour, minute, second);
}

std::string FormatTime(std::time_t t, const char* format)
{
    std::tm local = platform::LocalTime(t);
    // "%p" is "AM" or "PM" whatever the locale: the C library leaves it
    // empty where clocks run to 24 hours, and the texts are read with "%I".
    std::string own;
    for (const char* f = format; *f; ++f) {
        if (f[0] == '%' && f[1] == 'p') {
            own += local.tm_hour < 12 ? "AM" : "PM";
            ++f;
        } else if (f[0] == '%' && f[1] != '\0') {
            own += f[0];
            own += *++f;
        } else {
            own += *f;
        }
    }
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, own.c_str(), &local);
    return std::string(buf, n);
}

std::time_t FirstDailyRun(std::time_t now, int hour, int minute, int second)
{
    std::tm n = platform::LocalTime(now);
    // Times of day compare on their own, whatever the date.
    return OnDay(now, SecondsOfDay(n) > hour * 3600 + minute * 60 + second ? 1 : 0, hour, minute, second);
}

std::time_t FirstWeeklyRun(std::time_t now, int weekday, int hour, int minute, int second)
{
    std::tm n = platform::LocalTime(now);
    const int w = weekday + 1;
    const int d = n.tm_wday + 1;
    int days = w - d + 7;
    if (w > d)
        days = w - d;
    else if (w == d)
        days = SecondsOfDay(n) > hour * 3600 + minute * 60 + second ? 7 : 0;
    return OnDay(now, days, hour, minute, second);
}

namespace {
// Day `day` of the first month from (year, month) on that has it.
std::time_t DayInFirstMonthWithIt(int year, int month, int day, int hour, int minute, int second)
{
    while (DaysInMonth(year, month) < day) {
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return MakeTime(year, month, day, hour, minute, second);
}

void NextMonth(int& year, int& month)
{
    if (++month > 12) {
        month = 1;
        ++year;
    }
}
} // namespace

std::time_t FirstMonthlyRun(std::time_t now, int day, int hour, int minute, int second)
{
    std::tm n = platform::LocalTime(now);
    int year = n.tm_year + 1900;
    int month = n.tm_mon + 1;
    if (DaysInMonth(year, month) >= day) {
        std::time_t thisMonth = MakeTime(year, month, day, hour, minute, second);
        if (now <= thisMonth)
            return thisMonth;
    }
    NextMonth(year, month);
    return DayInFirstMonthWithIt(year, month, day, hour, minute, second);
}

std::time_t AdvanceRun(const BackupScheduleInfo& s)
{
    // From the run's date at the schedule's time of day, so that a run the
    // clocks moved comes back to it.
    const std::tm run = RunFields(s);
    const auto later = [&run](int days) {
        return MakeTime(run.tm_year + 1900, run.tm_mon + 1, run.tm_mday + days, run.tm_hour, run.tm_min, run.tm_sec);
    };
    if (s.setType == "day")
        return later(1);
    if (s.setType == "week")
        return later(7);
    if (s.setType == "month") {
        int day = std::atoi(s.setDate.c_str());
        if (day < 1 || day > 31)
            return s.nextRun;
        // From the run's own month, not the present one: a late schedule
        // steps through the months it missed, one run each.
        int year = run.tm_year + 1900;
        int month = run.tm_mon + 1;
        NextMonth(year, month);
        return DayInFirstMonthWithIt(year, month, day, run.tm_hour, run.tm_min, run.tm_sec);
    }
    return s.nextRun;
}

std::tm RunFields(const BackupScheduleInfo& s)
{
    const std::tm local = platform::LocalTime(s.nextRun);
    if (s.timeOfDay < 0 || s.timeOfDay == SecondsOfDay(local))
        return local;
    // Only where the clocks skipped that time, so that the run stands for it.
    std::tm own = local;
    own.tm_hour = s.timeOfDay / 3600;
    own.tm_min = s.timeOfDay / 60 % 60;
    own.tm_sec = s.timeOfDay % 60;
    return LocalMoment(own) == s.nextRun ? own : local;
}

void SetRun(BackupScheduleInfo& s, std::tm fields)
{
    s.nextRun = LocalMoment(fields);
    s.timeOfDay = static_cast<int32_t>((WallSeconds(fields) % kDay + kDay) % kDay);
}

bool IsLate(std::time_t now, std::time_t nextRun) { return now - nextRun > kLatenessLimitSeconds; }

std::string ScheduleKey(std::time_t nextRun, const std::string& setType, const std::string& setDate)
{
    return MakeMD5Key(FormatTime(nextRun, "%X%x") + setType + setDate);
}

BackupScheduleInfo MakeSchedule(const std::string& setType, const std::string& setDate, std::time_t nextRun)
{
    BackupScheduleInfo s;
    s.setType = setType;
    s.setDate = setDate;
    s.nextRun = nextRun;
    s.timeOfDay = SecondsOfDay(platform::LocalTime(nextRun));
    s.key = ScheduleKey(nextRun, setType, setDate);
    return s;
}

} // namespace schedule
