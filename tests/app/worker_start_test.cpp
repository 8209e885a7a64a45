// A worker thread that cannot be started: the installer ends the way a final failure
// does (state 6, the window closes) instead of crashing or idling in the tray.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/main_window_creation.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "runtime/worker_thread.h"
#include "support/lockstep.h"

namespace {

// Throwing boost::thread_resource_error, the exception boost uses when a thread cannot be created,
// makes StartWorker meet a thread that cannot start.
boost::thread* FailingFactory(WorkerEntry) { throw boost::thread_resource_error(); }

int32_t NeverRun() { return 0; }

TEST(WorkerStartTest, AThreadThatCannotStartLeavesNoWorker) {
    // The factory goes back to nullptr before the test ends, so the failing one does not reach
    // later tests.
    SetWorkerThreadFactoryForTesting(FailingFactory);
    EXPECT_FALSE(StartWorker(&NeverRun));
    EXPECT_EQ(nullptr, installer.workerThread);
    SetWorkerThreadFactoryForTesting(nullptr);
}

// GDI+ is started before the window, back buffer and tray icon are made, and shut down only after
// the message loop has ended.
TEST(WorkerStartTest, ContentSetUpWithoutAWorkerClosesTheInstaller) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    instanceHandle = GetModuleHandleW(nullptr);
    ASSERT_TRUE(RegisterWindowClass(instanceHandle, kMainWindowClass, MainWindowProc));
    HWND window = CreateMainWindow(instanceHandle);
    ASSERT_NE(nullptr, window);
    CreateBackBuffer(window);
    FillTrayIcon(window);

    SetWorkerThreadFactoryForTesting(FailingFactory);
    SetUpContent(window);
    SetWorkerThreadFactoryForTesting(nullptr);
    // One failed start already puts the installer in Finished, as a final failure does.
    EXPECT_EQ(Finished, installer.state);

    MSG message = {};
    {
        // The deadline makes a window that never closes fail the test instead of hanging it.
        lockstep::Deadline deadline("the installer's loop to end without a worker", __LINE__);
        while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
    }
    EXPECT_EQ(WM_QUIT, message.message);
    EXPECT_FALSE(IsWindow(window)) << "WM_CLOSE destroyed the window";
    EXPECT_EQ(nullptr, installer.workerThread);
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
