// The main window's picture as it reaches the (memory) display: the first frame, the
// bar and the progress line at several positions, the wipe of the line, hover at the
// next tick, a hidden window, missing images and the font fallback.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "context/installer_context.h"
#include "runtime/progress_lock.h"
#include "skin/draw.h"
#include "skin/main_window_picture.h"
#include "testing/win32_testing.h"
#include "tests/skin/frame_probe.h"
#include "tests/skin/main_picture_setup.h"

namespace {

// The empty track's colour; IsTrack accepts a pixel within a tolerance of 3 of it through Near,
// and every bar check samples kBarRow.
const uint32_t kTrack = 0xF1F1F1;
const int kBarRow = 292;  // a row of the bar below the track's darker top edge

// The fill is the only bar colour where blue exceeds red by more than 60; the grey track 0xF1F1F1
// gives a difference of 0.
bool IsFill(uint32_t p) { return Blue(p) - Red(p) > 60; }
bool IsTrack(uint32_t p) { return Near(p, kTrack, 3); }
// Grey ink of the progress line on the white wipe: r = g = b, visibly darker than white.
bool IsGreyInk(uint32_t p) {
    // The bound of 0xE8 rejects the white wipe, whose channels are 0xFF, while the near-equal
    // channels reject the blue fill and the banner.
    return Red(p) < 0xE8 && std::abs(Red(p) - Green(p)) < 8 && std::abs(Red(p) - Blue(p)) < 8;
}

// Counts the pixels of the width × height box at (x, y) that `ink` accepts; the tests pass 230,
// 258, 120, 15, the box that holds the progress line.
int CountInk(const Frame& frame, int x, int y, int width, int height, bool (*ink)(uint32_t)) {
    int count = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) count += ink(frame.at(column, row)) ? 1 : 0;
    }
    return count;
}

// Walks right from column 35 along kBarRow while the pixels are fill, stopping at 510 columns; the
// tests expect the run to equal the position given to ShowProgress, so 255 fills columns 35 to
// 289.
int FilledRun(const Frame& frame) {
    int run = 0;
    while (run < 510 && IsFill(frame.at(35 + run, kBarRow))) ++run;
    return run;
}

// The window, back buffer and images are made once for the suite. TearDown puts the cancel button
// back to Normal and shows the window again, so a test that hovers, presses or hides leaves
// nothing behind for the next one.
class MainPictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartMainPicture()); }
    static void TearDownTestSuite() { StopMainPicture(); }
    void TearDown() override {
        installer.cancelButton.visualState = Normal;
        SelectFrame(&installer.cancelButton, Normal);
        ShowWindow(installer.mainWindow, SW_SHOWNORMAL);
    }

    // Runs the program's repaint, then reads back the frame last presented. If the size is wrong,
    // the expectations fail, but the frame is replaced by a zeroed 580 × 380 one so that the
    // callers' at() reads stay inside the buffer.
    static Frame Repaint() {
        RepaintMainWindow();
        Frame frame;
        EXPECT_TRUE(LastFrame(installer.mainWindow, &frame));
        EXPECT_EQ(580, frame.width);
        EXPECT_EQ(380, frame.height);
        if (frame.width != 580 || frame.height != 380) frame.pixels.assign(580 * 380, 0), frame.width = 580,
                                                                                         frame.height = 380;
        return frame;
    }
};

TEST_F(MainPictureTest, FirstFrameShowsEmptyTrackAndZeroPercent) {
    ShowWindow(installer.mainWindow, SW_SHOWNORMAL);
    ShowProgress(0);
    const Frame frame = Repaint();
    SaveFrame(installer.mainWindow, "main_first_frame");

    // The line is spelt out character by character; the only digit, L'0', is the percentage, which
    // must read 0 at position 0.
    const std::wstring expected = {0x6B63, 0x5728, 0x5B89, 0x88C5, 0x0020, 0xFF08, L'0', 0x0025, 0xFF09};
    EXPECT_EQ(expected, installer.progressText);
    // More than 40 grey pixels in the line's box shows that text was drawn on the wipe, not just
    // the wipe itself.
    EXPECT_GT(CountInk(frame, 230, 258, 120, 15, IsGreyInk), 40) << "the progress line has no grey ink";
    EXPECT_EQ(0, FilledRun(frame));
    // The scan starts past the track's left edge columns and ends at 544, the last column a full
    // bar covers, so every column must show the empty track.
    for (int x = 37; x < 545; ++x) {
        ASSERT_TRUE(IsTrack(frame.at(x, kBarRow))) << "bar pixel " << x << " is " << std::hex << frame.at(x, kBarRow);
    }
    // Opaque card, translucent shadow margin, blue banner.
    EXPECT_EQ(0xFF, Alpha(frame.at(300, 300)));
    // The shadow margin around the card stays mostly transparent, below a quarter of full alpha.
    EXPECT_LT(Alpha(frame.at(4, 190)), 0x40);
    EXPECT_GT(Blue(frame.at(150, 60)) - Red(frame.at(150, 60)), 80);
}

// The cases end with 1 and then 0, so the bar must shrink back to empty. Position 1 is 0.2% and
// reads 0, so the percentage is not rounded up; 459 of 510 is exactly 90.
TEST_F(MainPictureTest, BarAndLineFollowThePosition) {
    struct Case {
        int position;
        int filled;
        const wchar_t* percent;
    } cases[] = {{255, 255, L"50"}, {459, 459, L"90"}, {510, 510, L"100"}, {1, 1, L"0"}, {0, 0, L"0"}};
    for (const Case& c : cases) {
        ShowProgress(c.position);
        const Frame frame = Repaint();
        EXPECT_EQ(c.filled, FilledRun(frame)) << "position " << c.position;
        // The column just past the run must be track, proving the fill stops exactly there; at 0
        // that column is the darker edge, and at 510 there is no column past it.
        if (c.filled > 0 && c.filled < 510) {  // column 35 is the track's darker edge
            EXPECT_TRUE(IsTrack(frame.at(35 + c.filled, kBarRow))) << "position " << c.position;
        }
        EXPECT_EQ(std::wstring(L"正在安装 （") + c.percent + L"%）", installer.progressText)
            << "position " << c.position;
    }
    // Leaves the bar half full for the saved picture.
    ShowProgress(255);
    Repaint();
    SaveFrame(installer.mainWindow, "main_half");
}

// The reference is the second repaint at 10% (51 of 510), a settled frame. The 100% line is then
// drawn and the position is taken back to 10%. An identical line box proves the wipe removed the
// longer text's extra ink.
TEST_F(MainPictureTest, ShorterLineLeavesNoTraceOfTheLongerOne) {
    ShowProgress(51);
    Repaint();
    const Frame reference = Repaint();
    ShowProgress(510);
    Repaint();
    ShowProgress(51);
    const Frame after = Repaint();
    int differing = 0;
    for (int y = 258; y < 273; ++y) {
        for (int x = 230; x < 350; ++x) differing += reference.at(x, y) != after.at(x, y) ? 1 : 0;
    }
    EXPECT_EQ(0, differing);
}

// HandlePointer only changes the button's state. The frame read straight after it must be
// unchanged, and only the next Repaint shows the hover colour; moving the pointer to (10, 10),
// outside the button, brings the normal grey back.
TEST_F(MainPictureTest, HoverShowsAtTheNextTick) {
    const Frame before = Repaint();
    const int x = 356, y = 322;  // inside the cancel button, left of its caption
    ASSERT_TRUE(Near(before.at(x, y), 0xC5C5C5, 16)) << std::hex << before.at(x, y);

    HandlePointer(&installer.cancelButton, 360, 330, PointerMove);
    Frame unchanged;
    ASSERT_TRUE(LastFrame(installer.mainWindow, &unchanged));
    EXPECT_EQ(before.at(x, y), unchanged.at(x, y)) << "the pointer event itself painted";

    const Frame hovered = Repaint();
    EXPECT_TRUE(Near(hovered.at(x, y), 0x08CDFF, 20)) << std::hex << hovered.at(x, y);
    SaveFrame(installer.mainWindow, "main_hover");

    HandlePointer(&installer.cancelButton, 10, 10, PointerMove);
    EXPECT_TRUE(Near(Repaint().at(x, y), 0xC5C5C5, 16));
}

// Every tick draws the buttons over the frame kept from the tick before; the corners must
// not pile up and an old state must not show through a new one.
TEST_F(MainPictureTest, RepaintingAnyNumberOfTimesGivesTheFirstRepaintsPixels) {
    // The position is held at 120 so that only the button states differ between the frames
    // compared.
    ShowProgress(120);
    struct Step {
        const char* what;
        SkinElement* element;
        int state;
    };
    const Step steps[] = {
        {"all Normal", &installer.cancelButton, Normal},
        {"cancel Hover", &installer.cancelButton, Hover},
        {"cancel Pressed", &installer.cancelButton, Pressed},
        {"cancel back to Normal", &installer.cancelButton, Normal},
        {"tray Hover", &installer.trayButton, Hover},
        {"tray back to Normal", &installer.trayButton, Normal},
    };
    // Taken at the first step, when every element is Normal; it is compared with the last frame at
    // the end.
    Frame firstNormal;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both the state and the frame are set directly, as TearDown does, without going through
        // the pointer rules.
        step.element->visualState = step.state;
        SelectFrame(step.element, step.state);
        const Frame first = Repaint();
        if (firstNormal.pixels.empty()) firstNormal = first;
        Frame later;
        // Six more ticks, each drawn over the frame kept from the one before; a translucent corner
        // that blended onto itself would drift, so the sixth must equal the first.
        for (int tick = 0; tick < 6; ++tick) later = Repaint();
        int differing = 0;
        for (size_t i = 0; i < first.pixels.size(); ++i) differing += first.pixels[i] != later.pixels[i] ? 1 : 0;
        EXPECT_EQ(0, differing) << "corner (350,317) first " << std::hex << first.at(350, 317) << ", after six "
                                << later.at(350, 317);
    }
    // After the last step both buttons are Normal again, so the frame must match the one taken at
    // the start, pixel for pixel.
    const Frame back = Repaint();
    int differing = 0;
    for (size_t i = 0; i < back.pixels.size(); ++i) differing += back.pixels[i] != firstNormal.pixels[i] ? 1 : 0;
    EXPECT_EQ(0, differing) << "after Hover and Pressed, Normal looks as it did at first";
}

// A repaint while the window is hidden must still update the presented frame. When the window is
// shown, LastFrame already shows 300 without another repaint.
TEST_F(MainPictureTest, HiddenWindowKeepsUpdating) {
    ShowProgress(0);
    Repaint();
    ShowWindow(installer.mainWindow, SW_HIDE);
    ShowProgress(300);
    RepaintMainWindow();
    Frame hidden;
    ASSERT_TRUE(LastFrame(installer.mainWindow, &hidden));
    EXPECT_EQ(300, FilledRun(hidden));

    ShowWindow(installer.mainWindow, SW_SHOWNORMAL);
    Frame shown;
    ASSERT_TRUE(LastFrame(installer.mainWindow, &shown));
    EXPECT_EQ(300, FilledRun(shown)) << "the frame is current as soon as the window shows";
}

TEST_F(MainPictureTest, LineAndBarWaitForTheProgressLock) {
    ShowProgress(0);
    Repaint();
    // The worker's progress report holds the lock: the repaint may not draw the bar or
    // the line, so no new frame can show position 200 until the lock is left.
    std::atomic<bool> held{false}, repainting{false};
    // -1 stays if the worker could not read a frame, so a read that failed cannot pass for an
    // empty bar.
    std::atomic<int> filledWhileHeld{-1};
    std::thread worker([&] {
        // The worker takes the lock first and changes the position under it, like a progress
        // report still in progress.
        EnterCriticalSection(&progressLock);
        setProgressPosition(&installer.progress, 200);
        held = true;
        held.notify_one();
        // Waits until the main thread is about to repaint, then gives it 100 ms to block. Had the
        // repaint drawn without the lock, the frame read here would show the fill at 200.
        repainting.wait(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Frame frame;
        if (LastFrame(installer.mainWindow, &frame)) filledWhileHeld = FilledRun(frame);
        LeaveCriticalSection(&progressLock);
    });
    // The repaint may only start once the lock is held; otherwise it could finish before the
    // worker locks, and the check would prove nothing.
    held.wait(false);
    repainting = true;
    repainting.notify_one();
    // Blocks until the worker leaves the lock, so this frame must show position 200.
    const Frame after = Repaint();
    worker.join();
    EXPECT_EQ(0, filledWhileHeld.load()) << "the repaint drew while the lock was held elsewhere";
    EXPECT_EQ(200, FilledRun(after));
}

TEST_F(MainPictureTest, PresentKeepsAMovedWindowWhereItIs) {
    // At (160, 90) with a size of 580 × 380, the window's rectangle must stay at right 740 and
    // bottom 470 after the repaint; the window is then moved back to (100, 80).
    MoveWindow(installer.mainWindow, 160, 90, 580, 380, TRUE);
    const Frame frame = Repaint();
    win32_testing::WindowInfo info;
    ASSERT_TRUE(win32_testing::GetWindowInfo(installer.mainWindow, &info));
    EXPECT_EQ(160, info.rect.left);
    EXPECT_EQ(90, info.rect.top);
    EXPECT_EQ(740, info.rect.right);
    EXPECT_EQ(470, info.rect.bottom);
    MoveWindow(installer.mainWindow, 100, 80, 580, 380, TRUE);
}

TEST_F(MainPictureTest, MissingImagesLeaveTheirPartOut) {
    // The images are kept so they can be restored, because the suite shares them with the other
    // tests.
    Gdiplus::Image* banner = installer.bannerImage;
    Gdiplus::Image* background = installer.backgroundImage;
    Gdiplus::Image* track = installer.progress.trackImage;
    Gdiplus::Image* fill = installer.progress.fillImage;

    installer.bannerImage = nullptr;
    installer.backgroundImage = nullptr;
    // DrawFirstFrame runs again after the banner and background change, and again once they are
    // restored, so the other tests see the full picture.
    DrawFirstFrame();
    installer.progress.trackImage = nullptr;
    ShowProgress(100);
    Frame frame = Repaint();
    // Without the track image, the fill is still drawn over its 100 columns, and at column 300
    // there is no track colour.
    EXPECT_EQ(100, FilledRun(frame));
    EXPECT_FALSE(IsTrack(frame.at(300, kBarRow))) << "the track was drawn without its image";

    installer.progress.fillImage = nullptr;
    installer.progress.trackImage = track;
    frame = Repaint();
    // Without the fill image there is no run at all, while the track is drawn again.
    EXPECT_EQ(0, FilledRun(frame));
    EXPECT_TRUE(IsTrack(frame.at(300, kBarRow)));

    installer.bannerImage = banner;
    installer.backgroundImage = background;
    installer.progress.fillImage = fill;
    DrawFirstFrame();
    EXPECT_GT(Blue(Repaint().at(150, 60)) - Red(Repaint().at(150, 60)), 80);
}

TEST_F(MainPictureTest, TextFallsBackToTheSecondFamilyAndIsLeftOutWithoutAny) {
    const std::wstring primary = textFontFamily, fallback = fallbackFontFamily;
    ShowProgress(255);

    // The frame drawn with the second family named first is the reference for what the fallback
    // should look like.
    textFontFamily = fallback;
    const Frame secondFamily = Repaint();
    textFontFamily = L"No Such Family Anywhere";
    // A family that does not exist must give exactly the reference pixels, showing the second
    // family was used in its place.
    const Frame fellBack = Repaint();
    int differing = 0;
    for (int y = 258; y < 273; ++y) {
        for (int x = 230; x < 350; ++x) differing += secondFamily.at(x, y) != fellBack.at(x, y) ? 1 : 0;
    }
    EXPECT_EQ(0, differing) << "a missing first family is not replaced by the second";
    EXPECT_GT(CountInk(fellBack, 230, 258, 120, 15, IsGreyInk), 40);

    fallbackFontFamily = L"Neither Does This One";
    const Frame noFont = Repaint();
    // With neither family present the line must be left out entirely, not drawn with some other
    // font.
    EXPECT_EQ(0, CountInk(noFont, 230, 258, 120, 15, IsGreyInk)) << "text drawn without any font";

    // Both names are restored, and the last check proves the line draws again with the usual
    // fonts.
    textFontFamily = primary;
    fallbackFontFamily = fallback;
    EXPECT_GT(CountInk(Repaint(), 230, 258, 120, 15, IsGreyInk), 40);
}

}  // namespace
