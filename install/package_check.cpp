// VerifyPackage: hashes the package file with the installer's own MD5.
//
// The file is read in blocks of 1 MiB (the digest does not depend on the block size;
// large blocks keep the check as fast as the hash itself).
#include "install/package_check.h"

#include <windows.h>

#include <memory>

#include "install/md5.h"

namespace {
const DWORD kReadBlock = 1024 * 1024;
}

bool Md5OfFile(const std::wstring& path, std::string* hex) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;

    std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
    Md5Context ctx;
    Md5Init(&ctx);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block.get(), kReadBlock, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        Md5Update(&ctx, block.get(), got);
    }
    CloseHandle(file);
    if (!ok) return false;

    unsigned char digest[16];
    Md5Final(&ctx, digest);
    *hex = Md5Hex(digest);
    return true;
}

bool VerifyPackage(const std::wstring& packagePath, std::string expectedDigest) {
    std::string actual;
    if (!Md5OfFile(packagePath, &actual)) return false;
    for (char& c : expectedDigest) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return actual == expectedDigest;
}
