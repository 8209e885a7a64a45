// BCryptGenRandom with the system-preferred generator: the kernel's (getrandom).
//
// The layer has no algorithm providers, so the only call it takes is the one without an
// algorithm handle, which asks for BCRYPT_USE_SYSTEM_PREFERRED_RNG, as on Windows.
#include <windows.h>
#include <bcrypt.h>

#include <sys/random.h>

#include <cerrno>

extern "C" NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer,
                                           ULONG dwFlags) {
    if (dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return hAlgorithm ? STATUS_INVALID_PARAMETER : STATUS_INVALID_HANDLE;
    if (hAlgorithm) return STATUS_INVALID_PARAMETER;
    if (!pbBuffer && cbBuffer) return STATUS_INVALID_PARAMETER;
    for (ULONG done = 0; done < cbBuffer;) {
        const ssize_t got = getrandom(pbBuffer + done, cbBuffer - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return STATUS_INVALID_PARAMETER;  // unreachable with a valid buffer
        }
        done += static_cast<ULONG>(got);
    }
    return STATUS_SUCCESS;
}
