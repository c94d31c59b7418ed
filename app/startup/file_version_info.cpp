// Reading the version section of a program file through the ELF section headers.
#include "app/startup/file_version_info.h"

#include "platform/file_io.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace {

// The first zero-terminated string of the section must equal this marker before any values are
// taken from it.
constexpr const char* SectionMarker = "BRIMVALE-VERSION";
// A version section is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t MaxSectionSize = 1 << 20;
// Caps both the section count and any section index read, so a damaged header cannot make the
// reader walk a huge table.
constexpr std::uint64_t MaxSectionHeaders = 1 << 16;

// Fixed-width fields of either byte order.
class ElfBytes {
public:
    ElfBytes(const std::string& data, bool bigEndian) : m_data(data), m_big(bigEndian) {}

    bool Fits(std::uint64_t offset, std::uint64_t size) const {
        return offset <= m_data.size() && size <= m_data.size() - offset;
    }
    // Assembles Size bytes at Offset in the chosen byte order, with no bounds check, so the caller
    // must pass a buffer long enough. Example: the bytes 01 02 read with size 2 give 0x0201 in
    // little-endian order and 0x0102 in big-endian order.
    std::uint64_t Read(std::uint64_t offset, int size) const {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(m_data[offset + static_cast<std::uint64_t>(i)]);
            const int shift = m_big ? 8 * (size - 1 - i) : 8 * i;
            value |= static_cast<std::uint64_t>(byte) << shift;
        }
        return value;
    }

private:
    const std::string& m_data;
    bool m_big;
};

bool ReadAt(platform::File& file, std::uint64_t offset, std::uint64_t size, std::string& out) {
    // A size that could not be allocated, or an offset that does not fit the signed offset Seek
    // takes, is refused before anything is read.
    if (size > std::numeric_limits<std::size_t>::max() / 2 ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    if (!file.Seek(static_cast<std::int64_t>(offset)))
        return false;
    std::size_t done = 0;
    // Reads are repeated until the buffer is full; end of file (0) or an error (-1) before that
    // fails the whole read.
    while (done < out.size()) {
        const std::int64_t n = file.Read(out.data() + done, out.size() - done).ValueOr(-1);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct SectionHeader {
    std::uint64_t nameOffset = 0, offset = 0, size = 0, type = 0;
};

constexpr std::uint64_t SHT_NOBITS_TYPE = 8;
constexpr std::uint64_t SHN_XINDEX_VALUE = 0xffff;

// The name of the section that holds the version values.
constexpr const char* VersionSectionName = ".brimvale_version";

// The content of the section SectionName of FileName; false when the file has none (or is no ELF file).
bool ReadElfSection(const std::string& fileName, const std::string& sectionName, std::string& content) {
    platform::File file;
    if (!file.OpenRead(fileName))
        return false;
    std::string ident;
    // The first 16 bytes are the ELF identification, which must start with the four-byte ELF
    // magic.
    if (!ReadAt(file, 0, 16, ident) || ident.compare(0, 4,
                                                     "\x7f"
                                                     "ELF") != 0)
        return false;
    // Per the ELF format, identification byte 4 is the class (1 means 32-bit, 2 means 64-bit) and
    // byte 5 is the data encoding (1 means little-endian, 2 means big-endian); any other value
    // rejects the file.
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1)
        return false;
    const bool big = ident[5] == 2;
    if (!big && ident[5] != 1)
        return false;

    std::string header;
    if (!ReadAt(file, 0, is64 ? 64 : 52, header))
        return false;
    const ElfBytes h(header, big);
    // These are the ELF header fields for the section table's offset, its entry size, its entry
    // count and the index of the section-name table, at their 32-bit or 64-bit positions.
    const std::uint64_t shoff = is64 ? h.Read(0x28, 8) : h.Read(0x20, 4);
    const std::uint64_t shentsize = h.Read(is64 ? 0x3a : 0x2e, 2);
    std::uint64_t shnum = h.Read(is64 ? 0x3c : 0x30, 2);
    std::uint64_t shstrndx = h.Read(is64 ? 0x3e : 0x32, 2);
    // An offset of zero means there is no section table, and each entry must be large enough to
    // hold every field read from it.
    if (shoff == 0 || shentsize < (is64 ? 64u : 40u))
        return false;

    // Reads entry Index at shoff + Index * shentsize: the name offset at 0 and the type at 4, then
    // the file offset and size at 0x18 and 0x20 (64-bit) or at 0x10 and 0x14 (32-bit).
    auto readHeader = [&](std::uint64_t index, SectionHeader& sh) {
        std::string raw;
        if (index > MaxSectionHeaders || !ReadAt(file, shoff + index * shentsize, shentsize, raw))
            return false;
        const ElfBytes b(raw, big);
        sh.nameOffset = b.Read(0, 4);
        sh.type = b.Read(4, 4);
        sh.offset = is64 ? b.Read(0x18, 8) : b.Read(0x10, 4);
        sh.size = is64 ? b.Read(0x20, 8) : b.Read(0x14, 4);
        return true;
    };
    // Files with very many sections keep the true counts in the first section header.
    SectionHeader first;
    if (!readHeader(0, first))
        return false;
    // The sh_link field of entry 0, at 0x28 (64-bit) or 0x18 (32-bit), read separately; a failed
    // read gives 0.
    const std::uint64_t firstLink = [&] {
        std::string raw;
        if (!ReadAt(file, shoff, shentsize, raw))
            return std::uint64_t{0};
        return ElfBytes(raw, big).Read(is64 ? 0x28 : 0x18, 4);
    }();
    // A zero count in the ELF header means the real count is in entry 0's size, and the index
    // 0xffff means the real name-table index is in entry 0's link.
    if (shnum == 0)
        shnum = first.size;
    if (shstrndx == SHN_XINDEX_VALUE)
        shstrndx = firstLink;
    // Even after those substitutions, a zero count, a count over the cap or a name index outside
    // the table rejects the file.
    if (shnum == 0 || shnum > MaxSectionHeaders || shstrndx >= shnum)
        return false;

    SectionHeader names;
    // The name table may be up to 16 MiB, sixteen times the cap on the version section.
    if (!readHeader(shstrndx, names) || names.size > MaxSectionSize * 16)
        return false;
    std::string nameTable;
    if (!ReadAt(file, names.offset, names.size, nameTable))
        return false;

    // Entry 0 is the null section, so the search starts at 1.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        SectionHeader sh;
        if (!readHeader(i, sh))
            return false;
        // A name offset outside the table is skipped; a name that reaches the table's end still
        // stops at the string's own terminating zero.
        if (sh.nameOffset >= nameTable.size())
            continue;
        const char* name = nameTable.c_str() + sh.nameOffset;
        if (sectionName != name)
            continue;
        // The first section with a matching name decides: if it occupies no file space or is over
        // the size cap, the search ends in failure rather than looking further.
        if (sh.type == SHT_NOBITS_TYPE || sh.size > MaxSectionSize)
            return false;
        return ReadAt(file, sh.offset, sh.size, content);
    }
    return false;
}

} // namespace

// Everything is read at construction; when nothing is found, every field keeps its default.
TFileVersionInfo::TFileVersionInfo(const std::string& fileName) : FileName(fileName) {
    ReadVersionInfo();
}

void TFileVersionInfo::ReadVersionInfo() {
    std::string section;
    if (!ReadElfSection(FileName, VersionSectionName, section))
        return;
    // Pairs of zero-terminated strings after the marker; a truncated last value is dropped.
    std::vector<std::string> parts;
    std::size_t at = 0;
    // Splits at each zero byte; any text after the last zero has no terminator and is dropped.
    while (at < section.size()) {
        const std::size_t end = section.find('\0', at);
        if (end == std::string::npos)
            break;
        parts.push_back(section.substr(at, end - at));
        at = end + 1;
    }
    if (parts.empty() || parts[0] != SectionMarker)
        return;
    std::map<std::string, std::string> values;
    // Strings after the marker are taken as name and value pairs; an odd last name without a value
    // is dropped, and emplace keeps the first of any repeated name.
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2)
        values.emplace(parts[i], parts[i + 1]);

    const std::array<std::pair<const char*, std::string*>, 12> fields{{
        {"CompanyName", &CompanyName},
        {"FileDescription", &FileDescription},
        {"FileVersion", &FileVersion},
        {"InternalName", &InternalName},
        {"LegalCopyright", &LegalCopyright},
        {"LegalTradeMarks", &LegalTradeMarks},
        {"Language", &Language},
        {"OriginalFilename", &OriginalFilename},
        {"ProductName", &ProductName},
        {"ProductVersion", &ProductVersion},
        {"Comments", &Comments},
        {"OleSelfRegister", &OleSelfRegister},
    }};
    for (const auto& [name, field] : fields) {
        const auto found = values.find(name);
        if (found == values.end())
            continue;
        *field = found->second;
        // FileVersion is also split into its four numbers.
        if (field == &FileVersion)
            ParseFileVersion(FileVersion);
    }
}

void TFileVersionInfo::ParseFileVersion(const std::string& text) {
    // A part counts only when all of it parses as a decimal 32-bit integer (from_chars accepts a
    // leading '-'); an empty part, a stray character or an overflow gives 0.
    auto toNumber = [](const std::string& part) {
        std::int32_t value = 0;
        const char* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        return ec == std::errc() && ptr == end && !part.empty() ? value : 0;
    };
    std::array<std::string, 4> parts;
    std::string rest = text;
    // Splits at the first three dots; whatever follows the third dot goes whole to the build part.
    // Example: "2.5" gives 2, 5, 0, 0; "1.2.3.4.5" gives 1, 2, 3 and a build part "4.5", which is
    // not a number and so becomes 0.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            parts[i] = rest;
            rest.clear();
            for (std::size_t j = i + 1; j < 4; ++j)
                parts[j].clear();
            break;
        }
        parts[i] = rest.substr(0, dot);
        rest = rest.substr(dot + 1);
        if (i == 2)
            parts[3] = rest;
    }
    Major = toNumber(parts[0]);
    Minor = toNumber(parts[1]);
    Release = toNumber(parts[2]);
    Build = toNumber(parts[3]);
}
