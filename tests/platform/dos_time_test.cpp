#include "platform/dos_time.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace platform;
using testing_support::ScopedEnv;

TEST(DosTime, TwoSecondStepsInLocalTime) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    // 2004-03-02 13:05:09 in Berlin is 12:05:09 UTC.
    const std::time_t t = 1078229109;
    std::uint32_t dos = 0;
    ASSERT_TRUE(UnixToDosDateTime(t, dos));
    const DateParts p = DecodeDateTime(DosDateTimeToDateTime(dos));
    EXPECT_EQ(p.Hour, 13);
    EXPECT_EQ(p.Minute, 5);
    EXPECT_EQ(p.Second, 8); // odd seconds step down
    EXPECT_EQ(DosDateTimeToUnix(dos), t - 1);
    std::uint32_t next = 0;
    ASSERT_TRUE(UnixToDosDateTime(t - 1, next));
    EXPECT_EQ(next, dos);
}

TEST(DosTime, TimesOutsideTheFormatGiveZero) {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(DosTimeOf(0), 0.0); // 1970 lies before the DOS epoch
    std::uint32_t dos = 0;
    EXPECT_FALSE(UnixToDosDateTime(4354819200LL, dos)); // 2108
    EXPECT_EQ(DosDateTimeToDateTime(0), 0.0);           // month 0
    EXPECT_EQ(DosDateTimeToUnix(0), -1);
}

// A restore replaces a file only with a later one, compared in DOS time; a time outside the DOS range
// compares as it is, so that a file of 1975 is later than one of 1970 and one of 2108 is newer than any copy.
TEST(DosTime, RestoreReplacesOnlyWithALaterFileTime) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    const std::time_t t = 1078229108; // 2004-03-02 13:05:08 in Berlin
    const std::time_t in2108 = 4354819200LL;
    const struct {
        const char* Name;
        std::time_t Restored, Existing;
        bool ReplaceNewer, Replaces;
    } rows[] = {
        {"a second later, same step", t + 1, t, false, false},
        {"next step", t + 2, t + 1, false, true},
        {"older", t, t + 2, false, false},
        {"older, newer ones replaced too", t, t + 2, true, true},
        {"both before 1980", 157766400, 0, false, true},
        {"existing after 2107", t, in2108, false, false},
        {"restored after 2107", in2108, t, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(RestoreReplaces(row.Restored, row.Existing, row.ReplaceNewer), row.Replaces);
    }
}
