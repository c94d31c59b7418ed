// The scheduler's due rule: each kind on both sides of its boundaries, and the ticks of both summer-time
// nights of 2026 in Berlin.
#include "app/main_window/schedule_due.h"

#include "engine/helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <ctime>
#include <vector>

using platform::TInstant;
using testing_support::ScopedEnv;

namespace {

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// A stored time of day carries a date part of its own, which must not count.
TDateTime TimeOnly(int hour, int minute) {
    return At(2001, 7, 4, hour, minute);
}

TBackupSchedule Schedule(std::uint8_t kind, std::int32_t hours = 1) {
    TBackupSchedule schedule;
    schedule.ScheduleType = kind;
    schedule.SetHours(hours);
    return schedule;
}

TBackupSchedule Daily(int hour, int minute) {
    TBackupSchedule schedule = Schedule(stDaily);
    schedule.DailyTime = TimeOnly(hour, minute);
    return schedule;
}

TBackupSchedule Weekly(std::uint8_t kind, std::uint8_t day, int hour) {
    TBackupSchedule schedule = Schedule(kind);
    schedule.Day = day;
    schedule.DayTime = TimeOnly(hour, 0);
    return schedule;
}

TBackupSchedule Monthly(std::int32_t dayOfMonth, int hour) {
    TBackupSchedule schedule = Schedule(stMonthly);
    schedule.DayOfMonth = dayOfMonth;
    schedule.DayOfMonthTime = TimeOnly(hour, 0);
    return schedule;
}

struct DueCase {
    const char* name;
    TBackupSchedule schedule;
    TDateTime lastBackup;
    TDateTime now;
    bool due;
};

// 2024-03-12 is a Tuesday; 2024 is a leap year, 2023 is not.
const DueCase kCases[] = {
    {"manual, never ran", Schedule(stManual), 0, At(2024, 3, 12, 9), false},
    {"kind 6", Schedule(6), 0, At(2024, 3, 12, 9), false},
    {"kind 255", Schedule(255), 0, At(2024, 3, 12, 9), false},

    {"hourly, never ran", Schedule(stHourly), 0, At(2024, 3, 12, 9), true},
    {"hourly 3, exactly 180 minutes", Schedule(stHourly, 3), At(2024, 3, 12, 6, 7), At(2024, 3, 12, 9, 7),
     true},
    {"hourly 3, a millisecond short", Schedule(stHourly, 3), At(2024, 3, 12, 6, 7, 0, 1),
     At(2024, 3, 12, 9, 7), false},
    {"hourly 24, last a day ahead less a minute", Schedule(stHourly, 24), At(2024, 3, 13, 8, 1),
     At(2024, 3, 12, 8, 2), false},
    {"hourly 24, last a day ahead", Schedule(stHourly, 24), At(2024, 3, 13, 8, 2), At(2024, 3, 12, 8, 2),
     true},
    {"hourly, hours beyond any distance", Schedule(stHourly, INT_MAX), 0, At(2024, 3, 12, 9), false},

    {"daily 02:00, last yesterday, started at 09:00", Daily(2, 0), At(2024, 3, 11, 2, 0), At(2024, 3, 12, 9),
     true},
    {"daily 02:00, ran today at 09:00, 10:00", Daily(2, 0), At(2024, 3, 12, 9), At(2024, 3, 12, 10), false},
    {"daily 02:00, one minute early", Daily(2, 0), At(2024, 3, 10), At(2024, 3, 12, 1, 59), false},
    {"daily 02:00, at 02:00 exactly", Daily(2, 0), At(2024, 3, 10), At(2024, 3, 12, 2, 0), true},
    {"daily 02:00, last exactly at 02:00", Daily(2, 0), At(2024, 3, 12, 2, 0), At(2024, 3, 12, 2, 1), false},
    {"daily 02:00, last a millisecond before", Daily(2, 0), At(2024, 3, 12, 1, 59, 59, 999),
     At(2024, 3, 12, 2, 1), true},
    {"daily 02:00, last next month (clock put back)", Daily(2, 0), At(2024, 4, 20, 3), At(2024, 3, 12, 9),
     true},
    {"daily 23:59, before it", Daily(23, 59), 0, At(2024, 3, 12, 23, 58), false},

    {"weekly Tuesday 08:00, on Tuesday", Weekly(stWeekly, 2, 8), 0, At(2024, 3, 12, 8), true},
    {"weekly Tuesday 08:00, on Wednesday", Weekly(stWeekly, 2, 8), 0, At(2024, 3, 13, 8), false},
    {"weekly Sunday 08:00, on Sunday", Weekly(stWeekly, 0, 8), 0, At(2024, 3, 10, 8), true},
    {"weekly on day 7", Weekly(stWeekly, 7, 8), 0, At(2024, 3, 16, 8), false},
    {"weekdays 08:00, Friday", Weekly(stWeekdays, 0, 8), 0, At(2024, 3, 15, 8), true},
    {"weekdays 08:00, Saturday", Weekly(stWeekdays, 0, 8), 0, At(2024, 3, 16, 8), false},
    {"weekdays 08:00, Sunday", Weekly(stWeekdays, 0, 8), 0, At(2024, 3, 17, 8), false},
    {"weekdays 08:00, Monday, ran on Friday", Weekly(stWeekdays, 0, 8), At(2024, 3, 15, 8),
     At(2024, 3, 18, 8), true},

    {"monthly 31st, on March 31", Monthly(31, 6), 0, At(2024, 3, 31, 6), true},
    {"monthly 31st, on April 30", Monthly(31, 6), 0, At(2024, 4, 30, 23), false},
    {"monthly 29th, February of a leap year", Monthly(29, 6), 0, At(2024, 2, 29, 6), true},
    {"monthly 29th, last day of February 2023", Monthly(29, 6), 0, At(2023, 2, 28, 23), false},
    {"monthly 29th, March 1 2023", Monthly(29, 6), 0, At(2023, 3, 1, 6), false},
    {"monthly 12th, ran this morning", Monthly(12, 6), At(2024, 3, 12, 6, 0, 20), At(2024, 3, 12, 7), false},
};

TEST(ScheduleDueTest, EachKindOnBothSidesOfItsBoundaries) {
    for (const DueCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const TInstant now = platform::FirstInstantShowing(c.now);
        EXPECT_EQ(IsScheduleDue(c.schedule, InstantOfLastBackup(c.lastBackup, {}, now), now), c.due);
    }
}

TInstant Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<TInstant>(::timegm(&parts)) * 1000;
}

constexpr TInstant kTickMs = 20'000;
constexpr TInstant kHourMs = 3'600'000;

// Saturday to Monday around a night the clock changes, each ticked every 20 seconds from just after
// Saturday's local midnight to Tuesday's.
struct Weekend {
    TInstant from;
    TInstant to;
};
// Summer time ends on Sunday 2026-10-25: 03:00 CEST is 02:00 CET, the hour from 02:00 shows twice.
const Weekend kFallBack{Utc(2026, 10, 23, 22, 0, 5), Utc(2026, 10, 26, 23, 0)};
// Summer time begins on Sunday 2026-03-29: 02:00 CET is 03:00 CEST, the hour from 02:00 never shows.
const Weekend kSpringForward{Utc(2026, 3, 27, 23, 0, 5), Utc(2026, 3, 30, 22, 0)};

// How the scheduler knows the last run: as this program recorded it, or read back from the profile file
// at every tick (whole seconds, no instant), as after a restart.
enum class LastRunKnown { Recorded, ReadBack };

// The ticks through a weekend of a profile that never ran; each run lasts RunMs, and ticks during it
// skip the running profile. Returns the instants the runs started at.
std::vector<TInstant> RunStarts(const TBackupSchedule& schedule, const Weekend& weekend, TInstant runMs,
                                LastRunKnown known) {
    TDateTime lastBackup = 0;
    std::optional<platform::TMoment> recorded;
    TInstant runningUntil = 0;
    std::vector<TInstant> starts;
    for (TInstant tick = weekend.from; tick < weekend.to; tick += kTickMs) {
        if (tick < runningUntil)
            continue;
        if (!IsScheduleDue(schedule, InstantOfLastBackup(lastBackup, recorded, tick), tick))
            continue;
        starts.push_back(tick);
        runningUntil = tick + runMs;
        const platform::TMoment finished{platform::DateTimeFromInstant(runningUntil), runningUntil};
        if (known == LastRunKnown::Recorded) {
            lastBackup = finished.Local;
            recorded = finished;
        } else {
            lastBackup = IniStrToDateTime(DateTimeToIniStr(finished.Local), 0);
        }
    }
    return starts;
}

// Runs on Saturday, Sunday and Monday of the weekend, by the local date each run started on.
std::array<int, 3> RunsPerDay(const std::vector<TInstant>& starts, const Weekend& weekend) {
    const double saturday = std::trunc(platform::DateTimeFromInstant(weekend.from));
    std::array<int, 3> runs{};
    for (const TInstant start : starts)
        ++runs.at(static_cast<std::size_t>(std::trunc(platform::DateTimeFromInstant(start)) - saturday));
    return runs;
}

TBackupSchedule DailyAt(int hour, int minute, int second) {
    TBackupSchedule schedule = Schedule(stDaily);
    schedule.DailyTime = At(2001, 7, 4, hour, minute, second);
    return schedule;
}

struct NightCase {
    const char* name;
    const Weekend& weekend;
    TBackupSchedule schedule;
    std::array<int, 3> runs; // Saturday, Sunday, Monday
    TInstant sundayDue;      // the first instant Sunday's time is reached; 0 when Sunday is not due
};

const NightCase kNights[] = {
    {"autumn, daily 01:59", kFallBack, Daily(1, 59), {1, 1, 1}, Utc(2026, 10, 24, 23, 59)},
    {"autumn, daily 02:00", kFallBack, Daily(2, 0), {1, 1, 1}, Utc(2026, 10, 25, 0, 0)},
    {"autumn, daily 02:30", kFallBack, Daily(2, 30), {1, 1, 1}, Utc(2026, 10, 25, 0, 30)},
    {"autumn, daily 02:59:59", kFallBack, DailyAt(2, 59, 59), {1, 1, 1}, Utc(2026, 10, 25, 0, 59, 59)},
    {"autumn, daily 03:00", kFallBack, Daily(3, 0), {1, 1, 1}, Utc(2026, 10, 25, 2, 0)},
    {"autumn, daily 03:30", kFallBack, Daily(3, 30), {1, 1, 1}, Utc(2026, 10, 25, 2, 30)},
    {"autumn, weekly Sunday 02:00", kFallBack, Weekly(stWeekly, 0, 2), {0, 1, 0}, Utc(2026, 10, 25, 0, 0)},
    {"autumn, weekdays 02:00", kFallBack, Weekly(stWeekdays, 0, 2), {0, 0, 1}, 0},
    {"autumn, monthly 25th 02:00", kFallBack, Monthly(25, 2), {0, 1, 0}, Utc(2026, 10, 25, 0, 0)},
    {"spring, daily 01:59", kSpringForward, Daily(1, 59), {1, 1, 1}, Utc(2026, 3, 29, 0, 59)},
    {"spring, daily 02:00", kSpringForward, Daily(2, 0), {1, 1, 1}, Utc(2026, 3, 29, 1, 0)},
    {"spring, daily 02:30", kSpringForward, Daily(2, 30), {1, 1, 1}, Utc(2026, 3, 29, 1, 0)},
    {"spring, daily 02:59:59", kSpringForward, DailyAt(2, 59, 59), {1, 1, 1}, Utc(2026, 3, 29, 1, 0)},
    {"spring, daily 03:00", kSpringForward, Daily(3, 0), {1, 1, 1}, Utc(2026, 3, 29, 1, 0)},
    {"spring, daily 03:30", kSpringForward, Daily(3, 30), {1, 1, 1}, Utc(2026, 3, 29, 1, 30)},
    {"spring, weekly Sunday 02:00",
     kSpringForward,
     Weekly(stWeekly, 0, 2),
     {0, 1, 0},
     Utc(2026, 3, 29, 1, 0)},
    {"spring, weekdays 02:00", kSpringForward, Weekly(stWeekdays, 0, 2), {0, 0, 1}, 0},
    {"spring, monthly 29th 02:00", kSpringForward, Monthly(29, 2), {0, 1, 0}, Utc(2026, 3, 29, 1, 0)},
};

// A timed profile runs once on each due day of both nights, at the first tick at or after its time, for a
// short run and for one that ends after the repeated hour has begun again, and whether the last run is
// known as recorded or only as the profile file reads.
TEST(ScheduleDueTest, OneRunEachDueDayThroughBothSummerTimeNights) {
    const ScopedEnv berlin("TZ", "Europe/Berlin");
    for (const NightCase& c : kNights)
        for (const TInstant runMs : {TInstant{25'000}, 45 * 60 * TInstant{1000}})
            for (const LastRunKnown known : {LastRunKnown::Recorded, LastRunKnown::ReadBack}) {
                SCOPED_TRACE(testing::Message() << c.name << ", runs " << runMs / 1000 << " s"
                                                << (known == LastRunKnown::ReadBack ? ", read back" : ""));
                const std::vector<TInstant> starts = RunStarts(c.schedule, c.weekend, runMs, known);
                EXPECT_EQ(RunsPerDay(starts, c.weekend), c.runs);
                if (c.sundayDue == 0)
                    continue;
                const auto sunday = std::find_if(starts.begin(), starts.end(),
                                                 [&](TInstant start) { return start >= c.sundayDue; });
                ASSERT_NE(sunday, starts.end());
                EXPECT_LT(*sunday - c.sundayDue, kTickMs);
            }
}

// An hourly profile counts real time from its last run, also across an hour shown twice or skipped.
TEST(ScheduleDueTest, AnHourlyProfileCountsRealHoursThroughBothSummerTimeNights) {
    const ScopedEnv berlin("TZ", "Europe/Berlin");
    constexpr TInstant runMs = 25'000;
    for (const Weekend* weekend : {&kFallBack, &kSpringForward})
        for (const int hours : {1, 3}) {
            SCOPED_TRACE(testing::Message()
                         << (weekend == &kFallBack ? "autumn" : "spring") << ", every " << hours << " hours");
            const std::vector<TInstant> starts =
                RunStarts(Schedule(stHourly, hours), *weekend, runMs, LastRunKnown::Recorded);
            ASSERT_GT(starts.size(), 10u);
            for (std::size_t i = 1; i < starts.size(); ++i) {
                const TInstant pause = starts[i] - starts[i - 1] - runMs;
                EXPECT_GE(pause, hours * kHourMs);
                EXPECT_LT(pause, hours * kHourMs + kTickMs);
            }
        }
}

// A daily 02:30 profile ran at 02:30:25 CEST on the night summer time ends. The hour shown again is no
// reason to run again; a clock put back to an earlier day is, once that day's time comes.
TEST(ScheduleDueTest, ALastRunAfterNowCountsOnlyWhenTheClockWasPutBack) {
    const ScopedEnv berlin("TZ", "Europe/Berlin");
    const TBackupSchedule daily = Daily(2, 30);
    const TInstant ran = Utc(2026, 10, 25, 0, 30, 25);
    const platform::TMoment recorded{platform::DateTimeFromInstant(ran), ran};
    const struct {
        const char* name;
        TInstant now;
        bool due;
    } cases[] = {
        {"02:30:10 CET, the hour shown again", Utc(2026, 10, 25, 1, 30, 10), false},
        {"02:30:30 CET", Utc(2026, 10, 25, 1, 30, 30), false},
        {"put back a week, before 02:30", Utc(2026, 10, 18, 0, 29, 50), false},
        {"put back a week, 02:30:10", Utc(2026, 10, 18, 0, 30, 10), true},
        {"put back a day, 02:30:10", Utc(2026, 10, 24, 0, 30, 10), true},
    };
    for (const auto& c : cases)
        for (const bool readBack : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (readBack ? ", read back" : ""));
            const std::optional<platform::TMoment> known = readBack ? std::nullopt : std::optional(recorded);
            EXPECT_EQ(IsScheduleDue(daily, InstantOfLastBackup(recorded.Local, known, c.now), c.now), c.due);
        }
}

// A last backup read from the profile file has no instant: in the hour shown twice it is taken at the
// later instant that has passed, so that neither pass makes the profile due again.
TEST(ScheduleDueTest, ALastBackupReadInTheHourShownTwiceIsTakenAtTheLaterPassThatHasBeen) {
    const ScopedEnv berlin("TZ", "Europe/Berlin");
    const TDateTime shownTwice = At(2026, 10, 25, 2, 15, 10);
    const TInstant firstPass = Utc(2026, 10, 25, 0, 15, 10);
    const TInstant secondPass = Utc(2026, 10, 25, 1, 15, 10);
    const platform::TMoment recordedFirst{shownTwice, firstPass};
    const platform::TMoment recordedElse{At(2026, 10, 24, 2, 15, 10), Utc(2026, 10, 24, 0, 15, 10)};
    const struct {
        const char* name;
        TDateTime lastBackup;
        std::optional<platform::TMoment> recorded;
        TInstant now;
        TInstant taken;
    } cases[] = {
        {"read, both passes over", shownTwice, {}, Utc(2026, 10, 25, 1, 20), secondPass},
        {"read, between the passes", shownTwice, {}, Utc(2026, 10, 25, 0, 50), firstPass},
        {"read, clock put back before both", shownTwice, {}, Utc(2026, 10, 20, 12, 0), firstPass},
        {"recorded at the first pass", shownTwice, recordedFirst, Utc(2026, 10, 25, 1, 20), firstPass},
        {"recorded for another time", shownTwice, recordedElse, Utc(2026, 10, 25, 1, 20), secondPass},
        {"read, a time the clock skipped",
         At(2026, 3, 29, 2, 30),
         {},
         Utc(2026, 3, 29, 5, 0),
         Utc(2026, 3, 29, 1, 0)},
        {"read, an ordinary time", At(2026, 7, 1, 12, 0), {}, Utc(2026, 7, 2, 0, 0), Utc(2026, 7, 1, 10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstantOfLastBackup(c.lastBackup, c.recorded, c.now), c.taken);
    }
}

} // namespace
