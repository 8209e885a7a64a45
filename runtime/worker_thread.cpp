// The worker thread object is a boost::thread built from a plain function pointer.
#include "runtime/worker_thread.h"

#include <windows.h>

#include <boost/thread/thread.hpp>

#include <new>

#include "context/installer_context.h"

namespace {

constexpr int kJoinPollMs = 5;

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
    // such sends while waiting, or the two threads would wait for each other.
    MSG message;
    while (!installer.workerThread->timed_join(boost::posix_time::milliseconds(kJoinPollMs)))
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

void ReleaseWorker() {
    delete installer.workerThread;  // detaches a thread that has finished or was joined
    installer.workerThread = nullptr;
}

void SetWorkerThreadFactoryForTesting(WorkerThreadFactory factory) {
    workerThreadFactory = factory != nullptr ? factory : NewWorkerThread;
}
