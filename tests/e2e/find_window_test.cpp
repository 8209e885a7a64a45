// FindWindowW finds the window of another process on the X server by class and title,
// as the installer looks for the running product, and stops finding it once it is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/e2e/process.h"

namespace {

TEST(FindForeignWindowTest, FindsTheProductWindowOfAnotherProcessByClassAndTitle) {
    e2e::Child product(FAKE_PRODUCT_PATH, {}, "fake_product.log");
    ASSERT_GT(product.pid(), 0);
    ASSERT_TRUE(e2e::WaitUntil([] { return e2e::Shell("cat fake_product.log").rfind("ready ", 0) == 0; }))
        << "fake-product did not start: " << e2e::Shell("cat fake_product.log");
    unsigned long xwindow = std::stoul(e2e::Shell("cat fake_product.log").substr(6), nullptr, 16);

    struct Case {
        const char* name;
        const wchar_t* cls;
        const wchar_t* title;
        bool found;
    };
    const Case cases[] = {
        {"class and title", L"ZUVUFrameHostWnd", L"Tavlo阅读", true},
        {"class, any title", L"ZUVUFrameHostWnd", nullptr, true},
        {"other title", L"ZUVUFrameHostWnd", L"Tavlo", false},
        {"other class", L"ZUVUFrameHost", L"Tavlo阅读", false},
    };
    for (const Case& c : cases) {
        HWND window = FindWindowW(c.cls, c.title);
        EXPECT_EQ(c.found, window != nullptr) << c.name;
    }
    HWND window = FindWindowW(L"ZUVUFrameHostWnd", L"Tavlo阅读");
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(window, FindWindowW(L"ZUVUFrameHostWnd", nullptr)) << "one window, one handle";

    // A hidden product window is found too, as on Windows.
    e2e::Child hidden(FAKE_PRODUCT_PATH, {"--hidden", "--class", "QvHiddenProduct", "--title", "隐藏"}, "fake_hidden.log");
    ASSERT_TRUE(e2e::WaitUntil([] { return e2e::Shell("cat fake_hidden.log").rfind("ready ", 0) == 0; }));
    EXPECT_NE(nullptr, FindWindowW(L"QvHiddenProduct", L"隐藏"));

    e2e::Shell("xdotool windowclose " + std::to_string(xwindow));
    EXPECT_EQ(0, product.wait()) << "fake-product ends when its window is destroyed";
    EXPECT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"ZUVUFrameHostWnd", L"Tavlo阅读") == nullptr; }));
}

}  // namespace
