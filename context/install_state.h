// The install state, 0 to 6, kept in installer.state.
#pragma once

#include <cstdint>

enum InstallState : int32_t {
    Idle = 0,
    Downloading = 1,
    Checking = 2,
    ProductCheck = 3,
    PackageRunning = 4,
    RetryOffered = 5,
    Finished = 6,
};
