// DOS date-time conversions.
#include "platform/dos_time.h"

#include <cmath>

namespace platform {

bool UnixToDosDateTime(std::time_t seconds, std::uint32_t& dos) {
    DateParts p;
    // The year field holds seven bits, so years 1980 to 2107 (offsets 0 to 127) are the only ones
    // it can store.
    if (!LocalDateParts(seconds, p) || p.Year < 1980 || p.Year > 2107)
        return false;
    const std::uint32_t date = static_cast<std::uint32_t>(((p.Year - 1980) << 9) | (p.Month << 5) | p.Day);
    // Seconds are stored in two-second steps, so 14:30:59 packs as (14<<11)|(30<<5)|29.
    const std::uint32_t time =
        static_cast<std::uint32_t>((p.Hour << 11) | (p.Minute << 5) | TwoSecondStep(p.Second));
    dos = (date << 16) | time;
    return true;
}

namespace {

// Unpacks the fields and checks that they name a real date and time. A seconds field of 30 or 31
// gives 60 or 62 seconds, and month or day 0 gives an impossible date; TryEncodeTime or
// TryEncodeDate rejects these.
bool SplitDos(std::uint32_t dos, DateParts& p) {
    const std::uint32_t date = dos >> 16, time = dos & 0xFFFF;
    p.Year = static_cast<int>(date >> 9) + 1980;
    p.Month = static_cast<int>((date >> 5) & 15);
    p.Day = static_cast<int>(date & 31);
    p.Hour = static_cast<int>(time >> 11);
    p.Minute = static_cast<int>((time >> 5) & 63);
    p.Second = static_cast<int>((time & 31) * DosTimeResolution);
    p.MilliSecond = 0;
    TDateTime d, t;
    return TryEncodeDate(p.Year, p.Month, p.Day, d) && TryEncodeTime(p.Hour, p.Minute, p.Second, 0, t);
}

} // namespace

std::time_t DosDateTimeToUnix(std::uint32_t dos) {
    DateParts p;
    return SplitDos(dos, p) ? UnixFromLocalParts(p) : -1;
}

TDateTime DosDateTimeToDateTime(std::uint32_t dos) {
    DateParts p;
    return SplitDos(dos, p) ? EncodeDateTime(p) : 0;
}

TDateTime DosTimeOf(std::time_t seconds) {
    std::uint32_t dos = 0;
    return UnixToDosDateTime(seconds, dos) ? DosDateTimeToDateTime(dos) : 0;
}

TDateTime DosTimeOrExact(std::time_t seconds) {
    const TDateTime dos = DosTimeOf(seconds);
    // A valid DOS time is never 0, because its earliest year is 1980, so 0 can mark a time outside
    // the range.
    return dos != 0 ? dos : DateTimeFromUnix(seconds);
}

bool SameDosTime(TDateTime a, TDateTime b) {
    constexpr double MilliSecondsPerDay = 86400000.0;
    // Rounding to whole milliseconds before comparing keeps a two-second gap at 2000 instead of
    // letting it fall to 1999.
    return std::llround(std::fabs(a - b) * MilliSecondsPerDay) < DosTimeResolution * 1000;
}

bool RestoreReplaces(std::time_t restored, std::time_t existing, bool replaceNewer) {
    // Equal DOS times do not replace the existing file unless ReplaceNewer is set.
    return replaceNewer || DosTimeOrExact(restored) > DosTimeOrExact(existing);
}

} // namespace platform
