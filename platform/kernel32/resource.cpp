// Resources of the running module: FindResourceW, FindResourceExW, SizeofResource,
// LoadResource, LockResource, FreeResource.
//
// The table is parsed once from the executable's ".win32res" section (a .res image the
// build embeds). An HRSRC is the address of a table entry, an HGLOBAL from LoadResource
// the address of the data itself: both stay valid for the life of the process, like the
// mapped resources of a loaded image.
#include <windows.h>

#include <new>

#include "kernel32/resource_table.h"

// Framing symbols of the embedded section; absent (null) in executables without resources.
extern "C" const unsigned char quorvane_win32res_begin[] __attribute__((weak));
extern "C" const unsigned char quorvane_win32res_end[] __attribute__((weak));

namespace win32 {

const std::vector<ResourceEntry>& ModuleResources() {
    static const std::vector<ResourceEntry> table = [] {
        std::vector<ResourceEntry> entries;
        const unsigned char* begin = quorvane_win32res_begin;
        const unsigned char* end = quorvane_win32res_end;
        if (begin && end && end > begin) ParseResourceData(begin, static_cast<size_t>(end - begin), entries);
        return entries;
    }();
    return table;
}

namespace {

constexpr WORD kLangNeutral = 0;  // MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)

WORD PrimaryLanguage(WORD language) {
    return language & 0x3FF;
}

// Finds type and name; among their languages picks `language` exactly when `exact`, else by
// preference: neutral, then the same primary language, then the first one in the table.
const ResourceEntry* Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool exact) {
    if (module && module != OwnModuleHandle()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    if (!type || !name) {
        SetLastError(!type ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::vector<ResourceEntry>& table = ModuleResources();
    if (table.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    ResourceId wantedType = ResourceIdFromArgument(type);
    ResourceId wantedName = ResourceIdFromArgument(name);
    bool typeSeen = false;
    bool nameSeen = false;
    const ResourceEntry* neutral = nullptr;
    const ResourceEntry* samePrimary = nullptr;
    const ResourceEntry* first = nullptr;
    for (const ResourceEntry& entry : table) {
        if (!ResourceIdMatches(entry.type, wantedType)) continue;
        typeSeen = true;
        if (!ResourceIdMatches(entry.name, wantedName)) continue;
        nameSeen = true;
        if (entry.language == language) return &entry;
        if (exact) continue;
        if (!neutral && entry.language == kLangNeutral) neutral = &entry;
        if (!samePrimary && PrimaryLanguage(entry.language) == PrimaryLanguage(language)) samePrimary = &entry;
        if (!first) first = &entry;
    }
    const ResourceEntry* found = neutral ? neutral : samePrimary ? samePrimary : first;
    if (found) return found;
    SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                             : ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
}

// The entry behind an HRSRC, or null when it is not one of the table's.
const ResourceEntry* EntryOf(HMODULE module, HRSRC resource) {
    if (module && module != OwnModuleHandle()) return nullptr;
    const std::vector<ResourceEntry>& table = ModuleResources();
    for (const ResourceEntry& entry : table) {
        if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry)) == resource) return &entry;
    }
    return nullptr;
}

}  // namespace
}  // namespace win32

namespace {
HRSRC FindNeutral(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    // A neutral request: the neutral resource if there is one, otherwise any language.
    const win32::ResourceEntry* entry = win32::Find(hModule, lpType, lpName, win32::kLangNeutral, false);
    return reinterpret_cast<HRSRC>(const_cast<win32::ResourceEntry*>(entry));
}
}  // namespace

// NULL with ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND or _LANG_NOT_FOUND when there is no
// such resource, with ERROR_NOT_ENOUGH_MEMORY when memory runs out.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    try {
        return FindNeutral(hModule, lpName, lpType);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

namespace {
HRSRC FindInLanguage(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    // A neutral language means "whichever", as for FindResourceW; any other must match,
    // exactly or (when it is given with SUBLANG_NEUTRAL) by primary language.
    bool exact = wLanguage != win32::kLangNeutral;
    const win32::ResourceEntry* entry = win32::Find(hModule, lpType, lpName, wLanguage, exact);
    if (!entry && exact && (wLanguage >> 10) == 0 && GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) {
        for (const win32::ResourceEntry& candidate : win32::ModuleResources()) {
            if (win32::ResourceIdMatches(candidate.type, win32::ResourceIdFromArgument(lpType)) &&
                win32::ResourceIdMatches(candidate.name, win32::ResourceIdFromArgument(lpName)) &&
                win32::PrimaryLanguage(candidate.language) == wLanguage) {
                entry = &candidate;
                break;
            }
        }
    }
    return reinterpret_cast<HRSRC>(const_cast<win32::ResourceEntry*>(entry));
}
}  // namespace

extern "C" HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    try {
        return FindInLanguage(hModule, lpType, lpName, wLanguage);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    const win32::ResourceEntry* entry = win32::EntryOf(hModule, hResInfo);
    if (!entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return entry->size;
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    const win32::ResourceEntry* entry = win32::EntryOf(hModule, hResInfo);
    if (!entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<unsigned char*>(entry->data);
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData) {
    // Loaded resource data is already the data; a null handle gives null.
    return hResData;
}

extern "C" BOOL WINAPI FreeResource(HGLOBAL hResData) {
    // Resource data lives as long as the module; there is nothing to free (Windows returns FALSE).
    return FALSE;
}
