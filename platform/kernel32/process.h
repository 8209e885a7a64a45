// Process objects of the layer. Internal: shell32's launch makes them.
#pragma once

#include <windows.h>

#include <sys/types.h>

namespace win32 {

// A handle for a child process this process is about to start, made before the child
// exists so that nothing can fail once it runs (throws std::bad_alloc). Until
// SetStartedProcess names the child, the handle stands for nothing: closing it reaps nothing.
HANDLE AddUnstartedProcessHandle();

// Names the child of a handle made by AddUnstartedProcessHandle. Allocates nothing. From
// here on the layer is responsible for reaping it: waits, GetExitCodeProcess, and a reaper
// when the last handle closes first.
void SetStartedProcess(HANDLE process, pid_t pid);

// Reaps a child nobody will wait for, without leaving a zombie behind. Never throws (when
// no thread can be started for it, the child stays a zombie until this process ends).
void ReapInBackground(pid_t pid);

}  // namespace win32
