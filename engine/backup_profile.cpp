// The profile model's behaviour: the clamping setter of the hourly interval and the record of the last run.
#include "engine/backup_profile.h"

void TBackupSchedule::SetHours(std::int32_t hours) {
    m_hours = hours > 0 ? hours : 1;
}

void TBackupProfile::RecordLastBackup(const platform::TMoment& moment) {
    LastBackup = moment.Local;
    LastBackupMoment = moment;
}
