// Tests of the zip component: new and updated archives, events, skipped files, passwords, Zip64 and the
// self-extractor.
#include "engine/zip/zip_codes.h"
#include "engine/zip/zip_component.h"
#include "engine/zip/zip_compressor.h"
#include "platform/dos_time.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include "tests/engine/zip_test_util.h"
#include "tests/support/seams.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

using namespace zip_testing;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedFaultHook;
using testing_support::SetModified;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// What the events of one run reported, in order.
struct TEvents {
    // Filled by the handlers Watch installs. Tests compare Order as a whole, so the exact text of
    // each event, including the reason or code after the name, is part of what they check.
    std::vector<std::string>
        Order; // "pre <name>", "done <name>", "skip <name> <reason>", "warn <name> <code>"
    std::vector<std::pair<std::string, std::int64_t>> Progress; // file status: name, bytes processed
    // Sum of the sizes of files whose status arrived with completed set. An empty file adds
    // nothing, so this counts file bytes, not files.
    std::int64_t CompletedBytes = 0;
    // Incremented once per skip event, whatever its reason.
    std::int64_t SkippedFiles = 0;
};

// Each test gets a fresh temporary folder with src/ for the inputs and out/ for the archive. Runs
// are built through Compress, which can adjust a component before it starts.
class ZipComponentTest : public ::testing::Test {
protected:
    // Creates both folders before each test, so the tests can write into src/ and out/ without
    // setting them up. The results are discarded.
    void SetUp() override {
        (void)platform::ForceDirectories(m_src);
        (void)platform::ForceDirectories(m_dir / "out/");
    }

    // Stores files under their path below the source folder, as a "no folders" profile does.
    void Watch(TZipComponent& zip, TEvents& events) {
        // Only the name and source arguments are used. For a source under the source folder, the
        // proposed name is replaced by the path below it, so "<src>sub/b.bin" is stored as
        // "sub/b.bin". Other sources keep the component's proposal.
        zip.OnZipPreprocessingFile = [this, &events](TZipComponent*, std::string& name, const std::string&,
                                                     const std::string& source, std::int64_t, int, TDateTime,
                                                     TDateTime, TDateTime, int, bool, const std::string&,
                                                     bool&, int&, bool) {
            if (source.rfind(m_src, 0) == 0)
                name = source.substr(m_src.size());
            // Recorded after the renaming, so Order shows the stored name rather than the
            // proposal.
            events.Order.push_back("pre " + name);
        };
        // Called repeatedly for each file. Every call appends to Progress, but only the completing
        // call adds the file's size and records "done".
        zip.OnFileStatus = [&events](TZipComponent*, const std::string& name, std::int64_t size, std::int64_t,
                                     std::int64_t done, int, int, bool completed) {
            events.Progress.emplace_back(name, done);
            if (completed) {
                // On completion the bytes processed must equal the file's size, so a partly read
                // file fails here.
                EXPECT_EQ(done, size);
                events.CompletedBytes += size;
                events.Order.push_back("done " + name);
            }
        };
        // Of all the arguments, only the name and the last one, the skip reason, are recorded.
        zip.OnSkippingFile = [&events](TZipComponent*, const std::string& name, const std::string&,
                                       const std::string&, std::int64_t, std::int64_t, int, std::uint32_t,
                                       TDateTime, TDateTime, TDateTime, int, bool, int reason) {
            ++events.SkippedFiles;
            events.Order.push_back("skip " + name + " " + std::to_string(reason));
        };
        // The warning code is appended in decimal after the name.
        zip.OnWarning = [&events](TZipComponent*, const std::string& name, int code) {
            events.Order.push_back("warn " + name + " " + std::to_string(code));
        };
    }

    // Builds a fresh component for each call, so nothing carries over between runs except the
    // archive on disk. adjust runs after Watch and after the file specs are added, so it can wrap
    // or replace any handler Watch installed, or change the target or the module. An empty
    // password means the run does not encrypt. Returns the result code of CompressFiles.
    int Compress(const std::vector<std::string>& names, TEvents& events, const std::string& password = "",
                 const std::function<void(TZipComponent&)>& adjust = {}) {
        TZipComponent zip;
        Watch(zip, events);
        zip.ZipFilename = m_archive;
        zip.EncryptionPassword = password;
        // Temporary files go into the test folder, where ExpectNoLeftovers can see anything left
        // behind.
        zip.TempFolder = m_dir.Path();
        for (const std::string& name : names)
            zip.AddFileSpec(name.front() == '/' ? name : m_src + name);
        if (adjust)
            adjust(zip);
        return zip.CompressFiles();
    }

    // Overload for runs whose events nobody checks.
    int Compress(const std::vector<std::string>& names) {
        TEvents events;
        return Compress(names, events);
    }

    // No temporary file of ours is left beside the archive or in the temporary folder.
    void ExpectNoLeftovers() {
        // rfind('.', 0) only matches at position 0. The check therefore fails for any file or
        // folder below the test folder whose name begins with a dot, and passes for src/, out/ and
        // the archive itself.
        for (const std::string& name : TreeOf(m_dir.Path()))
            EXPECT_EQ(platform::ExtractFileName(name).rfind('.', 0), std::string::npos) << name;
    }

    // Declared before m_src and m_archive because their initialisers use it, and members are
    // initialised in declaration order.
    TempDir m_dir;
    std::string m_src = m_dir / "src/";
    std::string m_archive = m_dir / "out/backup.zip";
};

TEST_F(ZipComponentTest, NewArchiveHoldsEveryFileWithItsTimeAndEventsInOrder) {
    // A fixed zone makes the conversion between file times and the local DOS time in the archive
    // give the same result on every machine for the length of the test.
    ScopedEnv tz("TZ", "Europe/Berlin");
    // 3 << 20 is 3 MiB of compressible text, large enough to draw several progress reports.
    WriteFile(m_src + "a.txt", TextLike(3 << 20));
    WriteFile(m_src + "sub/b.bin", RandomBytes(100000));
    WriteFile(m_src + "empty.txt", "");
    SetModified(m_src + "a.txt", 1700000001); // an odd second: stored as the even one before it
    TEvents events;
    ASSERT_EQ(Compress({"a.txt", "sub/b.bin", "empty.txt"}, events), ZipResult::Success);

    // All naming events come before any completion, each in hand-over order: every file is named
    // first and compressed afterwards.
    EXPECT_EQ(events.Order, (std::vector<std::string>{"pre a.txt", "pre sub/b.bin", "pre empty.txt",
                                                      "done a.txt", "done sub/b.bin", "done empty.txt"}));
    // The progress values for a.txt must rise strictly from above -1, so a repeated or shrinking
    // report fails.
    std::int64_t last = -1;
    for (const auto& [name, done] : events.Progress) {
        if (name != "a.txt")
            continue;
        EXPECT_GT(done, last);
        last = done;
    }
    // More than two reports for a.txt shows that progress also arrives between the start and the
    // end of the file.
    EXPECT_GT(std::count_if(events.Progress.begin(), events.Progress.end(),
                            [](const auto& p) { return p.first == "a.txt"; }),
              2);
    // 3 << 20 is 3145728. Adding 100000 for b.bin gives 3245728, and the empty file adds 0.
    EXPECT_EQ(events.CompletedBytes, (3 << 20) + 100000);

    const std::vector<TEntry> entries = ReadEntries(m_archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "a.txt");
    // Entries come back in hand-over order, so a.txt is at index 0 and empty.txt at index 2. DOS
    // time keeps two-second steps, so the 1700000001 set above comes back as 1700000000.
    EXPECT_EQ(entries[0].Method, ZIP_CM_DEFLATE);
    // Text-like content must shrink to under half its size under deflate.
    EXPECT_LT(entries[0].CompressedSize, entries[0].Size / 2);
    EXPECT_EQ(entries[0].Modified, 1700000000);
    EXPECT_EQ(entries[2].Name, "empty.txt");
    // An empty file is stored rather than deflated.
    EXPECT_EQ(entries[2].Method, ZIP_CM_STORE);
    EXPECT_EQ(ReadEntry(m_archive, "sub/b.bin"), RandomBytes(100000));
    // unzip -t checks the CRC of every entry. Its output is printed on failure.
    const TCommandResult test = RunCommand("unzip -t " + Quote(m_archive));
    EXPECT_EQ(test.ExitCode, 0) << test.Output;
    const TCommandResult list = RunCommand("unzip -Z -l " + Quote(m_archive));
    EXPECT_NE(list.Output.find("-rw"), std::string::npos) << list.Output; // Unix permissions kept
    ExpectNoLeftovers();
}

TEST_F(ZipComponentTest, StoredNamesNeverBeginWithASlashNorClimbOut) {
    WriteFile(m_src + "a.txt", "a");
    WriteFile(m_src + "b.txt", "b");
    WriteFile(m_src + "c.txt", "c");
    TZipComponent zip;
    zip.ZipFilename = m_archive;
    // Records each name as offered, before the handler changes it.
    std::vector<std::string> proposals;
    zip.OnZipPreprocessingFile = [&](TZipComponent* sender, std::string& name, const std::string&,
                                     const std::string& source, std::int64_t, int, TDateTime, TDateTime,
                                     TDateTime, int, bool, const std::string&, bool&, int&, bool) {
        proposals.push_back(name);
        // On the first call only: a second CompressFiles or ExtractFiles started from inside a
        // handler of a running compression must be refused with Busy rather than run nested.
        if (proposals.size() == 1) {
            EXPECT_EQ(sender->CompressFiles(), ZipResult::Busy);
            EXPECT_EQ(sender->ExtractFiles(), ZipResult::Busy);
        }
        // The expectations below show how a proposal is cleaned. The leading slash goes, "." and
        // ".." segments are dropped rather than resolved, and empty segments collapse. So
        // "/../x/./../b.txt" is stored as "x/b.txt" and "Docs//c.txt" as "Docs/c.txt".
        if (source == m_src + "b.txt")
            name = "/../x/./../b.txt";
        if (source == m_src + "c.txt")
            name = "Docs//c.txt";
    };
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        zip.AddFileSpec(m_src + name);
    ASSERT_EQ(zip.CompressFiles(), ZipResult::Success);
    // Without Watch, the proposal is the full source path minus its leading slash. m_src starts
    // with '/', so substr(1) gives the same text.
    EXPECT_EQ(proposals[0], (m_src + "a.txt").substr(1));
    EXPECT_EQ(EntryNames(m_archive),
              (std::vector<std::string>{(m_src + "a.txt").substr(1), "x/b.txt", "Docs/c.txt"}));
}

TEST_F(ZipComponentTest, UpdateKeepsEntriesNotHandedOverOrExcludedByteForByte) {
    WriteFile(m_src + "a.txt", TextLike(50000, 1));
    WriteFile(m_src + "b.txt", TextLike(50000, 2));
    WriteFile(m_src + "c.txt", TextLike(50000, 3));
    // The first run goes through Watch, so the archive holds a.txt, b.txt and c.txt under their
    // short names.
    ASSERT_EQ(Compress({"a.txt", "b.txt", "c.txt"}), ZipResult::Success);
    const std::vector<TEntry> before = ReadEntries(m_archive);

    WriteFile(m_src + "a.txt", "changed a");
    WriteFile(m_src + "b.txt", "changed b, but left out");
    WriteFile(m_src + "d.txt", "new d");
    TEvents events;
    const int result = Compress({"a.txt", "b.txt", "d.txt"}, events, "", [&](TZipComponent& zip) {
        // Wraps the handler Watch installed, keeping its renaming and its "pre" event, and adds
        // checks after it.
        auto proposeName = zip.OnZipPreprocessingFile;
        zip.OnZipPreprocessingFile =
            [proposeName](TZipComponent* sender, std::string& name, const std::string& comment,
                          const std::string& source, std::int64_t size, int attributes, TDateTime modified,
                          TDateTime accessed, TDateTime created, int method, bool encrypted,
                          const std::string& password, bool& excluded, int& reason, bool existing) {
                proposeName(sender, name, comment, source, size, attributes, modified, accessed, created,
                            method, encrypted, password, excluded, reason, existing);
                EXPECT_FALSE(existing); // the proposal, the full path, is not what the first run stored
                TZipEntryInfo entry;
                // After the renaming, a.txt and b.txt are found from the first run and d.txt is
                // not, so the lookup works on the name the handler left.
                EXPECT_EQ(sender->FindExistingEntry(name, entry), name != "d.txt");
                if (name == "b.txt") {
                    // Excluding b.txt with FileUnChanged keeps its old entry. It appears as "skip
                    // b.txt 12" and makes the run report FilesSkipped.
                    excluded = true;
                    reason = ZipSkipReason::FileUnChanged;
                }
            };
    });
    EXPECT_EQ(result, ZipResult::FilesSkipped);
    // The skip event for b.txt comes right after its own "pre", before d.txt is named.
    EXPECT_EQ(events.Order, (std::vector<std::string>{"pre a.txt", "pre b.txt", "skip b.txt 12", "pre d.txt",
                                                      "done a.txt", "done d.txt"}));

    // Four entries: a.txt replaced at index 0, b.txt and c.txt kept at 1 and 2, and d.txt appended
    // at 3.
    const std::vector<TEntry> after = ReadEntries(m_archive);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].Name, "a.txt");
    EXPECT_EQ(ReadEntry(m_archive, "a.txt"), "changed a");
    // b.txt was rewritten on disk, so an equal CRC and equal stored bytes show that its old entry
    // was kept. c.txt was not handed over at all.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(after[i].Name, before[i].Name);
        EXPECT_EQ(after[i].Crc, before[i].Crc);
        EXPECT_EQ(after[i].Modified, before[i].Modified);
        EXPECT_EQ(after[i].Stored, before[i].Stored);
    }
    EXPECT_EQ(after[3].Name, "d.txt");
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(m_archive)).ExitCode, 0);
}

TEST_F(ZipComponentTest, NothingToWriteLeavesTheArchiveAsItIs) {
    WriteFile(m_src + "a.txt", "a");
    // With no file specs the run has nothing to do and does not create an archive.
    EXPECT_EQ(Compress({}), ZipResult::NothingToDo);
    EXPECT_FALSE(platform::PathExists(m_archive));
    ASSERT_EQ(Compress({"a.txt"}), ZipResult::Success);
    const std::string before = ReadFile(m_archive);
    // An old timestamp on the archive lets the check below show that the file was not rewritten,
    // not merely that its bytes match.
    SetModified(m_archive, 1000000000);
    TEvents events;
    const int result = Compress({"a.txt"}, events, "", [](TZipComponent& zip) {
        // Replaces Watch's naming handler outright, so no "pre" events are recorded. The name
        // arrives as the full path without its leading slash and is cut to its last segment,
        // "a.txt".
        zip.OnZipPreprocessingFile = [](TZipComponent* sender, std::string& name, const std::string&,
                                        const std::string&, std::int64_t, int, TDateTime, TDateTime,
                                        TDateTime, int, bool, const std::string&, bool& excluded, int&,
                                        bool) {
            name.erase(0, name.rfind('/') + 1);
            TZipEntryInfo entry;
            // Excludes the file whenever an entry of that name exists, without setting a reason.
            // The skip event still carries reason 1.
            excluded = sender->FindExistingEntry(name, entry);
        };
    });
    EXPECT_EQ(result, ZipResult::FilesSkipped); // all unchanged: the archive is current
    EXPECT_EQ(events.Order, std::vector<std::string>{"skip a.txt 1"});
    // Both the bytes and the modification time are unchanged: when every file is skipped, the
    // archive is not rewritten.
    EXPECT_EQ(ReadFile(m_archive), before);
    struct stat st {};
    ::stat(m_archive.c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(ZipComponentTest, AbortLeavesTheOldArchiveByteIdenticalAndNoTemporaryFiles) {
    // Four 3 MiB files with distinct content. The archive that must survive holds only f0.
    for (int i = 0; i < 4; ++i)
        WriteFile(m_src + "f" + std::to_string(i), TextLike(3 << 20, static_cast<unsigned>(i)));
    ASSERT_EQ(Compress({"f0"}), ZipResult::Success);
    const std::string before = ReadFile(m_archive);
    struct TCase {
        const char* Name;
        std::function<void(TZipComponent&)> Arm;
    };
    // Each case sets Abort from a different handler: while files are being named, while a file is
    // being compressed, and once all four files are done.
    const TCase cases[] = {
        {"in preprocessing",
         [](TZipComponent& zip) {
             auto inner = zip.OnZipPreprocessingFile;
             // The remaining arguments are forwarded as they came, so the inner handler still
             // writes through the references to name, excluded and reason.
             zip.OnZipPreprocessingFile = [inner](TZipComponent* sender, std::string& name, auto&&... rest) {
                 inner(sender, name, rest...);
                 if (name == "f2")
                     sender->Abort = true;
             };
         }},
        {"in the progress of a file",
         [](TZipComponent& zip) {
             // Replaces Watch's status handler. The first report for f1 with bytes processed
             // aborts in the middle of that file.
             zip.OnFileStatus = [](TZipComponent* sender, const std::string& name, std::int64_t, std::int64_t,
                                   std::int64_t done, int, int, bool) {
                 if (name == "f1" && done > 0)
                     sender->Abort = true;
             };
         }},
        {"while the archive is written",
         [](TZipComponent& zip) {
             // calls is copied into the lambda and counted inside the copy the component holds, so
             // each run of this case starts from zero.
             int calls = 0;
             zip.OnGlobalStatus = [calls](TZipComponent* sender, std::int64_t, std::int64_t processed,
                                          auto&&...) mutable {
                 if (processed == 4 && ++calls > 5) // the files are done: the archive is being written
                     sender->Abort = true;
             };
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEvents events;
        // Every case must end in UserAbort, with the old archive unchanged byte for byte and no
        // temporary file left in the test folder.
        EXPECT_EQ(Compress({"f0", "f1", "f2", "f3"}, events, "", c.Arm), ZipResult::UserAbort);
        EXPECT_EQ(ReadFile(m_archive), before);
        ExpectNoLeftovers();
    }
}

TEST_F(ZipComponentTest, AnUnreadableFileIsSkippedAndTheOthersGoIn) {
    WriteFile(m_src + "a.txt", "a");
    WriteFile(m_src + "locked.txt", "no access");
    WriteFile(m_src + "vanishing.txt", "gone before it is read");
    WriteFile(m_src + "z.txt", "z");
    // The hook returns an errno to make an operation fail, or 0 to let it proceed. Only reading
    // locked.txt fails, with EACCES, although the file exists.
    const ScopedFaultHook fault([this](platform::FaultOp op, const std::string& path) {
        return op == platform::FaultOp::OpenRead && path == m_src + "locked.txt" ? EACCES : 0;
    });
    TEvents events;
    const int result =
        Compress({"a.txt", "missing.txt", "locked.txt", "vanishing.txt", "z.txt"}, events, "",
                 [this](TZipComponent& zip) {
                     auto inner = zip.OnZipPreprocessingFile;
                     // Wraps Watch's handler so the stored names stay short while the deletion is
                     // timed off the naming.
                     zip.OnZipPreprocessingFile = [this, inner](TZipComponent* sender, std::string& name,
                                                                auto&&... rest) {
                         inner(sender, name, rest...);
                         if (name == "z.txt") // after vanishing.txt was examined and named
                             ::unlink((m_src + "vanishing.txt").c_str());
                     };
                 });
    EXPECT_EQ(result, ZipResult::FilesSkipped);
    // missing.txt is skipped before the naming handler ever sees it, so its skip event carries the
    // proposal: the full path without its leading slash.
    const std::string missing = (m_src + "missing.txt").substr(1);
    // The order shows two phases. The missing file is skipped where it stands among the "pre"
    // events, while locked.txt and vanishing.txt pass naming and are skipped only when reading
    // them fails, after a.txt is done. All three carry reason 103.
    EXPECT_EQ(events.Order,
              (std::vector<std::string>{"pre a.txt", "skip " + missing + " 103", "pre locked.txt",
                                        "pre vanishing.txt", "pre z.txt", "done a.txt", "skip locked.txt 103",
                                        "skip vanishing.txt 103", "done z.txt"}));
    // Only the two readable files end up in the archive.
    EXPECT_EQ(EntryNames(m_archive), (std::vector<std::string>{"a.txt", "z.txt"}));
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(m_archive)).ExitCode, 0);
}

// So many files that they are looked up ahead in several batches: the ones missing at either end of a batch
// are reported in their place, and every other file goes in with its own content.
TEST_F(ZipComponentTest, FilesMissingAmongManyAreSkippedInTheirPlace) {
    constexpr int Count = 2100;
    // The missing files sit on both sides of 1024 and of 2048, and at each end of the list: 0,
    // 1023, 1024, 2047, 2048 and 2099.
    const std::set<int> missing = {0, 1023, 1024, 2047, 2048, Count - 1};
    std::vector<std::string> names, expected;
    for (int i = 0; i < Count; ++i) {
        const std::string name = "f" + std::to_string(i);
        names.push_back(name);
        if (missing.count(i)) {
            // Skipped before naming, so the expected name is the full path without its leading
            // slash.
            expected.push_back("skip " + (m_src + name).substr(1) + " 103");
            continue;
        }
        // Each file holds its own name, so a file read in place of another shows up in the checks
        // below.
        WriteFile(m_src + name, name);
        expected.push_back("pre " + name);
    }
    TEvents events;
    EXPECT_EQ(Compress(names, events), ZipResult::FilesSkipped);
    // Every file yields exactly one "pre" or "skip" event before any "done", so the first 2100
    // events are the naming phase. If fewer arrived, resize leaves Order as it is and the
    // comparison reports the difference.
    events.Order.resize(std::min(events.Order.size(), expected.size())); // the pre and skip events
    EXPECT_EQ(events.Order, expected);
    // 2100 files minus 6 missing gives 2094 entries.
    EXPECT_EQ(EntryNames(m_archive).size(), Count - missing.size());
    // Samples the neighbours of the missing files; each must hold its own name.
    for (const char* name : {"f1", "f1022", "f1025", "f2046", "f2049", "f2098"})
        EXPECT_EQ(ReadEntry(m_archive, name), name);
}

// An entry that a file would replace stays exactly as it was when the file cannot be read.
TEST_F(ZipComponentTest, AFileThatCannotBeReadLeavesItsOldEntry) {
    WriteFile(m_src + "a.txt", TextLike(5000));
    WriteFile(m_src + "b.txt", "old b");
    ASSERT_EQ(Compress({"a.txt", "b.txt"}), ZipResult::Success);
    // The stored bytes of a.txt from the first run, at index 0.
    const std::string before = ReadEntries(m_archive)[0].Stored;
    WriteFile(m_src + "a.txt", "new a");
    WriteFile(m_src + "b.txt", "new b");
    // Only opening a.txt for reading fails; b.txt still reads.
    const ScopedFaultHook fault([this](platform::FaultOp op, const std::string& path) {
        return op == platform::FaultOp::OpenRead && path == m_src + "a.txt" ? EACCES : 0;
    });
    // a.txt is skipped but keeps both its place and its old stored bytes, while b.txt gets its new
    // content.
    EXPECT_EQ(Compress({"a.txt", "b.txt"}), ZipResult::FilesSkipped);
    EXPECT_EQ(EntryNames(m_archive), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(ReadEntries(m_archive)[0].Stored == before);
    EXPECT_EQ(ReadEntry(m_archive, "b.txt"), "new b");
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(m_archive)).ExitCode, 0);
}

TEST_F(ZipComponentTest, DuplicateStoredNamesAndFoldersAreNotStored) {
    WriteFile(m_src + "one/a.txt", "first");
    WriteFile(m_src + "two/a.txt", "second");
    (void)platform::ForceDirectories(m_src + "folder");
    TEvents events;
    const int result = Compress({"one/a.txt", "two/a.txt", "folder"}, events, "", [](TZipComponent& zip) {
        auto inner = zip.OnZipPreprocessingFile;
        zip.OnZipPreprocessingFile = [inner](TZipComponent* sender, std::string& name, auto&&... rest) {
            inner(sender, name, rest...);
            // Cuts the name to its last segment after Watch has recorded "pre", so both files
            // propose "a.txt" while Order still shows their paths.
            name.erase(0, name.rfind('/') + 1);
        };
    });
    EXPECT_EQ(result, ZipResult::FilesSkipped);
    // The second a.txt is skipped with reason 13 right after it is named. The folder yields
    // warning 323 under its raw spec path, which keeps the leading slash. Only the first a.txt is
    // compressed.
    EXPECT_EQ(events.Order, (std::vector<std::string>{"pre one/a.txt", "pre two/a.txt", "skip a.txt 13",
                                                      "warn " + m_src + "folder 323", "done a.txt"}));
    // The first file handed over keeps the name.
    EXPECT_EQ(ReadEntry(m_archive, "a.txt"), "first");
}

TEST_F(ZipComponentTest, PasswordEncryptsWithAes256AndDecidesWhatMayBeKept) {
    WriteFile(m_src + "a.txt", TextLike(20000));
    WriteFile(m_src + "b.txt", "short");
    // Dereferencing a fresh unique_ptr gives a throwaway TEvents for the reference parameter. The
    // pointer lives to the end of the full expression, which covers the call.
    ASSERT_EQ(Compress({"a.txt", "b.txt"}, *std::make_unique<TEvents>(), "s3cret"), ZipResult::Success);
    for (const TEntry& entry : ReadEntries(m_archive))
        EXPECT_EQ(entry.Encryption, ZIP_EM_AES_256) << entry.Name;
    EXPECT_EQ(ReadEntry(m_archive, "a.txt", "s3cret"), TextLike(20000));
    // ReadEntry returns this marker text when an entry cannot be opened, here because of a wrong
    // password.
    EXPECT_EQ(ReadEntry(m_archive, "a.txt", "wrong"), "<cannot open a.txt>");
    const TCommandResult test = RunCommand("7z t -ps3cret " + Quote(m_archive));
    EXPECT_EQ(test.ExitCode, 0) << test.Output;
    // 7-Zip accepts the right password and rejects a wrong one.
    EXPECT_NE(RunCommand("7z t -pwrong " + Quote(m_archive)).ExitCode, 0);

    struct TCase {
        const char* Password;
        bool Matches;
    };
    // Each run asks about the archive encrypted with "s3cret". Only a run with the same password
    // matches; a different password or none does not.
    for (const TCase& c : {TCase{"s3cret", true}, TCase{"other", false}, TCase{"", false}}) {
        SCOPED_TRACE(c.Password);
        std::vector<bool> answers;
        TEvents events;
        Compress({"a.txt"}, events, c.Password, [&](TZipComponent& zip) {
            zip.OnZipPreprocessingFile = [&](TZipComponent* sender, std::string&, const std::string&,
                                             const std::string&, std::int64_t, int, TDateTime, TDateTime,
                                             TDateTime, int, bool encrypted, const std::string&,
                                             bool& excluded, int&, bool) {
                // The encrypted argument tells whether this run has a password. *c.Password != 0
                // is true for any non-empty C string.
                EXPECT_EQ(encrypted, *c.Password != 0);
                answers.push_back(sender->ExistingEntryMatchesEncryption("a.txt"));
                answers.push_back(sender->ExistingEntryMatchesEncryption("b.txt"));
                // A name with no entry never matches.
                answers.push_back(sender->ExistingEntryMatchesEncryption("none.txt"));
                // Excluding every file leaves the archive untouched, so every round asks about the
                // same archive.
                excluded = true;
            };
        });
        EXPECT_EQ(answers, (std::vector<bool>{c.Matches, c.Matches, false}));
    }
    // Handed over again, an entry takes the encryption of the run: none, or the new password.
    Compress({"a.txt"}, *std::make_unique<TEvents>(), "");
    // a.txt, rewritten by a run without a password, is no longer encrypted. b.txt, not handed
    // over, keeps AES-256.
    EXPECT_EQ(ReadEntries(m_archive)[0].Encryption, ZIP_EM_NONE);
    EXPECT_EQ(ReadEntries(m_archive)[1].Encryption, ZIP_EM_AES_256);
    // b.txt rewritten with another password is readable with that password. 7-Zip then tests both
    // the plain a.txt and the newly encrypted b.txt.
    Compress({"b.txt"}, *std::make_unique<TEvents>(), "n3w");
    EXPECT_EQ(ReadEntry(m_archive, "b.txt", "n3w"), "short");
    EXPECT_EQ(RunCommand("7z t -pn3w " + Quote(m_archive)).ExitCode, 0);

    // An unencrypted archive does not match a run that asks for a password.
    ::unlink(m_archive.c_str());
    // Starts over, so the archive holds only an unencrypted a.txt.
    Compress({"a.txt"}, *std::make_unique<TEvents>());
    TZipComponent zip;
    zip.ZipFilename = m_archive;
    zip.EncryptionPassword = "s3cret";
    zip.AddFileSpec(m_src + "b.txt");
    bool matches = true;
    TZipEntryInfo entry;
    // A generic lambda that ignores the handler's parameters. It queries the archive while a run
    // that wants "s3cret" is under way.
    zip.OnZipPreprocessingFile = [&](TZipComponent* sender, auto&&...) {
        matches = sender->ExistingEntryMatchesEncryption("a.txt");
        EXPECT_TRUE(sender->FindExistingEntry("a.txt", entry));
    };
    zip.CompressFiles();
    // An unencrypted entry does not match a run with a password, yet FindExistingEntry still finds
    // it and reports its size and its lack of encryption.
    EXPECT_FALSE(matches);
    EXPECT_EQ(entry.Size, 20000);
    EXPECT_EQ(entry.Encryption, TZipEncryption::None);
}

// Kept entries are checked one after another through one reused buffer per thread: entries larger and
// smaller than it, empty ones and a damaged one between them must each get their own answer.
TEST_F(ZipComponentTest, KeptEntriesOfEverySizeAreEachCheckedOnTheirOwn) {
    // Sizes from 600000 down to 0, with large and small entries mixed and one empty entry. Each
    // file's seed is its size.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.bin", 600000}, {"b.bin", 10}, {"c.bin", 0}, {"d.bin", 300000}, {"e.bin", 70000}, {"f.bin", 1}};
    std::vector<std::string> names;
    for (const auto& [name, size] : files) {
        WriteFile(m_src + name, RandomBytes(size, static_cast<unsigned>(size)));
        names.push_back(name);
    }
    ASSERT_EQ(Compress(names), ZipResult::Success);
    // The whole archive file as bytes.
    std::string bytes = ReadFile(m_archive);
    const std::string stored = ReadEntries(m_archive)[4].Stored; // e.bin
    const std::size_t at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    // Flipping bit 0x20 in the middle of e.bin's stored bytes damages only that entry's data. Its
    // directory record is left as it was.
    bytes[at + stored.size() / 2] ^= 0x20;
    WriteFile(m_archive, bytes);

    // Three identical rounds: the answers must not depend on what the previous run, or the
    // previous entry in the same run, left behind.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> answers;
        TEvents events;
        Compress(names, events, "", [&](TZipComponent& zip) {
            zip.OnZipPreprocessingFile = [&](TZipComponent* sender, std::string& name, const std::string&,
                                             const std::string& source, std::int64_t, int, TDateTime,
                                             TDateTime, TDateTime, int, bool, const std::string&,
                                             bool& excluded, int&, bool) {
                // Sets the name directly, so Watch's handler and its events are not used here.
                name = source.substr(m_src.size());
                answers.push_back(name + (sender->ExistingEntryIntact(name) ? " intact" : " damaged"));
                // Excluding all files keeps the damaged archive unchanged for the next round.
                excluded = true;
            };
        });
        EXPECT_EQ(answers, (std::vector<std::string>{"a.bin intact", "b.bin intact", "c.bin intact",
                                                     "d.bin intact", "e.bin damaged", "f.bin intact"}));
    }
}

// The archive with the signature of its central directory overwritten.
std::string DamageCentralDirectory(std::string archive) {
    // Requires an archive of at least 22 bytes with no trailing comment. Its
    // end-of-central-directory record is then exactly the last 22 bytes, with the directory's
    // offset as a little-endian 32-bit value at bytes 16 to 19.
    const unsigned char* end = reinterpret_cast<const unsigned char*>(archive.data() + archive.size() - 22);
    // The top byte is widened before the shift by 24, so a value of 128 or more does not overflow
    // int. Bytes 2A 01 00 00 give offset 0x12A, which is 298.
    const std::size_t offset =
        end[16] | end[17] << 8 | end[18] << 16 | static_cast<std::size_t>(end[19]) << 24;
    // Overwrites the first byte of the signature of the directory's first record.
    archive[offset] = 'X';
    return archive;
}

TEST_F(ZipComponentTest, CorruptOrForeignExistingArchiveIsLeftUntouched) {
    WriteFile(m_src + "a.txt", "a");
    ASSERT_EQ(Compress({"a.txt"}), ZipResult::Success);
    const std::string valid = ReadFile(m_archive);
    struct TCase {
        const char* Name;
        std::string Content;
    };
    // Three ways an existing file fails as an archive: not a zip at all, missing its last 10 bytes
    // (which fall inside the end record), and an intact end record pointing at a broken directory.
    const TCase cases[] = {
        {"random bytes", RandomBytes(5000)},
        {"a cut-off archive", valid.substr(0, valid.size() - 10)},
        {"a damaged directory", DamageCentralDirectory(valid)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(m_archive, c.Content);
        // Every case must be refused with InvalidZipFile, leaving the file as it was and no
        // temporary file behind.
        EXPECT_EQ(Compress({"a.txt"}), ZipResult::InvalidZipFile);
        EXPECT_EQ(ReadFile(m_archive), c.Content);
        ExpectNoLeftovers();
    }
    EXPECT_EQ(ZipErrorText(ZipResult::InvalidZipFile), "Invalid zip file");
    WriteFile(m_archive, ""); // an empty file holds nothing to keep: it is replaced
    EXPECT_EQ(Compress({"a.txt"}), ZipResult::Success);
    EXPECT_EQ(EntryNames(m_archive), std::vector<std::string>{"a.txt"});
}

// Same fixture, but the archive is written as backup.exe with the self-extractor module in front
// of it.
class SelfExtractorTest : public ZipComponentTest {
protected:
    int CompressSfx(const std::vector<std::string>& names, const std::string& password = "") {
        TEvents events;
        return Compress(names, events, password, [this](TZipComponent& zip) {
            zip.ZipFilename = m_exe;
            // The module is taken from the build's resource folder under the file name as it
            // stands.
            zip.SfxBinaryModule = BuildResourceDir() + "xcdsfx32.bin";
        });
    }
    std::string m_exe = m_dir / "out/backup.exe";
};

TEST_F(SelfExtractorTest, RunsAndExtractsIntoTheGivenFolderAndSurvivesAnUpdate) {
    WriteFile(m_src + "a.txt", TextLike(10000));
    WriteFile(m_src + "sub/b.bin", RandomBytes(5000));
    ASSERT_EQ(CompressSfx({"a.txt", "sub/b.bin"}), ZipResult::Success);
    // The result must be executable.
    EXPECT_EQ(::access(m_exe.c_str(), X_OK), 0);
    // unzip can list the archive, so its zip part is readable despite the program in front of it.
    const TCommandResult list = RunCommand("unzip -l " + Quote(m_exe));
    EXPECT_NE(list.Output.find("sub/b.bin"), std::string::npos) << list.Output;
    EXPECT_EQ(EntryNames(m_exe), (std::vector<std::string>{"a.txt", "sub/b.bin"}));

    WriteFile(m_src + "c.txt", "added later");
    // A second run updates the executable: the earlier entries stay and c.txt is appended.
    ASSERT_EQ(CompressSfx({"c.txt"}), ZipResult::Success);
    EXPECT_EQ(EntryNames(m_exe), (std::vector<std::string>{"a.txt", "sub/b.bin", "c.txt"}));

    // A folder whose name contains a space, passed as the only argument, is where the program
    // extracts.
    const std::string target = m_dir / "extracted here";
    const TCommandResult run =
        RunCommand("cd " + Quote(m_dir.Path()) + " && " + Quote(m_exe) + " " + Quote(target));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFile(target + "/a.txt"), TextLike(10000));
    EXPECT_EQ(ReadFile(target + "/sub/b.bin"), RandomBytes(5000));
    EXPECT_EQ(ReadFile(target + "/c.txt"), "added later");

    // Without an argument the program extracts into the current folder. TreeOf lists folders with
    // a trailing slash, in name order.
    const std::string cwd = m_dir / "cwd/";
    (void)platform::ForceDirectories(cwd);
    EXPECT_EQ(RunCommand("cd " + Quote(cwd) + " && " + Quote(m_exe)).ExitCode, 0);
    EXPECT_EQ(TreeOf(cwd), (std::vector<std::string>{"a.txt", "c.txt", "sub/", "sub/b.bin"}));
}

// Runs the self-extractor on a terminal of its own and types Password when asked.
TCommandResult RunOnTerminal(const std::string& program, const std::string& folder,
                             const std::string& password) {
    int master = -1;
    // forkpty connects the child's standard streams and controlling terminal to a new
    // pseudo-terminal and gives the parent its master side. The child sees 0 as the return value.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Collects everything the program writes on its terminal until a read fails or returns 0,
    // which happens once the child has closed its side.
    TCommandResult result;
    char buffer[1024];
    bool answered = false;
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.Output.append(buffer, static_cast<std::size_t>(n));
        // Answers only the first prompt: the password and a newline are written once, as if typed.
        if (!answered && result.Output.find("Password: ") != std::string::npos) {
            const std::string line = password + "\n";
            (void)!::write(master, line.data(), line.size());
            answered = true;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    // A child ended by a signal reports -1. Exit code 127 comes from the child when execl could
    // not start the program.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The lines a program wrote on its terminal after it asked for the password.
std::vector<std::string> LinesAfterThePrompt(const std::string& output) {
    const std::string prompt = "Password: ";
    const std::size_t asked = output.find(prompt);
    std::vector<std::string> lines;
    std::string line;
    // Starts right after the prompt, or at the beginning if there is none. i runs up to
    // output.size() inclusive, so a last line without a newline is still kept.
    for (std::size_t i = asked == std::string::npos ? 0 : asked + prompt.size(); i <= output.size(); ++i) {
        // Both '\n' and '\r' end a line and empty lines are dropped, so the terminal's "\r\n"
        // pairs split cleanly. For example, "\r\nThe password is not correct.\r\n" after the
        // prompt gives just one line.
        if (i < output.size() && output[i] != '\n' && output[i] != '\r') {
            line += output[i];
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

// A wrong or missing password is told in one line before anything is written: not even the folder to
// extract into is made.
TEST_F(SelfExtractorTest, AsksForThePasswordOnTheTerminalAndChecksItBeforeWriting) {
    WriteFile(m_src + "secret.txt", "only with the password");
    WriteFile(m_src + "sub/deeper/more.txt", "also");
    // Both files are encrypted with "pa55". The nested path checks that folders inside the archive
    // are created as well.
    ASSERT_EQ(CompressSfx({"secret.txt", "sub/deeper/more.txt"}, "pa55"), ZipResult::Success);
    // The right password extracts everything, and the program exits with 0.
    const TCommandResult right = RunOnTerminal(m_exe, m_dir / "right", "pa55");
    EXPECT_EQ(right.ExitCode, 0) << right.Output;
    EXPECT_EQ(right.Output.find("pa55"), std::string::npos) << "the password is not echoed";
    EXPECT_EQ(ReadFile(m_dir / "right/secret.txt"), "only with the password");
    EXPECT_EQ(ReadFile(m_dir / "right/sub/deeper/more.txt"), "also");
    // A wrong password and an empty one are both refused.
    for (const char* password : {"guess", ""}) {
        SCOPED_TRACE(password);
        // The target is nested two levels deep, so the absence of "wrong" shows that no folder at
        // all was made.
        const TCommandResult wrong = RunOnTerminal(m_exe, m_dir / "wrong/here", password);
        // Exit code 1, with exactly one line of output after the prompt.
        EXPECT_EQ(wrong.ExitCode, 1) << wrong.Output;
        EXPECT_EQ(LinesAfterThePrompt(wrong.Output),
                  std::vector<std::string>{"The password is not correct."});
        EXPECT_FALSE(platform::PathExists(m_dir / "wrong"));
    }
}

TEST_F(SelfExtractorTest, MissingOrUnreadableModuleFailsBeforeAnythingIsWritten) {
    WriteFile(m_src + "a.txt", "a");
    TEvents events;
    // Returns an adjust callback that sets only the module path, so the target stays backup.zip.
    const auto withModule = [](const std::string& module) {
        return [module](TZipComponent& zip) { zip.SfxBinaryModule = module; };
    };
    // A module that does not exist gives SfxBinaryNotFound.
    EXPECT_EQ(Compress({"a.txt"}, events, "", withModule(m_dir / "nowhere/xcdsfx32.bin")),
              ZipResult::SfxBinaryNotFound);
    const std::string module = m_dir / "xcdsfx32.bin";
    WriteFile(module, "stub");
    // An existing module that cannot be opened for reading gives ReadSfxBinary, a different code.
    const ScopedFaultHook fault([module](platform::FaultOp op, const std::string& path) {
        return op == platform::FaultOp::OpenRead && path == module ? EACCES : 0;
    });
    EXPECT_EQ(Compress({"a.txt"}, events, "", withModule(module)), ZipResult::ReadSfxBinary);
    // Neither run created the archive or raised a single event. The same events object served both
    // runs, so the module was checked before any file was named.
    EXPECT_FALSE(platform::PathExists(m_archive));
    EXPECT_TRUE(events.Order.empty());
    // The numeric codes behind these two results and their texts.
    EXPECT_EQ(ZipErrorText(513), "Could not find the self-extractor binary");
    EXPECT_EQ(ZipErrorText(514), "An error occurred while reading data from the self-extractor binary");
}

TEST(ZipCodes, TablesGiveTextsNamesAndKinds) {
    std::string text = "unchanged";
    // This overload writes a text only for codes that have one. 0, 526, 527 and 530 leave the
    // string as it was, while 509 overwrites it.
    ZipErrorText(0, text);
    ZipErrorText(526, text);
    ZipErrorText(527, text);
    ZipErrorText(530, text);
    EXPECT_EQ(text, "unchanged");
    ZipErrorText(509, text);
    EXPECT_EQ(text, "No files ended up being processed");
    EXPECT_EQ(ZipErrorText(532), "Some files could not be extracted");
    EXPECT_EQ(ZipErrorText(999), "Compression library had an internal error");
    // Skip reasons are looked up by number. 12 is named FileUnChanged and does not count as an
    // error, while 13 does.
    ASSERT_NE(FindZipSkipReason(12), nullptr);
    EXPECT_STREQ(FindZipSkipReason(12)->Name, "FileUnChanged");
    EXPECT_FALSE(FindZipSkipReason(12)->IsError);
    EXPECT_TRUE(FindZipSkipReason(13)->IsError);
    EXPECT_STREQ(FindZipSkipReason(122)->Name, "Uncompress");
    // Numbers without an entry give nullptr, for skip reasons and warnings alike.
    EXPECT_EQ(FindZipSkipReason(115), nullptr);
    EXPECT_STREQ(FindZipWarning(323)->Name, "NoFilesMatched");
    EXPECT_EQ(FindZipWarning(321), nullptr);
    // The table sizes are pinned here, so adding or removing an entry means updating these counts.
    EXPECT_EQ(ZipSkipReasons().size(), 37u);
    EXPECT_EQ(ZipWarnings().size(), 23u);
}

} // namespace

namespace {

// Zip64: more entries than the classic directory can count.
TEST_F(ZipComponentTest, Zip64ArchiveWithMoreThan65535Entries) {
    // 64 entries past 65536, more than the classic 16-bit entry count can hold.
    constexpr int Count = 65536 + 64;
    // Each file is empty; only the number of entries matters.
    for (int i = 0; i < Count; ++i) {
        platform::File file;
        (void)file.Create(m_src + std::to_string(i));
    }
    {
        // A bare component with no handlers and no temporary folder. It is destroyed at the end of
        // the block, before the archive is read back.
        TZipComponent zip;
        zip.ZipFilename = m_archive;
        for (int i = 0; i < Count; ++i)
            zip.AddFileSpec(m_src + std::to_string(i));
        ASSERT_EQ(zip.CompressFiles(), ZipResult::Success);
    }
    std::vector<TZipEntryInfo> entries;
    // The component's own directory reader must count all 65600 entries.
    ASSERT_EQ(ReadZipDirectory(m_archive, entries), ZipResult::Success);
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(Count));
    const TCommandResult test = RunCommand("unzip -tq " + Quote(m_archive));
    // Only the first 2000 characters of unzip's output are printed on failure.
    EXPECT_EQ(test.ExitCode, 0) << test.Output.substr(0, 2000);
}

// Deflating 4 GiB takes about half a minute even when it is all zeros: run with BRIMVALE_HEAVY_TESTS=1.
TEST_F(ZipComponentTest, Zip64EntryOverFourGigabytes) {
    // The test is skipped unless the variable is set, whatever its value.
    if (!std::getenv("BRIMVALE_HEAVY_TESTS"))
        GTEST_SKIP() << "heavy: set BRIMVALE_HEAVY_TESTS=1 to compress a 4 GiB file";
    // 2^32 + 4096 = 4294971392 bytes, more than a 32-bit size field can hold.
    const std::int64_t size = (std::int64_t{1} << 32) + 4096;
    const std::string huge = m_src + "huge.img";
    {
        platform::File file;
        (void)file.Create(huge);
        // ftruncate extends the empty file to that size without writing data, so its content reads
        // as zeros.
        ASSERT_EQ(::ftruncate(file.Fd(), size), 0);
    }
    WriteFile(m_src + "small.txt", "small");
    TEvents events;
    ASSERT_EQ(Compress({"huge.img", "small.txt"}, events), ZipResult::Success);
    // 4294971392 bytes plus 5 for small.txt.
    EXPECT_EQ(events.CompletedBytes, size + 5);
    const std::vector<TEntry> entries = ReadEntries(m_archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Size, size);
    EXPECT_EQ(ReadEntry(m_archive, "small.txt"), "small");
    const TCommandResult list = RunCommand("unzip -l " + Quote(m_archive));
    // The listing must show the full 64-bit size.
    EXPECT_NE(list.Output.find("4294971392"), std::string::npos) << list.Output;
}

} // namespace

// Files above two blocks are deflated block by block on several workers and joined into one stream; every
// reader must take the entry as an ordinary one, whether the last block is whole, short or a single byte.
TEST_F(ZipComponentTest, LargeFilesDeflatedInBlocksReadBackEverywhere) {
    // Taken from the compressor itself, so the cases follow its block length.
    constexpr std::size_t Block = TParallelCompressor::BlockSize;
    struct TCase {
        const char* Name;
        std::string Content;
    };
    // Sizes relative to a block: a short last block, three whole blocks of incompressible data,
    // exactly two blocks (the threshold itself), two blocks plus one byte, and text, random and
    // text parts whose boundaries are offset from the blocks by 100 bytes.
    const std::vector<TCase> cases = {
        {"text.txt", TextLike(5 * Block + 12345)},
        {"random.bin", RandomBytes(3 * Block)},
        {"split-edge.txt", TextLike(2 * Block)},
        {"one-byte-tail.txt", TextLike(2 * Block + 1, 7)},
        {"mixed.dat", TextLike(Block + 100, 3) + RandomBytes(Block, 4) + TextLike(Block, 5)},
    };
    std::vector<std::string> names;
    for (const TCase& c : cases) {
        WriteFile(m_src + c.Name, c.Content);
        names.push_back(c.Name);
    }
    // Each round starts with no archive, once plain and once with AES.
    for (const std::string password : {"", "s3cret"}) {
        SCOPED_TRACE(password);
        ::unlink(m_archive.c_str());
        ASSERT_EQ(Compress(names, *std::make_unique<TEvents>(), password), ZipResult::Success);
        // Compared inside EXPECT_TRUE so that a mismatch prints only the name, not megabytes of
        // content.
        for (const TCase& c : cases)
            EXPECT_TRUE(ReadEntry(m_archive, c.Name, password) == c.Content) << c.Name;
        // 7-Zip must test the archive in both rounds.
        const TCommandResult sevenZip = RunCommand("7z t -p" + Quote(password) + " " + Quote(m_archive));
        EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Output;
        if (password.empty()) { // unzip cannot read AES entries
            const TCommandResult unzip = RunCommand("unzip -tq " + Quote(m_archive));
            EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output;
        }
    }
    ExpectNoLeftovers();
}

// A large file rewritten between its examination and its compression goes in as it then is, whole.
TEST_F(ZipComponentTest, LargeFileChangedAfterItWasExaminedGoesInAsItIs) {
    constexpr std::size_t Block = TParallelCompressor::BlockSize;
    // New sizes: under one block, between block boundaries, and larger than the file that was
    // examined.
    for (const std::size_t newSize : {Block / 2, 3 * Block + 7, 8 * Block}) {
        SCOPED_TRACE(newSize);
        ::unlink(m_archive.c_str());
        // Each run starts from 5 blocks, so the examined size is always 5 * Block.
        WriteFile(m_src + "big.txt", TextLike(5 * Block));
        const std::string rewritten = TextLike(newSize, 9);
        TEvents events;
        ASSERT_EQ(Compress({"big.txt"}, events, "",
                           [&](TZipComponent& zip) {
                               auto watched = zip.OnZipPreprocessingFile;
                               // Rewrites the file right after it is named, before it is
                               // compressed.
                               zip.OnZipPreprocessingFile = [&, watched](auto&&... args) {
                                   watched(args...);
                                   WriteFile(m_src + "big.txt", rewritten);
                               };
                           }),
                  ZipResult::Success);
        // The entry holds exactly the rewritten content, neither cut to the examined size nor
        // padded to it.
        EXPECT_TRUE(ReadEntry(m_archive, "big.txt") == rewritten);
        EXPECT_EQ(RunCommand("unzip -tq " + Quote(m_archive)).ExitCode, 0);
    }
}
