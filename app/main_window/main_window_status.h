// The Status page's own state and the helpers that work on the run slots, the tray and the run logs.
#pragma once

#include "app/main_window/main_window.h"

class TStatusHint;

class TfrmMain::TStatusPage {
public:
    // HintWindow: the run slots' hint window, owned by Window.
    TStatusPage(TfrmMain& window, TStatusHint* hintWindow) : m_window(window), FHintWindow(hintWindow) {}

    TStatusHint& HintWindow() { return *FHintWindow; }
    // Errors are pending: blinking when chosen, else the idle icon with the errors tip.
    void ShowPendingErrors();
    // Records a start refused for want of a destination or a source: a run log with the error, the
    // pending errors and the profile's last backup.
    void RefuseBackup(TBackupProfile& p);
    // The system refused a run's thread: says why, on a tick only the first time since the last start.
    void ReportRefusedThread(const char* reason, bool onDemand);
    void ThreadStarted() { m_threadRefusalReported = false; }
    void EnableBackupNowForSelection();
    // Enter, leave and move over the slot's file label, or its gauge when Gauge is set.
    void SlotHover(const TRunSlot& slot, bool gauge, int eventType);

private:
    TfrmMain& m_window;
    TStatusHint* FHintWindow;
    bool m_threadRefusalReported = false;
};
