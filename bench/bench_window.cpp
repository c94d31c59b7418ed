// TBenchWindowProgram: the program the window benchmarks drive.
#include "bench/bench_window.h"

#include "engine/thread.h"

#include <cstdlib>

namespace {

// Returns true only so that the call can initialise m_platformChosen before m_application is made.
// A QT_QPA_PLATFORM that is already set is kept.
bool ChooseOffscreenUnlessSet() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

} // namespace

// The dispatcher stays installed until the destructor removes it.
TBenchWindowProgram::TBenchWindowProgram(int& argc, char** argv)
    : m_platformChosen(ChooseOffscreenUnlessSet()), m_application(argc, argv) {
    SetDispatcher(&m_dispatcher);
}

TBenchWindowProgram::~TBenchWindowProgram() {
    SetDispatcher(nullptr);
}

TMainWindowOptions TBenchWindowProgram::WindowOptions() {
    TMainWindowOptions options;
    options.SystemTray = false;
    return options;
}
