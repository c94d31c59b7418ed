// The scheduler and the schedule page: the twenty-second tick that starts due profiles, and the page
// "5. Schedule" that edits the selected profile's schedule.
#include "app/main_window/main_window_schedule.h"

#include "app/main_window/schedule_due.h"
#include "engine/date_time_format.h"
#include "engine/helpers.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "ui_page_profiles.h"
#include "ui_page_schedule.h"
#include "widgets/text_conversion.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Tests shorten the tick through this variable; a normal start never sets it.
int SchedulerInterval() {
    // The 20000 here is the tick in milliseconds that the timer gets when the variable is not set.
    return platform::EnvironmentNumber("BRIMVALE_SCHEDULER_TICK_MS", 20000, 1);
}

// Radio items in their order on the page, and the kind each stands for.
enum ScheduleItem { itemHours = 0, itemDaily = 1, itemWeekly = 2, itemMonthly = 3, itemManual = 4 };

// Weekly and weekday schedules share the weekly radio item, and cboDay tells them apart; a kind
// not listed gives -1, on which ShowSchedule leaves every radio item unchecked.
int ItemOfKind(std::uint8_t kind) {
    switch (kind) {
    case stManual:
        return itemManual;
    case stHourly:
        return itemHours;
    case stWeekly:
    case stWeekdays:
        return itemWeekly;
    case stDaily:
        return itemDaily;
    case stMonthly:
        return itemMonthly;
    default:
        return -1;
    }
}

// The time of day of a stored date-time, for a time picker.
QTime TimeOfDay(TDateTime value) {
    // A non-finite stored value shows as midnight rather than as an invalid time.
    if (!std::isfinite(value))
        return QTime(0, 0);
    // Only the fraction of a day counts: 45000.75 gives 0.75, and 0.75 × 86,400,000 = 64,800,000
    // ms, which is 18:00.
    const double fraction = std::fabs(value - std::trunc(value));
    // Rounding a fraction just below 1 can give 86,400,000, which is one past the last millisecond
    // of a day, so it is held at 23:59:59.999.
    const int ms = std::min(static_cast<int>(std::llround(fraction * 86'400'000.0)), 86'399'999);
    return QTime::fromMSecsSinceStartOfDay(ms);
}

// The stored date-time with the picker's time of day; its date part stays as it was.
TDateTime WithTimeOfDay(TDateTime stored, QTime time) {
    // A non-finite stored value keeps no date and starts from day 0: stored 45000.25 with 18:00
    // gives 45000.75.
    const double day = std::isfinite(stored) ? std::trunc(stored) : 0;
    return day + time.msecsSinceStartOfDay() / 86'400'000.0;
}

// The field takes the picker's time of day. False when it held that time already.
bool EditScheduleTime(TBackupSchedule& schedule, TDateTime TBackupSchedule::*field, const QTimeEdit& picker) {
    // The member pointer lets the three time pickers share this one routine, each naming its own
    // field.
    TDateTime& stored = schedule.*field;
    // The comparison is made at the picker's millisecond precision, so a stored value that differs
    // by less than a millisecond is neither rewritten nor marked modified.
    if (TimeOfDay(stored) == picker.time())
        return false;
    stored = WithTimeOfDay(stored, picker.time());
    return true;
}

} // namespace

QString TfrmMain::LastBackupText(TDateTime lastBackup) {
    // Zero stands for no recorded backup.
    if (lastBackup == 0)
        return "Last backup: <unknown>";
    const platform::TFormatSettings settings = platform::GetFormatSettings();
    std::string pattern = settings.ShortDateFormat;
    // The time is left out at exactly midnight.
    if (lastBackup != std::trunc(lastBackup))
        pattern += " " + settings.LongTimeFormat;
    return "Last backup: " + Q(FormatDateTime(pattern, lastBackup, settings));
}

// The timer is parented to the window and starts at once, so the first tick comes one interval
// after the page is connected.
void TfrmMain::ConnectSchedulePage() {
    Ui::PageSchedule& page = *m_uiSchedule;
    timMain = new QTimer(this);
    timMain->setObjectName("timMain");
    timMain->setInterval(SchedulerInterval());
    ConnectGuarded(timMain, &QTimer::timeout, &TfrmMain::timMainTimer);
    timMain->start();

    // ShowSchedule and the radio handler read m_schedulePage->Items, so the page state must exist
    // before either can run.
    m_schedulePage = std::make_unique<TSchedulePage>();
    QButtonGroup* items = m_schedulePage->Items = new QButtonGroup(this);
    // The button ids are the ScheduleItem values, so checkedId() in rgrScheduleClick maps straight
    // back to an item.
    items->addButton(page.rdoScheduleHours, itemHours);
    items->addButton(page.rdoScheduleDaily, itemDaily);
    items->addButton(page.rdoScheduleWeekly, itemWeekly);
    items->addButton(page.rdoScheduleMonthly, itemMonthly);
    items->addButton(page.rdoScheduleManual, itemManual);
    ConnectGuarded(items, &QButtonGroup::idClicked, &TfrmMain::rgrScheduleClick);
    ConnectGuarded(page.spnHours, &QSpinBox::valueChanged, &TfrmMain::spnHoursChange);
    ConnectGuarded(page.spnDayOfMonth, &QSpinBox::valueChanged, &TfrmMain::spnDayOfMonthChange);
    ConnectGuarded(page.cboDay, &QComboBox::currentIndexChanged, &TfrmMain::cboDayChange);
    ConnectGuarded(page.datDailyTime, &QTimeEdit::timeChanged, &TfrmMain::datDailyTimeChange);
    ConnectGuarded(page.datDayTime, &QTimeEdit::timeChanged, &TfrmMain::datDayTimeChange);
    ConnectGuarded(page.datDayOfMonthTime, &QTimeEdit::timeChanged, &TfrmMain::datDayOfMonthTimeChange);
    ConnectGuarded(page.chklstWhenOptions, &QListWidget::itemChanged, &TfrmMain::chklstWhenOptionsClickCheck);
}

void TfrmMain::timMainTimer() {
    // With the timer stopped, no further tick can come while the loop runs.
    timMain->stop();
    // Due profiles start first and the timer is on again before the update check, so neither a
    // failing start nor an update window can stop the scheduled backups.
    for (std::size_t i = 0; i < FProfiles.size(); ++i) {
        const TBackupProfile* p = FProfiles[i].get();
        // Empty profile cells are passed over.
        if (!p)
            continue;
        try {
            // The time is read again for each profile, so a slow start of one profile does not
            // leave a stale time for the next.
            const platform::TInstant now = platform::NowMoment().Instant;
            if (IsScheduleDue(p->Schedule, InstantOfLastBackup(p->LastBackup, p->LastBackupMoment, now), now))
                StartBackup(static_cast<int>(i));
        } catch (const std::exception& error) {
            // The timer is restarted before the error box, because that box waits for the user and
            // the ticks must keep coming meanwhile.
            timMain->start();
            dialogs::ShowError(this, Q(error.what()));
        }
    }
    timMain->start();
    CheckForUpdates(timMain);
}

void TfrmMain::ShowSchedule(const TBackupProfile& p) {
    Ui::PageSchedule& page = *m_uiSchedule;
    const TBackupSchedule& schedule = p.Schedule;
    // Showing never edits: every control is filled with its signals blocked, and a value outside a
    // control's range is shown at its limit without being written back.
    const QSignalBlocker blockOptions(page.chklstWhenOptions);
    const QSignalBlocker blockDay(page.cboDay);
    const QSignalBlocker blockHours(page.spnHours);
    const QSignalBlocker blockDayOfMonth(page.spnDayOfMonth);
    const QSignalBlocker blockDaily(page.datDailyTime);
    const QSignalBlocker blockDayTime(page.datDayTime);
    const QSignalBlocker blockMonthTime(page.datDayOfMonthTime);
    QButtonGroup* items = m_schedulePage->Items;
    const QSignalBlocker blockItems(items);
    // Item 0 is run at startup and item 1 is run at shutdown; chklstWhenOptionsClickCheck reads
    // the same indices.
    page.chklstWhenOptions->item(0)->setCheckState(schedule.RunAtStartup ? Qt::Checked : Qt::Unchecked);
    page.chklstWhenOptions->item(1)->setCheckState(schedule.RunAtShutdown ? Qt::Checked : Qt::Unchecked);
    // Backup Now is enabled only with a free run slot and while this profile is not running.
    m_uiProfiles->cmdBackupNow->setEnabled(RunningBackupCount() < RunSlotCount && !p.InProcess);
    // Index 0 stands for weekdays and Day 0 to 6 sits at index 1 to 7; a Day above 6 leaves the
    // combo as it was.
    if (schedule.ScheduleType == stWeekdays)
        page.cboDay->setCurrentIndex(0);
    else if (schedule.Day <= 6)
        page.cboDay->setCurrentIndex(schedule.Day + 1);
    const int item = ItemOfKind(schedule.ScheduleType);
    if (item >= 0) {
        items->button(item)->setChecked(true);
    } else if (QAbstractButton* checked = items->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // switched off just for that step.
        items->setExclusive(false);
        checked->setChecked(false);
        items->setExclusive(true);
    }
    // The detail controls follow the radio group's enabled state.
    const bool enabled = page.rgrSchedule->isEnabled();
    for (QWidget* control :
         std::initializer_list<QWidget*>{page.spnHours, page.datDailyTime, page.cboDay, page.datDayTime,
                                         page.spnDayOfMonth, page.datDayOfMonthTime})
        control->setEnabled(enabled);
    // A stored 0 hours shows as 1, and the blocked signals keep that 1 out of the profile.
    page.spnHours->setValue(std::clamp(schedule.Hours(), 1, 24));
    page.datDailyTime->setTime(TimeOfDay(schedule.DailyTime));
    page.datDayTime->setTime(TimeOfDay(schedule.DayTime));
    page.spnDayOfMonth->setValue(std::clamp(schedule.DayOfMonth, 1, 31));
    page.datDayOfMonthTime->setTime(TimeOfDay(schedule.DayOfMonthTime));
    page.lblLastBackup->setText(LastBackupText(p.LastBackup));
}

void TfrmMain::rgrScheduleClick() {
    TBackupProfile* p = SelectedProfile();
    // A disabled group means the page is not editable, so a click changes nothing.
    if (!p || !m_uiSchedule->rgrSchedule->isEnabled())
        return;
    std::uint8_t kind = stManual;
    switch (m_schedulePage->Items->checkedId()) {
    case itemHours:
        kind = stHourly;
        break;
    case itemDaily:
        kind = stDaily;
        break;
    case itemWeekly:
        kind = m_uiSchedule->cboDay->currentIndex() == 0 ? stWeekdays : stWeekly;
        break;
    case itemMonthly:
        kind = stMonthly;
        break;
    case itemManual:
        kind = stManual;
        break;
    // When no button is checked, checkedId() is -1 and the stored kind stays as it was.
    default:
        return;
    }
    // The profile is marked modified only when the kind really changes.
    if (p->Schedule.ScheduleType != kind) {
        p->Schedule.ScheduleType = kind;
        MarkModified(*p);
    }
}

void TfrmMain::cboDayChange() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    QComboBox* days = m_uiSchedule->cboDay;
    // The empty last item stands for Monday.
    if (days->currentIndex() == 8) {
        // Without the blocker, setting the index would run this handler a second time.
        const QSignalBlocker block(days);
        days->setCurrentIndex(2);
    }
    const int item = days->currentIndex();
    // The kind follows the day only while the page shows the weekly item, so page and profile agree.
    const bool weekly = m_schedulePage->Items->checkedId() == itemWeekly;
    TBackupSchedule& schedule = p->Schedule;
    if (item == 0) {
        if (weekly && schedule.ScheduleType != stWeekdays) {
            schedule.ScheduleType = stWeekdays;
            MarkModified(*p);
        }
        return;
    }
    // Index -1 (no selection) and any index outside 1 to 7 leave the profile as it is.
    if (item < 1 || item > 7)
        return;
    // Index 3, for example, stores Day 2.
    const auto day = static_cast<std::uint8_t>(item - 1);
    if (schedule.Day != day) {
        schedule.Day = day;
        MarkModified(*p);
    }
    // Choosing a single day while the weekly item is checked turns a weekdays schedule into a
    // weekly one.
    if (weekly && schedule.ScheduleType == stWeekdays) {
        schedule.ScheduleType = stWeekly;
        MarkModified(*p);
    }
}

void TfrmMain::spnHoursChange() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    // The hours are kept at 1 or more even if the spin box reports less.
    const int hours = std::max(1, m_uiSchedule->spnHours->value());
    if (p->Schedule.Hours() != hours) {
        p->Schedule.SetHours(hours);
        MarkModified(*p);
    }
}

void TfrmMain::spnDayOfMonthChange() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    const int day = m_uiSchedule->spnDayOfMonth->value();
    if (p->Schedule.DayOfMonth != day) {
        p->Schedule.DayOfMonth = day;
        MarkModified(*p);
    }
}

void TfrmMain::datDailyTimeChange() {
    TBackupProfile* p = SelectedProfile();
    if (p && EditScheduleTime(p->Schedule, &TBackupSchedule::DailyTime, *m_uiSchedule->datDailyTime))
        MarkModified(*p);
}

void TfrmMain::datDayTimeChange() {
    TBackupProfile* p = SelectedProfile();
    if (p && EditScheduleTime(p->Schedule, &TBackupSchedule::DayTime, *m_uiSchedule->datDayTime))
        MarkModified(*p);
}

void TfrmMain::datDayOfMonthTimeChange() {
    TBackupProfile* p = SelectedProfile();
    if (p &&
        EditScheduleTime(p->Schedule, &TBackupSchedule::DayOfMonthTime, *m_uiSchedule->datDayOfMonthTime))
        MarkModified(*p);
}

void TfrmMain::chklstWhenOptionsClickCheck() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    // No comparison is made here, so every item change marks the profile modified, even when both
    // flags stay the same.
    p->Schedule.RunAtStartup = m_uiSchedule->chklstWhenOptions->item(0)->checkState() == Qt::Checked;
    p->Schedule.RunAtShutdown = m_uiSchedule->chklstWhenOptions->item(1)->checkState() == Qt::Checked;
    MarkModified(*p);
}
