// Reads one string value from the version resource of the program's own file. No state,
// nothing shared: it runs on the install worker's thread.
#include "install/own_version.h"

#include <vector>

std::wstring GetOwnVersionString(const WCHAR* name, HMODULE module) {
    if (!name) return std::wstring();
    WCHAR path[MAX_PATH] = {0};
    if (GetModuleFileNameW(module, path, MAX_PATH) == 0) return std::wstring();

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return std::wstring();
    std::vector<unsigned char> block(size, 0);
    if (!GetFileVersionInfoW(path, handle, size, block.data())) return std::wstring();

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
