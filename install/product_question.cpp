// The running-product question: the product's window is looked for by its class and
// title; when found, the user is asked whether to go on (the product must then be closed
// by the package). The question is asked on the worker, owned by the main window.
#include "install/product_question.h"

#include <windows.h>

#include "context/installer_context.h"
#include "dialogs/cancel_box.h"
#include "dialogs/msg_box.h"
#include "dialogs/open_boxes.h"
#include "install/install_state_store.h"

bool ProductAllowsTheInstall() {
    if (FindWindowW(L"ZUVUFrameHostWnd", L"Tavlo阅读") == nullptr) return true;
    // One question at a time: from the claim on, the window thread opens no question; its
    // cancel question, if open, is closed, and the turn comes once the window thread has
    // acted on that question's answer, so a cancel confirmed meanwhile is seen here.
    HeldQuestionTurn turn(TakeQuestionTurn(CloseOpenCancelBox));
    if (!turn.taken() || StateIsFinished()) return false;
    MsgBox question;
    return showModal(&question, installer.mainWindow, ProductRunning);
}
