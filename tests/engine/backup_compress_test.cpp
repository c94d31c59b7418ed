// The compressed drive destination of a backup run: stored names, the only-changed update, generations and
// their pruning, abort, passwords, the self-extractor and archives that cannot be read.
#include "tests/engine/backup_run_fixture.h"
#include "tests/engine/zip_test_util.h"
#include "tests/support/tmpfs.h"

#include "engine/helpers.h"
#include "engine/zip/archive_extraction.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using namespace backup_run_testing;
using namespace zip_testing;
using testing_support::SetModified;

namespace {

constexpr std::int64_t FileTime = 1700000000; // an even second: its DOS date-time is exact

// Each test gets a clock that stands still at m_now, so archive names and stored times come out
// the same on every run. RunNow moves that clock one second forward per call. The first call runs
// at 2024-05-01 12:00:00, the next at 12:00:01, and so on, which keeps one run's generation stamp
// apart from the next.
class BackupCompress : public BackupRun {
protected:
    // A compressed profile of the folder source src/ and nothing else, flat layout.
    TBackupProfile Compressed(const std::string& name, const std::string& dest) {
        TBackupProfile p = Profile(name, {src + "*"}, dest);
        p.BackupAttributes.Compress = true;
        p.BackupAttributes.DirectoryStructure = 2;
        return p;
    }

    // Runs the profile with the clock standing at the given time, so archive names carry it.
    RunResult RunAt(const TBackupProfile& profile, const platform::DateParts& when,
                    std::function<void(TBackupThread&)> onStatus = {}) {
        // The time is set before Run starts, so every clock read during the run sees this value.
        // Archive names, generation stamps and stored times all come from it.
        m_now = platform::EncodeDateTime(when);
        return Run(profile, true, std::move(onStatus));
    }

    RunResult RunNow(const TBackupProfile& profile, std::function<void(TBackupThread&)> onStatus = {}) {
        // m_second rises by one per call and is never reset within a test. Three RunNow calls
        // therefore run at 12:00:00, 12:00:01 and 12:00:02.
        return RunAt(profile, {2024, 5, 1, 12, 0, m_second++}, std::move(onStatus));
    }

    // Files sorted, folders left out.
    std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> files;
        // TreeOf gives names relative to the folder, and folder names end in '/'. The check on the
        // last character is what drops the folders.
        for (const std::string& name : TreeOf(folder))
            if (name.back() != '/')
                files.push_back(name);
        return files;
    }

    // Sets BRIMVALE_RESOURCES to the directory the build names, for as long as the fixture lives.
    ScopedEnv m_resources{"BRIMVALE_RESOURCES", BRIMVALE_RESOURCE_DIR};
    std::atomic<TDateTime> m_now{platform::EncodeDateTime({2024, 5, 1, 12, 0, 0})};
    // Declared after m_now, so it is built after m_now and destroyed before it. The lambda it
    // installs reads m_now for as long as the clock is in place.
    const ScopedClock m_clock{[this] { return m_now.load(); }};
    int m_second = 0;
};

TEST_F(BackupCompress, StoredNamesFollowTheStructureAndTheSourceThatHoldsTheFile) {
    WriteFile(src + "Docs/Sub/a.txt", "in a folder");
    WriteFile(src + "top/a.txt", "single");
    WriteFile(src + "top/a.txt2", "a look-alike of the single file");
    // Under structure 0 the stored name is the whole path without its first character. With src
    // beginning with '/', that is the path with its root slash dropped.
    const std::string rel = src.substr(1);
    struct TCase {
        std::uint8_t Structure;
        std::string DestinationName;
        std::string Archive;
        std::vector<std::string> Names;
    } cases[] = {
        {0, "", "Names.zip", {rel + "Docs/Sub/a.txt", rel + "top/a.txt", rel + "top/a.txt2"}},
        {1, "", "Names.zip", {"Docs/Sub/a.txt", "top/a.txt", "top/a.txt2"}},
        {2, "", "Names.zip", {"Sub/a.txt", "a.txt", "a.txt2"}},
        {1, "Weekly", "Weekly.zip", {"Docs/Sub/a.txt", "top/a.txt", "top/a.txt2"}},
    };
    // Each case writes to its own folder (dst + "0/", "1/", …), so no case finds an earlier case's
    // archive.
    int n = 0;
    for (const TCase& c : cases) {
        // The trace label joins the structure and the destination name, e.g. "1Weekly", to tell
        // the two structure-1 cases apart.
        SCOPED_TRACE(std::to_string(c.Structure) + c.DestinationName);
        const std::string target = dst + std::to_string(n++) + "/";
        // An empty entry holds nothing, and the single file comes before its look-alike.
        TBackupProfile p =
            Profile("Names", {"", src + "Docs/*", src + "top/a.txt", src + "top/a.txt2"}, target);
        p.BackupAttributes.Compress = true;
        p.BackupAttributes.DirectoryStructure = c.Structure;
        p.BackupAttributes.DestinationName = c.DestinationName;
        // Without a DestinationName the archive takes the profile name, "Names.zip". With "Weekly"
        // it is "Weekly.zip", and the stored names are unchanged.
        RunResult run = RunNow(p);
        EXPECT_EQ(Files(target), std::vector<std::string>{c.Archive});
        EXPECT_EQ(EntryNames(target + c.Archive), c.Names);
        // An outside tool must read the archive and list the look-alike a.txt2, the third name,
        // next to the single file.
        const TCommandResult list = RunCommand("unzip -l " + Quote(target + c.Archive));
        EXPECT_NE(list.Output.find(c.Names[2]), std::string::npos) << list.Output;
        // Three files, because the empty source entry adds none.
        EXPECT_EQ(run.summary.FilesCopied, 3);
        EXPECT_EQ(run.summary.BytesProcessed, run.summary.BytesTotal);
        // The reported compressed size is the size of the whole archive file on disk.
        EXPECT_EQ(run.summary.CompressedBytes, GetFileSize64(target + c.Archive));
        EXPECT_EQ(run.summary.Errors, 0) << run.logText;
        // "in a folder" is 11 bytes, so this line belongs to Docs/Sub/a.txt.
        EXPECT_TRUE(Contains(run.logText, "File Copied: Size (11 B)  Compressed ("));
    }
}

TEST_F(BackupCompress, OnlyChangedRerunKeepsUnchangedEntriesByteForByte) {
    WriteFile(src + "a.txt", TextLike(50000));
    WriteFile(src + "b.txt", "first version of b");
    SetModified(src + "a.txt", FileTime);
    SetModified(src + "b.txt", FileTime);
    TBackupProfile p = Compressed("Changed", dst);
    // With this set, a rerun skips files whose entry still matches, as the FileUnChanged skips
    // below show.
    p.BackupAttributes.ExcludeMatching = true;
    const std::string archive = dst + "Changed.zip";
    RunResult first = RunNow(p);
    ASSERT_EQ(first.summary.FilesCopied, 2) << first.logText;
    // These entries are kept to prove that a.txt's raw compressed data is carried over unchanged.
    const std::vector<TEntry> before = ReadEntries(archive);

    // b.txt gets back the same modified time, and its length grows from 18 to 27 bytes. Only its
    // size and content tell the rerun that it changed.
    WriteFile(src + "b.txt", "second, longer version of b");
    SetModified(src + "b.txt", FileTime);
    WriteFile(src + "c.txt", "new");
    RunResult second = RunNow(p);
    // Three files: a.txt skipped, b.txt and the new c.txt copied.
    EXPECT_EQ(second.summary.FilesTotal, 3);
    EXPECT_EQ(second.summary.FilesCopied, 2);
    EXPECT_EQ(second.summary.FilesSkipped, 1);
    EXPECT_EQ(second.summary.BytesProcessed, second.summary.BytesTotal);
    EXPECT_EQ(second.summary.Errors, 0) << second.logText;
    // The skipped file is logged under its stored name, a.txt.
    EXPECT_TRUE(Contains(second.logText, "[a.txt] \r\n"));
    EXPECT_TRUE(Contains(second.logText, "File Skipped - Reason: FileUnChanged"));
    const std::vector<TEntry> after = ReadEntries(archive);
    ASSERT_EQ(after.size(), 3u);
    // a.txt is still the first entry, with the same CRC, size and raw bytes. It was carried
    // forward, not compressed again.
    EXPECT_EQ(after[0].Name, "a.txt");
    EXPECT_EQ(after[0].Crc, before[0].Crc);
    EXPECT_EQ(after[0].CompressedSize, before[0].CompressedSize);
    EXPECT_EQ(after[0].Stored, before[0].Stored);
    EXPECT_EQ(ReadEntry(archive, "b.txt"), "second, longer version of b");
    EXPECT_EQ(ReadEntry(archive, "c.txt"), "new");
    // unzip -tq returns 0 only when every entry tests good.
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive)).ExitCode, 0);

    // One second later is the same two-second step; four seconds later is a change.
    SetModified(src + "a.txt", FileTime + 1);
    SetModified(src + "c.txt", FileTime + 4);
    // a.txt and b.txt are skipped; c.txt, now four seconds newer, is copied again.
    RunResult third = RunNow(p);
    EXPECT_EQ(third.summary.FilesCopied, 1);
    EXPECT_EQ(third.summary.FilesSkipped, 2);
    EXPECT_EQ(third.summary.Errors, 0) << third.logText;
    // Even when most entries are carried forward, the reported compressed size is the whole new
    // archive.
    EXPECT_EQ(third.summary.CompressedBytes, GetFileSize64(archive));

    // Nothing changed at all: the archive stands as it is, and that is no error.
    const std::string unchanged = ReadFile(archive);
    RunResult fourth = RunNow(p);
    EXPECT_EQ(fourth.summary.FilesCopied, 0);
    EXPECT_EQ(fourth.summary.FilesSkipped, 3);
    EXPECT_EQ(fourth.summary.BytesProcessed, fourth.summary.BytesTotal);
    EXPECT_EQ(fourth.summary.Errors, 0) << fourth.logText;
    // The archive is byte for byte what it was, so nothing was written to it.
    EXPECT_EQ(ReadFile(archive), unchanged);
}

// An entry whose data no longer matches its CRC is no backup of its file, however unchanged the file is.
TEST_F(BackupCompress, DamagedEntryIsCompressedAfreshNotCarriedForward) {
    WriteFile(src + "a.txt", TextLike(50000));
    WriteFile(src + "b.txt", "b");
    SetModified(src + "a.txt", FileTime);
    SetModified(src + "b.txt", FileTime);
    TBackupProfile p = Compressed("Damaged", dst);
    p.BackupAttributes.ExcludeMatching = true;
    const std::string archive = dst + "Damaged.zip";
    ASSERT_EQ(RunNow(p).summary.FilesCopied, 2);
    std::string bytes = ReadFile(archive);
    // The raw stored bytes of the first entry, a.txt, found in the file so that one byte in the
    // middle of them can be changed.
    const std::string stored = ReadEntries(archive)[0].Stored;
    const std::size_t at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    // Flipping the 0x20 bit damages the data but leaves the directory intact, so only the CRC
    // check can find it.
    bytes[at + stored.size() / 2] ^= 0x20;
    WriteFile(archive, bytes);
    // Confirms that the damage shows before the rerun, so the rerun has something to find.
    ASSERT_NE(RunCommand("unzip -tq " + Quote(archive)).ExitCode, 0);

    WriteFile(src + "c.txt", "new"); // the archive is rewritten in any case
    RunResult rerun = RunNow(p);
    // The warning carries the full source path and a "?" prefix on its second line.
    EXPECT_TRUE(Contains(rerun.logText,
                         "[" + src + "a.txt] \r\n?                        Damaged archive entry replaced"))
        << rerun.logText;
    EXPECT_EQ(rerun.summary.FilesCopied, 2); // a.txt and c.txt
    // b.txt is still skipped: its entry was left undamaged.
    EXPECT_EQ(rerun.summary.FilesSkipped, 1);
    EXPECT_EQ(rerun.summary.Warnings, 2) << rerun.logText;
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive)).ExitCode, 0);
    // a.txt's content came from the source file, not from the damaged entry.
    EXPECT_EQ(ReadEntry(archive, "a.txt"), TextLike(50000));
    EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// The size a file tells is no promise: a pseudo-file tells 0 and has content. Its entry holds what was read,
// as the plain copy does.
TEST_F(BackupCompress, EntryHoldsWhatWasReadWhateverSizeTheFileTold) {
    (void)platform::ForceDirectories(src);
    // /proc/self/mounts reports size 0 to stat yet has content, and the check at 324 confirms the
    // 0.
    ASSERT_EQ(::symlink("/proc/self/mounts", (src + "mtab").c_str()), 0);
    WriteFile(src + "readonly.txt", TextLike(3000));
    // A file that can only be read must still go into the archive, as checked at 345.
    ASSERT_EQ(::chmod((src + "readonly.txt").c_str(), 0444), 0);
    ASSERT_EQ(GetFileSize64(src + "mtab"), 0);
    // Read before and after the run. If the two match, no mount changed meanwhile and the entry
    // must equal them exactly.
    const std::string before = ReadFile(src + "mtab");
    RunResult run = RunNow(Compressed("Pseudo", dst));
    const std::string after = ReadFile(src + "mtab");
    const std::string archive = dst + "Pseudo.zip";
    EXPECT_EQ(run.summary.Errors, 0) << run.logText;
    EXPECT_EQ(run.summary.FilesCopied, 2);
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive)).ExitCode, 0);
    const std::string stored = ReadEntry(archive, "mtab"); // libzip checks the data against size and CRC
    ASSERT_FALSE(stored.empty());
    if (before == after) { // no mount came or went meanwhile
        EXPECT_EQ(stored, after);
    }
    // Whatever changed, the proc mount line is there, so the entry holds real content.
    EXPECT_NE(stored.find(" /proc proc "), std::string::npos) << stored;
    const std::vector<TEntry> entries = ReadEntries(archive);
    const auto mtab =
        std::find_if(entries.begin(), entries.end(), [](const TEntry& e) { return e.Name == "mtab"; });
    ASSERT_NE(mtab, entries.end());
    // The entry records the bytes actually read, not the 0 that stat gave.
    EXPECT_EQ(mtab->Size, static_cast<std::int64_t>(stored.size()));
    // The log's size is formatted from the bytes read with "#,##0", the same way as for a plain
    // copy.
    EXPECT_TRUE(Contains(run.logText, "File Copied: Size (" + FormatFileSize("#,##0", stored.size()) + ")"))
        << run.logText;
    EXPECT_EQ(ReadEntry(archive, "readonly.txt"), TextLike(3000));
}

// Entries that another program appended under a name the archive holds: whichever a reader takes, none is
// a sure backup of the file, so the name counts as damaged and the file goes in afresh, alone.
TEST_F(BackupCompress, NameHeldTwiceIsReplacedByOneFreshEntry) {
    WriteFile(src + "s3.txt", "our content");
    WriteFile(src + "a.txt", "a");
    SetModified(src + "s3.txt", FileTime);
    SetModified(src + "a.txt", FileTime);
    TBackupProfile p = Compressed("Twins", dst);
    // With structure 1 the stored names keep the source folder's own name, "src/a.txt".
    p.BackupAttributes.DirectoryStructure = 1;
    p.BackupAttributes.ExcludeMatching = true;
    const std::string archive = dst + "Twins.zip";
    ASSERT_EQ(RunNow(p).summary.FilesCopied, 2);
    // Two appended entries under the name s3.txt, each with other content, leave three entries of
    // that name.
    AppendTwin(archive, "src/s3.txt", "foreign content");
    AppendTwin(archive, "src/s3.txt", "more foreign content");
    ASSERT_EQ(EntryNames(archive),
              (std::vector<std::string>{"src/a.txt", "src/s3.txt", "src/s3.txt", "src/s3.txt"}));

    // While the file cannot be read, every entry of its name stays as it was.
    WriteFile(src + "b.txt", "b"); // the archive is rewritten in any case
    {
        // Only opening s3.txt for reading fails, with EACCES; every other operation returns 0 and
        // goes ahead. The hook ends with this block, before the rerun.
        const ScopedFaultHook fault([this](platform::FaultOp op, const std::string& path) {
            return op == platform::FaultOp::OpenRead && path == src + "s3.txt" ? EACCES : 0;
        });
        RunResult unreadable = RunNow(p);
        EXPECT_TRUE(Contains(unreadable.logText, "File Skipped - Reason: OpenFile")) << unreadable.logText;
    }
    // All three s3.txt entries are still there, and the new b.txt is added at the end.
    EXPECT_EQ(EntryNames(archive),
              (std::vector<std::string>{"src/a.txt", "src/s3.txt", "src/s3.txt", "src/s3.txt", "src/b.txt"}));

    // Now the file can be read: one fresh entry replaces all three of that name, and b.txt keeps
    // its place.
    RunResult rerun = RunNow(p);
    EXPECT_TRUE(Contains(rerun.logText,
                         "[" + src + "s3.txt] \r\n?                        Damaged archive entry replaced"))
        << rerun.logText;
    // Besides the warning under the full path, the copy is logged under the stored name
    // src/s3.txt.
    EXPECT_TRUE(Contains(rerun.logText, "[src/s3.txt] \r\n"));
    EXPECT_EQ(rerun.summary.FilesCopied, 1);
    EXPECT_EQ(rerun.summary.FilesSkipped, 2); // a.txt and b.txt, unchanged
    EXPECT_EQ(rerun.summary.Errors, 0) << rerun.logText;
    EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"src/a.txt", "src/s3.txt", "src/b.txt"}));
    EXPECT_EQ(ReadEntry(archive, "src/s3.txt"), "our content");
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive)).ExitCode, 0);
}

// "\\" is a character of a file name here: the file a\b.txt is restored as itself, next to a/b.txt.
TEST_F(BackupCompress, RestoreKeepsNamesWithBackslashes) {
    // The backslash file and the file b.txt in folder a must both survive the archive and the
    // restore as separate files.
    WriteFile(src + "a\\b.txt", "the file named a\\b.txt");
    WriteFile(src + "a/b.txt", "the file b.txt in the folder a");
    RunResult run = RunNow(Compressed("Names", dst));
    ASSERT_EQ(run.summary.FilesCopied, 2) << run.logText;
    const std::string target = dir / "restored/";
    std::string errorText;
    // An empty errorText after the call is what marks a restore that went through.
    UnzipArchive(dst + "Names.zip", "*", target, "", true, {}, {}, errorText);
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(ReadFile(target + "a\\b.txt"), "the file named a\\b.txt");
    EXPECT_EQ(ReadFile(target + "a/b.txt"), "the file b.txt in the folder a");
}

TEST_F(BackupCompress, GenerationsPruneOnlyThisProfilesOwnArchives) {
    WriteFile(src + "a.txt", "a");
    WriteFile(src + "b.txt", "b");
    // Left from a period with one generation: goes first.
    WriteFile(dst + "Docs.zip", "old unsuffixed archive");
    // Not of this profile's family, however alike.
    const std::vector<std::string> others = {"Docs2_20030101_000000.zip", "docs_20030101_000000.zip",
                                             "Docs_20030101_000000.exe",  "Docs_2003.zip",
                                             "Docs_20030101_0000000.zip", "Docs_20030101_000000.zip.bak",
                                             "Docs-20030101-000000.zip"};
    for (const std::string& name : others)
        WriteFile(dst + name, "another archive");
    (void)platform::ForceDirectories(dst + "Docs_20020101_000000.zip/");
    WriteFile(dst + "Docs_20020101_000000.zip/inside.txt", "a folder named like an archive");

    TBackupProfile p = Compressed("Docs", dst);
    // Three generations, with Docs.zip counted as one of them until a fourth archive exists.
    p.BackupAttributes.Generations = 3;
    p.BackupAttributes.ExcludeMatching = true; // a new name each run: every file is compressed
    // Each stamp is the YYYYMMDD_HHMMSS of the time at the same index.
    const std::vector<std::string> stamps = {"20031231_235958", "20040101_000000", "20040101_000102",
                                             "20040102_101010"};
    const platform::DateParts times[] = {
        {2003, 12, 31, 23, 59, 58}, {2004, 1, 1, 0, 0, 0}, {2004, 1, 1, 0, 1, 2}, {2004, 1, 2, 10, 10, 10}};
    // The family is Docs.zip, plus "Docs_" followed by a 15-character stamp and ".zip". That is 5
    // + 15 + 4 = 24 characters, with ".zip" starting at index 20.
    auto ours = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Files(dst))
            if (name == "Docs.zip" ||
                (name.rfind("Docs_", 0) == 0 && name.size() == 24 && name.compare(20, 4, ".zip") == 0))
                names.push_back(name);
        return names;
    };
    for (std::size_t i = 0; i < 4; ++i) {
        RunResult run = RunAt(p, times[i]);
        EXPECT_EQ(run.summary.FilesCopied, 2) << i;
        EXPECT_EQ(run.summary.FilesSkipped, 0) << i;
        EXPECT_EQ(run.summary.Errors, 0) << run.logText;
        EXPECT_EQ(EntryNames(dst + "Docs_" + stamps[i] + ".zip"),
                  (std::vector<std::string>{"a.txt", "b.txt"}));
        // After two runs there are three: the old Docs.zip and two stamped archives. The third run
        // makes four, so Docs.zip goes.
        if (i == 1) {
            EXPECT_EQ(ours(), (std::vector<std::string>{"Docs.zip", "Docs_" + stamps[0] + ".zip",
                                                        "Docs_" + stamps[1] + ".zip"}));
        }
    }
    // After four runs the oldest stamped archive is gone, and the newest three are kept.
    EXPECT_EQ(ours(), (std::vector<std::string>{"Docs_" + stamps[1] + ".zip", "Docs_" + stamps[2] + ".zip",
                                                "Docs_" + stamps[3] + ".zip"}));

    // A clock set back: the archive just written sorts first, yet it is one of those kept.
    RunAt(p, {2001, 1, 1, 0, 0, 0});
    // The oldest stamped archive, stamps[1], is removed instead of the just-written 2001 archive.
    EXPECT_EQ(ours(), (std::vector<std::string>{"Docs_20010101_000000.zip", "Docs_" + stamps[2] + ".zip",
                                                "Docs_" + stamps[3] + ".zip"}));
    // A huge number of generations keeps everything.
    p.BackupAttributes.Generations = 4294967295u;
    RunAt(p, {2005, 1, 1, 0, 0, 0});
    // 4294967295 generations keep all four family archives after this run.
    EXPECT_EQ(ours().size(), 4u);
    // Back to one generation: the unsuffixed archive is the only one of the family left.
    p.BackupAttributes.Generations = 1;
    // One generation writes plain Docs.zip and removes every stamped archive of the family.
    RunAt(p, {2005, 1, 1, 0, 0, 2});
    EXPECT_EQ(ours(), std::vector<std::string>{"Docs.zip"});
    EXPECT_EQ(EntryNames(dst + "Docs.zip"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // None of the look-alikes is touched by any of the runs.
    for (const std::string& name : others)
        EXPECT_EQ(ReadFile(dst + name), "another archive") << name;
    EXPECT_EQ(ReadFile(dst + "Docs_20020101_000000.zip/inside.txt"), "a folder named like an archive");
}

TEST_F(BackupCompress, AbortMidArchiveLeavesTheOldArchiveAsItWas) {
    WriteFile(src + "a.txt", "a");
    TBackupProfile p = Compressed("Abort", dst);
    RunNow(p);
    const std::string archive = dst + "Abort.zip";
    const std::string before = ReadFile(archive);
    const int fd = ::open((src + "big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    // A 256 MiB file (256 << 20 bytes) made by ftruncate is large enough for status reports during
    // its copy.
    ASSERT_EQ(::ftruncate(fd, 256LL << 20), 0);
    ::close(fd);
    bool abortedMidFile = false;
    // Ends the run once, while big.bin is part-way through, with the position strictly between 0
    // and Max. The Terminated check keeps it to a single call.
    RunResult run = RunNow(p, [&](TBackupThread& t) {
        if (t.Status.Action == "Copying File" && t.Status.FileName == "big.bin" && t.Status.Position > 0 &&
            t.Status.Position < t.Status.Max && !t.Terminated()) {
            abortedMidFile = true;
            t.Terminate();
        }
    });
    ASSERT_TRUE(abortedMidFile);
    // The earlier archive is byte for byte as it was before the aborted run.
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Files(dst), std::vector<std::string>{"Abort.zip"}); // no temporary file left
    // The abort is logged as a compression error naming the archive.
    EXPECT_TRUE(Contains(run.logText, "[Compression Error Code (518)] \r\n"));
    EXPECT_TRUE(Contains(run.logText, "User aborted process(Zip file: " + archive + ")"));
    EXPECT_EQ(run.summary.CompressedBytes, 0);
    // a.txt was compressed before the abort, but no archive holds it: nothing was copied.
    EXPECT_FALSE(Contains(run.logText, "File Copied")) << run.logText;
    EXPECT_EQ(run.summary.FilesCopied, 0);
    EXPECT_EQ(run.summary.BytesProcessed, 0);
    EXPECT_EQ(run.summary.Errors, 1);
    // The abort counts as one error; the run still reports Failed as 0 and finishes once.
    EXPECT_EQ(run.result.Failed, 0);
    EXPECT_EQ(run.finishedEvents, 1);
}

// A destination that fills up while the archive is made: the error entry stands alone.
TEST_F(BackupCompress, FullDiskCountsNothingAsCopied) {
    // A 20 MB tmpfs on dst. Where it cannot be mounted, the test is skipped with the reason.
    testing_support::ScopedTmpfs disk(dst, "20m");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteFile(src + name, RandomBytes(8 << 20, static_cast<unsigned>(name[0])));
    RunResult run = RunNow(Compressed("Full", dst));
    EXPECT_TRUE(Contains(run.logText, "[Compression Error Code (")) << run.logText;
    EXPECT_FALSE(Contains(run.logText, "File Copied")) << run.logText;
    EXPECT_EQ(run.summary.FilesCopied, 0);
    EXPECT_EQ(run.summary.BytesProcessed, 0);
    EXPECT_EQ(run.summary.CompressedBytes, 0);
    // dst is left empty.
    EXPECT_EQ(Files(dst), std::vector<std::string>{}); // no partial archive or temporary file
}

TEST_F(BackupCompress, PasswordProtectsEveryEntryAndAWrongOneExtractsNothing) {
    WriteFile(src + "a.txt", TextLike(30000));
    WriteFile(src + "sub/b.bin", RandomBytes(5000));
    TBackupProfile p = Compressed("Secret", dst);
    p.BackupAttributes.Password = "s3cret pass";
    RunNow(p);
    const std::string archive = dst + "Secret.zip";
    for (const TEntry& entry : ReadEntries(archive))
        EXPECT_EQ(entry.Encryption, ZIP_EM_AES_256) << entry.Name;
    // 7z checks the archive with the right password and refuses it with a wrong one.
    EXPECT_EQ(RunCommand("7z t -p" + Quote("s3cret pass") + " " + Quote(archive)).ExitCode, 0);
    EXPECT_NE(RunCommand("7z t -pwrong " + Quote(archive)).ExitCode, 0);

    std::string error;
    // An empty mask extracts every entry, including sub/b.bin.
    UnzipArchive(archive, "", dir / "right/", "s3cret pass", true, {}, {}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(dir / "right/a.txt"), TextLike(30000));
    EXPECT_EQ(ReadFile(dir / "right/sub/b.bin"), RandomBytes(5000));
    // Told apart from a damaged archive, and before anything is written: not even the folders appear.
    for (const char* password : {"wrong", ""}) {
        SCOPED_TRACE(password);
        UnzipArchive(archive, "", dir / "wrong/", password, true, {}, {}, error);
        EXPECT_EQ(error, "The password is not correct.");
        EXPECT_FALSE(platform::PathExists(dir / "wrong/"));
    }
}

TEST_F(BackupCompress, ChangingThePasswordReEncryptsEntriesTheOnlyChangedTestWouldKeep) {
    WriteFile(src + "a.txt", "a");
    WriteFile(src + "b.txt", "b");
    TBackupProfile p = Compressed("Rekey", dst);
    p.BackupAttributes.ExcludeMatching = true;
    const std::string archive = dst + "Rekey.zip";
    struct TStep {
        const char* Password;
        int Copied;
        // The steps go: none, a new password, the same one again (nothing changes), another one,
        // then none. Every password change rewrites both unchanged files.
        int Encryption;
    } steps[] = {{"", 2, ZIP_EM_NONE},
                 {"new", 2, ZIP_EM_AES_256},
                 {"new", 0, ZIP_EM_AES_256},
                 {"other", 2, ZIP_EM_AES_256},
                 {"", 2, ZIP_EM_NONE}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Password);
        p.BackupAttributes.Password = step.Password;
        RunResult run = RunNow(p);
        EXPECT_EQ(run.summary.FilesCopied, step.Copied);
        // Every file the step does not copy is skipped, so skipped is 2 minus copied.
        EXPECT_EQ(run.summary.FilesSkipped, 2 - step.Copied);
        for (const TEntry& entry : ReadEntries(archive))
            EXPECT_EQ(entry.Encryption, step.Encryption) << entry.Name;
        // The entry opens with the step's password, or with none when the password is empty.
        EXPECT_EQ(ReadEntry(archive, "a.txt", step.Password), "a");
    }
}

TEST_F(BackupCompress, SelfExtractingArchiveRunsAndExtractsTheFiles) {
    WriteFile(src + "a.txt", TextLike(10000));
    WriteFile(src + "sub/b.bin", RandomBytes(3000));
    // A plain archive under the same base name must be left alone; the self-extractor is written
    // as Sfx.exe.
    WriteFile(dst + "Sfx.zip", "a plain archive of the same base");
    TBackupProfile p = Compressed("Sfx", dst);
    p.BackupAttributes.SelfExtracting = true;
    RunResult run = RunNow(p);
    EXPECT_EQ(run.summary.Errors, 0) << run.logText;
    const std::string exe = dst + "Sfx.exe";
    // X_OK passes only when the .exe is executable.
    EXPECT_EQ(::access(exe.c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(dst + "Sfx.zip"), "a plain archive of the same base");
    // unzip lists the entries held inside the .exe.
    EXPECT_NE(RunCommand("unzip -l " + Quote(exe)).Output.find("sub/b.bin"), std::string::npos);

    const std::string work = dir / "work/";
    (void)platform::ForceDirectories(work);
    // Runs the program from work with the folder argument "out", so the files land in work/out/.
    const TCommandResult extract = RunCommand("cd " + Quote(work) + " && " + Quote(exe) + " out");
    EXPECT_EQ(extract.ExitCode, 0) << extract.Output;
    EXPECT_EQ(ReadFile(work + "out/a.txt"), TextLike(10000));
    EXPECT_EQ(ReadFile(work + "out/sub/b.bin"), RandomBytes(3000));
}

// The self-extractor reads its arguments as programs do: "-" begins an option, --help tells how to use
// it, an unknown option is refused, and after "--" a folder may begin with "-". Only a folder argument
// extracts anything.
TEST_F(BackupCompress, SelfExtractingArchiveReadsOptionsBeforeItsFolder) {
    WriteFile(src + "a.txt", "a");
    TBackupProfile p = Compressed("Sfx", dst);
    p.BackupAttributes.SelfExtracting = true;
    ASSERT_EQ(RunNow(p).summary.Errors, 0);
    const std::string exe = dst + "Sfx.exe";
    const struct {
        const char* arguments;
        int exitCode;
        const char* said;        // a part of what it printed
        const char* extractedTo; // the folder that holds a.txt afterwards, or none
    } cases[] = {
        {"--help", 0, "Usage: ", nullptr},
        {"--bogus", 2, "unknown option --bogus", nullptr},
        {"-x out", 2, "unknown option -x", nullptr},
        {"one two", 2, "Usage: ", nullptr},
        {"-- -dash", 0, "1 files extracted", "-dash"},
        {"plain", 0, "1 files extracted", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Each case runs in its own folder named after its arguments, e.g. "work --help/". Files
        // from one case cannot show up in another.
        const std::string work = dir / ("work " + std::string(c.arguments) + "/");
        (void)platform::ForceDirectories(work);
        const TCommandResult run = RunCommand("cd " + Quote(work) + " && " + Quote(exe) + " " + c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.said)) << run.Output;
        std::vector<std::string> expected;
        if (c.extractedTo) {
            expected.push_back(std::string(c.extractedTo) + "/a.txt");
            EXPECT_EQ(ReadFile(work + c.extractedTo + "/a.txt"), "a");
        }
        // Cases with no folder to extract to must leave their work folder empty.
        EXPECT_EQ(Files(work), expected);
    }
}

TEST_F(BackupCompress, ArchiveThatCannotBeReadIsAnErrorAndStaysAsItIs) {
    WriteFile(src + "a.txt", "a");
    const std::string archive = dst + "Broken.zip";
    const std::string garbage = RandomBytes(4000);
    // An older generation, left from a time with more than one: with the current archive unreadable it is
    // the good one, and pruning must not take it.
    const std::string older = "Broken_20030101_000000.zip";
    WriteFile(dst + older, "an older generation");
    // An unreadable archive is handled the same way with the only-changed setting on and off.
    for (const bool onlyChanged : {true, false}) {
        SCOPED_TRACE(onlyChanged);
        // The garbage is written afresh before each pass, so the second pass starts as the first
        // did.
        WriteFile(archive, garbage);
        TBackupProfile p = Compressed("Broken", dst);
        p.BackupAttributes.ExcludeMatching = onlyChanged;
        RunResult run = RunNow(p);
        EXPECT_EQ(run.result.Failed, 0);
        EXPECT_EQ(run.finishedEvents, 1);
        EXPECT_TRUE(Contains(run.logText, "[Compression Error Code (519)] \r\n"));
        EXPECT_TRUE(Contains(run.logText, "Invalid zip file(Zip file: " + archive + ")"));
        EXPECT_EQ(run.summary.Errors, 1);
        EXPECT_EQ(run.summary.CompressedBytes, 0);
        EXPECT_EQ(ReadFile(archive), garbage);
        // Neither the unreadable archive nor the older generation was removed or rewritten, and no
        // other file was made.
        EXPECT_EQ(Files(dst), (std::vector<std::string>{"Broken.zip", older}));
    }
}

TEST_F(BackupCompress, UnusableDestinationWritesNoArchive) {
    WriteFile(src + "a.txt", "a");
    WriteFile(dir / "file", "a file where the destination folder should be");
    // Three destinations: an empty path, a relative path, and a path that runs through a file.
    for (const std::string& path : {std::string(), std::string("relative/"), dir / "file/sub/"}) {
        SCOPED_TRACE(path);
        TBackupProfile p = Compressed("Nowhere", path);
        p.DriveDestination.Active = true;
        RunResult run = RunNow(p);
        // The log names the bad path in brackets; for the empty path that is "[]".
        EXPECT_TRUE(Contains(run.logText, "[" + path + "] \r\n"));
        EXPECT_TRUE(Contains(run.logText, "Destination Invalid/Unavailable"));
        EXPECT_EQ(run.summary.Errors, 1);
    }
    // Neither the empty nor the relative destination wrote anything into the current folder.
    EXPECT_FALSE(platform::PathExists("Nowhere.zip"));
    EXPECT_FALSE(platform::PathExists("relative"));
}

TEST_F(BackupCompress, UnreadableFileIsSkippedWithItsReasonAndCounted) {
    WriteFile(src + "a.txt", "a");
    WriteFile(src + "locked.txt", "no access");
    // Only the read-open of locked.txt fails, with EACCES; a.txt opens as usual.
    const ScopedFaultHook fault([this](platform::FaultOp op, const std::string& path) {
        return op == platform::FaultOp::OpenRead && path == src + "locked.txt" ? EACCES : 0;
    });
    RunResult run = RunNow(Compressed("Locked", dst));
    // The skip is logged under an entry marked "! ".
    EXPECT_TRUE(Contains(run.logText, "! "));
    EXPECT_TRUE(Contains(run.logText, "[locked.txt] \r\n"));
    EXPECT_TRUE(Contains(run.logText, "File Skipped - Reason: OpenFile"));
    EXPECT_EQ(run.summary.FilesCopied, 1);
    EXPECT_EQ(run.summary.FilesSkipped, 1);
    EXPECT_EQ(run.summary.BytesProcessed, run.summary.BytesTotal);
    EXPECT_EQ(run.summary.Errors, 1);
    // The archive holds only a.txt; the skipped file gets no entry.
    EXPECT_EQ(EntryNames(dst + "Locked.zip"), std::vector<std::string>{"a.txt"});
}

} // namespace
