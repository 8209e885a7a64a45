// The layer's kernel handle table: files, mutexes, events and processes are objects behind
// small integer handles, so that a stale or made-up handle is recognised and refused
// (ERROR_INVALID_HANDLE) instead of being dereferenced. Internal to the layer.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject on this object; the default is "not waitable".
    virtual DWORD Wait(DWORD milliseconds);

    // Waiting on several things at once (MsgWaitForMultipleObjects): an object that can
    // be waited on that way takes its signal without blocking (TrySatisfy: true when it
    // was signalled, and an auto-reset object is then reset), and calls every listener
    // after it may have become signalled. The defaults say the object cannot.
    using Listener = std::function<void()>;
    virtual bool CanWaitTogether() const { return false; }
    virtual bool TrySatisfy() { return false; }
    virtual void AddListener(const std::shared_ptr<Listener>&) {}
    virtual void RemoveListener(const std::shared_ptr<Listener>&) {}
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
