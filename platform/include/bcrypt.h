// Cryptographic primitives (bcrypt): the system's random number generator.
#pragma once

#include "windef.h"

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#endif
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)

#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

extern "C" {
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags);
}
