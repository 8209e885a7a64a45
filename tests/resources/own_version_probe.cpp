// Prints what the installer's own-version reader returns in this executable, one line per
// value name: "<name> <length> <text as UTF-16 code units in hex>".
#include <windows.h>

#include <cstdio>

#include "install/own_version.h"

int main() {
    const struct {
        const char* label;
        std::wstring value;
    } results[] = {
        {"Source", ReadOwnSource()},
        {"Spr", ReadOwnSpr()},
        {"FileDescription", GetOwnVersionString(L"FileDescription", GetModuleHandleW(nullptr))},
    };
    for (const auto& result : results) {
        std::printf("%s %zu", result.label, result.value.size());
        for (wchar_t c : result.value) std::printf(" %04x", static_cast<unsigned>(c));
        std::printf("\n");
    }
    return 0;
}
