// Copying a file's content into the writer of its new copy: in the kernel where the file systems can, by
// reads and writes where they cannot and for whatever follows, with progress and cancel between the steps.
#pragma once

#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class DurableWriter;
class File;

// Files from this size on are copied in the kernel, in steps that leave room for progress and cancel;
// smaller ones, and whatever follows the size a file reported, by reads and writes of one block.
inline constexpr std::int64_t KernelCopyMinimum = 1 << 20;
inline constexpr std::size_t KernelCopyStep = 8 << 20;
inline constexpr std::size_t CopyBlockSize = 61440;

class ContentCopy {
public:
    // After each step, with the bytes it copied.
    using Progress = std::function<void(std::int64_t bytes)>;
    // Asked before each step: true ends the copy.
    using Cancelled = std::function<bool()>;

    // Copies In from its position to its end into Out. Size is what In reported when it was opened: the
    // kernel copies up to it, and reads and writes go on until a read returns nothing, so that a file that
    // grew, shrank or reports no size (those of /proc) is copied as it is, and a read that hands out less
    // than a block before the end (FUSE, network mounts) ends nothing. ECANCELED when Cancelled said so;
    // else the failure of a read or a write (a failed write has abandoned Out).
    Status Copy(File& in, std::int64_t size, DurableWriter& out, const Progress& progress,
                const Cancelled& cancelled);

private:
    Status CopyInKernel(File& in, std::int64_t size, DurableWriter& out, const Progress& progress,
                        const Cancelled& cancelled);
    Status CopyByBlocks(File& in, DurableWriter& out, const Progress& progress, const Cancelled& cancelled);

    std::vector<char> m_buffer; // kept from file to file
};

} // namespace platform
