// Reads one string value from the version resource of the program's own file. No state,
// nothing shared: it runs on the install worker's thread. The file's path may be longer
// than MAX_PATH (a deep download folder): it is read in full.
#include "install/own_version.h"

#include <vector>

namespace {

// The longest path Windows knows (32,767 characters and the NUL).
const DWORD kLongestPath = 32768;

// The module's full path, read into a buffer that grows until it fits: a path of
// MAX_PATH characters or more is truncated by a smaller one, and a truncated path would
// name no file. Empty on failure.
std::wstring ModulePath(HMODULE module) {
    std::vector<WCHAR> buffer(MAX_PATH, 0);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0) return std::wstring();
        if (length < size) return std::wstring(buffer.data(), length);
        if (size >= kLongestPath) return std::wstring();
        buffer.assign(size * 2 > kLongestPath ? kLongestPath : size * 2, 0);
    }
}

}  // namespace

std::wstring GetOwnVersionString(const WCHAR* name, HMODULE module) {
    if (!name) return std::wstring();
    const std::wstring path = ModulePath(module);
    if (path.empty()) return std::wstring();

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return std::wstring();
    std::vector<unsigned char> block(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return std::wstring();

    void* root = nullptr;
    UINT rootLength = 0;
    if (!VerQueryValueW(block.data(), L"\\", &root, &rootLength)) return std::wstring();

    // Only the first language and code-page pair of the Translation array is used.
    void* translation = nullptr;
    UINT translationLength = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &translationLength) ||
        !translation || translationLength < 2 * sizeof(WORD)) {
        return std::wstring();
    }
    const WORD* pair = static_cast<const WORD*>(translation);

    // "\StringFileInfo\" + 8 hex digits + "\" + the name: sized for the longest name that fits.
    WCHAR query[256] = {0};
    if (lstrlenW(name) > 200) return std::wstring();
    wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], name);

    void* text = nullptr;
    UINT textLength = 0;
    if (!VerQueryValueW(block.data(), query, &text, &textLength) || !text) return std::wstring();
    return std::wstring(static_cast<const WCHAR*>(text), textLength);
}

std::wstring ReadOwnSource() {
    return GetOwnVersionString(L"Source", GetModuleHandleW(nullptr));
}

std::wstring ReadOwnSpr() {
    return GetOwnVersionString(L"Spr", GetModuleHandleW(nullptr));
}
