// MsgWaitForMultipleObjects: a thread with windows waits for kernel objects and for its
// own message queue at once, so that it can wait for another thread and still serve
// what that thread sends it, without polling.
//
// The queue part wakes the wait when something of the wake mask arrived since the thread
// last looked at its queue (GetMessageW or PeekMessageW), as on Windows: a message that
// was already there when the thread last looked does not end the wait. A message sent by
// another thread and not served yet always counts under QS_SENDMESSAGE, and a due timer
// under QS_TIMER. An invalidation counts under QS_PAINT. The call serves nothing itself:
// the caller looks at its queue. The layer has no keyboard, so QS_KEY, QS_HOTKEY and
// QS_RAWINPUT never end a wait. Objects that can be waited on together with the queue: events.
#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "kernel32/handle.h"
#include "user32/user32_internal.h"

namespace user32 {
namespace {

// Listens on every object for the time of one wait; removes itself on every path, a
// constructor that runs out of memory half-way included.
class Listening {
public:
    Listening(const std::vector<std::shared_ptr<win32::KernelObject>>& objects,
              std::shared_ptr<win32::KernelObject::Listener> listener)
        : objects_(objects), listener_(std::move(listener)) {
        try {
            for (; added_ < objects_.size(); ++added_) objects_[added_]->AddListener(listener_);
        } catch (...) {
            RemoveAll();
            throw;
        }
    }
    ~Listening() { RemoveAll(); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    void RemoveAll() {
        for (size_t i = 0; i < added_; ++i) objects_[i]->RemoveListener(listener_);
    }

    const std::vector<std::shared_ptr<win32::KernelObject>>& objects_;
    std::shared_ptr<win32::KernelObject::Listener> listener_;
    size_t added_ = 0;
};

bool QueueReady(const ThreadQueue& queue, DWORD mask) {
    if ((mask & QS_SENDMESSAGE) && !queue.sent.empty()) return true;
    if ((mask & QS_TIMER) && NextTimerDueLocked(queue) <= Clock::now()) return true;
    return (queue.changedBits & mask) != 0;
}

DWORD Wait(const std::vector<std::shared_ptr<win32::KernelObject>>& objects, DWORD milliseconds, DWORD mask) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::weak_ptr<ThreadQueue> weakQueue = queue;
    auto listener = std::make_shared<win32::KernelObject::Listener>([weakQueue] {
        std::shared_ptr<ThreadQueue> target = weakQueue.lock();
        if (!target) return;
        std::lock_guard<std::mutex> lock(GetState().mutex);
        target->wake.notify_all();
    });
    Listening listening(objects, listener);
    const bool bounded = milliseconds != INFINITE;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(bounded ? milliseconds : 0);
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->TrySatisfy()) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
        if (QueueReady(*queue, mask)) return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        Clock::time_point until = Clock::time_point::max();
        if (bounded) {
            if (Clock::now() >= end) return WAIT_TIMEOUT;
            until = end;
        }
        if (mask & QS_TIMER) until = std::min(until, NextTimerDueLocked(*queue));
        if (until == Clock::time_point::max()) {
            queue->wake.wait(lock);
        } else {
            queue->wake.wait_until(lock, until);
        }
    }
}

}  // namespace
}  // namespace user32

// Waits until one of the objects is signalled (WAIT_OBJECT_0 + its index; an auto-reset
// event is then reset), until input of the wake mask arrives (WAIT_OBJECT_0 + nCount), or
// until the time runs out (WAIT_TIMEOUT). WAIT_FAILED with ERROR_INVALID_PARAMETER for
// more than MAXIMUM_WAIT_OBJECTS - 1 handles or wake bits outside QS_ALLINPUT,
// ERROR_NOACCESS for a missing handle array, ERROR_INVALID_HANDLE for a handle that is not
// open or not an object this wait supports, ERROR_NOT_ENOUGH_MEMORY when memory runs out
// before the wait begins. fWaitAll (all objects and the input together)
// is not supported: ERROR_NOT_SUPPORTED.
extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                  DWORD dwMilliseconds, DWORD dwWakeMask) {
    if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (dwWakeMask & ~static_cast<DWORD>(QS_ALLINPUT | QS_ALLPOSTMESSAGE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (nCount > 0 && pHandles == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return WAIT_FAILED;
    }
    if (fWaitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    try {
        std::vector<std::shared_ptr<win32::KernelObject>> objects;
        for (DWORD i = 0; i < nCount; ++i) {
            std::shared_ptr<win32::KernelObject> object = win32::FindHandle(pHandles[i]);
            if (!object || !object->CanWaitTogether()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            objects.push_back(std::move(object));
        }
        return user32::Wait(objects, dwMilliseconds, dwWakeMask);
    } catch (const std::bad_alloc&) {
        // Only the set-up allocates (the list, the listener, the thread's queue); no
        // object was satisfied and none is listened on any more.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
}
