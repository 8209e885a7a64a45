// libFuzzer target: version information. The input is the data of an RT_VERSION resource;
// the buffer GetFileVersionInfoW would fill is built from it and queried the way the
// installer reads its own strings (root, Translation, then the string under the first
// language and code page), plus a few other paths. Every pointer VerQueryValueW returns
// must lie inside the buffer with the length it reports.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "version/version_buffer.h"

namespace {

volatile unsigned sink;

// An empty value may point anywhere (a text value without characters gives a shared
// empty string); anything longer must lie inside the buffer.
void Check(const std::vector<unsigned char>& buffer, const void* value, UINT length, size_t unit) {
    if (length == 0) return;
    const unsigned char* begin = buffer.data();
    const unsigned char* at = static_cast<const unsigned char*>(value);
    if (at < begin || at + size_t(length) * unit > begin + buffer.size()) std::abort();
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(length) * unit; ++i) sum += at[i];
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> buffer;
    DWORD error = 0;
    if (!win32::BuildVersionBuffer(data, size, buffer, error)) return 0;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(buffer.data(), L"\\", &value, &length)) Check(buffer, value, length, 1);
    if (VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation", &value, &length) && value) {
        Check(buffer, value, length, 1);
        if (length >= 4) {
            const WORD* pair = static_cast<const WORD*>(value);
            WCHAR query[64];
            for (const WCHAR* name : {L"Spr", L"Source", L"FileVersion"}) {
                wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], name);
                if (VerQueryValueW(buffer.data(), query, &value, &length) && value)
                    Check(buffer, value, length, sizeof(WCHAR));
            }
        }
    }
    for (const WCHAR* path : {L"\\StringFileInfo", L"\\StringFileInfo\\080404b0", L"\\VarFileInfo", L"\\\\", L""}) {
        if (VerQueryValueW(buffer.data(), path, &value, &length) && value && length) Check(buffer, value, length, 1);
    }
    return 0;
}
