// Every way the installer ends, run through the real entry point on the memory display
// with a stand-in worker that plays the worker's part deterministically.
//
// Each case is a whole installer process: the Installer context and the window classes
// exist once per process, so every case runs in a child of its own (a death test in the
// "threadsafe" style, which starts the test binary afresh) and ends it with exit code 0
// only when everything held: the entry point returned 0, the window is gone, the worker
// was joined, the single-instance mutex is free for a new copy, and the package was
// launched only where the case says. A hang ends the child through its alarm.
#include <windows.h>
#include <shellapi.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_creation.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "dialogs/cancel_box.h"
#include "dialogs/msg_box.h"
#include "install/install_state_store.h"
#include "install/product_question.h"
#include "install/publish_state.h"
#include "runtime/messages.h"
#include "runtime/worker_thread.h"
#include "support/lockstep.h"
#include "testing/win32_testing.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

namespace {

using win32_testing::WindowInfo;

const unsigned kChildAlarmSeconds = 60;
const POINT kCancelButton = {387, 331};  // "取消安装", 350, 317, 75 × 28
const POINT kBoxNo = {287, 151};
const POINT kBoxYes = {192, 151};

// --- failing from any thread of the child -------------------------------------------

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "FAILED: %s\n", what.c_str());
    fflush(stderr);
    _exit(3);
}

void WaitFor(const std::function<bool()>& condition, const std::string& what) {
    if (!lockstep::Until(condition)) Fail("timed out waiting for " + what);
}

// --- the stand-in worker ------------------------------------------------------------

using Script = void (*)();
Script script = nullptr;
std::atomic<int> workersStarted{0};
std::atomic<bool> launched{false};
std::atomic<bool> packageExited{false};

int32_t StandInWorker() {
    script();
    return 0;
}

bool restartFails = false;  // a reinstall's worker thread cannot be started

boost::thread* StandInFactory(WorkerEntry) {
    if (workersStarted.fetch_add(1) > 0 && restartFails) throw boost::thread_resource_error();
    return new boost::thread(&StandInWorker);
}

// The download's callbacks: they stop the transfer once the state is 6.
void DownloadUntilCancelled() { WaitFor([] { return StateIsFinished(); }, "the close to cancel the download"); }

// The launch step: the package runs only if the state can still move to 4.
void TryLaunch() {
    if (AdvanceState(PackageRunning)) launched = true;
}

// The end of a run that found no open cancel box (the check came first, the user's
// click after it): the worker's final post.
void EndWithClose() {
    installer.state = Finished;
    publishState(Finished);
}

void EndWithRetryOffer() {
    retryCount += 1;
    if (AdvanceState(RetryOffered)) publishState(RetryOffered);
}

// --- what the user sees and does ----------------------------------------------------

HWND Main() { return installer.mainWindow; }

bool ShownAndPresented(HWND window) {
    WindowInfo info;
    return win32_testing::GetWindowInfo(window, &info) && info.visible && info.presented;
}

std::vector<HWND> VisibleBoxes() {
    std::vector<HWND> boxes;
    for (HWND window : win32_testing::VisibleWindowsTopFirst()) {
        WindowInfo info;
        if (win32_testing::GetWindowInfo(window, &info) && info.className == L"QVMsgBoxWnd") boxes.push_back(window);
    }
    return boxes;
}

void Click(HWND window, POINT client) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    const int x = rect.left + client.x, y = rect.top + client.y;
    win32_testing::SetCursorPos(x, y);
    win32_testing::InjectPointer(win32_testing::Pointer::Move, x, y, 0);
    win32_testing::InjectPointer(win32_testing::Pointer::LeftDown, x, y, MK_LBUTTON);
    win32_testing::InjectPointer(win32_testing::Pointer::LeftUp, x, y, 0);
}

MsgBox* OpenCancelBox() {
    MsgBox* box = installer.cancelBox.load();
    return box != nullptr && box->isOpen && box->window != nullptr ? box : nullptr;
}

// A click on the tray icon, then on "取消安装": the stop-installing question opens.
HWND OpenCancelQuestion() {
    WaitFor([] { return Main() != nullptr && installer.cancelBox.load() != nullptr; }, "content set-up");
    if (!win32_testing::ClickTrayIcon(Main(), kTrayIconId, WM_LBUTTONDOWN)) Fail("no tray icon to click");
    WaitFor([] { return ShownAndPresented(Main()); }, "the main window to show");
    Click(Main(), kCancelButton);
    WaitFor([] { return OpenCancelBox() != nullptr && ShownAndPresented(OpenCancelBox()->window); },
            "the cancel question");
    return OpenCancelBox()->window;
}

// Waits for exactly one box other than `other`, failing if two are ever shown at once.
HWND WaitForSoleBoxOtherThan(HWND other, const std::string& what) {
    HWND found = nullptr;
    WaitFor([&] {
        std::vector<HWND> boxes = VisibleBoxes();
        if (boxes.size() > 1) Fail("two boxes open at once while waiting for " + what);
        found = boxes.size() == 1 && boxes[0] != other && ShownAndPresented(boxes[0]) ? boxes[0] : nullptr;
        return found != nullptr;
    }, what);
    return found;
}

// --- running a step on the window thread ---------------------------------------------

// The main window is subclassed so that a step can run on the window thread between two
// messages: what it queues there (input, posts) is all queued before the thread takes
// any of it, as when input arrives faster than the thread takes it.
const UINT kRunHere = WM_APP + 70;  // wParam: the Step to run
const UINT kMarker = WM_APP + 71;   // posted; counted when the window thread reaches it
const UINT kWhere = WM_APP + 72;    // sent; answers kBeforeDestroy or kInDestroy
const LRESULT kBeforeDestroy = 1, kInDestroy = 2;
using Step = void (*)();
WNDPROC mainProc = nullptr;
std::atomic<int> markersSeen{0};
bool destroying = false;  // the window thread is inside WM_DESTROY (the tear-down)
// Set by a case in which no question may open once the cancel is confirmed: a question
// disables the main window, which the subclass sees.
std::atomic<bool> noQuestionOnceCancelled{false};

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunHere) {
        reinterpret_cast<Step>(wParam)();
        return 0;
    }
    if (message == kMarker) {
        markersSeen += 1;
        return 0;
    }
    if (message == kWhere) return destroying ? kInDestroy : kBeforeDestroy;
    if (message == WM_ENABLE && !wParam && noQuestionOnceCancelled && StateIsFinished()) {
        Fail("a question opened after the cancel was confirmed");
    }
    if (message == WM_DESTROY) {
        destroying = true;
        const LRESULT result = CallWindowProcW(mainProc, window, message, wParam, lParam);
        destroying = false;
        return result;
    }
    return CallWindowProcW(mainProc, window, message, wParam, lParam);
}

void RunOnWindowThread(Step step, bool wait) {
    if (mainProc == nullptr) {
        mainProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Main(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    }
    if (wait) {
        SendMessageW(Main(), kRunHere, reinterpret_cast<WPARAM>(step), 0);
    } else {
        PostMessageW(Main(), kRunHere, reinterpret_cast<WPARAM>(step), 0);
    }
}

// Returns once the window thread has taken everything queued for it before this call.
void WaitUntilTheQueueIsTaken(const std::string& what) {
    const int seen = markersSeen;
    PostMessageW(Main(), kMarker, 0, 0);
    WaitFor([seen] { return markersSeen > seen; }, what);
}

void FailIfTwoBoxes(const std::string& when) {
    if (VisibleBoxes().size() > 1) Fail("two boxes open at once " + when);
}

void InjectAt(POINT client, win32_testing::Pointer kind, WPARAM keys) {
    RECT rect = {};
    GetWindowRect(Main(), &rect);
    win32_testing::SetCursorPos(rect.left + client.x, rect.top + client.y);
    win32_testing::InjectPointer(kind, rect.left + client.x, rect.top + client.y, keys);
}

void ShowMainWindow() {
    WaitFor([] { return Main() != nullptr && installer.cancelBox.load() != nullptr; }, "content set-up");
    if (!win32_testing::ClickTrayIcon(Main(), kTrayIconId, WM_LBUTTONDOWN)) Fail("no tray icon to click");
    WaitFor([] { return ShownAndPresented(Main()); }, "the main window to show");
}

// --- the cases ----------------------------------------------------------------------

// Two clicks on "取消安装" queued before the first is taken: one question, whose 否 leaves
// none open; a close from outside then ends the installer.
void DoubleClickOnCancelThenNoThenOutsideClose() {
    ShowMainWindow();
    RunOnWindowThread([] {
        for (int click = 0; click < 2; ++click) {
            InjectAt(kCancelButton, win32_testing::Pointer::LeftDown, MK_LBUTTON);
            InjectAt(kCancelButton, win32_testing::Pointer::LeftUp, 0);
        }
    }, true);
    HWND question = WaitForSoleBoxOtherThan(nullptr, "the cancel question");
    WaitUntilTheQueueIsTaken("the second click to be taken");
    FailIfTwoBoxes("after a double click");
    Click(question, kBoxNo);
    WaitFor([] { return VisibleBoxes().empty(); }, "the question to close");
    WaitUntilTheQueueIsTaken("the 否 to be taken");
    FailIfTwoBoxes("after 否");
    if (!VisibleBoxes().empty()) Fail("a question opened again after 否");
    PostMessageW(Main(), WM_CLOSE, 0, 0);  // another program closing the installer
    DownloadUntilCancelled();
    TryLaunch();
}

// A press on "取消安装", the worker's retry offer, then the release, queued in that order:
// the release reaches a main window that the reinstall question has disabled, and opens
// no question inside it.
void PressThenRetryOfferThenRelease() {
    ShowMainWindow();
    RunOnWindowThread([] {
        InjectAt(kCancelButton, win32_testing::Pointer::LeftDown, MK_LBUTTON);
        EndWithRetryOffer();
        InjectAt(kCancelButton, win32_testing::Pointer::LeftUp, 0);
    }, true);
    HWND reinstall = WaitForSoleBoxOtherThan(nullptr, "the reinstall question");
    WaitUntilTheQueueIsTaken("the release to be taken");
    FailIfTwoBoxes("after the release");
    Click(reinstall, kBoxNo);
}

// The cancel button's action while the reinstall question is open (as a click that got
// through would run it), then a close from the window manager: no second question, and
// the close waits until the question has returned.
void CancelActionAndCloseWhileReinstallQuestionIsOpen() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    EndWithRetryOffer();
    WaitForSoleBoxOtherThan(nullptr, "the reinstall question");
    RunOnWindowThread([] { installer.cancelButton.onClick(installer.cancelButton.clickContext); }, false);
    WaitUntilTheQueueIsTaken("the cancel action to run");
    FailIfTwoBoxes("after the cancel action");
    if (!win32_testing::RequestClose(Main())) Fail("the close request was not delivered");
}

void WorkerEndClosesWhileCancelQuestionIsOpen() {
    OpenCancelQuestion();
    EndWithClose();
}

void WorkerEndOffersRetryWhileCancelQuestionIsOpen() {
    HWND cancelBox = OpenCancelQuestion();
    EndWithRetryOffer();
    HWND reinstall = WaitForSoleBoxOtherThan(cancelBox, "the reinstall question");
    if (IsWindow(cancelBox)) Fail("the cancel question is still open under the reinstall question");
    if (installer.state != RetryOffered) Fail("the withdrawn cancel question did not count as 否");
    Click(reinstall, kBoxNo);
}

void OutsideCloseWhileCancelQuestionIsOpen() {
    OpenCancelQuestion();
    PostMessageW(Main(), WM_CLOSE, 0, 0);  // another program closing the installer
    DownloadUntilCancelled();
    TryLaunch();
}

void WindowManagerCloseWhileReinstallQuestionIsOpen() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    EndWithRetryOffer();
    WaitForSoleBoxOtherThan(nullptr, "the reinstall question");
    if (!win32_testing::RequestClose(Main())) Fail("the close request was not delivered");
}

void OutsideCloseWhileProductQuestionIsOpen() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    std::thread outsider([] {
        WaitForSoleBoxOtherThan(nullptr, "the running-product question");
        PostMessageW(Main(), WM_CLOSE, 0, 0);
    });
    const uint64_t product = win32_testing::AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", true);
    const bool goOn = ProductAllowsTheInstall();
    outsider.join();
    win32_testing::RemoveForeignWindow(product);
    if (goOn) TryLaunch();
}

void CloseDuringTheDownload() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    AdvanceState(Downloading);
    PostMessageW(Main(), WM_CLOSE, 0, 0);
    DownloadUntilCancelled();
    TryLaunch();
}

void DoNothing() {}

void CloseDuringThePackageRun() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    RunOnWindowThread(&DoNothing, true);  // subclassed, so the tear-down can be asked where it is
    AdvanceState(Downloading);
    TryLaunch();
    PostMessageW(Main(), WM_CLOSE, 0, 0);
    // The package runs on until the tear-down waits for it: a send that the window thread
    // serves inside WM_DESTROY is served by the join (which serves sends), and one to a
    // window already destroyed (no join) comes back with 0. A join that serves nothing
    // never answers: the deadline fails the case.
    lockstep::Deadline deadline("the join to serve the worker's send during the package run", __LINE__);
    WaitFor([] {
        const LRESULT where = SendMessageW(Main(), kWhere, 0, 0);
        if (where != kBeforeDestroy && where != kInDestroy) Fail("the tear-down did not wait for the package run");
        return where == kInDestroy;
    }, "the tear-down to wait for the package run");
    if (!StateIsFinished()) Fail("the close during the package run did not cancel");
    packageExited = true;
}

size_t OurTrayIcons() {
    size_t count = 0;
    for (const auto& icon : win32_testing::ListTrayIcons()) count += icon.owner == Main() && icon.id == kTrayIconId;
    return count;
}

void NoTrayShowsTheWindowAndATrayThatStartsGetsTheIcon() {
    WaitFor([] { return Main() != nullptr && installer.cancelBox.load() != nullptr; }, "content set-up");
    WaitFor([] { return ShownAndPresented(Main()); }, "the window to stay shown without a notification area");
    if (OurTrayIcons() != 0) Fail("an icon without a notification area");
    win32_testing::SetTrayAvailable(true);
    WaitFor([] { return OurTrayIcons() == 1; }, "the icon in the notification area that started");
    // The notification area restarts: the icon comes back once more.
    win32_testing::SetTrayAvailable(false);
    win32_testing::SetTrayAvailable(true);
    WaitFor([] { return OurTrayIcons() == 1; }, "the icon in the restarted notification area");
    // With a notification area, the tray button hides the window again.
    Click(Main(), {495, 330});
    WaitFor([] { return !ShownAndPresented(Main()); }, "the window to hide into the tray");
    EndWithClose();
}

void CancelConfirmedWhileTheRunEnds() {
    OpenCancelQuestion();
    Click(OpenCancelBox()->window, kBoxYes);
    DownloadUntilCancelled();
    TryLaunch();
}

// The user's 是 on the cancel question is taken first, and the worker's retry offer is
// posted before the window thread has acted on the answer: the reinstall request then
// finds the cancel confirmed and asks nothing.
void CancelConfirmedAheadOfTheRetryOffer() {
    OpenCancelQuestion();
    noQuestionOnceCancelled = true;
    RunOnWindowThread([] {
        MsgBox* box = OpenCancelBox();
        box->yesButton.onClick(box->yesButton.clickContext);
        EndWithRetryOffer();
    }, true);
    DownloadUntilCancelled();
    TryLaunch();
}

// 是 on the reinstall question when the new worker thread cannot be started: the
// installer ends instead of idling in the tray.
void ReinstallWhoseWorkerCannotStart() {
    WaitFor([] { return Main() != nullptr; }, "content set-up");
    EndWithRetryOffer();
    HWND reinstall = WaitForSoleBoxOtherThan(nullptr, "the reinstall question");
    Click(reinstall, kBoxYes);
    WaitFor([] { return !IsWindow(Main()); }, "the installer to end when its reinstall could not start");
}

// A step on the window thread that waits until the worker sends to it, with nothing
// served meanwhile, then acts as the user: the worker is then held at that send.
std::atomic<bool> stepWaiting{false};
Step userAct = nullptr;

void WhenTheWorkerSends() {
    stepWaiting = true;
    WAIT_FOR_SEND_OR_DIE("the worker's send to the window thread");
    userAct();
}

void RunWhenTheWorkerSends(Step act) {
    userAct = act;
    RunOnWindowThread(&WhenTheWorkerSends, false);
    WaitFor([] { return stepWaiting.load(); }, "the window thread to wait for the worker's send");
}

// One question at a time across both threads: the cancel button's action taken just
// before the worker's running-product question disables the main window (the worker is
// held at the disabling send) asks nothing beside the worker's question.
void CancelClickJustBeforeTheProductQuestion() {
    ShowMainWindow();
    const uint64_t product = win32_testing::AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", true);
    RunWhenTheWorkerSends([] { installer.cancelButton.onClick(installer.cancelButton.clickContext); });
    std::thread user([] {
        HWND question = WaitForSoleBoxOtherThan(nullptr, "the running-product question");
        WaitUntilTheQueueIsTaken("the cancel action to have run");
        FailIfTwoBoxes("after the cancel action");
        Click(question, kBoxNo);
    });
    const bool goOn = ProductAllowsTheInstall();
    user.join();
    win32_testing::RemoveForeignWindow(product);
    if (goOn) Fail("the product question answered 是 to a 否");
    EndWithClose();
}

// The user's 是 on the cancel question taken while the worker is closing that question
// to ask about the running product (the worker is held at its close): the cancel stands
// and the product question is not asked.
void CancelConfirmedWhileTheWorkerClosesTheCancelQuestion() {
    OpenCancelQuestion();
    noQuestionOnceCancelled = true;
    const uint64_t product = win32_testing::AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", true);
    RunWhenTheWorkerSends([] {
        MsgBox* box = OpenCancelBox();
        box->yesButton.onClick(box->yesButton.clickContext);
    });
    const bool goOn = ProductAllowsTheInstall();
    win32_testing::RemoveForeignWindow(product);
    if (goOn) Fail("the install went on after the cancel was confirmed");
    DownloadUntilCancelled();
    TryLaunch();
}

// The running-product question while the cancel question is open: the worker closes
// the cancel question (否) and asks its own, which is answered 是.
void ProductQuestionReplacesTheOpenCancelQuestion() {
    HWND cancelBox = OpenCancelQuestion();
    const uint64_t product = win32_testing::AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", true);
    std::thread user([cancelBox] {
        HWND question = WaitForSoleBoxOtherThan(cancelBox, "the running-product question");
        Click(question, kBoxYes);
    });
    const bool goOn = ProductAllowsTheInstall();
    user.join();
    win32_testing::RemoveForeignWindow(product);
    if (!goOn) Fail("the product question was not asked in place of the cancel question");
    if (StateIsFinished()) Fail("the cancel question closed by the worker counted as 是");
    TryLaunch();
    EndWithClose();
}

// --- the child's main ---------------------------------------------------------------

struct Case {
    Script script;
    bool trayAtStart = true;
    bool launches = false;      // the package was started before the close
    bool waitsForPackage = false;
    bool restartFails = false;
    int workers = 1;  // worker threads asked for
};

bool MutexFreeForANewCopy() {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"TavloHot_Quorvane");
    const DWORD error = GetLastError();
    if (mutex != nullptr) CloseHandle(mutex);
    return mutex != nullptr && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED;
}

[[noreturn]] void RunInstaller(const Case& c) {
    alarm(kChildAlarmSeconds);
    script = c.script;
    restartFails = c.restartFails;
    SetWorkerThreadFactoryForTesting(StandInFactory);
    if (!c.trayAtStart) win32_testing::SetTrayAvailable(false);
    WCHAR commandLine[] = L"";
    const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    std::string failures;
    if (exitCode != 0) failures += " exit code " + std::to_string(exitCode) + ";";
    if (IsWindow(Main())) failures += " the main window outlived the loop;";
    if (installer.workerThread != nullptr) failures += " the worker was not joined;";
    if (workersStarted != c.workers) failures += " " + std::to_string(workersStarted.load()) + " workers started;";
    if (launched != c.launches) failures += c.launches ? " the package never ran;" : " a package was launched;";
    if (c.waitsForPackage && !packageExited) failures += " the process ended before the package;";
    if (!MutexFreeForANewCopy()) failures += " the mutex is still held;";
    if (!failures.empty()) Fail(failures);
    _exit(0);
}

class CloseTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CloseTest, EveryCloseEndsTheProcessCleanly) {
    struct Named {
        const char* name;
        Case c;
    } cases[] = {
        {"worker's end posts WM_CLOSE while the cancel question is open", {WorkerEndClosesWhileCancelQuestionIsOpen}},
        {"worker's end posts WM_ASK_RETRY while the cancel question is open",
         {WorkerEndOffersRetryWhileCancelQuestionIsOpen}},
        {"WM_CLOSE from outside while the cancel question is open", {OutsideCloseWhileCancelQuestionIsOpen}},
        {"window manager's close while the reinstall question is open",
         {WindowManagerCloseWhileReinstallQuestionIsOpen}},
        {"WM_CLOSE from outside while the running-product question is open",
         {OutsideCloseWhileProductQuestionIsOpen}},
        {"close during the download", {CloseDuringTheDownload}},
        {"close during the package run", {CloseDuringThePackageRun, true, true, true}},
        {"cancel confirmed with 是", {CancelConfirmedWhileTheRunEnds}},
        {"no notification area, then one starts and restarts", {NoTrayShowsTheWindowAndATrayThatStartsGetsTheIcon, false}},
        {"double click on 取消安装, 否, then WM_CLOSE from outside", {DoubleClickOnCancelThenNoThenOutsideClose}},
        {"press on 取消安装, WM_ASK_RETRY, then the release", {PressThenRetryOfferThenRelease}},
        {"the cancel action and a close while the reinstall question is open",
         {CancelActionAndCloseWhileReinstallQuestionIsOpen}},
        {"是 on the cancel question taken ahead of WM_ASK_RETRY", {CancelConfirmedAheadOfTheRetryOffer}},
        {"the cancel action just before the product question disables the main window",
         {CancelClickJustBeforeTheProductQuestion}},
        {"是 on the cancel question while the worker closes it for the product question",
         {CancelConfirmedWhileTheWorkerClosesTheCancelQuestion}},
        {"the product question while the cancel question is open", {ProductQuestionReplacesTheOpenCancelQuestion, true, true}},
        {"是 on the reinstall question, its worker cannot start",
         {ReinstallWhoseWorkerCannotStart, true, false, false, true, 2}},
    };
    for (const Named& n : cases) {
        EXPECT_EXIT(RunInstaller(n.c), ::testing::ExitedWithCode(0), "") << n.name;
    }
}

[[noreturn]] void StartWithTheWindowClassTaken() {
    alarm(kChildAlarmSeconds);
    // Another registration of the class makes the entry point's own fail.
    if (!RegisterWindowClass(GetModuleHandleW(nullptr), kMainWindowClass, DefWindowProcW)) Fail("set-up");
    WCHAR commandLine[] = L"";
    const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    if (exitCode == 0 || exitCode == 1) Fail("a failed start ended with " + std::to_string(exitCode));
    if (!MutexFreeForANewCopy()) Fail("a failed start kept the mutex");
    if (installer.mainWindow != nullptr) Fail("a failed start went on to set up content");
    _exit(0);
}

TEST_F(CloseTest, AFailedStartEndsWithItsOwnExitCodeAndReleasesTheMutex) {
    EXPECT_EXIT(StartWithTheWindowClassTaken(), ::testing::ExitedWithCode(0), "");
}

// The single-instance mutex exists but cannot be opened (on Windows: another user's or an
// elevated copy's): that is another copy running too. The layer keeps a named mutex in a
// lock file of the user's runtime folder; here, in a folder of this child's own, the
// installer's lock file is made and then put out of reach (a folder in its place).
[[noreturn]] void StartWhileTheMutexCannotBeOpened() {
    alarm(kChildAlarmSeconds);
    const char* root = getenv("QUORVANE_ROOT");
    const std::filesystem::path runtime =
        std::filesystem::path(root ? root : "/tmp") / ("close-test-runtime-" + std::to_string(getpid()));
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    HANDLE probe = CreateMutexW(nullptr, FALSE, L"TavloHot_Quorvane");
    if (probe == nullptr) Fail("set-up: the probe could not make the mutex");
    CloseHandle(probe);
    int lockFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        if (!entry.is_regular_file()) continue;
        const std::filesystem::path lock = entry.path();
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
        ++lockFiles;
    }
    if (lockFiles != 1) Fail("set-up: " + std::to_string(lockFiles) + " lock files");
    SetLastError(0);
    HANDLE again = CreateMutexW(nullptr, TRUE, L"TavloHot_Quorvane");
    if (again != nullptr || GetLastError() != ERROR_ACCESS_DENIED) Fail("set-up: the mutex could still be opened");

    script = EndWithClose;  // should a second installer run anyway, it ends by itself
    SetWorkerThreadFactoryForTesting(StandInFactory);
    WCHAR commandLine[] = L"";
    const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    if (exitCode != 1) Fail("a copy that could not open the mutex ran and ended with " + std::to_string(exitCode));
    if (installer.mainWindow != nullptr || workersStarted != 0) Fail("a copy that could not open the mutex set up content");
    std::filesystem::remove_all(runtime);
    _exit(0);
}

TEST_F(CloseTest, AMutexThatCannotBeOpenedCountsAsAnotherCopy) {
    EXPECT_EXIT(StartWhileTheMutexCannotBeOpened(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
