// publishState: the one routine that turns a new install state into its effect on the window.
#pragma once

#include <cstdint>

// Applies the effect of a state the caller has already stored in installer.state:
// 1 and 2 move the progress window, 5 posts WM_ASK_RETRY, 6 posts WM_CLOSE. Only posts.
void publishState(int32_t newState);
