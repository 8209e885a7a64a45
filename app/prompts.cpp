// The click actions of the four controls and the retry prompt.
#include "app/prompts.h"

#include "app/lifecycle.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "dialogs/cancel_box.h"
#include "dialogs/msg_box.h"
#include "install/install_worker.h"
#include "install/publish_state.h"
#include "runtime/worker_thread.h"

namespace {

void Finish() {
    installer.state = Finished;
    publishState(Finished);
}

}  // namespace

void CancelPrompt(void*) {
    // The box stays in installer.cancelBox after the question, so the worker can test
    // whether it is open at any time.
    MsgBox* box = ReplaceCancelBox();
    if (showModal(box, installer.mainWindow, StopInstall)) Finish();
}

void MinimiseToTray(void*) { SendMessageW(installer.mainWindow, WM_SIZE, SIZE_MINIMIZED, 0); }

void RetryPrompt() {
    RemoveTemporaryPackage();
    MsgBox* box = new MsgBox();
    if (showModal(box, installer.mainWindow, Reinstall)) {
        ReleaseWorker();
        // A retry whose thread cannot be started ends the installer instead of
        // leaving it idle in the tray.
        if (!StartWorker(&runInstallWorker)) Finish();
    } else {
        Finish();
    }
    delete box;
}
