// Helpers of the zip tests.
#include "tests/engine/zip_test_util.h"

#include "engine/zip/zip_archive_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <zip.h>

namespace zip_testing {

// Runs the command through popen with "2>&1" appended, so Output holds standard output and
// standard error together; if popen fails, ExitCode stays -1 and Output stays empty.
TCommandResult RunCommand(const std::string& command) {
    TCommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Output.append(buffer, n);
    // Only a normal exit yields the shell's exit code; a child ended by a signal gives -1, the
    // same value as a failed popen.
    const int status = ::pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Each inner quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s' and
// the shell takes every other character as it stands.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// Holds the handle for one read; Handle is null when opening failed, and the destructor discards
// the archive so nothing is written back.
struct TArchive {
    explicit TArchive(const std::string& path) {
        zip_error_t error;
        Handle = OpenZipArchiveReadOnly(path, error);
        zip_error_fini(&error);
    }
    ~TArchive() {
        if (Handle)
            zip_discard(Handle);
    }
    zip_t* Handle;
};

std::string ReadAll(zip_file_t* file) {
    std::string data;
    char buffer[65536];
    zip_int64_t n;
    // zip_fread returns 0 at the end and -1 on failure; both stop the loop, and the check below
    // flags only the failure while the bytes read so far are still returned.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << zip_file_strerror(file);
    return data;
}

} // namespace

std::vector<TEntry> ReadEntries(const std::string& path) {
    TArchive archive(path);
    std::vector<TEntry> entries;
    EXPECT_NE(archive.Handle, nullptr) << path;
    if (!archive.Handle)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive.Handle, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW gives the name's bytes as stored, without converting their encoding.
        zip_stat_index(archive.Handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
        TEntry entry;
        entry.Name = st.name;
        entry.Crc = st.crc;
        entry.Size = static_cast<std::int64_t>(st.size);
        entry.CompressedSize = static_cast<std::int64_t>(st.comp_size);
        entry.Method = st.comp_method;
        entry.Encryption = st.encryption_method;
        entry.Modified = st.mtime;
        // When this open fails, Stored stays empty and the entry is still listed.
        if (zip_file_t* file =
                zip_fopen_index(archive.Handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENCRYPTED)) {
            entry.Stored = ReadAll(file);
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> EntryNames(const std::string& path) {
    std::vector<std::string> names;
    for (const TEntry& entry : ReadEntries(path))
        names.push_back(entry.Name);
    return names;
}

// Failures return marker text instead of failing the test, so a comparison with the expected
// content fails and shows why; an empty password is passed as null.
std::string ReadEntry(const std::string& path, const std::string& name, const std::string& password) {
    TArchive archive(path);
    if (!archive.Handle)
        return "<no archive>";
    zip_file_t* file =
        zip_fopen_encrypted(archive.Handle, name.c_str(), 0, password.empty() ? nullptr : password.c_str());
    if (!file)
        return "<cannot open " + name + ">";
    std::string data = ReadAll(file);
    zip_fclose(file);
    return data;
}

void AppendTwin(const std::string& path, const std::string& name, const std::string& content) {
    ASSERT_FALSE(name.empty());
    // Same length, only the last character differs, so no length field or offset changes when the
    // bytes are renamed: "a.txt" is written as "a.tx~", and a name ending in '~' gets '^'.
    const std::string standIn = name.substr(0, name.size() - 1) + (name.back() == '~' ? '^' : '~');
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr) << error;
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, standIn.c_str(), source, 0), 0) << zip_strerror(archive);
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);

    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    int renamed = 0; // the local header and the central directory
    for (std::size_t at = bytes.find(standIn); at != std::string::npos; at = bytes.find(standIn, at + 1)) {
        bytes.replace(at, standIn.size(), name);
        ++renamed;
    }
    // Exactly two matches are required; any other count stops the test before the file is
    // rewritten.
    ASSERT_EQ(renamed, 2);
    std::rewind(file);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// Whole words are appended until the text reaches Size, then cut to Size, so it may end mid-word;
// the longest word has 12 characters, which the reserve covers.
std::string TextLike(std::size_t size, unsigned seed) {
    static const char* const Words[] = {"backup ",      "archive ",    "profile ", "the ",    "of ",
                                        "destination ", "generation ", "file ",    "folder ", "and ",
                                        "\n",           "2024 ",       "12:00 "};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(Words) - 1);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size)
        text += Words[pick(random)];
    text.resize(size);
    return text;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    // Each 64-bit draw fills eight bytes, lowest byte first; with Size 10 the second draw supplies
    // only two.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            data[i + j] = static_cast<char>(value >> (8 * j));
    }
    return data;
}

std::vector<std::string> TreeOf(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        std::string name = item.path().lexically_relative(dir).string();
        // is_directory follows links, so the symlink check keeps a link to a folder without "/";
        // the iteration does not descend through such links.
        if (item.is_directory() && !item.is_symlink())
            name += "/";
        names.push_back(name);
    }
    // Sorted so listings compare equal whatever order the directory iteration gave.
    std::sort(names.begin(), names.end());
    return names;
}

std::string BuildResourceDir() {
    return std::string(BRIMVALE_BINARY_DIR) + "/share/brimvale/";
}

} // namespace zip_testing
