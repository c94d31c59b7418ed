// The replaceable clock.
#include "platform/clock.h"

#include <chrono>
#include <mutex>

namespace platform {
namespace {

// At most one of the two is set; neither means the system clock.
struct InstalledClocks {
    // When set, Now returns what this function tells, and NowMoment takes as the instant the first
    // one at which the local clock shows that value.
    std::function<TDateTime()> Local;
    std::function<TInstant()> Instant;
};

std::mutex clockMutex;
InstalledClocks& Installed() {
    static InstalledClocks clocks;
    return clocks;
}

// Copies the installed functions under the lock and calls them after it is released, so a test
// clock that itself calls SetClock or SetInstantClock does not deadlock.
InstalledClocks CurrentClocks() {
    std::lock_guard lock(clockMutex);
    return Installed();
}

TInstant SystemInstant() {
    const auto now = std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

} // namespace

TMoment NowMoment() {
    const InstalledClocks clocks = CurrentClocks();
    if (clocks.Local) {
        const TDateTime local = clocks.Local();
        // Both halves come from a single call of the local clock, so they cannot come from two
        // different readings.
        return {local, FirstInstantShowing(local)};
    }
    const TInstant instant = clocks.Instant ? clocks.Instant() : SystemInstant();
    return {DateTimeFromInstant(instant), instant};
}

TDateTime Now() {
    const InstalledClocks clocks = CurrentClocks();
    if (clocks.Local)
        return clocks.Local();
    return DateTimeFromInstant(clocks.Instant ? clocks.Instant() : SystemInstant());
}

void SetClock(std::function<TDateTime()> clock) {
    std::lock_guard lock(clockMutex);
    // Installing one kind of clock clears the other; an empty Clock leaves both empty, which
    // brings back the system clock.
    Installed() = {std::move(clock), {}};
}

void SetInstantClock(std::function<TInstant()> clock) {
    std::lock_guard lock(clockMutex);
    Installed() = {{}, std::move(clock)};
}

} // namespace platform
