// The installation record in the registry.
//
// Each access opens (creating when absent) the key, does one thing and closes it. The
// results of the writes are not examined: a machine where the installer lacks the
// rights to write simply keeps no record, and the install goes on.
#include "install/install_record.h"

#include <windows.h>

#include "install/own_version.h"

namespace {

const WCHAR kRecordKey[] = L"SOFTWARE\\norvex\\TavloUpdate\\";
const int kSprCapacity = 260;  // characters, terminator not included

void WriteStringValue(const WCHAR* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const DWORD bytes = static_cast<DWORD>((lstrlenW(text.c_str()) + 1) * sizeof(WCHAR));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    RegCloseKey(key);
}

}  // namespace

std::wstring ReadRecordedSpr() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return std::wstring();
    // One more character than offered, so the text is terminated whatever was stored.
    WCHAR buffer[kSprCapacity + 1] = {0};
    DWORD bytes = kSprCapacity * sizeof(WCHAR);
    std::wstring result;
    if (RegQueryValueExW(key, L"Spr", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS)
        result = buffer;
    RegCloseKey(key);
    return result;
}

void WriteInstallRecord() {
    if (ReadRecordedSpr().empty()) {
        const std::wstring own = ReadOwnSpr();
        if (lstrlenW(own.c_str()) != 0) WriteStringValue(L"Spr", own);
    }
    std::wstring source = ReadOwnSource();
    if (lstrlenW(source.c_str()) == 0) source = L"common_tlupdate";
    WriteStringValue(L"Source", source);
}
