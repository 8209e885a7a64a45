// libFuzzer target: the layer's reader of resource data. The input is a .res image as the
// build embeds it; every entry it yields must lie inside the input, and looking resources
// up by ordinal, by name and by "#id" must stay inside it too. With the first byte odd,
// the input is instead written to a file and read as an executable's resource section
// (the ELF reader GetFileVersionInfoW uses), and whatever it yields is parsed in turn.
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel32/resource_table.h"

namespace {

volatile unsigned sink;

void Walk(const unsigned char* data, size_t size) {
    std::vector<win32::ResourceEntry> entries;
    if (!win32::ParseResourceData(data, size, entries)) {
        if (!entries.empty()) std::abort();
        return;
    }
    const LPCWSTR arguments[] = {MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), L"PNG", L"#101", L"png", L"#"};
    for (const win32::ResourceEntry& entry : entries) {
        if (entry.size != 0 && (entry.data < data || entry.data + entry.size > data + size)) std::abort();
        unsigned sum = 0;
        for (DWORD i = 0; i < entry.size; ++i) sum += entry.data[i];
        sink = sum;
        for (LPCWSTR argument : arguments) {
            const win32::ResourceId id = win32::ResourceIdFromArgument(argument);
            sink = sink + win32::ResourceIdMatches(entry.type, id) + win32::ResourceIdMatches(entry.name, id);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        Walk(data + 1, size - 1);
        return 0;
    }
    static const std::string path = "/tmp/resource-fuzzer-" + std::to_string(getpid()) + ".exe";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    std::vector<unsigned char> section;
    DWORD error = 0;
    if (win32::ReadResourceSectionFromFile(path, section, error)) {
        Walk(section.data(), section.size());
    } else if (error == 0) {
        std::abort();  // a failure must say why
    }
    return 0;
}
