// Test seams.
#include "tests/support/seams.h"

#include "platform/clock.h"
#include "platform/drive.h"
#include "platform/fault_injection.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Starts from the US settings, so every field not set below keeps its US value.
platform::TFormatSettings GermanFormatSettings() {
    platform::TFormatSettings s = platform::UsFormatSettings();
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongTimeFormat = "hh:nn:ss";
    s.DateSeparator = ".";
    s.DecimalSeparator = ",";
    s.ThousandSeparator = ".";
    s.TimeAMString = "";
    s.TimePMString = "";
    s.LongMonthNames[2] = "M\xc3\xa4rz";
    return s;
}

ScopedSeams::ScopedSeams(const platform::TFormatSettings& settings) {
    platform::SetFormatSettings(settings);
}

// Resets all four seams, not only the format settings, so a clock, fault hook or free-space
// override that a test set directly is undone too.
ScopedSeams::~ScopedSeams() {
    platform::SetClock({});
    platform::ResetFormatSettings();
    platform::SetFaultHook({});
    platform::SetFreeBytesOverride({});
}

ScopedClock::ScopedClock(TDateTime now) {
    // Now is captured by value, so every reading returns that same moment.
    platform::SetClock([now] { return now; });
}

ScopedClock::ScopedClock(std::function<TDateTime()> clock) {
    platform::SetClock(std::move(clock));
}

ScopedClock::~ScopedClock() {
    platform::SetClock({});
}

ScopedInstantClock::ScopedInstantClock(std::function<platform::TInstant()> clock) {
    platform::SetInstantClock(std::move(clock));
}

ScopedInstantClock::~ScopedInstantClock() {
    platform::SetClock({});
}

ScopedFaultHook::ScopedFaultHook(platform::FaultHook hook) {
    platform::SetFaultHook(std::move(hook));
}

ScopedFaultHook::~ScopedFaultHook() {
    Remove();
}

// The destructor calls this again, which sets the empty hook once more.
void ScopedFaultHook::Remove() {
    platform::SetFaultHook({});
}

ScopedFreeBytes::ScopedFreeBytes(std::function<std::int64_t(const std::string& path)> override) {
    platform::SetFreeBytesOverride(std::move(override));
}

ScopedFreeBytes::~ScopedFreeBytes() {
    platform::SetFreeBytesOverride({});
}

int ExitCodeWithFileSizeLimit(std::int64_t limit, const std::function<int()>& body) {
    // The limit is set in a forked child so that the test process's own file size limit stays as
    // it was; a failed fork gives -1, the same as an abnormal end.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The child ignores SIGXFSZ, so a write past the limit fails with EFBIG instead of killing it.
    // It leaves through _exit, which skips the exit-time cleanup it inherited from the test
    // process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit size { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the low 8 bits of Body's result survive, so 3 reads as 3 but 256 reads as 0; a child
    // ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testing_support
