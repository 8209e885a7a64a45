// The running executable as a module: GetModuleHandleW and GetModuleFileNameW.
//
// The layer knows exactly one module, the executable itself. Its handle is the address of
// the executable's ELF header (as a module handle on Windows is the image's base address).
#include <windows.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel32/resource_table.h"
#include "kernel32/wide_string.h"

// Defined by the linker for every executable: the first byte of the loaded image.
extern "C" const char __ehdr_start[] __attribute__((weak));

namespace win32 {

HMODULE OwnModuleHandle() {
    static const char fallback = 0;
    const char* base = __ehdr_start ? __ehdr_start : &fallback;
    return reinterpret_cast<HMODULE>(const_cast<char*>(base));
}

namespace {

// The executable's path, read once from /proc/self/exe; empty when it cannot be read.
const std::wstring& ExecutablePath() {
    static const std::wstring path = [] {
        std::vector<char> buffer(PATH_MAX + 1);
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return std::wstring();
            if (static_cast<size_t>(n) < buffer.size()) return Utf8ToWide(std::string_view(buffer.data(), n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

std::wstring BaseName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace
}  // namespace win32

namespace {
HMODULE FindModule(LPCWSTR lpModuleName) {
    if (!lpModuleName) return win32::OwnModuleHandle();
    // By name: the executable's file name, with or without its extension, in any case.
    std::wstring wanted = win32::FoldCase(win32::BaseName(lpModuleName));
    std::wstring own = win32::FoldCase(win32::BaseName(win32::ExecutablePath()));
    if (!own.empty()) {
        std::wstring ownStem = own.substr(0, own.rfind(L'.'));
        if (wanted == own || wanted == ownStem || wanted == own + L".EXE") return win32::OwnModuleHandle();
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
}  // namespace

// NULL with ERROR_MOD_NOT_FOUND for a module that is not the executable, with
// ERROR_NOT_ENOUGH_MEMORY when memory runs out.
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    try {
        return FindModule(lpModuleName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

namespace {
DWORD CopyModuleFileName(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (hModule && hModule != win32::OwnModuleHandle()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring& path = win32::ExecutablePath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (path.size() >= nSize) {
        // Truncated to nSize characters including the NUL; the return is nSize.
        if (nSize == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::wmemcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::wmemcpy(lpFilename, path.data(), path.size());
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}
}  // namespace

// 0 with ERROR_NOT_ENOUGH_MEMORY when memory runs out (the path is read once).
extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    try {
        return CopyModuleFileName(hModule, lpFilename, nSize);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
