// Conformance tests of BCryptGenRandom with the system-preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Status codes, as Windows' ntstatus.h numbers them (which <windows.h> does not bring).
const NTSTATUS kSuccess = 0;
const NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008u);
const NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);

TEST(BCryptGenRandom, FillsTheWholeBufferWithFreshBytesEachCall) {
    // 64 bytes equal by chance, or a tail left at its initial zeros, is beyond belief.
    UCHAR first[64] = {}, second[64] = {}, zeros[16] = {};
    ASSERT_EQ(BCryptGenRandom(nullptr, first, sizeof first, BCRYPT_USE_SYSTEM_PREFERRED_RNG), kSuccess);
    ASSERT_EQ(BCryptGenRandom(nullptr, second, sizeof second, BCRYPT_USE_SYSTEM_PREFERRED_RNG), kSuccess);
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    EXPECT_NE(std::memcmp(first + 48, zeros, sizeof zeros), 0);
    EXPECT_EQ(BCryptGenRandom(nullptr, first, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG), kSuccess) << "nothing asked";
}

TEST(BCryptGenRandom, RefusesCallsWithoutTheSystemGeneratorOrWithoutABuffer) {
    UCHAR buffer[8] = {};
    int handle = 0;
    struct Case {
        const char* name;
        BCRYPT_ALG_HANDLE algorithm;
        PUCHAR buffer;
        ULONG size;
        ULONG flags;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"no algorithm and no flag", nullptr, buffer, sizeof buffer, 0, kInvalidHandle},
        {"a handle never given out, with the flag", &handle, buffer, sizeof buffer, BCRYPT_USE_SYSTEM_PREFERRED_RNG,
         kInvalidHandle},
        {"no buffer for some bytes", nullptr, nullptr, 8, BCRYPT_USE_SYSTEM_PREFERRED_RNG, kInvalidParameter},
        {"no buffer for no bytes", nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG, kInvalidParameter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BCryptGenRandom(c.algorithm, c.buffer, c.size, c.flags), c.status) << c.name;
    }
}

}  // namespace
