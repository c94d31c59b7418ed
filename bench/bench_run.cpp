// One backup run for the benchmarks.
#include "bench/bench_run.h"

#include "engine/backup_thread.h"
#include "platform/file_attributes.h"
#include "platform/home.h"
#include "tests/support/queue_dispatcher.h"

#include <chrono>

// The "*" is appended to the source, so a source is expected as a folder path ending in "/".
// DirectoryStructure 2 keeps no folder names, and both masks take any file.
TBackupProfile BenchProfile(const std::string& source, const std::string& dest) {
    TBackupProfile profile;
    profile.Name = "Bench";
    profile.Sources = {source + "*"};
    profile.DriveDestination = {true, dest};
    profile.BackupAttributes.DirectoryStructure = 2;
    profile.BackupAttributes.DirectoryAttributeMask = platform::faAnyFile;
    profile.BackupAttributes.FileAttributeMask = platform::faAnyFile;
    return profile;
}

// Runs the backup thread on its own copy of the profile. The queue dispatcher is pumped on this
// thread until OnTerminate sets done or an hour passes.
void RunBackupToEnd(const TBackupProfile& profile) {
    TProfileCell cell = std::make_unique<TBackupProfile>(profile);
    testing_support::QueueDispatcher dispatcher;
    TBackupThread thread(true, 1, platform::ProgramHomeDir() + "Logs/");
    thread.SetProfile(&cell);
    thread.OnStatus = [](TBackupThread*) {};
    bool done = false;
    thread.OnTerminate = [&](TThread*) { done = true; };
    thread.Resume();
    dispatcher.RunUntil([&] { return done; }, std::chrono::hours(1));
}
