// Scoped ext4 loop mounts for tests.
#include "tests/support/loop_disk.h"

#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ScopedLoopDisk::ScopedLoopDisk(const std::string& image, const std::string& folder, std::int64_t size)
    : m_folder(folder) {
    if (::geteuid() != 0) {
        m_reason = "mounting a loop device needs root";
        return;
    }
    if (!MakeFileSystem(image, size))
        return;
    int loop = -1;
    const std::string device = Attach(image, loop);
    if (device.empty())
        return;
    (void)platform::ForceDirectories(folder);
    if (::mount(device.c_str(), folder.c_str(), "ext4", 0, "errors=continue") == 0)
        m_mounted = true;
    else
        m_reason = "cannot mount " + device + ": " + platform::ErrorText(errno);
    // Attached with autoclear, the device frees itself when neither this nor the mount holds it.
    ::close(loop);
}

ScopedLoopDisk::~ScopedLoopDisk() {
    // The device frees itself once the file system is gone.
    if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool ScopedLoopDisk::MakeFileSystem(const std::string& image, std::int64_t size) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized) {
        m_reason = "cannot make the image " + image;
        return false;
    }
    // Every block of the file system's own tables is written now, so that only the files' data needs room
    // in the image's file system later.
    const char* argv[] = {
        "mkfs.ext4",   "-q",   "-F", "-O", "^has_journal", "-E", "lazy_itable_init=0,lazy_journal_init=0",
        image.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        m_reason = "mkfs.ext4 is not installed";
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m_reason = "mkfs.ext4 failed";
        return false;
    }
    return true;
}

std::string ScopedLoopDisk::Attach(const std::string& image, int& loop) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::string device;
    // Another process may take the free device first: then ask again.
    for (int attempt = 0; control >= 0 && backing >= 0 && device.empty() && attempt < 20; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        const std::string path = "/dev/loop" + std::to_string(number);
        loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0)
            continue;
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            device = path;
        } else {
            ::close(loop);
            loop = -1;
        }
    }
    if (device.empty())
        m_reason = "no loop device could be had";
    if (backing >= 0)
        ::close(backing);
    if (control >= 0)
        ::close(control);
    return device;
}

} // namespace testing_support
