// Both windows without their artwork (this test carries no resources): every skin
// image is null, and the pictures go without them instead of reaching a null image.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <chrono>
#include <thread>

#include "app/main_window_creation.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "dialogs/msg_box.h"
#include "skin/main_window_picture.h"
#include "tests/skin/frame_probe.h"
#include "tests/skin/main_picture_setup.h"

namespace {

// With no resources in the executable, StartMainPicture reports false at its image check, yet the
// window and back buffer exist, so the repaint still runs. The line's box must hold dark pixels
// (red below 0xE0), while the banner's spot stays fully transparent.
TEST(NoSkinTest, MainPictureDrawsTheProgressLineOnly) {
    EXPECT_FALSE(StartMainPicture()) << "images loaded from an executable without resources";
    EXPECT_EQ(nullptr, installer.bannerImage);
    EXPECT_EQ(nullptr, installer.backgroundImage);
    // The cancel button is not laid out, since LayoutElement refuses a null image.
    EXPECT_FALSE(installer.cancelButton.laidOut);
    ShowProgress(255);
    RepaintMainWindow();
    Frame frame;
    ASSERT_TRUE(LastFrame(installer.mainWindow, &frame));
    int ink = 0;
    for (int y = 258; y < 273; ++y) {
        for (int x = 230; x < 350; ++x) ink += Red(frame.at(x, y)) < 0xE0 ? 1 : 0;
    }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(0, Alpha(frame.at(150, 60))) << "something was drawn where the banner would be";
    StopMainPicture();
}

// A second thread drives the modal box. It polls every 2 ms, for up to 10 seconds, until the box
// is open and presented; then it clicks and sends WM_CLOSE, which is what ends the modal loop.
TEST(NoSkinTest, MessageBoxWithoutImagesHasNoButtonsAndClosesFromOutside) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    instanceHandle = GetModuleHandleW(nullptr);
    ASSERT_TRUE(RegisterWindowClass(instanceHandle, kMsgBoxClass, MsgBoxWndProc));
    ASSERT_TRUE(RegisterWindowClass(instanceHandle, L"NoSkinOwner", DefWindowProcW));
    HWND owner = CreateWindowExW(0, L"NoSkinOwner", L"", WS_POPUP, 0, 0, 580, 380, nullptr, nullptr,
                                 instanceHandle, nullptr);
    ASSERT_NE(nullptr, owner);

    MsgBox box;
    bool buttonsLaidOut = true;
    std::thread driver([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(box.isOpen && box.window && Presented(box.window)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        HWND window = box.window;
        if (!window) return;
        // Where 是 would be: nothing answers.
        InjectPointer(Pointer::LeftDown, 110 + 192, 90 + 151, true);
        InjectPointer(Pointer::LeftUp, 110 + 192, 90 + 151, false);
        SendMessageW(window, WM_CLOSE, 0, 0);
    });
    // The answer must be false, because the click found no button and only WM_CLOSE ended the box.
    const bool answer = showModal(&box, owner, StopInstall);
    driver.join();
    buttonsLaidOut = box.yesButton.laidOut || box.noButton.laidOut;
    EXPECT_FALSE(answer);
    EXPECT_FALSE(buttonsLaidOut);
    EXPECT_EQ(std::wstring(L"Tavlo热点未安装完成，是否停止安装？"), box.text);
    // The owner must be enabled again once the box is gone.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
