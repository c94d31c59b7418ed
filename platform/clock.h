// The clock behind Now: the system's time, replaceable by tests (run-log and archive names carry the
// second).
#pragma once

#include "platform/date_time.h"

#include <functional>

namespace platform {

// The local date-time and its instant from one reading of the clock.
TMoment NowMoment();
TDateTime Now();
// Installs a clock for tests that tells the local date-time; its instant is the first that shows it. An
// empty function restores the system clock.
void SetClock(std::function<TDateTime()> clock);
// Installs a clock for tests that tells the instant, so that a test can pass an hour the local time
// shows twice. An empty function restores the system clock.
void SetInstantClock(std::function<TInstant()> clock);

} // namespace platform
