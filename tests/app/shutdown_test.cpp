// Shutdown's order: the join comes first and waits for a running worker; the package
// file is removed (with one retry after 100 ms only when a deletion fails); then the
// thread object, the cancel boxes and the lock are released. The join serves what the
// ending worker sends to the window thread.
#include <windows.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/lifecycle.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "dialogs/cancel_box.h"
#include "install/package_path.h"
#include "runtime/progress_lock.h"
#include "support/lockstep.h"

namespace {

std::promise<void> releaseWorker;
std::shared_future<void> workerReleased = releaseWorker.get_future().share();

int32_t BlockedWorker() {
    workerReleased.wait();
    return 0;
}

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

std::filesystem::path ScratchDir() {
    const char* root = getenv("QUORVANE_ROOT");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "shutdown-test";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(ShutdownTest, WaitsForTheWorkerThenRemovesThePackageAndFreesEverything) {
    const std::filesystem::path package = ScratchDir() / "package.exe";
    { FILE* file = fopen(package.c_str(), "wb"); fputs("MZ", file); fclose(file); }
    installer.packagePath = Wide(package);
    InitializeCriticalSection(&progressLock);
    ReplaceCancelBox();
    ReplaceCancelBox();  // one retired box as well
    installer.workerThread = new boost::thread(&BlockedWorker);

    auto shutdown = std::async(std::launch::async, [] { Shutdown(); });
    EXPECT_EQ(std::future_status::timeout, shutdown.wait_for(std::chrono::milliseconds(200)))
        << "a running worker keeps shutdown in the join";
    EXPECT_TRUE(std::filesystem::exists(package)) << "nothing is removed before the join";
    releaseWorker.set_value();
    if (shutdown.wait_for(lockstep::kLimit) != std::future_status::ready) {
        lockstep::Hung("Shutdown after the worker ended", __LINE__);
    }

    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(nullptr, installer.workerThread);
    EXPECT_EQ(nullptr, installer.cancelBox.load());
}

// The attempt's folder is held open for the whole attempt; at the end it is let go of and
// removed with the package in it.
TEST(ShutdownTest, RemoveTemporaryPackageLetsGoOfTheFolderAndRemovesIt) {
    ASSERT_TRUE(MakePackagePath(&installer));
    ASSERT_NE(INVALID_HANDLE_VALUE, installer.packageFolderHandle);
    const std::filesystem::path folder(installer.packageFolder);
    { FILE* file = fopen(std::filesystem::path(installer.packagePath).c_str(), "wb"); fputs("MZ", file); fclose(file); }
    RemoveTemporaryPackage();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the package's folder is gone";
    EXPECT_EQ(INVALID_HANDLE_VALUE, installer.packageFolderHandle) << "and no longer held";
}

TEST(ShutdownTest, RemoveTemporaryPackageRetriesOnlyAfterAFailedDeletion) {
    struct Case {
        const char* name;
        std::wstring path;
        bool waits;
    };
    // A directory exists but cannot be deleted as a file: the one case that waits.
    const std::filesystem::path directory = ScratchDir() / "undeletable.exe";
    std::filesystem::create_directories(directory);
    const Case cases[] = {
        {"empty path", L"", false},
        {"no such file", Wide(ScratchDir() / "absent.exe"), false},
        {"deletion fails", Wide(directory), true},
    };
    for (const Case& c : cases) {
        installer.packagePath = c.path;
        const auto start = std::chrono::steady_clock::now();
        RemoveTemporaryPackage();
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.waits) {
            EXPECT_GE(waited, std::chrono::milliseconds(100)) << c.name;
        } else {
            EXPECT_LT(waited, std::chrono::milliseconds(100)) << c.name << ": nothing to wait for";
        }
    }
    EXPECT_TRUE(std::filesystem::exists(directory));
}

// A worker that is ending may still talk to the main window: its own question, taken down
// after the cancel, gives the owner back, and EnableWindow on another thread's window waits
// for that thread (WM_ENABLE is sent). A join that served nothing would wait for ever.
// With no question open nothing between the cancel and the join looks at the queue, so a
// send made once the state is 6 is served by the join or by nothing.
HWND disabledOwner = nullptr;

int32_t WorkerGivingTheOwnerBackAfterTheCancel() {
    if (!lockstep::Until([] { return int32_t(installer.state) == Finished; })) {
        lockstep::Hung("the cancel that starts Shutdown", __LINE__);
    }
    EnableWindow(disabledOwner, TRUE);
    return 0;
}

LRESULT CALLBACK CountEnables(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static int enables = 0;
    if (message == WM_ENABLE && wParam) SetWindowLongPtrW(window, GWLP_USERDATA, ++enables);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ShutdownTest, TheJoinServesWhatTheEndingWorkerSendsToTheWindowThread) {
    std::promise<LONG_PTR> enablesSeen;
    auto seen = enablesSeen.get_future();
    std::thread windowThread([&] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = CountEnables;
        windowClass.lpszClassName = L"ShutdownTestOwner";
        RegisterClassExW(&windowClass);
        HWND window = CreateWindowExW(0, L"ShutdownTestOwner", L"", WS_POPUP, 0, 0, 580, 380, nullptr, nullptr,
                                      nullptr, nullptr);
        EnableWindow(window, FALSE);  // a question of the worker's is open
        disabledOwner = window;
        installer.mainWindow = window;
        installer.state = Downloading;
        installer.packagePath.clear();
        InitializeCriticalSection(&progressLock);
        installer.workerThread = new boost::thread(&WorkerGivingTheOwnerBackAfterTheCancel);
        Shutdown();
        enablesSeen.set_value(GetWindowLongPtrW(window, GWLP_USERDATA));
        DestroyWindow(window);
    });
    if (seen.wait_for(lockstep::kLimit) != std::future_status::ready) {
        lockstep::Hung("Shutdown and the worker waiting for each other", __LINE__);
    }
    windowThread.join();
    EXPECT_EQ(1, seen.get()) << "WM_ENABLE ran on the window thread during the join";
    EXPECT_EQ(nullptr, installer.workerThread);
}

}  // namespace
