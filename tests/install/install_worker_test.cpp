// The Install worker, one whole run per case: real update server and libcurl, the real
// registry store, the sample package as the package, the real skinned question box, a
// main window on this thread that records what the worker posts to it.
#include <gtest/gtest.h>
#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <thread>
#include <vector>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "dialogs/msg_box.h"
#include "install/fetch_package.h"
#include "install/install_state_store.h"
#include "install/package_path.h"
#include "install/install_worker.h"
#include "runtime/messages.h"
#include "runtime/progress_lock.h"
#include "testing/win32_testing.h"
#include "support/failing_allocator.h"
#include "update_server_fixture.h"

namespace {

using namespace win32_testing;

const WCHAR kMainClass[] = L"WorkerTestMainWnd";
const int kMainX = 100, kMainY = 80;
// The question box is centred on the 580 × 380 main window; its 是 and 否 buttons.
const int kBoxX = kMainX + (580 - 360) / 2, kBoxY = kMainY + (380 - 200) / 2;
const POINT kYes = {192, 151}, kNo = {287, 151};
const WCHAR kKey[] = L"SOFTWARE\\norvex\\TavloUpdate\\";

std::vector<UINT> posted;  // WM_CLOSE and WM_ASK_RETRY as the main window got them
int32_t retryCountAtAsk = -1;  // retryCount when WM_ASK_RETRY arrived: the next run must see it raised

// Memory running out on the worker: when armed, the worker's first C++ allocation fails;
// or its first one once the install state is failAllocationInState (a named moment of the
// run, e.g. just after the launch step began).
bool failFirstWorkerAllocation = false;
thread_local bool failNextAllocation = false;
std::atomic<int32_t> failAllocationInState{-1};
std::atomic<int> allocationsToPassFirst{0};  // in that state, before the one that fails
thread_local bool onWorker = false;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || message == WM_ASK_RETRY) {
        posted.push_back(message);
        if (message == WM_ASK_RETRY) retryCountAtAsk = retryCount;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void Click(POINT client) {
    InjectPointer(Pointer::Move, kBoxX + client.x, kBoxY + client.y, 0);
    InjectPointer(Pointer::LeftDown, kBoxX + client.x, kBoxY + client.y, MK_LBUTTON);
    InjectPointer(Pointer::LeftUp, kBoxX + client.x, kBoxY + client.y, 0);
}

enum class Product { None, AnswerYes, AnswerNo, CloseBox, CancelThenCloseBox };
enum class Cancel { None, WhileDownloading, WhenChecking };

struct Case {
    const char* name;
    std::vector<std::string> switches;
    int32_t retryCountAtStart;
    const char* packageExit;
    Product product;
    Cancel cancel;
    bool readOnlyRegistry;
    bool bigPackage;  // 48 MiB of zeros instead of the sample: a check long enough to cancel in
    // Expected:
    int32_t result;
    int32_t finalState;
    std::vector<UINT> messages;
    int32_t retryCountAtEnd;
    bool launched;
    bool recordWritten;
};

class InstallWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token_, &input, nullptr));
        InitializeCriticalSection(&progressLock);
        instanceHandle = GetModuleHandleW(nullptr);
        WNDCLASSEXW boxClass = {};
        boxClass.cbSize = sizeof(boxClass);
        boxClass.lpfnWndProc = MsgBoxWndProc;
        boxClass.hInstance = instanceHandle;
        boxClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        boxClass.lpszClassName = L"QVMsgBoxWnd";
        ASSERT_NE(0, RegisterClassExW(&boxClass));
        WNDCLASSEXW mainClass = boxClass;
        mainClass.lpfnWndProc = MainProc;
        mainClass.lpszClassName = kMainClass;
        ASSERT_NE(0, RegisterClassExW(&mainClass));
        const char* root = std::getenv("QUORVANE_ROOT");
        base_ = root ? root : "/tmp/install-worker-test";
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

    void Run(const Case& c, int index) {
        SCOPED_TRACE(c.name);
        // A fresh registry and scratch directory per case.
        const std::string root = base_ + "/case-" + std::to_string(index);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/tmp");
        setenv("QUORVANE_ROOT", root.c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        const std::string sampleLog = root + "/package-arguments.log";
        setenv("QUORVANE_SAMPLE_LOG", sampleLog.c_str(), 1);
        setenv("QUORVANE_SAMPLE_EXIT", c.packageExit, 1);
        if (c.readOnlyRegistry) chmod(root.c_str(), 0555);

        UpdateServerProcess server;
        if (c.bigPackage) {
            const std::string big = root + "/big.exe";
            std::ofstream(big).close();
            std::filesystem::resize_file(big, 48u << 20);
            ASSERT_TRUE(server.Start(root + "/requests.log", c.switches, big));
        } else {
            ASSERT_TRUE(server.Start(root + "/requests.log", c.switches));
        }

        HWND main = CreateWindowExW(WS_EX_LAYERED, kMainClass, L"main", WS_POPUP, kMainX, kMainY, 580, 380, nullptr,
                                    nullptr, instanceHandle, nullptr);
        ASSERT_NE(nullptr, main);
        ShowWindow(main, SW_SHOWNORMAL);
        installer.mainWindow = main;
        installer.progress.rangeMin = 0;
        installer.progress.rangeMax = 510;
        installer.state = Idle;
        retryCount = c.retryCountAtStart;
        posted.clear();
        retryCountAtAsk = -1;
        uint64_t product = 0;
        if (c.product != Product::None) product = AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", true);

        std::atomic<bool> done{false};
        int32_t result = 99;
        HRESULT comAfterwards = E_INVALIDARG;
        std::thread worker([&] {
            failNextAllocation = failFirstWorkerAllocation;
            onWorker = true;
            result = runInstallWorker();
            onWorker = false;
            // The worker's apartment-threaded COM ends with it: the thread may choose again.
            comAfterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(comAfterwards)) CoUninitialize();
            done = true;
        });
        // A watcher for the cancel in state 2: the user confirms the moment the download ends.
        std::atomic<int32_t> cancelSeen{-1};
        std::thread watcher([&] {
            if (c.cancel != Cancel::WhenChecking) return;
            while (!done) {
                const int32_t s = installer.state;
                if (s >= Checking) {
                    installer.state = Finished;
                    cancelSeen = s;
                    return;
                }
            }
        });

        bool boxHandled = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done) {
            // Woken by what the worker posts, which is then handled before `done` is looked
            // at again: a value the worker changes after its post is read without ordering
            // (ThreadSanitizer reports it), as the window thread of the program reads it.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker did not end";
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (c.cancel == Cancel::WhileDownloading && installer.state == Downloading &&
                int32_t(installer.progress.position) > 0)
                installer.state = Finished;
            HWND box = FindWindowW(L"QVMsgBoxWnd", nullptr);
            Frame frame;
            if (!boxHandled && box != nullptr && GetLastFrame(box, &frame)) {
                boxHandled = true;
                EXPECT_EQ(ProductCheck, int32_t(installer.state));
                switch (c.product) {
                    case Product::AnswerYes: Click(kYes); break;
                    case Product::AnswerNo: Click(kNo); break;
                    case Product::CloseBox: PostMessageW(box, WM_CLOSE, 0, 0); break;
                    case Product::CancelThenCloseBox:
                        installer.state = Finished;
                        PostMessageW(box, WM_CLOSE, 0, 0);
                        break;
                    case Product::None: ADD_FAILURE() << "a question without a running product"; break;
                }
            }
        }
        worker.join();
        watcher.join();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

        EXPECT_EQ(c.result, result);
        EXPECT_EQ(S_OK, comAfterwards) << "COM left initialised on the worker's thread";
        EXPECT_EQ(c.finalState, int32_t(installer.state));
        EXPECT_EQ(c.messages, posted);
        EXPECT_EQ(c.retryCountAtEnd, retryCount);
        if (std::find(posted.begin(), posted.end(), WM_ASK_RETRY) != posted.end()) {
            EXPECT_EQ(c.retryCountAtEnd, retryCountAtAsk) << "retryCount was raised after the retry offer was posted";
        }
        EXPECT_EQ(c.launched, ReadAll(sampleLog) == "[\"/S\"]\n") << "package arguments: " << ReadAll(sampleLog);
        EXPECT_EQ(c.recordWritten, KeyExists());
        EXPECT_EQ(c.product != Product::None, boxHandled);
        if (c.cancel == Cancel::WhenChecking) {
            EXPECT_EQ(Checking, cancelSeen.load()) << "cancel came too late";
        }

        // Whatever happened, the package is not left held: the program deletes it at exit.
        if (GetFileAttributesW(installer.packagePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(DeleteFileW(installer.packagePath.c_str())) << "the package file is still held, error "
                                                                   << GetLastError();
        }

        if (product) RemoveForeignWindow(product);
        DestroyWindow(main);
        installer.mainWindow = nullptr;
        server.Stop();
        std::filesystem::remove(std::string(installer.packagePath.begin(), installer.packagePath.end()));
        chmod(root.c_str(), 0755);
        setenv("QUORVANE_ROOT", base_.c_str(), 1);
    }

    static ULONG_PTR token_;
    static std::string base_;
};

ULONG_PTR InstallWorkerTest::token_ = 0;
std::string InstallWorkerTest::base_;

const UINT kClose = WM_CLOSE;
const UINT kAskRetry = WM_ASK_RETRY;

TEST_F(InstallWorkerTest, Outcomes) {
    const std::vector<std::string> ok = {};
    const std::vector<std::string> badReply = {"--reply-status", "404"};
    const std::vector<std::string> wrongDigest = {"--wrong-digest"};
    const Case cases[] = {
        {"package succeeds", ok, 0, "0", Product::None, Cancel::None, false, false, 0, Finished, {kClose}, 0, true, true},
        {"package succeeds on the second run", ok, 1, "0", Product::None, Cancel::None, false, false, 0, Finished, {kClose}, 1,
         true, true},
        {"first fetch fails: reinstall offered", badReply, 0, "0", Product::None, Cancel::None, false, false, 0, RetryOffered,
         {kAskRetry}, 1, false, false},
        {"second fetch fails: installer closes", badReply, 1, "0", Product::None, Cancel::None, false, false, 0, Finished,
         {kClose}, 1, false, false},
        {"wrong digest: no record, reinstall offered", wrongDigest, 0, "0", Product::None, Cancel::None, false, false, 0,
         RetryOffered, {kAskRetry}, 1, false, false},
        {"package fails on the first run", ok, 0, "1", Product::None, Cancel::None, false, false, 0, RetryOffered,
         {kAskRetry}, 1, true, true},
        {"package fails on the second run", ok, 1, "1", Product::None, Cancel::None, false, false, 0, Finished, {kClose}, 1,
         true, true},
        {"product running, 是", ok, 0, "0", Product::AnswerYes, Cancel::None, false, false, 0, Finished, {kClose}, 0, true,
         true},
        {"product running, 否", ok, 0, "0", Product::AnswerNo, Cancel::None, false, false, 0, Finished, {kClose}, 0, false,
         true},
        {"product running, box closed from outside", ok, 0, "1", Product::CloseBox, Cancel::None, false, false, 0, Finished,
         {kClose}, 0, false, true},
        {"cancel while the question is open", ok, 0, "0", Product::CancelThenCloseBox, Cancel::None, false, false, -1,
         Finished, {}, 0, false, true},
        {"cancel while downloading", {"--rate", "200000"}, 0, "0", Product::None, Cancel::WhileDownloading, false, false, -1,
         Finished, {}, 0, false, false},
        {"cancel when the download completes: no record, no launch", ok, 0, "0", Product::None, Cancel::WhenChecking,
         false, true, -1, Finished, {}, 0, false, false},
        {"registry not writable: the install goes on", ok, 0, "0", Product::None, Cancel::None, true, false, 0, Finished,
         {kClose}, 0, true, false},
    };
    int index = 0;
    for (const Case& c : cases) Run(c, index++);
}

// Memory that runs out part-way is one more failed attempt, never an exception that ends
// the thread (and with it the process).
TEST_F(InstallWorkerTest, AnAllocationFailureIsAFailedAttempt) {
    failFirstWorkerAllocation = true;
    Run({"first allocation fails: reinstall offered", {}, 0, "0", Product::None, Cancel::None, false, false, 0,
         RetryOffered, {kAskRetry}, 1, false, false},
        100);
    failFirstWorkerAllocation = false;
    // As the launch step begins, with the checked package held: the launch fails, and the
    // package is not left held.
    failAllocationInState = PackageRunning;
    Run({"memory runs out as the launch begins: reinstall offered", {}, 0, "0", Product::None, Cancel::None, false,
         false, 0, RetryOffered, {kAskRetry}, 1, false, true},
        101);
    EXPECT_EQ(-1, failAllocationInState.load()) << "no allocation failed in the launch step";
    failAllocationInState = -1;
}

// Memory running out at each allocation of the fetch in turn (query, reply, download):
// whether the fetch fails or throws, libcurl is cleaned up (LeakSanitizer would report the
// handle at exit) and the package file is closed, so it can be deleted.
TEST_F(InstallWorkerTest, MemoryRunningOutInTheFetchLeavesNothingOpen) {
    const std::string root = base_ + "/fetch";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/tmp");
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    UpdateServerProcess server;
    ASSERT_TRUE(server.Start(root + "/requests.log", {}));
    installer.progress.rangeMin = 0;
    installer.progress.rangeMax = 510;
    onWorker = true;
    int failures = 0;
    for (int passed = 0;; ++passed) {
        SCOPED_TRACE("the fetch's allocation " + std::to_string(passed + 1) + " fails");
        MakePackagePath(&installer);
        installer.state = Downloading;
        allocationsToPassFirst = passed;
        failAllocationInState = Downloading;
        HANDLE checked = INVALID_HANDLE_VALUE;
        bool fetched = false;
        try {
            fetched = FetchPackage(&checked);
        } catch (const std::bad_alloc&) {
        }
        const bool failed = failAllocationInState.exchange(-1) == -1;
        if (checked != INVALID_HANDLE_VALUE) CloseHandle(checked);
        if (GetFileAttributesW(installer.packagePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ASSERT_TRUE(DeleteFileW(installer.packagePath.c_str())) << "the package file is still open";
        }
        if (!failed) {
            EXPECT_TRUE(fetched) << "the fetch without a failure";
            break;
        }
        ++failures;
        ASSERT_LT(passed, 5000) << "the fetch never got through";
    }
    onWorker = false;
    EXPECT_GT(failures, 2);
    installer.state = Idle;
    server.Stop();
    setenv("TMPDIR", (base_ + "/tmp").c_str(), 1);
}

// Memory running out at each allocation of the worker's question in turn, from its
// start (the box listed, the main window disabled) until its window exists: the question
// answers 否 or throws, and either way no box window is left and the main window is
// enabled again. (The drawing that follows is not swept: GDI+ objects of a picture cut
// short are not all released yet.)
TEST_F(InstallWorkerTest, MemoryRunningOutInTheWorkersQuestionLeavesTheOwnerEnabled) {
    HWND main = CreateWindowExW(WS_EX_LAYERED, kMainClass, L"main", WS_POPUP, kMainX, kMainY, 580, 380, nullptr,
                                nullptr, instanceHandle, nullptr);
    ASSERT_NE(nullptr, main);
    ShowWindow(main, SW_SHOWNORMAL);
    installer.mainWindow = main;
    installer.state = ProductCheck;
    int failures = 0;
    for (int passed = 0;; ++passed) {
        SCOPED_TRACE("the question's allocation " + std::to_string(passed + 1) + " fails");
        allocationsToPassFirst = passed;
        failAllocationInState = ProductCheck;
        std::atomic<bool> done{false};
        std::atomic<bool> windowMade{false};
        std::thread asker([&] {
            onWorker = true;
            MsgBox question;
            try {
                showModal(&question, main, ProductRunning);
            } catch (const std::bad_alloc&) {
                windowMade = question.window != nullptr;
            }
            onWorker = false;
            done = true;
        });
        // Serve the asker's sends to the main window, and close a box that shows (否).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the question did not end";
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            HWND box = FindWindowW(L"QVMsgBoxWnd", nullptr);
            if (box != nullptr) PostMessageW(box, WM_CLOSE, 0, 0);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        }
        asker.join();
        const bool failed = failAllocationInState.exchange(-1) == -1;
        EXPECT_TRUE(IsWindowEnabled(main)) << "the main window was left disabled";
        EXPECT_EQ(nullptr, FindWindowW(L"QVMsgBoxWnd", nullptr)) << "a box window was left";
        if (!failed || windowMade) break;
        ++failures;
        ASSERT_LT(passed, 5000) << "the question never got through";
    }
    EXPECT_GT(failures, 2);
    DestroyWindow(main);
    installer.mainWindow = nullptr;
    installer.state = Idle;
}

// The worker's own stores never replace a cancel, even when both threads race.
TEST(AdvanceState, NeverReplacesACancel) {
    for (int32_t before = Idle; before <= Finished; ++before) {
        installer.state = before;
        EXPECT_EQ(before != Finished, AdvanceState(Checking)) << "from " << before;
        EXPECT_EQ(before != Finished ? Checking : Finished, int32_t(installer.state)) << "from " << before;
    }
    for (int round = 0; round < 500; ++round) {
        installer.state = Downloading;
        std::thread worker([] {
            AdvanceState(Checking);
            AdvanceState(ProductCheck);
            AdvanceState(PackageRunning);
        });
        std::thread cancel([] { installer.state = Finished; });
        worker.join();
        cancel.join();
        ASSERT_EQ(Finished, int32_t(installer.state)) << "round " << round;
    }
    installer.state = Idle;
}

}  // namespace

bool ShouldFailAllocation() {
    if (failNextAllocation) {
        failNextAllocation = false;
        return true;
    }
    int32_t armed = failAllocationInState.load();
    return onWorker && armed >= 0 && int32_t(installer.state) == armed && allocationsToPassFirst.fetch_sub(1) <= 0 &&
           failAllocationInState.compare_exchange_strong(armed, -1);
}
