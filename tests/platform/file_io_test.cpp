// The everyday file operations: each failure carries the errno that tells why.
#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include "tests/support/seams.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace platform;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every case meets a real obstacle in a fresh folder, but the rename refused by the seam, which stands for
// a disk that fails mid-rename.
TEST(FileOperations, FailuresCarryTheReason) {
    // Each case pairs a call with the errno its Status must carry; the call gets the case's own
    // folder, which already holds "file" and "other".
    struct Case {
        const char* name;
        std::function<Status(const TempDir&)> call;
        int error;
    } cases[] = {
        {"folder below a file", [](const TempDir& d) { return ForceDirectories(d / "file/sub/"); }, EEXIST},
        {"folder with no name", [](const TempDir&) { return ForceDirectories(""); }, ENOENT},
        {"delete a missing file", [](const TempDir& d) { return DeleteFile(d / "missing"); }, ENOENT},
        {"remove a folder that holds a file", [](const TempDir& d) { return RemoveDir(d.Path()); },
         ENOTEMPTY},
        {"rename onto a file", [](const TempDir& d) { return RenameFileNoReplace(d / "other", d / "file"); },
         EEXIST},
        {"rename refused by the disk",
         [](const TempDir& d) {
             // The hook lives only inside this lambda, so this rename fails with EIO and no later
             // case is affected.
             const testing_support::ScopedFaultHook failingRename(
                 [](FaultOp op, const std::string&) { return op == FaultOp::Rename ? EIO : 0; });
             return RenameFileNoReplace(d / "other", d / "new");
         },
         EIO},
        {"read a missing file",
         [](const TempDir& d) {
             // The content is thrown away; only the Status counts.
             std::string content;
             return ReadWholeFile(d / "missing", content);
         },
         ENOENT},
        {"read a folder",
         [](const TempDir& d) {
             std::string content;
             return ReadWholeFile(d.Path(), content);
         },
         EISDIR},
        // Opened as logs are: nothing that is not a regular file, and nothing waits on a FIFO's writer.
        {"open a FIFO as a regular file",
         [](const TempDir& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             // EINVAL marks a path that exists but is no regular file, while a folder gets EISDIR
             // instead.
             return File().OpenReadRegular(d / "fifo");
         },
         EINVAL},
        {"open a device as a regular file",
         [](const TempDir&) { return File().OpenReadRegular("/dev/null"); }, EINVAL},
        {"open a folder as a regular file", [](const TempDir& d) { return File().OpenReadRegular(d.Path()); },
         EISDIR},
        {"open a missing file as a regular file",
         [](const TempDir& d) { return File().OpenReadRegular(d / "missing"); }, ENOENT},
    };
    // A new TempDir per case keeps one case's leftovers, such as the FIFO, out of the next.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "file", "x");
        WriteFile(dir / "other", "y");
        const Status status = row.call(dir);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.Code(), row.error);
        // The text must equal ErrorText of the errno, so a failure adds no wording of its own.
        EXPECT_EQ(status.Text(), ErrorText(row.error));
    }
}

// OpenReadRegular judges the file a link leads to, not the link itself, so a link to a regular
// file opens and reads.
TEST(FileOperations, ARegularFileOpensThroughALinkAndReads) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    File file;
    ASSERT_TRUE(file.OpenReadRegular(dir / "link"));
    char byte = 0;
    // Read reports through a Result the count of bytes read, which must be exactly one here.
    const Result<std::int64_t> n = file.Read(&byte, 1);
    ASSERT_TRUE(n);
    EXPECT_EQ(n.Value(), 1);
    EXPECT_EQ(byte, 'x');
}
