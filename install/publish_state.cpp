// publishState: the one routine that turns a new install state into its effect on the
// main window. It only posts, so it may run on either thread without waiting.
#include <windows.h>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/progress_bar.h"
#include "install/publish_state.h"
#include "runtime/messages.h"

void publishState(int32_t newState) {
    switch (newState) {
        case Downloading:
            setProgressWindow(&installer.progress, 0.0f, 0.9f);
            break;
        case Checking:
            setProgressWindow(&installer.progress, 0.9f, 1.0f);
            break;
        case RetryOffered:
            PostMessageW(installer.mainWindow, WM_ASK_RETRY, 0, 0);
            break;
        case Finished:
            PostMessageW(installer.mainWindow, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}
