// MakePackagePath: a new folder of the attempt's own, and a random package file name in it.
//
// The folder is registered for deletion at restart the moment it exists (an installer
// killed before the first chunk would otherwise leave it for ever; the download registers
// it once more after the file, since at a restart a folder goes only once empty), then
// held open and checked through that handle (runtime/elevated_process.h) for the rest of
// the attempt.
//
// The file name's generator is reseeded from the time in whole seconds, so two attempts
// within one second get the same name; that is harmless because each attempt has a folder
// of its own, whose name comes from the system's random source.
#include "install/package_path.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <ctime>

#include "context/installer_context.h"
#include "runtime/elevated_process.h"

void DrawPackageName(unsigned seed, char name[kPackageNameLength + 1]) {
    srand(seed);
    for (int i = 0; i < kPackageNameLength;) {
        const char candidate = static_cast<char>('0' + rand() % 74);
        if (IsCharAlphaNumericW(static_cast<WCHAR>(candidate))) name[i++] = candidate;
    }
    name[kPackageNameLength] = 0;
}

namespace {

// kPackageFolderNameLength characters of [0-9a-z], each from an unbiased random byte.
bool DrawFolderName(std::wstring* name) {
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const unsigned kCharacters = sizeof kAlphabet - 1;
    const unsigned kUnbiased = 256 / kCharacters * kCharacters;  // bytes above are drawn again
    name->clear();
    while (name->size() < size_t(kPackageFolderNameLength)) {
        UCHAR bytes[32];
        if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
        for (UCHAR byte : bytes) {
            if (byte < kUnbiased && name->size() < size_t(kPackageFolderNameLength)) {
                name->push_back(static_cast<WCHAR>(kAlphabet[byte % kCharacters]));
            }
        }
    }
    return true;
}

}  // namespace

bool MakePackagePath(InstallerContext* context) {
    WCHAR tempDir[MAX_PATH] = {0};
    const DWORD length = GetAdministratorsTempPath(MAX_PATH, tempDir);
    // 0 is a failure; a value of MAX_PATH or more is the size the path would need,
    // and the buffer then holds nothing usable.
    if (length == 0 || length >= MAX_PATH) return false;

    char name[kPackageNameLength + 1] = {0};
    DrawPackageName(static_cast<unsigned>(time(nullptr)), name);
    WCHAR wideName[kPackageNameLength + 1] = {0};
    if (MultiByteToWideChar(CP_ACP, 0, name, kPackageNameLength, wideName, kPackageNameLength) != kPackageNameLength) {
        return false;
    }

    std::wstring folderName;
    if (!DrawFolderName(&folderName)) return false;
    const WCHAR separator = tempDir[length - 1];
    std::wstring folder = std::wstring(tempDir, length) + folderName;
    std::wstring path = folder + separator;
    path.append(wideName, kPackageNameLength);
    path.append(L".exe");
    if (path.size() >= MAX_PATH) return false;
    if (!CreateAdministratorsOnlyFolder(folder.c_str())) return false;
    MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    const HANDLE held = HoldAdministratorsOnlyFolder(folder.c_str());
    if (held == INVALID_HANDLE_VALUE) return false;
    // From here nothing throws: the handle cannot be lost on the way into the context.
    if (context->packageFolderHandle != INVALID_HANDLE_VALUE) CloseHandle(context->packageFolderHandle);
    context->packageFolderHandle = held;
    context->packageFolder.swap(folder);
    context->packagePath.swap(path);
    return true;
}
