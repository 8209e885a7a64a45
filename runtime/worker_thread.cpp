// The worker thread object is a boost::thread built from a plain function pointer.
#include "runtime/worker_thread.h"

#include <boost/thread/thread.hpp>

#include <new>

#include "context/installer_context.h"

namespace {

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
    if (installer.workerThread != nullptr) installer.workerThread->join();
}

void ReleaseWorker() {
    delete installer.workerThread;  // detaches a thread that has finished or was joined
    installer.workerThread = nullptr;
}

void SetWorkerThreadFactoryForTesting(WorkerThreadFactory factory) {
    workerThreadFactory = factory != nullptr ? factory : NewWorkerThread;
}
