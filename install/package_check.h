// The package check: the file's MD5 against the digest the update server announced.
//
// The checked file must be the file that runs: the check opens the package so that others
// may read it but not write, rename or delete it, hashes it through that handle, and on
// success keeps the handle for the launch (RunPackage closes it once the launch started).
#pragma once

#include <windows.h>

#include <string>

// True exactly when the MD5 of the file at `packagePath`, as 32 lower-case hex digits,
// equals `expectedDigest` with its ASCII letters lowered. Any other length, a missing
// or unreadable file, gives false. With `checkedPackage`, a true result leaves the open
// handle there (the caller closes it); after false it is INVALID_HANDLE_VALUE.
bool VerifyPackage(const std::wstring& packagePath, std::string expectedDigest, HANDLE* checkedPackage = nullptr);

// The MD5 of a file as 32 lower-case hex digits; false when it cannot be opened or read.
bool Md5OfFile(const std::wstring& path, std::string* hex);

// The MD5 of what is left to read through an open handle; false on a read error.
bool Md5OfOpenFile(HANDLE file, std::string* hex);
