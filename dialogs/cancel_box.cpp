// The cancel question's box, replaced by the window thread while the worker may read it.
#include "dialogs/cancel_box.h"

#include <vector>

#include "context/installer_context.h"

namespace {

// Boxes replaced by a later cancel prompt. Only the window thread touches this list.
std::vector<MsgBox*> retiredBoxes;

}  // namespace

MsgBox* ReplaceCancelBox() {
    MsgBox* fresh = new MsgBox();
    MsgBox* old = installer.cancelBox.exchange(fresh);
    if (old != nullptr) retiredBoxes.push_back(old);
    return fresh;
}

void CloseOpenCancelBox() {
    MsgBox* box = installer.cancelBox.load();
    if (box == nullptr || !box->isOpen) return;
    // The box is marked open just before its window is created; give the window
    // thread a moment to create it rather than leave the question standing.
    HWND window = box->window;
    for (int tries = 0; window == nullptr && box->isOpen && tries < 200; ++tries) {
        Sleep(5);
        window = box->window;
    }
    if (window != nullptr) SendMessageW(window, WM_CLOSE, 0, 0);
}

void FreeCancelBoxes() {
    delete installer.cancelBox.exchange(nullptr);
    for (MsgBox* box : retiredBoxes) delete box;
    retiredBoxes.clear();
}
