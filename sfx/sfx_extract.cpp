// ExtractAttachedArchive: the password checked first, every entry written safely below the folder, and one
// closing sync of the folder's file system.
#include "sfx/sfx_extract.h"

#include "engine/zip/zip_archive_file.h"
#include "engine/zip/zip_codes.h"
#include "engine/zip/zip_safe_extract.h"
#include "platform/durable_file.h"
#include "platform/status.h"

#include <set>
#include <vector>

namespace {

bool HasEncryptedEntries(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return true;
    }
    return false;
}

std::vector<zip_uint64_t> AllEntries(zip_t* archive) {
    std::vector<zip_uint64_t> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        entries.push_back(static_cast<zip_uint64_t>(i));
    return entries;
}

// Where a file entry lands below the folder.
std::string PlaceOf(const std::vector<std::string>& parts) {
    std::string place;
    for (const std::string& part : parts)
        place += "/" + part;
    return place;
}

std::string ReasonName(int reason) {
    const TZipReasonRow* row = FindZipSkipReason(reason);
    return row ? row->Name : "error " + std::to_string(reason);
}

// Owns an archive opened with libzip.
class TOpenArchive {
public:
    explicit TOpenArchive(zip_t* archive) : m_archive(archive) {}
    ~TOpenArchive() {
        if (m_archive)
            zip_discard(m_archive);
    }
    TOpenArchive(const TOpenArchive&) = delete;
    TOpenArchive& operator=(const TOpenArchive&) = delete;
    zip_t* Get() const { return m_archive; }

private:
    zip_t* m_archive;
};

} // namespace

int ExtractAttachedArchive(const std::string& self, const std::string& folder,
                           const std::function<std::string()>& askPassword, std::ostream& out,
                           std::ostream& err) {
    if (FindZipStart(self) < 0) {
        err << "No archive is attached to this program.\n";
        return 2;
    }
    zip_error_t error;
    const TOpenArchive archive(OpenZipArchiveReadOnly(self, error));
    if (!archive.Get()) {
        err << "The attached archive cannot be read: " << zip_error_strerror(&error) << "\n";
        zip_error_fini(&error);
        return 2;
    }
    zip_error_fini(&error);
    const std::string password = HasEncryptedEntries(archive.Get()) ? askPassword() : std::string();
    const char* key = password.empty() ? nullptr : password.c_str();
    // Told before the folder is made, so that a wrong password leaves nothing behind.
    if (PasswordRefused(archive.Get(), AllEntries(archive.Get()), key, nullptr)) {
        err << WrongPasswordText << "\n";
        return 1;
    }
    TTargetFolder target;
    if (!target.Open(folder)) {
        err << "Cannot create the folder " << folder << ": " << platform::ErrorText(target.Error()) << "\n";
        return 2;
    }
    // Taken before the first entry is written: the closing sync reports only what failed after this.
    platform::FileSystemSync closingSync(target.Fd(), target.Path());

    int extracted = 0, failed = 0;
    // A second entry of one name is never written over the first: which of them holds the file cannot be
    // told.
    std::set<std::string> places;
    const zip_int64_t count = zip_get_num_entries(archive.Get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive.Get(), index, ZIP_FL_ENC_RAW);
        const std::string name = rawName ? rawName : "";
        std::vector<std::string> parts;
        bool isFolder = false;
        TEntryExtraction result;
        if (!SplitEntryName(name, EntryMadeOnUnix(archive.Get(), index), parts, isFolder))
            result.Reason = ZipSkipReason::AccessDenied;
        else if (isFolder)
            result = CreateEntryFolder(target, parts);
        else if (!places.insert(PlaceOf(parts)).second)
            result.Reason = ZipSkipReason::DuplicateFilenames;
        else
            result = ExtractEntryToFile(archive.Get(), index, key, target, parts, {});
        if (result.Reason != 0) {
            ++failed;
            err << name << ": not extracted (" << ReasonName(result.Reason) << ")\n";
        } else if (!isFolder) {
            ++extracted;
        }
    }
    // New files reach the disk only through this sync (replaced ones were synced before their rename).
    if (const platform::Status synced = closingSync.Sync(); !synced && extracted > 0) {
        err << "Cannot write the extracted files to disk in " << target.Path() << ": " << synced.Text()
            << "\n";
        return 1;
    }
    out << extracted << " files extracted to " << target.Path() << "\n";
    if (failed > 0) {
        err << failed << " entries could not be extracted.\n";
        return 1;
    }
    return 0;
}
