// Safe extraction of archive entries below a target folder.
#include "engine/zip/zip_safe_extract.h"

#include "engine/zip/zip_codes.h"
#include "platform/durable_file.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// One block of 1 << 20 = 1048576 bytes, used for each extraction read and for the authentication
// pass of AesEntryAuthenticates.
constexpr std::size_t BlockSize = 1 << 20;
// Most kept entries are small: a smaller buffer than extraction's, reused from entry to entry, so that
// checking an archive of many small entries costs no allocation per entry.
constexpr std::size_t CheckBlockSize = 256 << 10;

// Owns a descriptor that OpenFolder returned and closes it when it goes out of scope. It never
// closes the one equal to m_keep, the target's own descriptor, which OpenFolder returns for a
// count of 0 and which ~TTargetFolder closes. Copies are deleted so that each descriptor is closed
// at most once.
class TDescriptor {
public:
    TDescriptor(int fd, int keep) : m_fd(fd), m_keep(keep) {}
    ~TDescriptor() {
        if (m_fd >= 0 && m_fd != m_keep)
            ::close(m_fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
    int m_keep;
};

// Joins with "/" and adds no leading or trailing separator: {"a","b","c.txt"} gives "a/b/c.txt",
// and an empty vector gives "", which stands for the target itself.
std::string Join(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty())
            path += '/';
        path += part;
    }
    return path;
}

// Used for both open and read failures. Password errors and CRC errors keep their own skip
// reasons, and every other libzip code falls back to Uncompress.
int ReasonOfOpenError(int zipError) {
    switch (zipError) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return ZipSkipReason::InvalidPassword;
    case ZIP_ER_CRC:
        return ZipSkipReason::InvalidCRC;
    default:
        return ZipSkipReason::Uncompress;
    }
}

// Only the three WinZip AES key sizes qualify, so traditional encryption never gets the CRC-less
// exception.
bool IsWinZipAes(zip_uint16_t method) {
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// Entries that another archiver wrote in the AES format without a CRC (AE-2) end in a CRC error in libzip
// 1.7.3 although their data is right. For a compressed entry the authentication code still tells: reading
// its decrypted, compressed data checks it. A stored entry of that kind cannot be checked further.
bool AesEntryAuthenticates(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, const char* password) {
    if (st.comp_method == ZIP_CM_STORE)
        return true;
    // The password is the default only while the source is created, and it is reset to null at
    // once so that it does not stay the archive's default for later opens.
    zip_set_default_password(archive, password);
    // A start of 0 and a length of -1 take the entry's data from its beginning to its end.
    zip_source_t* source = zip_source_zip(archive, archive, index, 0, 0, -1);
    zip_set_default_password(archive, nullptr);
    if (!source)
        return false;
    bool ok = zip_source_open(source) == 0;
    if (ok) {
        std::vector<char> buffer(BlockSize);
        zip_int64_t n;
        // The data is thrown away: only whether reading ends cleanly matters. A result of 0 means
        // end of data, and a negative result means an error such as a failed authentication.
        while ((n = zip_source_read(source, buffer.data(), buffer.size())) > 0) {
        }
        ok = n == 0;
        zip_source_close(source);
    }
    zip_source_free(source);
    return ok;
}

struct TFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

bool SplitEntryName(const std::string& name, bool madeOnUnix, std::vector<std::string>& parts,
                    bool& isFolder) {
    parts.clear();
    isFolder = false;
    // In non-Unix entries a backslash separates parts as well, so "a\b" gives {"a","b"} there but
    // the single part "a\b" on Unix.
    const auto separates = [madeOnUnix](char c) { return c == '/' || (!madeOnUnix && c == '\\'); };
    if (name.empty() || separates(name.front()) || name.find('\0') != std::string::npos)
        return false;
    std::string part;
    // The loop runs one step past the end so that the last part is flushed as if a separator
    // followed it. For example, "a//b/" gives the parts "a", "", "b" and "", the empty ones are
    // dropped, and the result is {"a","b"} with isFolder true.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !separates(name[i])) {
            part += name[i];
            continue;
        }
        if (part == "." || part == "..")
            return false;
        // Only the first part is checked for ":", so "C:\x" from a non-Unix system is refused,
        // while "x\C:" passes.
        if (!madeOnUnix && parts.empty() && part.find(':') != std::string::npos)
            return false;
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    }
    isFolder = separates(name.back());
    return !parts.empty();
}

// When the attributes cannot be read, the entry counts as non-Unix, and there "\" also separates
// parts.
bool EntryMadeOnUnix(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
           system == ZIP_OPSYS_UNIX;
}

TTargetFolder::~TTargetFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TTargetFolder::Open(const std::string& folder) {
    // An empty folder means the current one. The trailing delimiter lets Path() + Join(parts) form
    // a full path.
    m_path = platform::IncludeTrailingPathDelimiter(folder.empty() ? std::string("./") : folder);
    if (const platform::Status made = platform::ForceDirectories(m_path); !made) {
        m_error = made.Code();
        return false;
    }
    // Every openat starts from this descriptor. The target's own path is opened following links,
    // and O_DIRECTORY makes the open fail when the path is no folder.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_error = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

// Each step opens one part relative to the previous descriptor and then closes that one unless it
// is m_fd, so at most two descriptors are held. Links are followed only while the parts so far
// match m_followed: with m_followed {"home","docs"}, the parts {"home","docs","x"} open "x" with
// O_NOFOLLOW, and {"home","other","docs"} stops following at "other" and never follows again.
int TTargetFolder::OpenFolder(const std::vector<std::string>& parts, std::size_t count, bool create) {
    int fd = m_fd;
    bool followed = true;
    for (std::size_t i = 0; i < count && fd >= 0; ++i) {
        const char* part = parts[i].c_str();
        followed = followed && i < m_followed.size() && m_followed[i] == parts[i];
        // EEXIST is accepted because the folder may be there already. If something else has that
        // name, the openat below refuses it through O_DIRECTORY.
        if (create && ::mkdirat(fd, part, 0777) != 0 && errno != EEXIST) {
            m_error = errno;
            if (fd != m_fd)
                ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, part, O_RDONLY | O_DIRECTORY | (followed ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        // When openat fails, next is -1, so the loop condition ends the walk and -1 is returned
        // with errno kept in m_error.
        m_error = next < 0 ? errno : 0;
        if (fd != m_fd)
            ::close(fd);
        fd = next;
    }
    return fd;
}

int CheckEntryData(zip_t* archive, zip_uint64_t index, const char* password, const std::atomic<bool>* stop,
                   std::vector<char>& buffer) {
    zip_stat_t st;
    // The stat gives the declared size and CRC that the reads below are checked against.
    if (zip_stat_index(archive, index, 0, &st) != 0)
        return zip_error_code_zip(zip_get_error(archive));
    std::unique_ptr<zip_file_t, TFileCloser> entry(
        zip_fopen_index_encrypted(archive, index, 0, password && *password ? password : nullptr));
    if (!entry)
        return zip_error_code_zip(zip_get_error(archive));
    // The buffer only grows, so a caller reusing it for many entries allocates once.
    if (buffer.size() < CheckBlockSize)
        buffer.resize(CheckBlockSize);
    std::uint64_t total = 0;
    for (;;) {
        // Stop is checked before each read, so a cancel takes effect within one block of at most
        // 256 KiB.
        if (stop && stop->load())
            return ZIP_ER_CANCELLED;
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            const int error = zip_error_code_zip(zip_file_get_error(entry.get()));
            const bool aesWithoutCrc =
                error == ZIP_ER_CRC && IsWinZipAes(st.encryption_method) && st.crc == 0 && total == st.size;
            if (aesWithoutCrc && AesEntryAuthenticates(archive, index, st, password))
                break;
            // A failed read that carries no error code is reported as ZIP_ER_READ, so a failure
            // never returns 0.
            return error != ZIP_ER_OK ? error : ZIP_ER_READ;
        }
        total += static_cast<std::uint64_t>(n);
    }
    // Data shorter than declared yields ZIP_ER_INCONS.
    return total == st.size ? ZIP_ER_OK : ZIP_ER_INCONS;
}

bool PasswordRefused(zip_t* archive, const std::vector<zip_uint64_t>& chosen, const char* password,
                     const std::atomic<bool>* stop) {
    bool found = false;
    zip_uint64_t smallest = 0, smallestSize = 0;
    for (const zip_uint64_t index : chosen) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW keeps the name as stored, so the trailing "/" test below sees the
        // archive's own bytes. Entries whose stat fails are ignored.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0)
            continue;
        const std::string name = st.name ? st.name : "";
        if (!name.empty() && name.back() == '/') // a folder holds nothing to decrypt
            continue;
        // A single unencrypted file entry settles it: the archive is not refused.
        if (st.encryption_method == ZIP_EM_NONE)
            return false;
        // The smallest encrypted file keeps the check cheap. On equal sizes the first one found
        // stays.
        if (!found || st.size < smallestSize) {
            found = true;
            smallest = index;
            smallestSize = st.size;
        }
    }
    if (!found)
        return false;
    std::vector<char> buffer;
    const int error = CheckEntryData(archive, smallest, password, stop, buffer);
    // Only password errors refuse. A CRC or any other error returns false and is left to the
    // per-entry extraction to report.
    return error == ZIP_ER_WRONGPASSWD || error == ZIP_ER_NOPASSWD;
}

namespace {

// The file's mode for an entry: its Unix permission bits when it was stored from Unix, else 0644 (0444 when
// marked read-only). False for an entry that stands for a link or another non-regular file.
bool EntryFileMode(zip_t* archive, zip_uint64_t index, mode_t& mode) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        attributes = 0;
    // When the system is Unix, the upper 16 bits hold the Unix mode: 0x81A40000 gives 0100644, a
    // regular file, so the mode is 0644, while 0xA1FF0000 gives 0120777, a link, and returns
    // false. The low attribute bit is the read-only flag. A failed read sets the attributes to 0,
    // which ends in 0644.
    const mode_t unixMode = static_cast<mode_t>(attributes >> 16);
    if (system == ZIP_OPSYS_UNIX && (unixMode & S_IFMT) != 0 && !S_ISREG(unixMode))
        return false;
    if (system == ZIP_OPSYS_UNIX && (unixMode & 0777) != 0)
        mode = unixMode & 0777;
    else
        mode = (attributes & 1) ? 0444 : 0644;
    return true;
}

} // namespace

bool StatTarget(TTargetFolder& target, const std::vector<std::string>& parts, struct stat& st) {
    if (parts.empty())
        return false;
    // Parent folders are only opened, never created. For a single part, count 0 yields the
    // target's descriptor, which TDescriptor leaves open.
    TDescriptor dir(target.OpenFolder(parts, parts.size() - 1, false), target.Fd());
    // AT_SYMLINK_NOFOLLOW reports a final link itself rather than what it points to.
    return dir.Get() >= 0 && ::fstatat(dir.Get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

TEntryExtraction CreateEntryFolder(TTargetFolder& target, const std::vector<std::string>& parts) {
    // Every part is created, the last one included. The descriptor only proves that the whole
    // chain opened, and it is closed at once.
    TDescriptor dir(target.OpenFolder(parts, parts.size(), true), target.Fd());
    if (dir.Get() < 0)
        return {ZipSkipReason::CreateFolder, target.Error()};
    return {};
}

TEntryExtraction ExtractEntryToFile(zip_t* archive, zip_uint64_t index, const char* password,
                                    TTargetFolder& target, const std::vector<std::string>& parts,
                                    const TExtractProgress& progress) {
    TExtractedFile file;
    const TEntryExtraction result =
        ExtractEntryToTemporary(archive, index, password, target, parts, progress, file);
    // The commit runs only when the temporary file was written whole.
    return result.Reason != 0 ? result : CommitExtractedFile(file);
}

TEntryExtraction CommitExtractedFile(TExtractedFile& file) {
    // A replaced file's data is on disk already; new files rely on the one sync at the end of the extraction.
    if (const platform::Status committed = file.Writer.Commit(platform::CommitSync::Later, file.Rule);
        !committed)
        return {ZipSkipReason::MoveFile, committed.Code()};
    return {};
}

TEntryExtraction ExtractEntryToTemporary(zip_t* archive, zip_uint64_t index, const char* password,
                                         TTargetFolder& target, const std::vector<std::string>& parts,
                                         const TExtractProgress& progress, TExtractedFile& file) {
    zip_stat_t st;
    // This stat supplies the declared size checked after the reads and the time given to the file.
    if (parts.empty() || zip_stat_index(archive, index, 0, &st) != 0)
        return {ZipSkipReason::Uncompress, 0};
    mode_t mode = 0644;
    // Links and other non-regular entries are refused before any folder is created, so no link is
    // ever made from an entry.
    if (!EntryFileMode(archive, index, mode))
        return {ZipSkipReason::AccessDenied, 0};
    // Only the parent folders are opened here, that is, every part but the last.
    TDescriptor dir(target.OpenFolder(parts, parts.size() - 1, true), target.Fd());
    if (dir.Get() < 0)
        return {ZipSkipReason::CreateFolder, target.Error()};
    const std::string& name = parts.back();
    const std::string fullPath = target.Path() + Join(parts);

    std::unique_ptr<zip_file_t, TFileCloser> entry(
        zip_fopen_index_encrypted(archive, index, 0, password && *password ? password : nullptr));
    if (!entry)
        return {ReasonOfOpenError(zip_error_code_zip(zip_get_error(archive))), 0};

    // What a killed extraction left in this folder goes before this one writes there.
    target.BeforeWritingInto(dir.Get(), Join(std::vector<std::string>(parts.begin(), parts.end() - 1)));
    platform::DurableWriter& out = file.Writer;
    const platform::Status opened =
        out.OpenAt(dir.Get(), name, fullPath, 0600, platform::StaleFiles::LeaveToCaller);
    if (!opened)
        return {ZipSkipReason::CreateFile, opened.Code()};
    // Each failure after the open passes through Abandon, so no temporary file is left behind.
    const auto fail = [&](int reason, int error) {
        out.Abandon();
        return TEntryExtraction{reason, error};
    };

    std::vector<char> buffer(BlockSize);
    // The total is signed because the progress callback takes an int64.
    std::int64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            const int error = zip_error_code_zip(zip_file_get_error(entry.get()));
            const bool aesWithoutCrc = error == ZIP_ER_CRC && IsWinZipAes(st.encryption_method) &&
                                       st.crc == 0 && static_cast<zip_uint64_t>(total) == st.size;
            if (aesWithoutCrc && AesEntryAuthenticates(archive, index, st, password))
                break;
            // A CRC error becomes InvalidCRC, and a password error becomes InvalidPassword.
            return fail(ReasonOfOpenError(error), 0);
        }
        if (const platform::Status written = out.Write(buffer.data(), static_cast<std::size_t>(n)); !written)
            return fail(ZipSkipReason::WriteFile, written.Code());
        total += n;
        // The callback gets the running total after each block written. When it returns false, the
        // result is ExtractCancelled, that is -1.
        if (progress && !progress(total))
            return fail(ExtractCancelled, 0);
    }
    // For example, a declared size of 5000 with data that ends at 4096 gives InvalidUncompSize.
    if (static_cast<zip_uint64_t>(total) != st.size)
        return fail(ZipSkipReason::InvalidUncompSize, 0);

    (void)out.SetMode(mode);
    if ((st.valid & ZIP_STAT_MTIME) != 0)
        out.SetModified(st.mtime);
    struct stat existing {};
    // Anything already at the final name, a link included, counts as a replacement.
    const bool replaces = ::fstatat(dir.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // A replaced file must not be lost if the machine stops right after the rename; new files rely on the
    // one sync at the end of the extraction.
    const platform::Status written = replaces ? out.Sync() : platform::Status();
    // Finish runs only when the sync succeeded or was not needed. Otherwise the failed sync's
    // status is the one returned.
    if (const platform::Status finished = written ? out.Finish() : written; !finished)
        return fail(ZipSkipReason::WriteFile, finished.Code());
    // The rule recorded here is the one CommitExtractedFile applies when it renames.
    file.Rule = replaces ? platform::ReplaceRule::Replace : platform::ReplaceRule::KeepExisting;
    return {};
}
