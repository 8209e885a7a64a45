// The click actions of the four controls, the retry prompt, and the messages put off
// while one of their questions is open.
#include "app/prompts.h"

#include <vector>

#include "app/lifecycle.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "dialogs/cancel_box.h"
#include "dialogs/msg_box.h"
#include "dialogs/open_boxes.h"
#include "install/install_state_store.h"
#include "install/install_worker.h"
#include "install/publish_state.h"
#include "runtime/messages.h"
#include "runtime/worker_thread.h"

namespace {

// The question open on the window thread, and the main-window messages that arrived
// while it was open. Window thread only. One question at a time: a click action that
// would ask while a question is open is dropped (the user answers the question in front
// of them), and a close or retry request waits until the question has returned
// (DeferWhileAsking). So the question open is always the outermost loop's, and nothing
// it uses is freed under it. Across threads the question turn (dialogs/open_boxes.h)
// keeps it so: a prompt holds the turn until it has acted on the answer, and a click
// action that finds the worker holding or claiming it is dropped too.
MsgBox* openQuestion = nullptr;
std::vector<UINT> deferredMessages;

void Finish() {
    installer.state = Finished;
    publishState(Finished);
}

// showModal on the window thread. Messages put off meanwhile are posted again, in
// their order, once the box's loop has returned and nothing it used is still needed.
bool Ask(MsgBox* box, MsgBoxKind kind) {
    openQuestion = box;
    const bool yes = showModal(box, installer.mainWindow, kind);
    openQuestion = nullptr;
    std::vector<UINT> deferred;
    deferred.swap(deferredMessages);
    for (UINT message : deferred) PostMessageW(installer.mainWindow, message, 0, 0);
    return yes;
}

}  // namespace

void CancelPrompt(void*) {
    if (openQuestion != nullptr) return;
    HeldQuestionTurn turn(TryTakeQuestionTurn());
    if (!turn.taken()) return;
    // The box stays in installer.cancelBox after the question, so the worker can test
    // whether it is open at any time.
    MsgBox* box = ReplaceCancelBox();
    if (Ask(box, StopInstall)) Finish();
}

void MinimiseToTray(void*) { SendMessageW(installer.mainWindow, WM_SIZE, SIZE_MINIMIZED, 0); }

void RetryPrompt() {
    // A cancel confirmed while this request waited has already closed the installer.
    if (StateIsFinished()) return;
    if (DeferWhileAsking(WM_ASK_RETRY)) return;
    RemoveTemporaryPackage();
    // The worker that asked has ended its questions: the turn is free (a turn that is not
    // makes the question answer 否, which ends the installer).
    HeldQuestionTurn turn(TryTakeQuestionTurn());
    MsgBox* box = new MsgBox();
    if (Ask(box, Reinstall)) {
        ReleaseWorker();
        // A retry whose thread cannot be started ends the installer instead of
        // leaving it idle in the tray.
        if (!StartWorker(&runInstallWorker)) Finish();
    } else {
        Finish();
    }
    delete box;
}

bool DeferWhileAsking(UINT message) {
    if (openQuestion == nullptr) return false;
    bool known = false;
    for (UINT deferred : deferredMessages) known = known || deferred == message;
    if (!known) deferredMessages.push_back(message);
    // Ends the question as 否; its loop returns once the box is destroyed.
    HWND box = openQuestion->window;
    if (box != nullptr) SendMessageW(box, WM_CLOSE, 0, 0);
    return true;
}
