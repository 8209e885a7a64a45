// Shutdown's order: the join comes first and waits for a running worker; the package
// file is removed (with one retry after 100 ms only when a deletion fails); then the
// thread object, the cancel boxes and the lock are released.
#include <windows.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "app/lifecycle.h"
#include "context/installer_context.h"
#include "dialogs/cancel_box.h"
#include "runtime/progress_lock.h"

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
    shutdown.get();

    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(nullptr, installer.workerThread);
    EXPECT_EQ(nullptr, installer.cancelBox.load());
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

}  // namespace
