// The Log page's own state.
#pragma once

#include "app/main_window/main_window.h"

struct TfrmMain::TLogPage {
    // A run log is being read for the log window; a second double-click waits for it.
    bool OpeningLog = false;
};
