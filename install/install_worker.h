// The Install worker: one install attempt, from a fresh package path to the launch.
#pragma once

#include <cstdint>

// Thread entry. Returns 0 after publishing a final state, -1 when the run was cancelled.
int32_t runInstallWorker();
