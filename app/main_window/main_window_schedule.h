// The schedule page's own state.
#pragma once

#include "app/main_window/main_window.h"

class QButtonGroup;

struct TfrmMain::TSchedulePage {
    // The page's radio items, by their index; the window owns the group.
    QButtonGroup* Items = nullptr;
};
