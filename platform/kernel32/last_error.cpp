// Per-thread last error and the process-wide error mode.
#include <windows.h>

#include <atomic>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
std::atomic<UINT> errorMode{0};
}  // namespace

extern "C" DWORD WINAPI GetLastError(void) { return lastError; }

extern "C" void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// Returns the previous mode, as SetErrorMode does; the mode only has to be remembered
// here, since there are no system error boxes to suppress.
extern "C" UINT WINAPI SetErrorMode(UINT uMode) { return errorMode.exchange(uMode); }

extern "C" UINT WINAPI GetErrorMode(void) { return errorMode.load(); }
