// File handles and file operations.
#include "platform/file_io.h"

#include "platform/fault_injection.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Any error from close is dropped here; a caller that must see a late write error calls Close
// itself.
File::~File() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// The moved-from handle is left at -1, so only one destructor ever closes the descriptor.
File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
    // The self-check keeps a self-move from closing the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

// Assigning an empty handle first closes whatever was held and keeps Path for the fault hook of
// later writes and copies, even when the open fails. The hook runs before open, so an injected
// errno never touches the file system. O_CLOEXEC keeps the descriptor out of child processes.
Status File::OpenWith(const std::string& path, int flags, mode_t mode, int faultOp) {
    *this = File(-1, path);
    if (int fault = InjectedFault(static_cast<FaultOp>(faultOp), path))
        return Status(fault);
    int fd;
    // Retried only on EINTR, which a signal can cause while open waits.
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Status::FromErrno();
    m_fd = fd;
    return {};
}

Status File::OpenRead(const std::string& path) {
    return OpenWith(path, O_RDONLY, 0, static_cast<int>(FaultOp::OpenRead));
}

namespace {

// OpenReadRegular's answer for a file kind: success for a regular file, EISDIR for a folder,
// EINVAL for anything else.
Status RegularFileStatus(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    return Status(S_ISDIR(mode) ? EISDIR : EINVAL);
}

} // namespace

Status File::OpenReadRegular(const std::string& path) {
    // A device is not even opened; the kind is checked again on what was opened, in case another file
    // took the name meanwhile, which O_NONBLOCK keeps from waiting.
    struct stat named {};
    // A failed stat is not reported here; the open below then fails with its own reason, ENOENT
    // say.
    if (::stat(path.c_str(), &named) == 0) {
        if (const Status kind = RegularFileStatus(named.st_mode); !kind) {
            *this = File(-1, path);
            return kind;
        }
    }
    if (const Status opened =
            OpenWith(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, static_cast<int>(FaultOp::OpenRead));
        !opened)
        return opened;
    struct stat own {};
    // This fstat is the check that counts, since it sees the very file opened; the stat above only
    // avoids opening a FIFO or device at all.
    Status kind = ::fstat(m_fd, &own) == 0 ? RegularFileStatus(own.st_mode) : Status::FromErrno();
    if (kind) {
        // Reads then behave as after OpenRead.
        const int flags = ::fcntl(m_fd, F_GETFL);
        // If clearing O_NONBLOCK fails, the file is closed and the fcntl error returned, so the
        // handle ends either open and blocking or closed.
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            kind = Status::FromErrno();
    }
    if (!kind)
        (void)Close();
    return kind;
}

Status File::Create(const std::string& path, mode_t mode) {
    return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC, mode, static_cast<int>(FaultOp::OpenWrite));
}

Result<std::int64_t> File::Read(void* buffer, std::size_t size) {
    if (m_fd < 0)
        return Status(EBADF);
    ssize_t n;
    do {
        // A short read is returned as it is; the caller loops until 0.
        n = ::read(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Status::FromErrno();
    return std::int64_t{n};
}

Status File::WriteAll(const void* data, std::size_t size) {
    if (m_fd < 0)
        return Status(EBADF);
    // The fault is keyed on the path given when the file was opened.
    if (int fault = InjectedFault(FaultOp::Write, m_path))
        return Status(fault);
    return WriteFully(m_fd, data, size);
}

Result<std::int64_t> File::CopyTo(File& out, std::size_t size) {
    if (m_fd < 0 || out.m_fd < 0)
        return Status(EBADF);
    if (int fault = InjectedFault(FaultOp::KernelCopy, m_path))
        return Status(fault);
    ssize_t n;
    do {
        // Null offsets make the kernel use and advance both files' own positions, so repeated
        // calls continue where the last stopped and a later Read or WriteAll follows the copied
        // bytes.
        n = ::copy_file_range(m_fd, nullptr, out.m_fd, nullptr, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Status::FromErrno();
    return std::int64_t{n};
}

// Ten bytes of which write takes 6 and then 4 need two calls. A write that returns 0 would loop
// forever, so it becomes ENOSPC.
Status WriteFully(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::FromErrno();
        if (n == 0)
            return Status(ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Status File::Seek(std::int64_t offset) {
    if (m_fd < 0)
        return Status(EBADF);
    return ::lseek(m_fd, offset, SEEK_SET) >= 0 ? Status() : Status::FromErrno();
}

Result<std::int64_t> File::Size() {
    if (m_fd < 0)
        return Status(EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return Status::FromErrno();
    return std::int64_t{st.st_size};
}

Status File::Close() {
    if (m_fd < 0)
        return {};
    // The member is cleared before close, so even a failed close leaves nothing that a later Close
    // or the destructor would close a second time.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? Status() : Status::FromErrno();
}

Status ReadWholeFile(const std::string& path, std::string& content) {
    // Emptied first; on a read failure Content keeps the bytes read before it.
    content.clear();
    File file;
    if (Status opened = file.OpenRead(path); !opened)
        return opened;
    char buffer[65536];
    for (;;) {
        const Result<std::int64_t> n = file.Read(buffer, sizeof buffer);
        if (!n)
            return n.Status();
        if (n.Value() == 0)
            return {};
        content.append(buffer, static_cast<std::size_t>(n.Value()));
    }
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // "a\r\nb": end is 2, length 2 drops the CR to 1, giving "a"; at becomes 3, no LF is left,
    // giving "b". "a\n" yields only "a", "\n\n" two empty lines, an empty text none.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::size_t length = end - at;
        if (length > 0 && text[end - 1] == '\r')
            --length;
        lines.push_back(text.substr(at, length));
        at = end + 1;
    }
    return lines;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Makes one folder whose parent exists; an existing folder will do.
Status MakeDirectory(const std::string& dir) {
    // EEXIST is no failure yet: the stat below decides whether the name is a folder.
    const int made = ::mkdir(dir.c_str(), 0777) == 0 ? 0 : errno;
    if (made != 0 && made != EEXIST)
        return Status(made);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return Status::FromErrno();
    // A file in the way keeps mkdir's EEXIST; ENOTDIR only when mkdir succeeded but the name no
    // longer is a folder.
    return S_ISDIR(st.st_mode) ? Status() : Status(made != 0 ? made : ENOTDIR);
}

} // namespace

// Parents are made first by recursion. "/a/b/": dir "/a/b", parent "/a", whose parent "/" exists,
// so "/a" and then "/a/b" are made. A relative "a" has an empty parent and is made directly; the
// parent != dir test ends the recursion at "/".
Status ForceDirectories(const std::string& path) {
    if (path.empty())
        return Status(ENOENT);
    const std::string dir = ExcludeTrailingPathDelimiter(path);
    if (DirectoryExists(dir))
        return {};
    const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(dir));
    if (!parent.empty() && parent != dir)
        if (Status made = ForceDirectories(parent); !made)
            return made;
    return MakeDirectory(dir);
}

Status DeleteFile(const std::string& path) {
    // Removes the name only, a link rather than its target; a folder fails.
    return ::unlink(path.c_str()) == 0 ? Status() : Status::FromErrno();
}

Status RemoveDir(const std::string& path) {
    return ::rmdir(ExcludeTrailingPathDelimiter(path).c_str()) == 0 ? Status() : Status::FromErrno();
}

namespace {

bool RefusesNoReplaceFlag(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// For file systems without the no-replace rename (NFS, some FUSE), which refuse the flag itself: a new
// link, which fails on an existing name, then the old name's removal never replace either.
Status RenameByLinkAt(int dir, const std::string& from, const std::string& to) {
    // When the old name cannot be removed, the new link is taken away again, so the file keeps
    // only its old name and the failure is returned.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        if (::unlinkat(dir, from.c_str(), 0) == 0)
            return {};
        const Status failure = Status::FromErrno();
        ::unlinkat(dir, to.c_str(), 0);
        return failure;
    }
    // Only a file system without hard links goes on; any other link failure, EEXIST included, is
    // returned.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return Status::FromErrno();
    // No hard links either: only a file created in the instant between the test and the rename could
    // still be replaced.
    struct stat existing {};
    if (::fstatat(dir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return Status(EEXIST);
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? Status() : Status::FromErrno();
}

} // namespace

Status RenameNoReplaceAt(int dir, const std::string& from, const std::string& to) {
    // Checking for an existing name and renaming happen in one step here.
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    return RefusesNoReplaceFlag(errno) ? RenameByLinkAt(dir, from, to) : Status::FromErrno();
}

Status RenameFileNoReplace(const std::string& from, const std::string& to) {
    // An injected EINVAL, ENOSYS or EOPNOTSUPP drives the link fallback even where the flag works;
    // any other fault fails the rename outright.
    const int fault = InjectedFault(FaultOp::Rename, to);
    if (fault == 0)
        return RenameNoReplaceAt(AT_FDCWD, from, to);
    return RefusesNoReplaceFlag(fault) ? RenameByLinkAt(AT_FDCWD, from, to) : Status(fault);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (path.empty() || path.back() == PathDelim)
        return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
    std::string result = path;
    // Stops at one character, so "/" stays the root; "a//" becomes "a".
    while (result.size() > 1 && result.back() == PathDelim)
        result.pop_back();
    return result;
}

std::string ExtractFilePath(const std::string& path) {
    const auto slash = path.rfind(PathDelim);
    // "a/b.txt" gives "a/", "b.txt" an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const auto slash = path.rfind(PathDelim);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    const std::string name = ExtractFileName(path);
    // Only the file name's last dot counts: "x.tar.gz" gives ".gz", "dir.d/file" nothing,
    // ".profile" the whole name.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

} // namespace platform
