// Parsing of Windows resource data (.res) and finding it in ELF files. See resource_table.h.
//
// A .res file is a sequence of records, each DWORD-aligned:
//   DWORD DataSize, DWORD HeaderSize, TYPE, NAME, (pad to DWORD),
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId, DWORD Version, DWORD Characteristics,
//   then DataSize bytes of data at record + HeaderSize.
// TYPE and NAME are either 0xFFFF followed by a WORD ordinal, or a NUL-terminated UTF-16 string.
#include "kernel32/resource_table.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "kernel32/wide_string.h"

namespace win32 {
namespace {

// The fixed tail of a record header after TYPE and NAME.
constexpr size_t kHeaderTail = 16;
// A header holds at least the two sizes, two ordinals and the tail.
constexpr size_t kMinHeader = 8 + 4 + 4 + kHeaderTail;
// Resource sections larger than this are refused rather than read into memory.
constexpr uint64_t kMaxSection = 256u << 20;

size_t AlignDword(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

uint16_t Read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a TYPE or NAME field starting at `offset`, which must end before `limit`.
bool ReadId(const unsigned char* data, size_t limit, size_t& offset, ResourceId& id) {
    if (limit < 2 || offset > limit - 2) return false;
    if (Read16(data + offset) == 0xFFFF) {
        if (offset > limit - 4) return false;
        id.isOrdinal = true;
        id.ordinal = Read16(data + offset + 2);
        offset += 4;
        return true;
    }
    std::u16string text;
    for (;;) {
        if (offset > limit - 2) return false;  // no terminating NUL inside the header
        char16_t unit = Read16(data + offset);
        offset += 2;
        if (unit == 0) break;
        text.push_back(unit);
    }
    id.isOrdinal = false;
    id.name = Utf16ToWide(text);
    return true;
}

bool AllZero(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

}  // namespace

bool ParseResourceData(const unsigned char* data, size_t size, std::vector<ResourceEntry>& entries) {
    entries.clear();
    if (!data && size) return false;
    size_t offset = 0;
    while (offset < size) {
        size_t left = size - offset;
        if (left < kMinHeader) {
            if (AllZero(data + offset, left)) break;  // padding after the last record
            entries.clear();
            return false;
        }
        const unsigned char* record = data + offset;
        uint32_t dataSize = Read32(record);
        uint32_t headerSize = Read32(record + 4);
        if (headerSize == 0 && dataSize == 0 && AllZero(record, left)) break;
        if (headerSize < kMinHeader || headerSize > left || dataSize > left - headerSize) {
            entries.clear();
            return false;
        }
        ResourceEntry entry;
        size_t field = 8;
        if (!ReadId(record, headerSize, field, entry.type) || !ReadId(record, headerSize, field, entry.name)) {
            entries.clear();
            return false;
        }
        field = AlignDword(field);
        if (field > headerSize || headerSize - field < kHeaderTail) {
            entries.clear();
            return false;
        }
        entry.language = Read16(record + field + 6);
        entry.data = record + headerSize;
        entry.size = dataSize;
        // The empty record that opens every .res file describes nothing.
        if (!(entry.type.isOrdinal && entry.type.ordinal == 0)) entries.push_back(std::move(entry));
        size_t next = AlignDword(static_cast<size_t>(headerSize) + dataSize);
        if (next >= left) break;
        offset += next;
    }
    return true;
}

ResourceId ResourceIdFromArgument(LPCWSTR argument) {
    ResourceId id;
    if (IS_INTRESOURCE(argument)) {
        id.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(argument));
        return id;
    }
    // "#123" names the ordinal 123, as on Windows.
    if (argument[0] == L'#' && argument[1] != 0) {
        unsigned long value = 0;
        const wchar_t* p = argument + 1;
        for (; *p >= L'0' && *p <= L'9' && value <= 0xFFFF; ++p) value = value * 10 + static_cast<unsigned>(*p - L'0');
        if (*p == 0 && value <= 0xFFFF) {
            id.ordinal = static_cast<WORD>(value);
            return id;
        }
    }
    id.isOrdinal = false;
    id.name = argument;
    return id;
}

bool ResourceIdMatches(const ResourceId& id, const ResourceId& argument) {
    if (id.isOrdinal != argument.isOrdinal) return false;
    if (id.isOrdinal) return id.ordinal == argument.ordinal;
    return FoldCase(id.name) == FoldCase(argument.name);
}

namespace {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_FILE_NOT_FOUND;
    }
}

// True when `length` bytes at `offset` lie inside a file of `fileSize` bytes.
bool FitsInFile(uint64_t fileSize, uint64_t offset, uint64_t length) {
    return offset <= fileSize && length <= fileSize - offset;
}

bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void* out, size_t length) {
    if (!FitsInFile(fileSize, offset, length)) return false;
    unsigned char* p = static_cast<unsigned char*>(out);
    while (length > 0) {
        ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

bool ReadResourceSectionFromFile(const std::string& path, std::vector<unsigned char>& section, DWORD& error) {
    section.clear();
    Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    struct stat info;
    if (fstat(file.fd, &info) != 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = ERROR_BAD_FORMAT;
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    Elf64_Ehdr header;
    error = ERROR_BAD_FORMAT;
    if (!ReadAt(file.fd, fileSize, 0, &header, sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || (header.e_type != ET_EXEC && header.e_type != ET_DYN)) {
        return false;
    }
    if (header.e_shoff == 0 || header.e_shnum == 0 || header.e_shentsize < sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;  // a stripped file without section headers
        return false;
    }
    auto readSection = [&](unsigned index, Elf64_Shdr& out) {
        uint64_t at = header.e_shoff + static_cast<uint64_t>(index) * header.e_shentsize;
        return at >= header.e_shoff && ReadAt(file.fd, fileSize, at, &out, sizeof out);
    };
    Elf64_Shdr names;
    // Sizes are checked against the file before anything is allocated for them.
    if (!readSection(header.e_shstrndx, names) || names.sh_type == SHT_NOBITS || names.sh_size > kMaxSection ||
        !FitsInFile(fileSize, names.sh_offset, names.sh_size))
        return false;
    std::vector<char> nameTable(names.sh_size);
    if (!ReadAt(file.fd, fileSize, names.sh_offset, nameTable.data(), nameTable.size())) return false;
    static const char kSection[] = ".win32res";
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr candidate;
        if (!readSection(i, candidate)) return false;
        if (candidate.sh_name >= nameTable.size()) continue;
        size_t room = nameTable.size() - candidate.sh_name;
        if (room < sizeof kSection || std::memcmp(&nameTable[candidate.sh_name], kSection, sizeof kSection) != 0) continue;
        if (candidate.sh_type == SHT_NOBITS || candidate.sh_size > kMaxSection ||
            !FitsInFile(fileSize, candidate.sh_offset, candidate.sh_size))
            return false;
        section.resize(candidate.sh_size);
        if (!ReadAt(file.fd, fileSize, candidate.sh_offset, section.data(), section.size())) {
            section.clear();
            return false;
        }
        return true;
    }
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
}

}  // namespace win32
