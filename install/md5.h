// MD5 (RFC 1321), the installer's own implementation, used to check the package.
//
// Streaming: Md5Init, any number of Md5Update calls, then Md5Final. The digest is
// written as 32 lower-case hexadecimal digits by Md5Hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
    uint32_t a, b, c, d;
    uint64_t length;        // bytes fed so far
    uint8_t buffer[64];     // a partial block
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, size_t size);
// Writes the 16-byte digest; the context must be initialised again before reuse.
void Md5Final(Md5Context* ctx, uint8_t digest[16]);

// The digest as 32 lower-case hexadecimal digits.
std::string Md5Hex(const uint8_t digest[16]);

// One-shot digest of a memory block, as 32 lower-case hexadecimal digits.
std::string Md5OfBytes(const void* data, size_t size);
