// The open-box list: when the main window goes away, its shutdown withdraws a question
// the worker still has open before it waits for the worker, and no new question is
// asked after that.
#include "dialogs/open_boxes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "dialogs/msg_box.h"

namespace {

// The boxes from the start of their showModal to the end of its loop, and whether
// questions have been withdrawn for good.
struct OpenBoxes {
    std::mutex mutex;
    std::vector<MsgBox*> boxes;
    bool withdrawn = false;
};

OpenBoxes& TheOpenBoxes() {
    static OpenBoxes* open = new OpenBoxes();
    return *open;
}

}  // namespace

// False, and nothing listed, once questions are withdrawn.
bool ListOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (open.withdrawn) return false;
    open.boxes.push_back(box);
    return true;
}

void UnlistOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.boxes.erase(std::remove(open.boxes.begin(), open.boxes.end(), box), open.boxes.end());
}

bool QuestionsWithdrawn() {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    return open.withdrawn;
}

void WithdrawQuestions() {
    OpenBoxes& open = TheOpenBoxes();
    std::vector<HWND> windows;
    // A box listed a moment ago may still be creating its window, which on Windows
    // talks to the owner's thread; serve that thread's sent messages until it is
    // made (bounded: a box that never gets a window answers 否 by itself).
    for (int tries = 0;; ++tries) {
        bool creating = false;
        {
            std::lock_guard<std::mutex> lock(open.mutex);
            open.withdrawn = true;
            windows.clear();
            for (MsgBox* box : open.boxes) {
                HWND window = box->window;
                if (window != nullptr) {
                    windows.push_back(window);
                } else {
                    creating = true;
                }
            }
        }
        if (!creating || tries >= 1000) break;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    for (HWND window : windows) SendMessageW(window, WM_CLOSE, 0, 0);
}
