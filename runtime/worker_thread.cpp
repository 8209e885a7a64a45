// The worker thread object is a boost::thread built from a plain function pointer.
#include "runtime/worker_thread.h"

#include <windows.h>

#include <boost/thread/thread.hpp>

#include <new>

#include "context/installer_context.h"

namespace {

constexpr int kJoinPollMs = 5;

// Serves what other threads send to this one, until `ended` is signalled.
void WaitServingSends(HANDLE ended) {
    MSG message;
    for (;;) {
        // Looking at the queue serves the sends already there, and makes the wait below
        // wake only for what arrives after this look.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        const DWORD woken = MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) return;
        if (woken == WAIT_FAILED) {
            // The combined wait could not be set up (memory ran out): short waits on the
            // event alone, looking at the queue between them, still serve every send.
            while (WaitForSingleObject(ended, kJoinPollMs) == WAIT_TIMEOUT)
                PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
            return;
        }
    }
}

boost::thread* NewWorkerThread(WorkerEntry entry) { return new boost::thread(entry); }

WorkerThreadFactory workerThreadFactory = NewWorkerThread;

}  // namespace

bool StartWorker(WorkerEntry entry) {
    try {
        installer.workerThread = workerThreadFactory(entry);
    } catch (const boost::thread_resource_error&) {
        installer.workerThread = nullptr;
    } catch (const std::bad_alloc&) {
        installer.workerThread = nullptr;
    }
    return installer.workerThread != nullptr;
}

void JoinWorker() {
    if (installer.workerThread == nullptr) return;
    // A worker that is ending may still send to this thread's windows: taking its question
    // down re-enables the main window, and WM_ENABLE waits for the window's thread. Serve
    // such sends while waiting, or the two threads would wait for each other. A helper
    // thread joins the worker and signals an event, so this thread sleeps on the event and
    // its queue together: it wakes when the worker has ended or another thread sends.
    boost::thread* worker = installer.workerThread;
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    boost::thread* joiner = nullptr;
    if (ended != nullptr) {
        try {
            joiner = new boost::thread([worker, ended] {
                worker->join();
                SetEvent(ended);
            });
        } catch (const boost::thread_resource_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (joiner != nullptr) {
        WaitServingSends(ended);
        joiner->join();
        delete joiner;
    } else {
        // No event or no helper thread (out of resources): look at the queue between
        // short waits on the worker instead.
        MSG message;
        while (!worker->timed_join(boost::posix_time::milliseconds(kJoinPollMs)))
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    if (ended != nullptr) CloseHandle(ended);
}

void ReleaseWorker() {
    delete installer.workerThread;  // detaches a thread that has finished or was joined
    installer.workerThread = nullptr;
}

void SetWorkerThreadFactoryForTesting(WorkerThreadFactory factory) {
    workerThreadFactory = factory != nullptr ? factory : NewWorkerThread;
}
