// The scheduler's due rule.
#include "app/main_window/schedule_due.h"

#include "engine/helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using platform::TInstant;

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMsPerMinute = 60'000;

// Today's date with a stored value's time of day (its date part does not count), to the millisecond. A
// value no clock can show counts as midnight.
TDateTime TodayAt(TDateTime today, TDateTime stored) {
    platform::DateParts parts = platform::DecodeDateTime(today);
    if (std::isfinite(stored) && std::fabs(stored) <= 1e7) {
        const double fraction = std::fabs(stored - std::trunc(stored));
        const std::int64_t ms = std::min<std::int64_t>(std::llround(fraction * kMsPerDay), kMsPerDay - 1);
        parts.Hour = static_cast<int>(ms / 3'600'000);
        parts.Minute = static_cast<int>(ms / kMsPerMinute % 60);
        parts.Second = static_cast<int>(ms / 1000 % 60);
        parts.MilliSecond = static_cast<int>(ms % 1000);
    }
    return platform::EncodeDateTime(parts);
}

// A timed kind: due from the first pass of today's time of day on, once per day.
bool DueToday(TDateTime storedTime, TDateTime today, TInstant last, TInstant now) {
    const TInstant moment = platform::FirstInstantShowing(TodayAt(today, storedTime));
    if (now < moment)
        return false;
    return last < moment || last > now;
}

} // namespace

bool IsScheduleDue(const TBackupSchedule& schedule, TInstant lastBackup, TInstant now) {
    // Calendar facts of today as the local clock shows it (1 = Sunday ... 7 = Saturday).
    const TDateTime today = std::trunc(platform::DateTimeFromInstant(now));
    const int weekDay = platform::DayOfWeek(today);
    switch (schedule.ScheduleType) {
    case stHourly: {
        const std::int64_t distance = lastBackup > now ? lastBackup - now : now - lastBackup;
        return distance / kMsPerMinute >= static_cast<std::int64_t>(schedule.Hours()) * 60;
    }
    case stWeekly:
        return weekDay - 1 == schedule.Day && DueToday(schedule.DayTime, today, lastBackup, now);
    case stDaily:
        return DueToday(schedule.DailyTime, today, lastBackup, now);
    case stWeekdays:
        return weekDay >= 2 && weekDay <= 6 && DueToday(schedule.DayTime, today, lastBackup, now);
    case stMonthly:
        return DayOfMonth(today) == schedule.DayOfMonth &&
               DueToday(schedule.DayOfMonthTime, today, lastBackup, now);
    default:
        return false;
    }
}

TInstant InstantOfLastBackup(TDateTime lastBackup, const std::optional<platform::TMoment>& recorded,
                             TInstant now) {
    if (recorded && recorded->Local == lastBackup)
        return recorded->Instant;
    const std::vector<TInstant> shown = platform::InstantsShowing(lastBackup);
    if (shown.empty())
        return platform::FirstInstantShowing(lastBackup);
    TInstant passed = shown.front();
    for (const TInstant instant : shown)
        if (instant <= now)
            passed = instant;
    return passed;
}
