// UnzipArchive and AbortZip.
#include "engine/zip/archive_extraction.h"

#include "engine/zip/zip_codes.h"

#include <exception>
#include <memory>

// On return, errorText is empty after a successful extraction and holds the failure text
// otherwise.
void UnzipArchive(const std::string& zipFilename, const std::string& filesToProcess,
                  const std::string& unzipToFolder, const std::string& password, bool replaceNewer,
                  const TZipGlobalStatusEvent& onGlobalStatus, const TZipFileStatusEvent& onFileStatus,
                  std::string& errorText, const std::string& followLinksOnPath) {
    std::unique_ptr<TZipComponent> zip;
    try {
        // A component that cannot be constructed is reported through errorText rather than by an
        // exception.
        zip = std::make_unique<TZipComponent>();
    } catch (const std::exception&) {
        errorText = ZipComponentUnavailableText;
        return;
    }
    // When replaceNewer is false, a file whose existing copy is newer is skipped.
    zip->SkipIfOlderDate = !replaceNewer;
    zip->SkipIfExisting = false;
    zip->SkipIfNotExisting = false;
    zip->SkipIfOlderVersion = false;
    zip->OnGlobalStatus = onGlobalStatus;
    zip->OnFileStatus = onFileStatus;
    zip->FilesToProcess = filesToProcess;
    zip->ZipFilename = zipFilename;
    zip->PreservePaths = true;
    zip->ProcessSubfolders = true;
    zip->UnzipToFolder = unzipToFolder;
    zip->EncryptionPassword = password;
    zip->FollowLinksOnPath = followLinksOnPath;
    // Both counters are captured by reference and are updated only during ExtractFiles below.
    int passwordFailures = 0, otherFailures = 0;
    zip->OnSkippingFile = [&](TZipComponent*, const std::string&, const std::string&, const std::string&,
                              std::int64_t, std::int64_t, int, std::uint32_t, TDateTime, TDateTime, TDateTime,
                              int, bool, int reason) {
        // Invalid-password skips are counted apart; any other skip counts only when its reason row
        // is marked as an error.
        const TZipReasonRow* row = FindZipSkipReason(reason);
        if (reason == ZipSkipReason::InvalidPassword)
            ++passwordFailures;
        else if (row && row->IsError)
            ++otherFailures;
    };
    zip->OnWarning = [&](TZipComponent*, const std::string&, int code) {
        if (code == ZipWarningCode::IncompleteWrite)
            ++otherFailures;
    };
    const int result = zip->ExtractFiles();
    // Two password failures with no other failure give WrongPasswordText. Two password failures
    // plus one incomplete write fall through to ZipErrorText.
    if (result == ZipResult::Success)
        errorText.clear();
    else if (result == ZipResult::FilesNotExtracted && passwordFailures > 0 && otherFailures == 0)
        errorText = WrongPasswordText;
    else
        ZipErrorText(result, errorText);
}

// A null sender is ignored.
void AbortZip(TZipComponent* sender) {
    if (sender)
        sender->Abort = true;
}
