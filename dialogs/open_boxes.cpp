// The question turn and the open-box list: when the main window goes away, its shutdown
// withdraws a question the worker still has open before it waits for the worker, and no
// new question is asked after that.
#include "dialogs/open_boxes.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "dialogs/msg_box.h"

namespace {

// The boxes from the start of their showModal to the end of its loop (one at a time, but
// the withdrawal closes whatever is listed), the turn, and whether questions have been
// withdrawn for good.
struct OpenBoxes {
    std::mutex mutex;
    std::condition_variable turnGivenBack;
    std::vector<MsgBox*> boxes;
    DWORD holder = 0;    // the thread holding the turn
    int takes = 0;       // its takes not yet given back
    DWORD claimant = 0;  // the thread waiting for the turn
    bool withdrawn = false;
};

OpenBoxes& TheOpenBoxes() {
    static OpenBoxes* open = new OpenBoxes();
    return *open;
}

// Under the lock: takes the turn for the calling thread if it may.
bool TryTakeLocked(OpenBoxes& open) {
    const DWORD self = GetCurrentThreadId();
    if (open.holder != self && (open.holder != 0 || (open.claimant != 0 && open.claimant != self))) return false;
    open.holder = self;
    ++open.takes;
    return true;
}

}  // namespace

bool TryTakeQuestionTurn() {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    return TryTakeLocked(open);
}

bool TakeQuestionTurn(void (*whileClaimed)()) {
    OpenBoxes& open = TheOpenBoxes();
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(open.mutex);
    if (open.withdrawn) return false;
    if (open.holder == self) {
        ++open.takes;
        return true;
    }
    open.turnGivenBack.wait(lock, [&] { return open.claimant == 0 || open.withdrawn; });
    if (open.withdrawn) return false;
    open.claimant = self;
    lock.unlock();
    try {
        whileClaimed();
    } catch (...) {
        lock.lock();
        open.claimant = 0;
        open.turnGivenBack.notify_all();
        throw;
    }
    lock.lock();
    open.turnGivenBack.wait(lock, [&] { return open.holder == 0 || open.withdrawn; });
    open.claimant = 0;
    open.turnGivenBack.notify_all();
    if (open.withdrawn) return false;
    open.holder = self;
    open.takes = 1;
    return true;
}

void GiveBackQuestionTurn() {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (open.holder != GetCurrentThreadId() || --open.takes > 0) return;
    open.holder = 0;
    open.takes = 0;
    open.turnGivenBack.notify_all();
}

bool ListOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (open.withdrawn) return false;
    // A claim made before the question is listed refuses it; one made after finds it
    // open and closes it.
    if (open.claimant != 0 && open.claimant != GetCurrentThreadId()) return false;
    if (!TryTakeLocked(open)) return false;
    open.boxes.push_back(box);
    box->isOpen = 1;
    return true;
}

void UnlistOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    {
        std::lock_guard<std::mutex> lock(open.mutex);
        open.boxes.erase(std::remove(open.boxes.begin(), open.boxes.end(), box), open.boxes.end());
    }
    GiveBackQuestionTurn();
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
            open.turnGivenBack.notify_all();  // a worker waiting for the turn gets none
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
