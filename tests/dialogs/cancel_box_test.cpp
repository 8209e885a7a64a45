// The cancel question's box is replaced by the window thread while the worker reads it:
// the worker must always find either no open box or a live one. Both races run for
// real here; AddressSanitizer catches a box read after it was freed, ThreadSanitizer an
// unguarded shared field.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/main_window_creation.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "dialogs/cancel_box.h"
#include "dialogs/msg_box.h"

namespace {

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

class CancelBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        instanceHandle = GetModuleHandleW(nullptr);
        RegisterWindowClass(instanceHandle, kMsgBoxClass, MsgBoxWndProc);
        RegisterWindowClass(instanceHandle, L"CancelBoxTestOwner", OwnerProc);
        owner_ = CreateWindowExW(WS_EX_LAYERED, L"CancelBoxTestOwner", nullptr, WS_POPUP, 0, 0, 580, 380, nullptr,
                                 nullptr, instanceHandle, nullptr);
        ASSERT_NE(nullptr, owner_);
    }
    void TearDown() override {
        FreeCancelBoxes();
        DestroyWindow(owner_);
        Gdiplus::GdiplusShutdown(token_);
    }

    ULONG_PTR token_ = 0;
    HWND owner_ = nullptr;
};

TEST_F(CancelBoxTest, TheWorkerWithdrawsEveryQuestionWhileBoxesAreReplaced) {
    const int kQuestions = 25;
    const int kReplacementsBetweenQuestions = 400;
    std::atomic<bool> done{false};
    std::atomic<int> sends{0};
    // The worker's side: its checks before its own question and at the end of each run.
    std::thread worker([&] {
        while (!done.load()) {
            MsgBox* seen = installer.cancelBox.load();
            const bool open = seen != nullptr && seen->isOpen;
            CloseOpenCancelBox();
            if (open) sends.fetch_add(1);
        }
    });
    // The window thread's side: each cancel click replaces the box and asks again; the
    // worker closes the question from outside, which answers 否. Between questions the
    // box the worker has just closed is replaced again and again while the worker may
    // still be reading it: a freed box would be read after its release.
    int answeredNo = 0;
    for (int i = 0; i < kQuestions; ++i) {
        MsgBox* box = ReplaceCancelBox();
        if (!showModal(box, owner_, StopInstall)) ++answeredNo;
        EXPECT_FALSE(box->isOpen);
        EXPECT_TRUE(IsWindowEnabled(owner_)) << "question " << i;
        for (int r = 0; r < kReplacementsBetweenQuestions; ++r) ReplaceCancelBox();
    }
    done = true;
    worker.join();
    EXPECT_EQ(kQuestions, answeredNo);
    EXPECT_GE(sends.load(), kQuestions);
    EXPECT_NE(nullptr, installer.cancelBox.load());
    FreeCancelBoxes();
    EXPECT_EQ(nullptr, installer.cancelBox.load());
}

}  // namespace
