// Memory running out inside user32's calls, on the memory display: a wait on objects and
// the queue, and the other calls the program makes outside the message and window code,
// return their documented failure with ERROR_NOT_ENOUGH_MEMORY instead of letting
// std::bad_alloc out (a window procedure or a worker has no handler for it). Not a
// conformance test: the failing allocator replaces this program's operator new.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/allocation_countdown.h"

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ExpectOutOfMemory(bool failedAsDocumented, const char* what, int n) {
    EXPECT_TRUE(failedAsDocumented) << what << ": the failure value, allocation " << n;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError()) << what << ", allocation " << n;
}

// Each run on a thread of its own, so that the thread's first call (which makes its
// message queue) fails too.
void OnNewThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

// Two events, so that a wait also runs out of memory between listening on the first and
// on the second; a wait after the failures works as ever.
TEST(UserOutOfMemory, AWaitOnObjectsAndTheQueueFailsAndCanBeRepeated) {
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    ASSERT_NE(nullptr, events[0]);
    ASSERT_NE(nullptr, events[1]);
    OnNewThread([&] {
        allocation::EachAllocationFailing(
            "MsgWaitForMultipleObjects", [&] { return MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_ALLINPUT); },
            [](DWORD result, int n) { ExpectOutOfMemory(result == WAIT_FAILED, "MsgWaitForMultipleObjects", n); });
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 1), MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_ALLINPUT));
    });
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(UserOutOfMemory, TheProgramsOtherCallsFailWithTheirCode) {
    const wchar_t* const className = L"UserOutOfMemoryTestWindowClass";
    OnNewThread([&] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = className;
        allocation::EachAllocationFailing("RegisterClassExW", [&] { return RegisterClassExW(&wc); },
                                          [](ATOM atom, int n) { ExpectOutOfMemory(atom == 0, "RegisterClassExW", n); });
    });
    HWND window = CreateWindowExW(WS_EX_LAYERED, className, L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);

    struct Row {
        const char* name;
        std::function<bool()> call;  // true: the documented failure
    };
    const Row rows[] = {
        {"SetTimer", [&] { return SetTimer(window, 7, 1000, nullptr) == 0; }},
        {"KillTimer", [&] { return KillTimer(window, 7) == FALSE; }},
        {"FindWindowW", [&] { return FindWindowW(className, nullptr) == nullptr; }},
        {"LoadIconW", [] { return LoadIconW(nullptr, IDI_APPLICATION) == nullptr; }},
        {"GetDC", [&] {
             HDC dc = GetDC(window);
             if (dc != nullptr) ReleaseDC(window, dc);
             return dc == nullptr;
         }},
        {"ChangeWindowMessageFilterEx",
         [&] { return ChangeWindowMessageFilterEx(window, WM_USER + 1, MSGFLT_ALLOW, nullptr) == FALSE; }},
    };
    for (const Row& row : rows) {
        bool failed = true;
        allocation::EachAllocationFailing(row.name, [&] { return failed = row.call(); },
                                          [&](bool documented, int n) { ExpectOutOfMemory(documented, row.name, n); });
        EXPECT_FALSE(failed) << row.name << " without a failure";
        if (std::string(row.name) == "SetTimer") SetTimer(window, 7, 1000, nullptr);  // for KillTimer
    }

    // A layered window's update: a frame of its own size from a memory DC.
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(source, bitmap);
    SIZE size{8, 8};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    allocation::EachAllocationFailing(
        "UpdateLayeredWindow",
        [&] { return UpdateLayeredWindow(window, nullptr, nullptr, &size, source, &origin, 0, &blend, ULW_ALPHA); },
        [](BOOL updated, int n) { ExpectOutOfMemory(updated == FALSE, "UpdateLayeredWindow", n); });
    SelectObject(source, old);
    DeleteObject(bitmap);
    DeleteDC(source);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
}

}  // namespace
