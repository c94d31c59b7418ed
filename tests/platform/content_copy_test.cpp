#include "platform/content_copy.h"

#include "platform/durable_file.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include "tests/support/seams.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

using namespace platform;
using testing_support::Entries;
using testing_support::ReadFile;
using testing_support::ScopedFaultHook;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Content in which a block copied twice or left out shows: each eight bytes hold their own offset.
std::string Numbered(std::size_t size) {
    std::string data(size, '\0');
    for (std::uint64_t i = 0; i < size; i += sizeof i)
        std::memcpy(data.data() + i, &i, std::min(sizeof i, size - i));
    return data;
}

struct TCopied {
    Status Result;
    std::vector<std::int64_t> Steps; // the bytes of each step, as progress told them
    bool WriterOpen = false;
};

// Copies Source, told it has Size bytes, into a writer for Target, which the copy replaces when it
// succeeds; the cancel comes once StepsBeforeCancel steps have been told.
TCopied CopyFile(const std::string& source, std::int64_t size, const std::string& target,
                 std::size_t stepsBeforeCancel = SIZE_MAX) {
    TCopied copied;
    File in;
    DurableWriter out;
    if (!in.OpenRead(source) || !out.Open(target)) {
        copied.Result = Status(EBADF);
        return copied;
    }
    ContentCopy copy;
    copied.Result = copy.Copy(
        in, size, out, [&](std::int64_t bytes) { copied.Steps.push_back(bytes); },
        [&] { return copied.Steps.size() >= stepsBeforeCancel; });
    copied.WriterOpen = out.IsOpen();
    if (copied.Result)
        copied.Result = out.Commit();
    return copied;
}

std::int64_t Sum(const std::vector<std::int64_t>& steps) {
    return std::accumulate(steps.begin(), steps.end(), std::int64_t{0});
}

} // namespace

// The size a file reported when it was opened is a hint: the copy ends where a read finds nothing.
TEST(ContentCopy, CopiesTheWholeFileWhateverSizeItReported) {
    const struct {
        const char* Name;
        std::size_t Size;
        std::int64_t Told;
    } rows[] = {
        {"small file", 100, 100},
        {"empty file", 0, 0},
        {"large file", KernelCopyStep + 7, KernelCopyStep + 7},
        {"shorter than told", KernelCopyMinimum + 5, 4 * KernelCopyMinimum},
        {"longer than told", KernelCopyStep + 7, KernelCopyMinimum},
        {"told no size", 3 * CopyBlockSize + 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TempDir dir;
        const std::string data = Numbered(row.Size);
        WriteFile(dir / "source", data);
        const TCopied copied = CopyFile(dir / "source", row.Told, dir / "copy");
        ASSERT_TRUE(copied.Result) << copied.Result.Text();
        EXPECT_EQ(Sum(copied.Steps), static_cast<std::int64_t>(row.Size));
        EXPECT_TRUE(ReadFile(dir / "copy") == data);
    }
}

// A read may hand out less than a block long before the end (a pipe, FUSE, a network mount): only a read that
// finds nothing ends the copy.
TEST(ContentCopy, ShortReadsBeforeTheEndEndNothing) {
    TempDir dir;
    DurableWriter out;
    ASSERT_TRUE(out.Open(dir / "copy"));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    File in = File::Adopt(ends[0], "pipe");
    constexpr std::size_t Piece = 1000, Pieces = 5;
    const std::string data = Numbered(Piece * Pieces);
    std::vector<std::int64_t> steps;
    std::atomic<std::size_t> stepsTold{0};
    // Each piece goes into the pipe once the one before it is copied, so that every read finds one piece.
    std::thread writer([&, out = ends[1]] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (std::size_t i = 0; i < Pieces; ++i) {
            (void)WriteFully(out, data.data() + i * Piece, Piece);
            while (stepsTold.load() <= i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(out);
    });
    const Status copied = ContentCopy().Copy(
        in, static_cast<std::int64_t>(data.size()), out,
        [&](std::int64_t bytes) {
            steps.push_back(bytes);
            ++stepsTold;
        },
        [] { return false; });
    writer.join();
    ASSERT_TRUE(copied) << copied.Text();
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(steps, std::vector<std::int64_t>(Pieces, static_cast<std::int64_t>(Piece)));
    EXPECT_TRUE(ReadFile(dir / "copy") == data);
}

// Where the file systems cannot copy in the kernel, reads and writes copy the file; a failure of the
// source is no such case and ends the copy.
TEST(ContentCopy, FileSystemsWithoutTheKernelCopyAreCopiedByBlocks) {
    const struct {
        const char* Name;
        int Error;
        bool Copied;
    } rows[] = {
        {"other file systems", EXDEV, true},   {"no such call", ENOSYS, true},
        {"not supported", EOPNOTSUPP, true},   {"not for these files", EINVAL, true},
        {"source cannot be read", EIO, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TempDir dir;
        const std::string data = Numbered(KernelCopyMinimum + 3);
        WriteFile(dir / "source", data);
        int asked = 0;
        const ScopedFaultHook noKernelCopy([&](FaultOp op, const std::string&) {
            asked += op == FaultOp::KernelCopy ? 1 : 0;
            return op == FaultOp::KernelCopy ? row.Error : 0;
        });
        const TCopied copied = CopyFile(dir / "source", static_cast<std::int64_t>(data.size()), dir / "copy");
        EXPECT_EQ(asked, 1);
        if (!row.Copied) {
            EXPECT_EQ(copied.Result.Code(), row.Error);
            EXPECT_TRUE(copied.Steps.empty());
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"source"});
            continue;
        }
        ASSERT_TRUE(copied.Result) << copied.Result.Text();
        EXPECT_TRUE(ReadFile(dir / "copy") == data);
        EXPECT_EQ(copied.Steps.size(), (data.size() + CopyBlockSize - 1) / CopyBlockSize);
        EXPECT_EQ(*std::max_element(copied.Steps.begin(), copied.Steps.end()),
                  static_cast<std::int64_t>(CopyBlockSize));
    }
}

// A cancel ends the copy before the next step, in the kernel as by blocks, and a failed write abandons the
// writer: the old file stays as it was.
TEST(ContentCopy, CancelOrAFailedWriteEndsTheCopyBetweenSteps) {
    const struct {
        const char* Name;
        int KernelCopyError; // 0: the kernel copies
        std::size_t StepsBeforeCancel;
        int WriteError;
        int Result;
        std::size_t Steps;
    } rows[] = {
        {"cancel in the kernel", 0, 1, 0, ECANCELED, 1},
        {"cancel by blocks", EXDEV, 2, 0, ECANCELED, 2},
        {"cancel before the first step", 0, 0, 0, ECANCELED, 0},
        {"write fails in the kernel", 0, SIZE_MAX, ENOSPC, ENOSPC, 0},
        {"write fails by blocks", EXDEV, SIZE_MAX, ENOSPC, ENOSPC, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TempDir dir;
        const std::string data = Numbered(KernelCopyStep + KernelCopyMinimum);
        WriteFile(dir / "source", data);
        WriteFile(dir / "copy", "old");
        const ScopedFaultHook fault([&](FaultOp op, const std::string&) {
            return op == FaultOp::KernelCopy ? row.KernelCopyError
                   : op == FaultOp::Write    ? row.WriteError
                                             : 0;
        });
        const TCopied copied = CopyFile(dir / "source", static_cast<std::int64_t>(data.size()), dir / "copy",
                                        row.StepsBeforeCancel);
        EXPECT_EQ(copied.Result.Code(), row.Result);
        EXPECT_EQ(copied.Steps.size(), row.Steps);
        EXPECT_EQ(copied.WriterOpen, row.WriteError == 0);
        EXPECT_EQ(ReadFile(dir / "copy"), "old");
    }
}
