// When a profile's schedule starts a run by itself: a pure function of the schedule, the instants of the
// profile's last run (or refused start) and of now, so that the scheduler tick stays easy to test.
#pragma once

#include "engine/backup_profile.h"
#include "platform/date_time.h"

#include <optional>

// True when the scheduler is to start the profile now. Manual schedules and unknown kinds are never
// due. A timed kind is due from the first instant of today's time of day on, once: the hour the local
// time shows twice does not make it due again, and a time the clock skips falls due when the clock has
// passed it. A last run later than Now (the clock was put back) counts as earlier than that instant.
bool IsScheduleDue(const TBackupSchedule& schedule, platform::TInstant lastBackup, platform::TInstant now);

// The instant of a profile's last run or refused start: the one this program recorded while LastBackup
// still holds its reading; else the instant LastBackup was shown at, and for a time shown twice the later
// one that has already passed (the earlier one when neither has, the clock having been put back).
platform::TInstant InstantOfLastBackup(TDateTime lastBackup, const std::optional<platform::TMoment>& recorded,
                                       platform::TInstant now);
