// The layer's kernel handle table: files, mutexes and processes are objects behind
// small integer handles, so that a stale or made-up handle is recognised and refused
// (ERROR_INVALID_HANDLE) instead of being dereferenced. Internal to the layer.
#pragma once

#include <windows.h>

#include <memory>

namespace win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject on this object; the default is "not waitable".
    virtual DWORD Wait(DWORD milliseconds);
};

// Adds the object to the table; returns its new handle (never NULL or INVALID_HANDLE_VALUE).
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// Removes the handle; the object dies with its last reference. False if not open.
bool RemoveHandle(HANDLE handle);

}  // namespace win32
