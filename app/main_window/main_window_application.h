// The Application page's own state.
#pragma once

#include "app/main_window/main_window.h"

struct TfrmMain::TApplicationPage {
    // The user has been told that the settings file could not be written; told again only after a
    // write has succeeded.
    bool SettingsWriteReported = false;
};
