// Cryptographic primitives (bcrypt): the system's random number generator.
#pragma once

#include "windef.h"

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;

#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

extern "C" {
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags);
}
