// Events: CreateEventW, SetEvent, ResetEvent, and waiting on them.
//
// An unnamed event of this process, manual-reset (stays signalled until ResetEvent) or
// auto-reset (a satisfied wait resets it, so one waiter is released per SetEvent). Named
// events are not supported: CreateEventW with a name fails with ERROR_INVALID_PARAMETER.
// An event can be waited on together with a message queue (MsgWaitForMultipleObjects).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kernel32/handle.h"

namespace {

class Event : public win32::KernelObject {
public:
    Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> guard(lock_);
        auto ready = [&] { return signalled_; };
        if (milliseconds == INFINITE) {
            changed_.wait(guard, ready);
        } else if (!changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
            return WAIT_TIMEOUT;
        }
        if (!manualReset_) signalled_ = false;
        return WAIT_OBJECT_0;
    }

    bool CanWaitTogether() const override { return true; }

    bool TrySatisfy() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!signalled_) return false;
        if (!manualReset_) signalled_ = false;
        return true;
    }

    void AddListener(const std::shared_ptr<Listener>& listener) override {
        std::lock_guard<std::mutex> guard(listenersLock_);
        listeners_.push_back(listener);
    }

    void RemoveListener(const std::shared_ptr<Listener>& listener) override {
        std::lock_guard<std::mutex> guard(listenersLock_);
        std::erase(listeners_, listener);
    }

    // Allocates nothing, so it cannot fail once the handle was found: a waiter is woken
    // whenever memory runs out. The listeners are called under a lock of their own, never
    // the event's: a listener takes its waiter's lock, and the waiter looks at the event
    // (TrySatisfy) while it holds that one.
    void Set() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            signalled_ = true;
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> guard(listenersLock_);
        for (const auto& listener : listeners_) (*listener)();
    }

    void Reset() {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = false;
    }

private:
    const bool manualReset_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_;
    std::mutex listenersLock_;  // taken before a waiter's lock, never while holding lock_
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace

// A new unnamed event; NULL with ERROR_INVALID_PARAMETER for a name (not supported) and
// ERROR_NOT_ENOUGH_MEMORY when it cannot be made.
extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return win32::AddHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Signals the event: every waiter of a manual-reset event is released, one of an
// auto-reset event. FALSE with ERROR_INVALID_HANDLE when the handle is not an event.
extern "C" BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto event = win32::FindHandleAs<Event>(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

// Makes the event non-signalled. FALSE with ERROR_INVALID_HANDLE when it is not an event.
extern "C" BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto event = win32::FindHandleAs<Event>(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}
