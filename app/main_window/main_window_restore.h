// The Restore page's own state: a restore's loop, its progress and its cancel, and the helpers that
// run it.
#pragma once

#include "app/main_window/main_window.h"

#include <QElapsedTimer>

#include <cstdint>
#include <string>

struct TRestoreJob;

class TfrmMain::TRestorePage {
public:
    TRestorePage(TfrmMain& window, Ui::PageRestore& ui) : m_window(window), m_ui(ui) {}

    // The live profile behind the chosen item of cboRestoreProfiles, or nullptr.
    TBackupProfile* RestoreProfile() const;
    void RestoreEntries(const TRestoreJob& job);
    void RestoreFromArchive(const TRestoreJob& job, const std::string& entryPath,
                            const std::string& entryName, std::string target);
    void RestoreFromFolder(const TRestoreJob& job, const std::string& entryPath, const std::string& entryName,
                           const std::string& target);
    void SetRestoreGauge(std::int64_t max, std::int64_t position);
    void ResetRestoreProgress();
    void RestoreMessage(const std::string& text);
    // Shows the progress noted so far and lets pending window events run (a Cancel click among them);
    // when Throttled, only once the last serve is a few tens of milliseconds past.
    void ServeRestoreEvents(bool throttled);
    // Puts the noted file and bytes on the label and the gauge.
    void ShowRestoreProgress();

    // A restore's loop is running; it has been cancelled (the running flag cleared); the number of the
    // entry being restored in the whole list; the gauge in bytes; the program's end waits for the loop.
    bool Active = false;
    bool Cancelled = false;
    int EntryNumber = 0;
    std::int64_t Max = 0;
    std::int64_t Position = 0;
    std::int64_t FilesDone = 0; // files the running extraction has written
    QElapsedTimer EventsServed; // monotonic, so that a clock set back cannot stop the serves
    std::string File;           // the file being restored, shown at the next serve
    bool EndPending = false;
    // A restore stopped for want of a password: the password box takes the focus at its end.
    bool FocusPassword = false;

private:
    TfrmMain& m_window;
    Ui::PageRestore& m_ui;
};
