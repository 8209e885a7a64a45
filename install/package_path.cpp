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

void DrawPackageName(unsigned seed, char name[kPackageNameLength + 1]) {
    srand(seed);
    for (int i = 0; i < kPackageNameLength;) {
        const char candidate = static_cast<char>('0' + rand() % 74);
        if (IsCharAlphaNumericW(static_cast<WCHAR>(candidate))) name[i++] = candidate;
    }
    name[kPackageNameLength] = 0;
}

void MakePackagePath(InstallerContext* context) {
    WCHAR tempDir[MAX_PATH] = {0};
    const DWORD length = GetTempPathW(MAX_PATH, tempDir);
    // 0 is a failure; a value of MAX_PATH or more is the size the path would need,
    // and the buffer then holds nothing usable.
    if (length == 0 || length >= MAX_PATH) return;

    char name[kPackageNameLength + 1] = {0};
    DrawPackageName(static_cast<unsigned>(time(nullptr)), name);

    WCHAR wideName[kPackageNameLength + 1] = {0};
    if (MultiByteToWideChar(CP_ACP, 0, name, kPackageNameLength, wideName, kPackageNameLength) != kPackageNameLength) return;

    std::wstring path(tempDir, length);
    path.append(wideName, kPackageNameLength);
    path.append(L".exe");
    context->packagePath = path;
}
