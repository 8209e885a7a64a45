// GdiplusStartup and GdiplusShutdown: version check, nesting of tokens, and calls made
// while the library is down.
#include "gdiplus_fixture.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

// A null token or a null input is refused as InvalidParameter before any version check, and
// GdiplusVersion 2 is refused as UnsupportedGdiplusVersion.
TEST(GdiplusStartupTest, ArgumentsAndVersion) {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    // A default-constructed input asks for version 1, the version that succeeds further down.
    EXPECT_EQ(1u, input.GdiplusVersion);
    EXPECT_EQ(InvalidParameter, GdiplusStartup(nullptr, &input, nullptr));
    EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, nullptr, nullptr));
    input.GdiplusVersion = 2;
    EXPECT_EQ(UnsupportedGdiplusVersion, GdiplusStartup(&token, &input, nullptr));
    input.GdiplusVersion = 1;
    input.SuppressBackgroundThread = TRUE;
    EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, &input, nullptr)) << "the hooks need somewhere to go";
    GdiplusStartupOutput output{};
    ASSERT_EQ(Ok, GdiplusStartup(&token, &input, &output));
    ASSERT_NE(nullptr, output.NotificationHook);
    ULONG_PTR hookToken = 0;
    // With the background thread suppressed, the caller gets a hook and unhook pair; the hook
    // token goes back to NotificationUnhook before GdiplusShutdown.
    EXPECT_EQ(Ok, output.NotificationHook(&hookToken));
    output.NotificationUnhook(hookToken);
    GdiplusShutdown(token);
}

// Startup is counted per token. The library stays usable while any token is still out, and a
// second shutdown of the same token does not count again.
TEST(GdiplusStartupTest, NestedTokensKeepTheLibraryUp) {
    GdiplusStartupInput input;
    ULONG_PTR first = 0, second = 0;
    ASSERT_EQ(Ok, GdiplusStartup(&first, &input, nullptr));
    ASSERT_EQ(Ok, GdiplusStartup(&second, &input, nullptr));
    EXPECT_NE(first, second);
    GpSolidFill* brush = nullptr;
    GdiplusShutdown(first);
    GdiplusShutdown(first);  // a token shuts down once
    EXPECT_EQ(Ok, GdipCreateSolidFill(0xFF000000, &brush)) << "still up while a token is out";
    GdipDeleteBrush(brush);
    GdiplusShutdown(second);

    // Down: nothing is created or drawn.
    brush = reinterpret_cast<GpSolidFill*>(1);
    // brush is preset to a non-null value, so this line checks that a failing create clears the
    // out-pointer.
    EXPECT_EQ(GdiplusNotInitialized, GdipCreateSolidFill(0xFF000000, &brush));
    EXPECT_EQ(nullptr, brush);
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdiplusNotInitialized, GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    GpFontFamily* family = nullptr;
    // While the library is down, lookup reports GdiplusNotInitialized rather than
    // FontFamilyNotFound, even for a family that is installed.
    EXPECT_EQ(GdiplusNotInitialized, GdipCreateFontFamilyFromName(L"WenQuanYi Micro Hei", nullptr, &family));
}

}  // namespace
}  // namespace gdiplus_test
