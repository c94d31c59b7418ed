// The backup run: gathering the sources, the destinations in their order, the notification hand-off,
// the run log with its summary, and the failure path.
#include "engine/backup_thread.h"
#include "engine/engine_texts.h"

#include "engine/exception.h"
#include "engine/helpers.h"
#include "engine/zip/zip_component.h"
#include "platform/clock.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/home.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

// A status update for the same action within 20 ms of the last one sent is held back and marked
// pending. FlushStatus later sends it, so the final counts still reach the handler.
constexpr auto StatusInterval = std::chrono::milliseconds(20);

} // namespace

// The base thread is always created suspended and resumed only at the end of the body, so Execute
// cannot start before SlotIndex and LogDir are set. LogDir gets its trailing delimiter here, once.
TBackupThread::TBackupThread(bool createSuspended, std::uint8_t slotIndex, const std::string& logDir)
    : TThread(true), SlotIndex(slotIndex), LogDir(platform::IncludeTrailingPathDelimiter(logDir)) {
    if (!createSuspended)
        Resume();
}

TBackupThread::~TBackupThread() = default;

// A failure to create the folder is ignored here; RunTempDir falls back to the program's own Temp
// folder when this one does not exist.
void TBackupThread::SetTempFolder(const std::string& folder) {
    TempFolder = folder;
    (void)platform::ForceDirectories(folder);
}

// Result code 1 means no profile at all. Any exception from RunBackup goes to RecordFailure, and
// the run's temporary folder is removed on both paths before the thread terminates.
void TBackupThread::Execute() {
    if (!Profile) {
        ResultRec = {1, engine_texts::ProfileNotInitialized};
        Terminate();
        return;
    }
    try {
        RunBackup();
    } catch (...) {
        RecordFailure();
    }
    RemoveRunTempDir();
    Terminate();
}

// Scan lists, single files and the notification log are cleared first, so nothing left from an
// earlier run on this thread carries over.
void TBackupThread::RunBackup() {
    FreeScanLists();
    ClearSingleFiles();
    NotificationLog.reset();
    bool haveProfile = false;
    // Profile points to a pointer that the main thread may clear, so it is checked and read into
    // RunProfile only inside Synchronize. The rest of the run works on RunProfile.
    Synchronize([&] {
        if (*Profile) {
            RunProfile = **Profile;
            haveProfile = true;
        }
    });
    if (!haveProfile) {
        ResultRec = {1, engine_texts::ProfileNotInitialized};
        return;
    }
    RunLog = std::make_unique<TBackupLog>(LogDir, RunProfile.Name);
    // The notification log is opened before BeginTime is stamped, so its failure is already logged
    // in the run log.
    if (RunProfile.EmailNotification.Active)
        OpenNotificationLog();
    RunLog->Summary.BeginTime = Now();
    Synchronize([this] { (*Profile)->InProcess = true; });
    Status.SetAction(TBackupAction::GatheringInformation);
    DoStatus();

    const TBackupAttributes& a = RunProfile.BackupAttributes;
    // A null mask list means that kind of entry is not filtered by mask at all; the attribute
    // masks still apply.
    GatherSources(a.FilterDirectories ? &a.DirectoryFilter : nullptr,
                  a.FilterFiles ? &a.FileFilter : nullptr);
    FlushStatus();

    // With nothing gathered, no destination runs, yet the steps below still stamp the last backup
    // and send the notification.
    if (ScanLists.empty() && SingleFiles.empty())
        LogError("Backup Failure", "No valid sources to backup");
    else
        RunDestinations();

    const platform::TMoment finished = platform::NowMoment();
    // The moment is taken on this thread and applied on the main thread, which owns the profile.
    Synchronize([this, finished] { (*Profile)->RecordLastBackup(finished); });
    RunLog->Summary.EndTime = Now();
    // The notification goes out before InProcess is cleared and before OnFinished fires.
    FinishNotification();
    Synchronize([this] { (*Profile)->InProcess = false; });
    FlushStatus();
    DoFinished();
    FreeScanLists();
    ClearSingleFiles();
    RunLog.reset();
    NotificationLog.reset();
}

void TBackupThread::GatherSources(const std::vector<std::string>* folderMasks,
                                  const std::vector<std::string>* fileMasks) {
    for (const std::string& entry : RunProfile.Sources) {
        if (Terminated())
            break;
        if (entry.empty())
            continue;
        if (entry.back() == '*')
            GatherFolder(platform::ExtractFilePath(entry), folderMasks, fileMasks);
        else
            GatherSingleFile(entry, fileMasks);
    }
    // The extra folders are gathered even after an abort, as the run has always done.
    const TBackupAttributes& a = RunProfile.BackupAttributes;
    // Each pair is a profile switch with the special folder number that GetSpecialFolderPath
    // resolves.
    const std::pair<bool, std::uint8_t> extras[] = {{a.Desktop, platform::CSIDL_DESKTOPDIRECTORY},
                                                    {a.MyDocuments, platform::CSIDL_PERSONAL},
                                                    {a.Favorites, platform::CSIDL_FAVORITES}};
    for (const auto& [wanted, folder] : extras)
        if (wanted)
            GatherFolder(GetSpecialFolderPath(folder), folderMasks, fileMasks);
}

// While Open scans, ScanFileFound raises FilesTotal for each file it meets, so the status shows
// progress. Afterwards the total is reset to its value before this folder plus the list's own
// count. On an exception it is rolled back, and the folder is recorded as unread.
void TBackupThread::GatherFolder(const std::string& folder, const std::vector<std::string>* folderMasks,
                                 const std::vector<std::string>* fileMasks) {
    TBackupSummary& summary = RunLog->Summary;
    const std::int32_t before = summary.FilesTotal;
    const TBackupAttributes& a = RunProfile.BackupAttributes;
    auto list = std::make_unique<TFileSystemList>();
    list->OnFileFound = [this](const platform::TSearchRec& rec, TFileSystemElement* parent, bool excluded) {
        ScanFileFound(rec, parent, excluded);
    };
    // Unread folders are kept with a trailing delimiter, the same form GatherFolder uses when Open
    // throws.
    list->OnFolderError = [this](const std::string& dir, int error) {
        const std::string path = platform::IncludeTrailingPathDelimiter(dir);
        LogError(path, "Folder could not be read - " + platform::ErrorText(error));
        m_unreadFolders.insert(path);
    };
    list->DirectoryAttributeMask = a.DirectoryAttributeMask;
    list->SetDirectoryMasks(folderMasks);
    list->DirectoryFilterFlag = a.DirectoryFilterFlag;
    list->FileAttributeMask = a.FileAttributeMask;
    list->SetFileMasks(fileMasks);
    list->FileFilterFlag = a.FileFilterFlag;
    // A destination inside the source would take in its own earlier copies, one level deeper every run.
    const std::string destination = DestinationFolderWithin(folder);
    if (!destination.empty())
        list->ExcludedFolders.push_back(destination);
    try {
        list->Open(folder, false);
        list->First();
        // Bytes are added only for a list that opened, and only such a list joins ScanLists.
        summary.BytesTotal += list->GetSize();
        summary.FilesTotal = before + list->GetFileCount(true);
        ScanLists.push_back(std::move(list));
    } catch (const std::exception& error) {
        summary.FilesTotal = before;
        m_unreadFolders.insert(platform::IncludeTrailingPathDelimiter(folder));
        LogError("FileSystemList->Open operation", error.what());
    }
}

// Example: destination "/src/backup/", and a source written "/link" that resolves to "/src". Then
// realFolder is "/src/backup/" and realSource is "/src/", and the result is "/link/backup/". An
// empty string means nothing is to be excluded.
std::string TBackupThread::DestinationFolderWithin(const std::string& sourceFolder) const {
    const TDriveDestination& destination = RunProfile.DriveDestination;
    const TBackupAttributes& a = RunProfile.BackupAttributes;
    if (!destination.Active || destination.Path.empty() || destination.Path[0] != platform::PathDelim)
        return std::string();
    // Archives lie directly in the destination path, copies in the folder of the destination name.
    std::string folder = platform::IncludeTrailingPathDelimiter(destination.Path);
    if (!a.Compress && !a.DestinationName.empty())
        folder += a.DestinationName + platform::PathDelim;
    // realpath fails for a folder that does not exist yet; then there are no earlier copies, and
    // nothing is excluded.
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return std::string();
    const std::string realFolder = platform::IncludeTrailingPathDelimiter(resolved);
    if (!::realpath(sourceFolder.c_str(), resolved))
        return std::string();
    const std::string realSource = platform::IncludeTrailingPathDelimiter(resolved);
    // Both paths end in the delimiter, so "/src2/" is not taken as lying inside "/src/". A
    // destination equal to the source is not excluded, since it must be strictly longer.
    if (realFolder.size() <= realSource.size() || realFolder.compare(0, realSource.size(), realSource) != 0)
        return std::string();
    // The name the scan gives it: the source as written, then the folders below it.
    return platform::IncludeTrailingPathDelimiter(sourceFolder) + realFolder.substr(realSource.size());
}

// The file counts toward FilesTotal before any check, so missing, non-regular and filtered files
// are part of the total too. stat follows links, so a link to a regular file passes.
void TBackupThread::GatherSingleFile(const std::string& fileName, const std::vector<std::string>* fileMasks) {
    TBackupSummary& summary = RunLog->Summary;
    summary.FilesTotal += 1;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        // The user named this file; a file that is gone is not backed up, which is an error, not a filter.
        LogError(fileName, engine_texts::FileUnavailable);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        LogWarning(fileName, engine_texts::ExcludedFromBackup);
        return;
    }
    const TBackupAttributes& a = RunProfile.BackupAttributes;
    try {
        if (IsFileFiltered(fileName, a.FileAttributeMask, a.FileFilterFlag, fileMasks)) {
            LogWarning(fileName, "File excluded because of filter.");
            return;
        }
    } catch (const std::exception& error) {
        LogError(fileName, error.what());
        return;
    }
    SingleFiles.push_back(fileName);
    // FileSizeOf gives 0 for a file it cannot open or size, so BytesTotal never decreases here.
    summary.BytesTotal += FileSizeOf(fileName);
}

// True means the file is left out. Every attribute bit the file has must also be set in
// attributeMask: a hidden file with faHidden cleared from the mask is filtered. A directory,
// unreadable attributes or an unknown filterFlag also filter the file.
bool TBackupThread::IsFileFiltered(const std::string& fileName, int attributeMask, std::uint8_t filterFlag,
                                   const std::vector<std::string>* masks) {
    const platform::Result<int> attributes = platform::FileGetAttr(fileName);
    if (!attributes || (attributes.Value() & platform::faDirectory))
        return true;
    const int a = attributes.Value() & platform::faAnyFile;
    if ((a & attributeMask) != a)
        return true;
    if (!masks)
        return false;
    auto anyMatches = [&] {
        for (const std::string& mask : *masks)
            if (MatchesMask(fileName, mask))
                return true;
        return false;
    };
    switch (filterFlag) {
    case 0: // keep only matching files
        return masks->empty() || !anyMatches();
    case 1: // drop matching files; with no masks nothing matches, as in the folder scanner
        return !masks->empty() && anyMatches();
    default:
        return true;
    }
}

// Open failures, failed size queries and negative sizes all come back as 0.
std::int64_t TBackupThread::FileSizeOf(const std::string& fileName) {
    platform::File file;
    const std::int64_t size = file.OpenRead(fileName) ? file.Size().ValueOr(0) : 0;
    return size > 0 ? size : 0;
}

// Excluded files count too and get a warning line; DoStatus throttles the updates that each file
// would cause.
void TBackupThread::ScanFileFound(const platform::TSearchRec& searchRec, TFileSystemElement* parent,
                                  bool excluded) {
    RunLog->Summary.FilesTotal += 1;
    DoStatus();
    if (excluded)
        LogWarning(parent->Name + searchRec.Name, engine_texts::ExcludedFromBackup);
}

// Destinations run in this order: drive, FTP, email. Each is skipped once the thread is
// terminated. Compress chooses between the archive form and plain copies for drive and FTP.
void TBackupThread::RunDestinations() {
    const TBackupAttributes& a = RunProfile.BackupAttributes;
    if (RunProfile.DriveDestination.Active && !Terminated()) {
        if (a.Compress)
            CompressBackup(std::string());
        else
            CopyToDrive();
    }
    if (RunProfile.FTPDestination.Active && !Terminated()) {
        if (a.Compress)
            CompressToFTP();
        else
            CopyToFTP();
    }
    if (RunProfile.EmailDestination.Active && !Terminated())
        EmailBackup();
}

// An empty name means the notification is sent without a log. The log object is released before
// its file is sent, and the file is deleted afterwards whatever the send did.
void TBackupThread::FinishNotification() {
    if (!NotificationLog) {
        SendNotification(std::string());
        return;
    }
    const std::string name = NotificationLog->FileName();
    NotificationLog.reset();
    SendNotification(name);
    (void)platform::DeleteFile(name);
}

// This runs inside Execute's catch block, so the report of the current exception is taken first.
// Both logs are released without sending a notification, and the result code is 4.
void TBackupThread::RecordFailure() {
    const std::string report = CurrentExceptionReport();
    NotificationLog.reset();
    if (RunLog) {
        RunLog->Summary.EndTime = Now();
        RunLog.reset();
    }
    ResultRec = {4, "BackupThread->Execute: " + report};
    // The run still counts as done for the scheduler, or a failing profile would restart at every tick.
    try {
        const platform::TMoment finished = platform::NowMoment();
        Synchronize([this, finished] {
            if (*Profile)
                (*Profile)->RecordLastBackup(finished);
        });
    } catch (...) {
    }
}

// The notification only reports the backup: without its log (a temporary folder that cannot be written)
// the backup runs as usual and the notification goes out without the log.
void TBackupThread::OpenNotificationLog() {
    std::string reason;
    try {
        const std::string folder = RunTempDir(&reason);
        if (!folder.empty()) {
            NotificationLog = std::make_unique<TBackupLog>(folder, RunProfile.Name);
            NotificationLog->WriteSummary = false;
            return;
        }
    } catch (const std::exception& error) {
        reason = error.what();
    }
    NotificationLog.reset();
    LogError(engine_texts::EmailNotificationSource, "Notification log unavailable - " + reason);
}

// The folder is made once per run and cached. mkdtemp replaces the XXXXXX with a unique name and
// creates the folder. On failure the result is empty, the reason goes to failure, and a later call
// tries again.
std::string TBackupThread::RunTempDir(std::string* failure) {
    if (!m_runTempDir.empty())
        return m_runTempDir;
    std::string base = platform::DirectoryExists(TempFolder)
                           ? platform::IncludeTrailingPathDelimiter(TempFolder)
                           : platform::ProgramHomeDir() + "Temp/";
    // A folder that cannot be made shows when the run's own folder cannot be made in it.
    (void)platform::ForceDirectories(base);
    std::string pattern = base + "run-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_runTempDir = pattern + "/";
    else if (failure)
        *failure = platform::ErrorText(errno) + " (" + base + ")";
    return m_runTempDir;
}

// Errors from removal are ignored. Clearing the name lets the next run on this thread make a fresh
// folder.
void TBackupThread::RemoveRunTempDir() {
    if (m_runTempDir.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_runTempDir, ignored);
    m_runTempDir.clear();
}

// Texts is indexed by the enumerator's value, so its six entries must stay in the same order as
// TBackupAction.
void TBackupStatus::SetAction(TBackupAction kind) {
    static constexpr const char* Texts[] = {
        engine_texts::GatheringInformation, engine_texts::PreparingCompression,
        engine_texts::CopyingFile,          engine_texts::SynchronizingDestination,
        engine_texts::SendingEmailBackup,   engine_texts::SendingEmailNotification,
    };
    Kind = kind;
    Action = Texts[static_cast<int>(kind)];
}

// A changed action is always sent at once. The same action is sent only after StatusInterval;
// otherwise it is left pending.
void TBackupThread::DoStatus() {
    if (Status.Action != m_lastSentAction ||
        std::chrono::steady_clock::now() - m_lastStatusSent >= StatusInterval)
        SendStatus();
    else
        m_statusPending = true;
}

void TBackupThread::FlushStatus() {
    if (m_statusPending)
        SendStatus();
}

void TBackupThread::SendStatus() {
    m_statusPending = false;
    m_lastSentAction = Status.Action;
    Synchronize([this] {
        if (OnStatus)
            OnStatus(this);
    });
    // The time is taken after the handler returns, so time spent in OnStatus does not eat into the
    // interval.
    m_lastStatusSent = std::chrono::steady_clock::now();
}

void TBackupThread::DoFinished() {
    Synchronize([this] {
        if (OnFinished)
            OnFinished(this);
    });
}

// Each line is stamped when it is logged, so a line held back by WriteLogLine keeps its original
// time.
void TBackupThread::LogError(const std::string& source, const std::string& message) {
    WriteLogLine(lsError, source, Now(), message);
}

void TBackupThread::LogWarning(const std::string& source, const std::string& message) {
    WriteLogLine(lsWarning, source, Now(), message);
}

void TBackupThread::LogSuccess(const std::string& source, const std::string& message) {
    WriteLogLine(lsSuccess, source, Now(), message);
}

// While copies wait for their batch's rename, the lines after them wait too: the log keeps the files' order.
void TBackupThread::WriteLogLine(std::uint8_t kind, const std::string& source, TDateTime time,
                                 const std::string& message) {
    // Lines are queued with their kind, source and time instead of written, so the log keeps the
    // files' order.
    if (m_pendingCopies > 0) {
        TWaitingEntry line;
        line.Kind = kind;
        line.Source = source;
        line.Time = time;
        line.Message = message;
        m_waiting.push_back(std::move(line));
        return;
    }
    // The run log always takes errors, and warnings and successes only with LogDetails. The
    // notification log filters by EmailNotifyLogFlags alone: with nlErrors | nlWarnings, successes
    // are left out even when LogDetails is set.
    if (kind == lsError || LogDetails)
        RunLog->Add(kind, source, time, message);
    const std::uint8_t flag = kind == lsError ? nlErrors : kind == lsWarning ? nlWarnings : nlSuccesses;
    if (NotificationLog && (RunProfile.EmailNotifyLogFlags & flag))
        NotificationLog->Add(kind, source, time, message);
}
