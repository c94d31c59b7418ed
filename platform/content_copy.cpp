// The copy of a file's content.
#include "platform/content_copy.h"

#include "platform/durable_file.h"
#include "platform/file_io.h"

#include <cerrno>

namespace platform {

namespace {

// The file systems of the two files cannot copy between them in the kernel.
bool KernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

Status ContentCopy::Copy(File& in, std::int64_t size, DurableWriter& out, const Progress& progress,
                         const Cancelled& cancelled) {
    if (const Status copied = CopyInKernel(in, size, out, progress, cancelled); !copied)
        return copied;
    return CopyByBlocks(in, out, progress, cancelled);
}

// Success also where the kernel cannot copy: reads and writes go on from where it stopped.
Status ContentCopy::CopyInKernel(File& in, std::int64_t size, DurableWriter& out, const Progress& progress,
                                 const Cancelled& cancelled) {
    std::int64_t copied = 0;
    while (size >= KernelCopyMinimum && copied < size) {
        if (cancelled())
            return Status(ECANCELED);
        const Result<std::int64_t> n = out.CopyFrom(in, KernelCopyStep);
        // A failed write has abandoned the writer; any other failure may only mean that reads and writes
        // must do the copy.
        if (!n && (!out.IsOpen() || !KernelCopyUnsupported(n.Status().Code())))
            return n.Status();
        if (!n || n.Value() == 0)
            break;
        copied += n.Value();
        progress(n.Value());
    }
    return {};
}

Status ContentCopy::CopyByBlocks(File& in, DurableWriter& out, const Progress& progress,
                                 const Cancelled& cancelled) {
    m_buffer.resize(CopyBlockSize);
    for (;;) {
        if (cancelled())
            return Status(ECANCELED);
        const Result<std::int64_t> n = in.Read(m_buffer.data(), m_buffer.size());
        if (!n || n.Value() == 0)
            return n.Status();
        if (const Status written = out.Write(m_buffer.data(), static_cast<std::size_t>(n.Value())); !written)
            return written;
        progress(n.Value());
    }
}

} // namespace platform
