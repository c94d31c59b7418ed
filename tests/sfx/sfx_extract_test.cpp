// The self-extractor's work, run in this process so that the platform's failure seam reaches it.
#include "sfx/sfx_extract.h"

#include "engine/zip/zip_codes.h"
#include "engine/zip/zip_component.h"
#include "platform/fault_injection.h"
#include "platform/status.h"
#include "tests/engine/zip_test_util.h"
#include "tests/support/seams.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using testing_support::ReadFile;
using testing_support::ScopedFaultHook;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A self-extracting archive of two files, made with the build's self-extractor module.
std::string MakeSelfExtractor(const TempDir& dir) {
    WriteFile(dir / "src/a.txt", "alpha");
    WriteFile(dir / "src/sub/b.txt", "beta");
    TZipComponent zip;
    zip.ZipFilename = dir / "backup.exe";
    zip.SfxBinaryModule = zip_testing::BuildResourceDir() + "xcdsfx32.bin";
    zip.TempFolder = dir.Path();
    zip.AddFileSpec(dir / "src/a.txt");
    zip.AddFileSpec(dir / "src/sub/b.txt");
    EXPECT_EQ(zip.CompressFiles(), ZipResult::Success);
    return zip.ZipFilename;
}

std::string NoPassword() {
    return {};
}

} // namespace

// New files reach the disk only through the closing sync of the folder's file system: when that fails, the
// self-extractor says so, naming the folder and the reason, and ends with an error.
TEST(SfxExtract, AFailedClosingSyncEndsWithAnError) {
    TempDir dir;
    const std::string exe = MakeSelfExtractor(dir);
    const std::string target = dir / "out/";
    std::ostringstream out, err;
    {
        const ScopedFaultHook syncFails([&](platform::FaultOp op, const std::string& path) {
            return op == platform::FaultOp::SyncFileSystem && path == target ? EIO : 0;
        });
        EXPECT_EQ(ExtractAttachedArchive(exe, target, NoPassword, out, err), 1);
    }
    EXPECT_EQ(err.str(), "Cannot write the extracted files to disk in " + target + ": " +
                             platform::ErrorText(EIO) + "\n");
    EXPECT_EQ(out.str(), "");

    std::ostringstream outAgain, errAgain;
    EXPECT_EQ(ExtractAttachedArchive(exe, target, NoPassword, outAgain, errAgain), 0) << errAgain.str();
    EXPECT_EQ(outAgain.str(), "2 files extracted to " + target + "\n");
    EXPECT_EQ(errAgain.str(), "");
}

// Another program appended a second entry of one of the archive's names: the first is extracted, and the
// other is reported and never written over it.
TEST(SfxExtract, ASecondEntryOfOneNameIsNotWrittenOverTheFirst) {
    TempDir dir;
    WriteFile(dir / "src/a.txt", "alpha");
    TZipComponent zip;
    zip.ZipFilename = dir / "plain.zip";
    zip.TempFolder = dir.Path();
    zip.AddFileSpec(dir / "src/a.txt");
    ASSERT_EQ(zip.CompressFiles(), ZipResult::Success);
    const std::string name = (dir / "src/a.txt").substr(1);
    zip_testing::AppendTwin(zip.ZipFilename, name, "foreign");
    const std::string exe = dir / "twins.exe";
    WriteFile(exe, ReadFile(zip_testing::BuildResourceDir() + "xcdsfx32.bin") + ReadFile(zip.ZipFilename));
    const std::string target = dir / "out/";
    std::ostringstream out, err;
    EXPECT_EQ(ExtractAttachedArchive(exe, target, NoPassword, out, err), 1);
    EXPECT_EQ(ReadFile(target + name), "alpha");
    EXPECT_EQ(err.str(), name + ": not extracted (DuplicateFilenames)\n1 entries could not be extracted.\n");
    EXPECT_EQ(out.str(), "1 files extracted to " + target + "\n");
}
