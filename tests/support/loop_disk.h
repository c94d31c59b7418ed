// An ext4 file system in an image file, on a loop device, mounted on a folder for the life of the object:
// a medium whose write-back fails for real once the file system that holds the image is full, and works
// again when room is made there. It has no journal and goes on after errors, so that it stays writable.
// Needs root, mkfs.ext4 and a free loop device; a test skips with Reason() when it cannot mount.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

class ScopedLoopDisk {
public:
    // Makes Image (Size bytes, sparse) and mounts it on Folder, which is created.
    ScopedLoopDisk(const std::string& image, const std::string& folder, std::int64_t size);
    ~ScopedLoopDisk();
    ScopedLoopDisk(const ScopedLoopDisk&) = delete;
    ScopedLoopDisk& operator=(const ScopedLoopDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why it is not mounted.
    const std::string& Reason() const { return m_reason; }

private:
    bool MakeFileSystem(const std::string& image, std::int64_t size);
    // The device the image is attached to, or empty; Loop is left open on it.
    std::string Attach(const std::string& image, int& loop);

    std::string m_folder;
    std::string m_reason;
    bool m_mounted = false;
};

} // namespace testing_support
