// The package check: the file's MD5 against the digest the update server announced.
#pragma once

#include <string>

// True exactly when the MD5 of the file at `packagePath`, as 32 lower-case hex digits,
// equals `expectedDigest` with its ASCII letters lowered. Any other length, a missing
// or unreadable file, gives false.
bool VerifyPackage(const std::wstring& packagePath, std::string expectedDigest);

// The MD5 of a file as 32 lower-case hex digits; false when it cannot be opened or read.
bool Md5OfFile(const std::wstring& path, std::string* hex);
