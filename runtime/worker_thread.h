// Start, restart and stop of the Install worker's thread (installer.workerThread).
#pragma once

namespace boost {
class thread;
}

// Creates a new thread running runInstallWorker and stores it in installer.workerThread.
// False (and workerThread null) when the thread cannot be created.
bool StartWorker();

// Waits for the worker without a time limit, if there is one.
void JoinWorker();

// Frees the thread object (a finished or joined thread is detached) and clears the field.
void ReleaseWorker();

// Test seam: how the thread object is made (by default a boost::thread running
// runInstallWorker). Tests use it to make thread creation fail.
typedef boost::thread* (*WorkerThreadFactory)();
void SetWorkerThreadFactoryForTesting(WorkerThreadFactory factory);
