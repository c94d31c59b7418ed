// DOS date-time: local time at two-second resolution, the form archives and unchanged-file tests use, and the
// rules by which file times are compared at that resolution.
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <ctime>

namespace platform {

// File times are told apart in steps of two seconds, the resolution of a DOS date-time: an odd second
// belongs to the step of the even second before it (before 1970 too).
inline constexpr int DosTimeResolution = 2;
constexpr std::int64_t TwoSecondStep(std::int64_t seconds) {
    return seconds >= 0 ? seconds / DosTimeResolution : (seconds - 1) / DosTimeResolution;
}

// Packed DOS date-time (date in the high word). False when the time lies outside 1980 to 2107.
bool UnixToDosDateTime(std::time_t seconds, std::uint32_t& dos);
// The local time of a packed DOS date-time; -1 when the fields are invalid.
std::time_t DosDateTimeToUnix(std::uint32_t dos);
// 0 when the fields are invalid.
TDateTime DosDateTimeToDateTime(std::uint32_t dos);
// A file time as the scanner and the unchanged test see it: local, two-second steps, 0 when out of range.
TDateTime DosTimeOf(std::time_t seconds);
// A file time as archives hold it: DosTimeOf, or the exact local time where it lies outside the DOS range.
TDateTime DosTimeOrExact(std::time_t seconds);
// Two times that DosTimeOrExact gave are the same file time: less than a step apart (counted in
// milliseconds, so that the rounding of a date-time cannot turn two seconds into 1.99).
bool SameDosTime(TDateTime a, TDateTime b);

// Whether a restore puts its file in place of an existing one: when the restored file is later in DOS time
// (DosTimeOrExact), and always when the user asked to replace newer files too.
bool RestoreReplaces(std::time_t restored, std::time_t existing, bool replaceNewer);

} // namespace platform
