// MakePackagePath: a fresh random package file name in the user's temporary directory.
//
// The generator is reseeded from the time in whole seconds, so two attempts within
// one second get the same name; that is harmless because the previous attempt's file
// is deleted before a new attempt starts, and the file is created afresh on download.
#include "install/package_path.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "context/installer_context.h"

namespace {
const int kNameLength = 24;
}

void MakePackagePath(InstallerContext* context) {
    WCHAR tempDir[MAX_PATH] = {0};
    const DWORD length = GetTempPathW(MAX_PATH, tempDir);
    // 0 is a failure; a value of MAX_PATH or more is the size the path would need,
    // and the buffer then holds nothing usable.
    if (length == 0 || length >= MAX_PATH) return;

    srand(static_cast<unsigned>(time(nullptr)));
    char name[kNameLength + 1] = {0};
    for (int i = 0; i < kNameLength;) {
        const char candidate = static_cast<char>('0' + rand() % 74);
        if (IsCharAlphaNumericW(static_cast<WCHAR>(candidate))) name[i++] = candidate;
    }

    WCHAR wideName[kNameLength + 1] = {0};
    if (MultiByteToWideChar(CP_ACP, 0, name, kNameLength, wideName, kNameLength) != kNameLength) return;

    std::wstring path(tempDir, length);
    path.append(wideName, kNameLength);
    path.append(L".exe");
    context->packagePath = path;
}
