// Translation of OS errors (errno) into Win32 error codes. Internal to the layer.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// The Win32 code for an errno value from an operation on a path. ENOENT becomes
// ERROR_PATH_NOT_FOUND when the path's directory is missing, as Windows distinguishes.
DWORD ErrorFromErrno(int error, const std::string& path = std::string());

// SetLastError(ErrorFromErrno(error, path)).
void SetLastErrorFromErrno(int error, const std::string& path = std::string());

}  // namespace win32
