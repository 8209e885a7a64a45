// Conformance tests of the update region and WM_PAINT: a retrieval makes WM_PAINT for a
// window with a non-empty update region ahead of every due timer, and keeps making it until
// the window validates. Built for Windows too and run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// WM_PAINT is answered as the test says: validated or not.
bool validateOnPaint = true;
int paints = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        ++paints;
        if (validateOnPaint) ValidateRect(hwnd, nullptr);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) ++paints;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Kind {
    const char* name;
    DWORD exStyle;
};
const Kind kKinds[] = {{"plain", 0}, {"layered", WS_EX_LAYERED}};

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"User32PaintTest";
            WNDCLASSEXW byDefault = wc;
            byDefault.lpfnWndProc = DefaultProc;
            byDefault.lpszClassName = L"User32PaintTestDefault";
            return RegisterClassExW(&wc) != 0 && RegisterClassExW(&byDefault) != 0;
        }();
        ASSERT_TRUE(registered);
        validateOnPaint = true;
        paints = 0;
    }
    void TearDown() override {
        for (HWND window : windows_) DestroyWindow(window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
        }
    }
    HWND Shown(DWORD exStyle, const wchar_t* cls = L"User32PaintTest") {
        HWND window = CreateWindowExW(exStyle, cls, L"", WS_POPUP, 10, 10, 60, 40, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        ShowWindow(window, SW_SHOWNA);
        // Whatever showing invalidated is validated, so each test starts from a valid window.
        ValidateRect(window, nullptr);
        return window;
    }
    // Retrieves with PM_REMOVE, dispatching, at most `limit` messages; returns what came.
    static std::vector<UINT> Pump(int limit) {
        std::vector<UINT> seen;
        MSG msg;
        while (static_cast<int>(seen.size()) < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            seen.push_back(msg.message);
            DispatchMessageW(&msg);
        }
        return seen;
    }
    // Sleeps past a 1 ms timer's due time, so that only what comes ahead of it can hide it.
    static void LetTimerFall() { Sleep(30); }
    std::vector<HWND> windows_;
};

TEST_F(PaintTest, AnInvalidatedWindowGetsWmPaintAheadOfTimersUntilItValidates) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        HWND window = Shown(kind.exStyle);
        ASSERT_NE(SetTimer(window, 1, 1, nullptr), 0u);
        LetTimerFall();
        validateOnPaint = false;
        paints = 0;
        ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
        RECT update{};
        EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
        EXPECT_EQ(update.right - update.left, 60);
        EXPECT_EQ(update.bottom - update.top, 40);

        // Not validated: WM_PAINT again and again, and the due timer never comes.
        const std::vector<UINT> starved = Pump(5);
        EXPECT_EQ(starved, std::vector<UINT>(5, static_cast<UINT>(WM_PAINT)));
        EXPECT_EQ(paints, 5);

        // One validation ends it: the timer comes.
        validateOnPaint = true;
        paints = 0;
        const std::vector<UINT> served = Pump(2);
        ASSERT_FALSE(served.empty());
        EXPECT_EQ(served.front(), static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(paints, 1);
        EXPECT_NE(std::find(served.begin(), served.end(), static_cast<UINT>(WM_TIMER)), served.end());
        EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
        KillTimer(window, 1);
    }
}

TEST_F(PaintTest, DefWindowProcValidates) {
    HWND window = Shown(WS_EX_LAYERED, L"User32PaintTestDefault");
    ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
    Pump(5);
    EXPECT_EQ(paints, 1);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
}

TEST_F(PaintTest, ShowingInvalidatesAPlainWindowButNotALayeredOne) {
    HWND plain = CreateWindowExW(0, L"User32PaintTest", L"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
    HWND layered = CreateWindowExW(WS_EX_LAYERED, L"User32PaintTest", L"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(layered, nullptr);
    windows_ = {plain, layered};
    EXPECT_FALSE(GetUpdateRect(plain, nullptr, FALSE));
    ShowWindow(plain, SW_SHOWNA);
    ShowWindow(layered, SW_SHOWNA);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(plain, &update, FALSE));
    EXPECT_EQ(update.right, 30);
    EXPECT_EQ(update.bottom, 20);
    EXPECT_FALSE(GetUpdateRect(layered, nullptr, FALSE));
    // UpdateWindow paints at once what is invalid, and nothing when the window is valid.
    EXPECT_TRUE(UpdateWindow(plain));
    EXPECT_TRUE(UpdateWindow(layered));
    EXPECT_EQ(paints, 1);
    EXPECT_FALSE(GetUpdateRect(plain, nullptr, FALSE));
}

TEST_F(PaintTest, ValidatingPartOfTheRegionLeavesTheRestAndFiltersSeeWmPaint) {
    HWND window = Shown(0);
    RECT part{5, 5, 15, 15};
    ASSERT_TRUE(InvalidateRect(window, &part, FALSE));
    RECT corner{0, 0, 8, 8};
    ASSERT_TRUE(ValidateRect(window, &corner));
    EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE));
    MSG msg;
    // A filter that leaves WM_PAINT out does not see it; one that names it does.
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_USER, WM_USER, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(msg.hwnd, window);
    ASSERT_TRUE(ValidateRect(window, nullptr));
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(PaintTest, UnknownWindowsAreRefused) {
    HWND gone = CreateWindowExW(0, L"User32PaintTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(InvalidateRect(gone, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ValidateRect(gone, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
