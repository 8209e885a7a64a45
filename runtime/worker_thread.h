// Start, restart and stop of the Install worker's thread (installer.workerThread).
#pragma once

#include <cstdint>

namespace boost {
class thread;
}

// What the thread runs: a plain function, handed in by the caller.
typedef int32_t (*WorkerEntry)();

// Creates a new thread running `entry` and stores it in installer.workerThread.
// False (and workerThread null) when the thread cannot be created.
bool StartWorker(WorkerEntry entry);

// Waits for the worker without a time limit, if there is one, serving the messages other
// threads send to the calling thread meanwhile (posted ones stay queued).
void JoinWorker();

// Frees the thread object (a finished or joined thread is detached) and clears the field.
void ReleaseWorker();

// Test seam: how the thread object is made (by default a boost::thread running `entry`).
// Tests use it to make thread creation fail.
typedef boost::thread* (*WorkerThreadFactory)(WorkerEntry entry);
void SetWorkerThreadFactoryForTesting(WorkerThreadFactory factory);
