// build/delete-file PATH: deletes a file through the layer's DeleteFileW, as another
// program of the same user would on Windows, so the delete meets the sharing rules of
// the handles other processes of the layer hold. Prints the Win32 error code (0 when the
// file was deleted) and exits 0 only when it was.
#include <windows.h>

#include <cstdio>

#include "kernel32/wide_string.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: delete-file PATH\n");
        return 2;
    }
    const std::wstring path = win32::Utf8ToWide(argv[1]);
    const BOOL deleted = DeleteFileW(path.c_str());
    std::printf("%lu\n", deleted ? 0ul : static_cast<unsigned long>(GetLastError()));
    return deleted ? 0 : 1;
}
