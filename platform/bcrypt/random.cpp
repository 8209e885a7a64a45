// BCryptGenRandom with the system-preferred generator: the kernel's (getrandom).
//
// The only call the layer takes is the one without an algorithm handle, which asks for
// BCRYPT_USE_SYSTEM_PREFERRED_RNG; a buffer is needed even for no bytes.
#include <windows.h>
#include <bcrypt.h>

#include <sys/random.h>

#include <cerrno>

namespace {
// Status codes, as Windows' ntstatus.h numbers them (which <windows.h> does not bring).
const NTSTATUS kSuccess = 0;
const NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008u);
const NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
}  // namespace

extern "C" NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer,
                                           ULONG dwFlags) {
    // The layer has no algorithm providers: any handle is one it never gave out.
    if (hAlgorithm || dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return kInvalidHandle;
    if (!pbBuffer) return kInvalidParameter;
    for (ULONG done = 0; done < cbBuffer;) {
        const ssize_t got = getrandom(pbBuffer + done, cbBuffer - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return kInvalidParameter;  // unreachable with a valid buffer
        }
        done += static_cast<ULONG>(got);
    }
    return kSuccess;
}
