// Version information: GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW.
//
// The version resource (RT_VERSION, VS_VERSION_INFO) is read from the file named: the ELF
// executable's ".win32res" section holds the .res image the build embedded. A block of the
// VS_VERSIONINFO tree is
//   WORD wLength (the block with its children), WORD wValueLength (bytes for binary values,
//   UTF-16 units for text), WORD wType (1 text, 0 binary), the key as NUL-terminated UTF-16,
//   padding to a DWORD, the value, padding to a DWORD, the child blocks.
// Every read is bounded by the enclosing block; a malformed block is simply not found.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "kernel32/resource_table.h"
#include "kernel32/wide_string.h"
#include "version/version_buffer.h"

namespace win32 {
namespace {

constexpr uint32_t kAreaMagic = 0x31575651;  // "QVW1"
constexpr size_t kAreaHeader = 16;
constexpr size_t kAreaEntry = 12;
constexpr int kMaxDepth = 16;

size_t Align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

size_t Align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

uint16_t Read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Write32(unsigned char* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// One block of the tree, located inside [begin, limit) of a buffer.
struct Block {
    size_t begin = 0;
    size_t end = 0;          // begin + wLength
    uint16_t valueLength = 0;
    uint16_t type = 0;
    std::u16string key;
    size_t value = 0;        // offset of the value
    size_t valueBytes = 0;   // bytes of the value inside the block
    size_t children = 0;     // offset of the first child
};

bool ReadBlock(const unsigned char* data, size_t begin, size_t limit, Block& block) {
    if (begin > limit || limit - begin < 6) return false;
    uint16_t length = Read16(data + begin);
    if (length < 6 || length > limit - begin) return false;
    block.begin = begin;
    block.end = begin + length;
    block.valueLength = Read16(data + begin + 2);
    block.type = Read16(data + begin + 4);
    block.key.clear();
    size_t p = begin + 6;
    for (;;) {
        if (p > block.end || block.end - p < 2) return false;
        char16_t unit = Read16(data + p);
        p += 2;
        if (unit == 0) break;
        block.key.push_back(unit);
    }
    block.value = std::min(Align4(p), block.end);
    size_t room = block.end - block.value;
    if (block.type == 1) {
        // Text: a count of UTF-16 units; a count running past the block is cut at its end.
        block.valueBytes = std::min(room, size_t{block.valueLength} * 2);
    } else {
        if (block.valueLength > room) return false;
        block.valueBytes = block.valueLength;
    }
    block.children = std::min(Align4(block.value + block.valueBytes), block.end);
    return true;
}

// Calls `visit` for each well-formed child of `parent`; stops at the first malformed one.
template <class Visit>
void ForEachChild(const unsigned char* data, const Block& parent, Visit visit) {
    size_t at = parent.children;
    while (at < parent.end) {
        Block child;
        if (!ReadBlock(data, at, parent.end, child)) return;
        if (!visit(child)) return;
        at = Align4(child.end);
    }
}

bool KeyEquals(const std::u16string& key, const std::wstring& wanted) {
    return FoldCase(Utf16ToWide(key)) == FoldCase(wanted);
}

// The text of a text value, as WCHARs, from its UTF-16 units (the stored NUL included).
std::wstring TextOf(const unsigned char* data, const Block& block) {
    std::u16string units;
    for (size_t i = 0; i + 1 < block.valueBytes; i += 2) units.push_back(Read16(data + block.value + i));
    return Utf16ToWide(units);
}

struct Text {
    size_t valueOffset;
    std::wstring text;
};

void CollectTexts(const unsigned char* data, const Block& block, int depth, std::vector<Text>& texts) {
    if (block.type == 1 && block.valueBytes > 0) texts.push_back({block.value, TextOf(data, block)});
    if (depth >= kMaxDepth) return;
    ForEachChild(data, block, [&](const Block& child) {
        CollectTexts(data, child, depth + 1, texts);
        return true;
    });
}

}  // namespace

bool BuildVersionBuffer(const unsigned char* resource, size_t size, std::vector<unsigned char>& buffer,
                        DWORD& error) {
    buffer.clear();
    Block root;
    if (!resource || !ReadBlock(resource, 0, size, root)) {
        error = ERROR_BAD_FORMAT;
        return false;
    }
    const size_t rawLength = root.end;
    std::vector<Text> texts;
    CollectTexts(resource, root, 0, texts);

    size_t area = Align8(rawLength);
    size_t textAt = area + kAreaHeader + kAreaEntry * texts.size();
    size_t total = textAt;
    for (const Text& t : texts) total += (t.text.size() + 1) * sizeof(WCHAR);
    if (total > 0xFFFFFFFFu) {
        error = ERROR_BAD_FORMAT;
        return false;
    }
    buffer.assign(total, 0);
    std::memcpy(buffer.data(), resource, rawLength);
    unsigned char* header = buffer.data() + area;
    Write32(header, kAreaMagic);
    Write32(header + 4, static_cast<uint32_t>(rawLength));
    Write32(header + 8, static_cast<uint32_t>(texts.size()));
    Write32(header + 12, static_cast<uint32_t>(total - area));
    for (size_t i = 0; i < texts.size(); ++i) {
        unsigned char* entry = header + kAreaHeader + kAreaEntry * i;
        Write32(entry, static_cast<uint32_t>(texts[i].valueOffset));
        Write32(entry + 4, static_cast<uint32_t>(textAt));
        Write32(entry + 8, static_cast<uint32_t>(texts[i].text.size()));
        std::memcpy(buffer.data() + textAt, texts[i].text.data(), texts[i].text.size() * sizeof(WCHAR));
        textAt += (texts[i].text.size() + 1) * sizeof(WCHAR);
    }
    return true;
}

namespace {

// The RT_VERSION resource (name VS_VERSION_INFO = 1) of the file, as a built buffer.
bool LoadVersionBuffer(LPCWSTR fileName, std::vector<unsigned char>& buffer, DWORD& error) {
    std::vector<unsigned char> section;
    if (!ReadResourceSectionFromFile(WidePathToUtf8(fileName), section, error)) return false;
    std::vector<ResourceEntry> entries;
    if (!ParseResourceData(section.data(), section.size(), entries)) {
        error = ERROR_BAD_FORMAT;
        return false;
    }
    const ResourceEntry* found = nullptr;
    bool typeSeen = false;
    for (const ResourceEntry& entry : entries) {
        if (!entry.type.isOrdinal || entry.type.ordinal != 16) continue;
        typeSeen = true;
        if (entry.name.isOrdinal && entry.name.ordinal == 1 && (!found || entry.language == 0)) found = &entry;
    }
    if (!found) {
        error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    return BuildVersionBuffer(found->data, found->size, buffer, error);
}

// Converted text of raw blocks that were not made by GetFileVersionInfoW (the module's own
// resource data from LoadResource): kept for the life of the process, like the data.
const WCHAR* CachedText(const unsigned char* data, const Block& block, UINT& length) {
    static std::mutex lock;
    static std::map<const unsigned char*, std::wstring>* cache = new std::map<const unsigned char*, std::wstring>;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache->find(data + block.value);
    if (it == cache->end()) it = cache->emplace(data + block.value, TextOf(data, block)).first;
    length = static_cast<UINT>(it->second.size());
    return it->second.c_str();
}

bool IsModuleResourceData(const void* block) {
    for (const ResourceEntry& entry : ModuleResources()) {
        if (entry.data == block) return true;
    }
    return false;
}

}  // namespace
}  // namespace win32

extern "C" DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    if (!lptstrFilename) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<unsigned char> buffer;
    DWORD error = 0;
    if (!win32::LoadVersionBuffer(lptstrFilename, buffer, error)) {
        SetLastError(error);
        return 0;
    }
    return static_cast<DWORD>(buffer.size());
}

extern "C" BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
    if (!lptstrFilename || !lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<unsigned char> buffer;
    DWORD error = 0;
    if (!win32::LoadVersionBuffer(lptstrFilename, buffer, error)) {
        SetLastError(error);
        return FALSE;
    }
    // A buffer cut short would leave VerQueryValueW with block lengths that run past its
    // end, so a short buffer is refused rather than filled in part.
    if (dwLen < buffer.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, buffer.data(), buffer.size());
    return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (lplpBuffer) *lplpBuffer = nullptr;
    if (puLen) *puLen = 0;
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned char* data = static_cast<const unsigned char*>(pBlock);
    win32::Block block;
    size_t rootLength = win32::Read16(data);
    if (!win32::ReadBlock(data, 0, rootLength, block)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Walk the path one key at a time; empty components (leading, doubled '\') are skipped.
    std::wstring path = lpSubBlock;
    size_t at = 0;
    int depth = 0;
    bool inStringTable = false;
    while (at <= path.size()) {
        size_t next = path.find(L'\\', at);
        if (next == std::wstring::npos) next = path.size();
        std::wstring key = path.substr(at, next - at);
        at = next + 1;
        if (key.empty()) continue;
        if (++depth > win32::kMaxDepth) break;
        if (depth == 1) inStringTable = win32::KeyEquals(u"StringFileInfo", key);
        bool found = false;
        win32::Block parent = block;
        win32::ForEachChild(data, parent, [&](const win32::Block& child) {
            if (!win32::KeyEquals(child.key, key)) return true;
            block = child;
            found = true;
            return false;
        });
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
    }
    // A value of a type other than text (1) and binary (0) is malformed, and so is a binary
    // value in the string table: its length would be taken as a count of characters.
    if (block.type > 1 || (block.type != 1 && inStringTable)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (block.begin == 0) {
        // The root: its value is the VS_FIXEDFILEINFO.
        if (block.valueBytes < sizeof(VS_FIXEDFILEINFO)) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        *lplpBuffer = const_cast<unsigned char*>(data + block.value);
        if (puLen) *puLen = static_cast<UINT>(block.valueBytes);
        return TRUE;
    }
    if (block.type != 1) {
        *lplpBuffer = const_cast<unsigned char*>(data + block.value);
        if (puLen) *puLen = static_cast<UINT>(block.valueBytes);
        return TRUE;
    }
    if (block.valueBytes == 0) {
        static const WCHAR empty[1] = {0};
        *lplpBuffer = const_cast<WCHAR*>(empty);
        return TRUE;
    }
    if (win32::IsModuleResourceData(pBlock)) {
        UINT length = 0;
        *lplpBuffer = const_cast<WCHAR*>(win32::CachedText(data, block, length));
        if (puLen) *puLen = length;
        return TRUE;
    }
    // A buffer from GetFileVersionInfoW: the text is in the converted area after the block.
    const unsigned char* area = data + win32::Align8(rootLength);
    if (win32::Read32(area) != win32::kAreaMagic || win32::Read32(area + 4) != rootLength) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    uint32_t count = win32::Read32(area + 8);
    uint32_t areaBytes = win32::Read32(area + 12);
    if (areaBytes < win32::kAreaHeader || count > (areaBytes - win32::kAreaHeader) / win32::kAreaEntry) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = area + win32::kAreaHeader + win32::kAreaEntry * i;
        if (win32::Read32(entry) != block.value) continue;
        size_t textAt = win32::Read32(entry + 4);
        size_t length = win32::Read32(entry + 8);
        size_t areaStart = win32::Align8(rootLength);
        if (textAt < areaStart || textAt - areaStart > areaBytes ||
            (length + 1) * sizeof(WCHAR) > areaBytes - (textAt - areaStart)) {
            break;
        }
        *lplpBuffer = const_cast<unsigned char*>(data + textAt);
        if (puLen) *puLen = static_cast<UINT>(length);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}
