// The registry API: RegCreateKeyExW, RegOpenKeyExW, RegQueryValueExW, RegSetValueExW,
// RegDeleteValueW, RegDeleteTreeW, RegEnumKeyExW, RegEnumValueW, RegCloseKey.
//
// Hives: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; other predefined keys are refused with
// ERROR_INVALID_HANDLE. There is one view: KEY_WOW64_32KEY/KEY_WOW64_64KEY are accepted
// and change nothing. Key and value names are case-insensitive; a subkey path is split at
// '\\', a single trailing '\\' is ignored, and an empty component elsewhere is refused
// with ERROR_BAD_PATHNAME.
//
// Strings and sizes. WCHAR is 32-bit here while the registry keeps UTF-16, so for the
// string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_LINK) the byte counts the caller
// sees are in units of sizeof(WCHAR): a value set with cbData = (lstrlenW(s) + 1) *
// sizeof(WCHAR) is stored as exactly those characters (NUL included) in UTF-16LE, and a
// query reports and copies it back as (characters) * sizeof(WCHAR) bytes. Code written
// with sizeof(WCHAR) therefore behaves the same as on Windows. A string-type cbData that
// is not a multiple of sizeof(WCHAR) is refused with ERROR_INVALID_PARAMETER. Data of the
// other types are kept and returned as the exact bytes given.
//
// Rights: a handle carries the access asked for; querying needs KEY_QUERY_VALUE, setting
// KEY_SET_VALUE, creating a subkey KEY_CREATE_SUB_KEY on the parent. Asking for any write
// right, setting a value, or creating a key (even when opening "for reading" with
// RegCreateKeyExW) fails with ERROR_ACCESS_DENIED where the store may not be written
// (registry_store.h says when that is).
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "advapi32/registry_store.h"
#include "kernel32/wide_string.h"

namespace {

namespace store = win32::registry;

// Runs an API function's body: memory running out inside it (a string conversion, the
// store's statements) is ERROR_NOT_ENOUGH_MEMORY, since a Win32 function never throws.
template <class Body>
LSTATUS NoThrow(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000 /*WRITE_DAC*/ |
                                0x00080000 /*WRITE_OWNER*/ | GENERIC_WRITE | GENERIC_ALL;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

struct OpenKey {
    int64_t id;
    REGSAM access;
};

REGSAM Expand(REGSAM access) {
    if (access & GENERIC_ALL) access |= KEY_ALL_ACCESS;
    if (access & GENERIC_READ) access |= KEY_READ;
    if (access & GENERIC_WRITE) access |= KEY_WRITE;
    if (access & MAXIMUM_ALLOWED) access |= store::StoreWritable() ? KEY_ALL_ACCESS : KEY_READ;
    return access;
}

struct KeyTable {
    std::mutex lock;
    std::map<ULONG_PTR, OpenKey> keys;
    ULONG_PTR next = 0x3000;
};

KeyTable& TheKeys() {
    static KeyTable* table = new KeyTable;
    return *table;
}

bool Resolve(HKEY key, OpenKey& out) {
    if (key == HKEY_LOCAL_MACHINE) {
        out = OpenKey{store::kLocalMachine, KEY_ALL_ACCESS};
        return true;
    }
    if (key == HKEY_CURRENT_USER) {
        out = OpenKey{store::kCurrentUser, KEY_ALL_ACCESS};
        return true;
    }
    KeyTable& table = TheKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.keys.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == table.keys.end()) return false;
    out = it->second;
    return true;
}

HKEY AddKey(int64_t id, REGSAM access) {
    KeyTable& table = TheKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    ULONG_PTR value = table.next;
    table.next += 4;
    table.keys.emplace(value, OpenKey{id, access});
    return reinterpret_cast<HKEY>(value);
}

// Splits a subkey path; false (with the error) for a malformed one.
LSTATUS SplitPath(LPCWSTR subKey, std::vector<std::wstring>& path) {
    path.clear();
    if (!subKey || !subKey[0]) return ERROR_SUCCESS;
    std::wstring text(subKey);
    if (text.back() == L'\\') text.pop_back();
    if (text.empty() || text[0] == L'\\') return ERROR_BAD_PATHNAME;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(L'\\', start);
        std::wstring component = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (component.empty()) return ERROR_BAD_PATHNAME;
        if (component.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
        path.push_back(component);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK; }

// The value's data as the caller sees them (strings widened back to WCHAR).
std::string CallerBytes(const store::Value& value) {
    if (!IsStringType(value.type)) return value.data;
    std::wstring wide = win32::Utf16LeToWide(value.data);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(WCHAR));
}

LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, bool create, PHKEY phkResult, LPDWORD disposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    OpenKey parent;
    if (!Resolve(hKey, parent)) return ERROR_INVALID_HANDLE;
    std::vector<std::wstring> path;
    LSTATUS status = SplitPath(lpSubKey, path);
    if (status != ERROR_SUCCESS) return status;
    REGSAM access = Expand(samDesired);
    if ((access & kWriteRights) && !store::StoreWritable()) return ERROR_ACCESS_DENIED;

    int64_t id = 0;
    bool created = false;
    status = store::FindKey(parent.id, path, false, id, created);
    if (status == ERROR_FILE_NOT_FOUND && create) {
        if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        status = store::FindKey(parent.id, path, true, id, created);
    }
    if (status != ERROR_SUCCESS) return status;
    *phkResult = AddKey(id, access);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                          REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                          PHKEY phkResult, LPDWORD lpdwDisposition) {
    return NoThrow([&]() -> LSTATUS {
        // Volatile keys (gone at the next restart) are not supported.
        if (dwOptions & ~static_cast<DWORD>(REG_OPTION_NON_VOLATILE)) return ERROR_INVALID_PARAMETER;
        return OpenOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
    });
}

extern "C" LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                        PHKEY phkResult) {
    return NoThrow([&]() -> LSTATUS {
        return OpenOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
    });
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    return NoThrow([&]() -> LSTATUS {
        if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
        KeyTable& table = TheKeys();
        std::lock_guard<std::mutex> guard(table.lock);
        return table.keys.erase(reinterpret_cast<ULONG_PTR>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

// Copies the value's data into lpData when it fits. lpData NULL asks for the size only;
// a buffer too small gives ERROR_MORE_DATA with the size needed in *lpcbData.
extern "C" LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
    return NoThrow([&]() -> LSTATUS {
        if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        store::Value value;
        LSTATUS status = store::GetValue(key.id, lpValueName ? lpValueName : L"", value);
        if (status != ERROR_SUCCESS) return status;
        std::string bytes = CallerBytes(value);
        if (lpType) *lpType = value.type;
        if (!lpcbData) return ERROR_SUCCESS;
        DWORD size = static_cast<DWORD>(bytes.size());
        if (lpData && *lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (lpData) std::memcpy(lpData, bytes.data(), size);
        *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

extern "C" LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData) {
    return NoThrow([&]() -> LSTATUS {
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        if (Reserved) return ERROR_INVALID_PARAMETER;
        if (!lpData && cbData) return ERROR_NOACCESS;
        std::wstring name = lpValueName ? lpValueName : L"";
        if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
        if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        std::string data;
        if (IsStringType(dwType)) {
            if (cbData % sizeof(WCHAR) != 0) return ERROR_INVALID_PARAMETER;
            std::wstring wide(reinterpret_cast<const WCHAR*>(lpData), cbData / sizeof(WCHAR));
            data = win32::WideToUtf16Le(wide);
        } else {
            data.assign(reinterpret_cast<const char*>(lpData), cbData);
        }
        if (!store::StoreWritable()) return ERROR_ACCESS_DENIED;
        return store::SetValue(key.id, name, dwType, data);
    });
}

extern "C" LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return NoThrow([&]() -> LSTATUS {
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        return store::DeleteValue(key.id, lpValueName ? lpValueName : L"");
    });
}

// Deletes the subkey with everything below it; with no subkey, empties the key itself.
extern "C" LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    return NoThrow([&]() -> LSTATUS {
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        std::vector<std::wstring> path;
        LSTATUS status = SplitPath(lpSubKey, path);
        if (status != ERROR_SUCCESS) return status;
        int64_t id = 0;
        bool created = false;
        status = store::FindKey(key.id, path, false, id, created);
        if (status != ERROR_SUCCESS) return status;
        if (path.empty() && !(key.access & (KEY_SET_VALUE | DELETE))) return ERROR_ACCESS_DENIED;
        return store::DeleteTree(id, path.empty());
    });
}

extern "C" LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                        LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                        PFILETIME lpftLastWriteTime) {
    return NoThrow([&]() -> LSTATUS {
        if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        if (!(key.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        std::vector<std::wstring> names;
        LSTATUS status = store::ListSubkeys(key.id, names);
        if (status != ERROR_SUCCESS) return status;
        if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
        const std::wstring& name = names[dwIndex];
        if (*lpcchName <= name.size()) return ERROR_MORE_DATA;
        std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        *lpcchName = static_cast<DWORD>(name.size());
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = L'\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

extern "C" LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return NoThrow([&]() -> LSTATUS {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
        if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        std::vector<store::Value> values;
        LSTATUS status = store::ListValues(key.id, values);
        if (status != ERROR_SUCCESS) return status;
        if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
        const store::Value& value = values[dwIndex];
        if (*lpcchValueName <= value.name.size()) return ERROR_MORE_DATA;
        std::string bytes = CallerBytes(value);
        if (lpData && *lpcbData < bytes.size()) {
            *lpcbData = static_cast<DWORD>(bytes.size());
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpValueName, value.name.c_str(), (value.name.size() + 1) * sizeof(WCHAR));
        *lpcchValueName = static_cast<DWORD>(value.name.size());
        if (lpType) *lpType = value.type;
        if (lpData) std::memcpy(lpData, bytes.data(), bytes.size());
        if (lpcbData) *lpcbData = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    });
}
