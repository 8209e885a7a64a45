// The install state and the one routine that turns a new state into its effect on the window.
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

// Applies the effect of a state the caller has already stored in installer.state:
// 1 and 2 move the progress window, 5 posts WM_ASK_RETRY, 6 posts WM_CLOSE. Only posts.
void publishState(int32_t newState);
