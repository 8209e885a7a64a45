// The layer's reader of Windows resource data (.res): the format windres writes and the
// build embeds, unchanged, in the ELF section ".win32res" of each executable. Used by the
// resource functions (the running module) and by the version functions (a file on disk).
// Internal to the layer.
//
// Every read is bounds-checked: malformed or truncated data is refused as a whole, never
// read outside the buffer given.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace win32 {

// A resource type or name: an ordinal (0xFFFF + id in the file) or a UTF-16 string.
struct ResourceId {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::wstring name;  // when !isOrdinal; as stored (comparisons fold case)
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    const unsigned char* data = nullptr;  // into the buffer that was parsed
    DWORD size = 0;
};

// Parses a whole .res image. The empty entry that opens every .res file (type ordinal 0)
// is skipped. Zero bytes after the last record are accepted as padding. Returns false,
// with `entries` cleared, when any record is malformed or runs past the end.
bool ParseResourceData(const unsigned char* data, size_t size, std::vector<ResourceEntry>& entries);

// The resource type or name the program passed (MAKEINTRESOURCEW(id), "#123" or a
// string) in the form of the table.
ResourceId ResourceIdFromArgument(LPCWSTR argument);

// True when `argument` (as converted above) names the same type or name as `id`:
// ordinals by value, strings without regard to case.
bool ResourceIdMatches(const ResourceId& id, const ResourceId& argument);

// Reads the bytes of the ".win32res" section of the ELF file at `path` (a UTF-8 path).
// Returns false and sets `error` to a Win32 error code when the file cannot be read
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...), is not an ELF executable
// (ERROR_BAD_FORMAT) or carries no such section (ERROR_RESOURCE_DATA_NOT_FOUND).
bool ReadResourceSectionFromFile(const std::string& path, std::vector<unsigned char>& section, DWORD& error);

// The running executable's resource table (empty when it carries no resources), built
// once on first use; entries point into the loaded section and live as long as the process.
const std::vector<ResourceEntry>& ModuleResources();

// The handle of the running executable as GetModuleHandleW(NULL) returns it.
HMODULE OwnModuleHandle();

}  // namespace win32
