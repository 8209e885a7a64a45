// VerifyPackage: hashes the package file with the installer's own MD5.
//
// The file is read in blocks of 1 MiB (the digest does not depend on the block size;
// large blocks keep the check as fast as the hash itself). See package_check.h for why
// the check keeps the file open.
#include "install/package_check.h"

#include <windows.h>

#include <memory>
#include <new>

#include "install/md5.h"

namespace {
const DWORD kReadBlock = 1024 * 1024;
}

bool Md5OfOpenFile(HANDLE file, std::string* hex) {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kReadBlock]);
    if (!block) return false;
    Md5Context ctx;
    Md5Init(&ctx);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block.get(), kReadBlock, &got, nullptr)) return false;
        if (got == 0) break;
        Md5Update(&ctx, block.get(), got);
    }
    unsigned char digest[16];
    Md5Final(&ctx, digest);
    *hex = Md5Hex(digest);
    return true;
}

bool Md5OfFile(const std::wstring& path, std::string* hex) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = Md5OfOpenFile(file, hex);
    CloseHandle(file);
    return ok;
}

bool VerifyPackage(const std::wstring& packagePath, std::string expectedDigest, HANDLE* checkedPackage) {
    if (checkedPackage != nullptr) *checkedPackage = INVALID_HANDLE_VALUE;
    // Readers are welcome; a writer, a rename or a delete must wait until the launch.
    HANDLE file = CreateFileW(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string actual;
    bool match = Md5OfOpenFile(file, &actual);
    for (char& c : expectedDigest) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    match = match && actual == expectedDigest;
    if (match && checkedPackage != nullptr) {
        *checkedPackage = file;
    } else {
        CloseHandle(file);
    }
    return match;
}
