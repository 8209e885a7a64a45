// Start, restart and stop of the Install worker's thread (installer.workerThread).
#pragma once

// Creates a new thread running runInstallWorker and stores it in installer.workerThread.
// False (and workerThread null) when the thread cannot be created.
bool StartWorker();

// Waits for the worker without a time limit, if there is one.
void JoinWorker();

// Frees the thread object (a finished or joined thread is detached) and clears the field.
void ReleaseWorker();
