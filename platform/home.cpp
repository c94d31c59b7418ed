// The program's home and resource folders.
#include "platform/home.h"

#include "platform/environment.h"
#include "platform/file_io.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
// Reads the /proc/self/exe link. readlink does not end the text with a zero byte, so the string is
// built from the returned length. The result is empty when the call fails (-1) or returns 0.
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

namespace {

// Callers append file and folder names straight onto this result.
std::string ExecutableDir() {
    return ExtractFilePath(ExecutablePath());
}

} // namespace

// HOME is used first. Only when it is unset or empty is the password database entry for the real
// user id used, and a null pw_dir there gives an empty home. ProgramHomeDir appends
// "/.local/share" to this result.
std::string UserHomeDir() {
    std::string home = EnvironmentText("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    return ExcludeTrailingPathDelimiter(home);
}

// A relative XDG_RUNTIME_DIR, or one that does not exist, is passed over for the per-user folder
// below.
std::string RuntimeDir() {
    const std::string runtime = EnvironmentText("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/' && DirectoryExists(runtime))
        return IncludeTrailingPathDelimiter(runtime);
    // Example: with TMPDIR unset and uid 1000, the folder is "/tmp/brimvale-1000/".
    std::string temp = EnvironmentText("TMPDIR");
    if (temp.empty() || temp[0] != '/')
        temp = "/tmp";
    // mkdir's result is ignored because an existing folder is acceptable. The lstat check below
    // decides whether the folder can be used.
    const std::string dir = IncludeTrailingPathDelimiter(temp) + "brimvale-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    // Another user's folder, or one that others may write, would let them take over the lock.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this name fails S_ISDIR. Any group or
    // other permission bit (mask 077) also rejects the folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    // The name was built without a trailing "/", and adding it here matches the XDG branch.
    return dir + "/";
}

// The first source that applies wins: BRIMVALE_HOME, then the executable's folder when it holds
// brimvale.ini, then an absolute XDG_DATA_HOME, and finally ~/.local/share.
std::string ProgramHomeDir() {
    const std::string overridden = EnvironmentText("BRIMVALE_HOME");
    if (!overridden.empty())
        return IncludeTrailingPathDelimiter(overridden);
    const std::string exeDir = ExecutableDir();
    // When exeDir is empty, "brimvale.ini" alone would be looked for relative to the current
    // folder, so an empty exeDir is not tested.
    if (!exeDir.empty() && FileExists(exeDir + "brimvale.ini"))
        return exeDir;
    std::string dataHome = EnvironmentText("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome[0] != '/')
        dataHome = UserHomeDir() + "/.local/share";
    return IncludeTrailingPathDelimiter(dataHome) + "brimvale/";
}

// Example: for an executable in /usr/bin/, the installed folder tried is
// /usr/bin/../share/brimvale/. When that folder is missing, the executable's own folder is
// returned.
std::string ResourceDir() {
    const std::string overridden = EnvironmentText("BRIMVALE_RESOURCES");
    if (!overridden.empty())
        return IncludeTrailingPathDelimiter(overridden);
    const std::string exeDir = ExecutableDir();
    const std::string installed = exeDir + "../share/brimvale/";
    if (DirectoryExists(installed))
        return installed;
    return exeDir;
}

// Whether the icon file exists is not checked here.
std::string ProgramIconPath() {
    return ResourceDir() + "icons/brimvale.png";
}

} // namespace platform
