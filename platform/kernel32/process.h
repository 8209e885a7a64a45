// Process objects of the layer. Internal: shell32's launch makes them.
#pragma once

#include <windows.h>

#include <sys/types.h>

namespace win32 {

// A handle for a child process of this process. The layer becomes responsible for
// reaping it: waits, GetExitCodeProcess, and a reaper when the last handle closes first.
HANDLE AddProcessHandle(pid_t pid);

// Reaps a child nobody will wait for, without leaving a zombie behind.
void ReapInBackground(pid_t pid);

}  // namespace win32
