// Skin elements: layout, the hit rectangle's edges, and the pointer rules as event
// sequences (state, frame and clicks after each step).
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <cstring>
#include <string>
#include <vector>

#include "skin/skin_element.h"

using namespace Gdiplus;

namespace {

// Every test uses one 300 × 28 strip, which holds four 75-wide frames. SetUp clears the element
// and lays it out at (100, 50), 75 × 28, with CountClick as its action.
class ElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GdiplusStartupInput input;
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        strip_ = new Bitmap(300, 28, PixelFormat32bppARGB);
    }
    static void TearDownTestSuite() {
        delete strip_;
        strip_ = nullptr;
        GdiplusShutdown(token_);
    }
    void SetUp() override {
        InitElement(&element_);
        // LayoutElement refuses an element that is already laid out, so InitElement must run
        // first.
        ASSERT_TRUE(LayoutElement(&element_, strip_, 100, 50, 75, 28, &ElementTest::CountClick, this));
    }
    // Records the state and frame the element shows at the moment its action runs.
    static void CountClick(void* context) {
        ElementTest* test = static_cast<ElementTest*>(context);
        // What a modal loop started by the action would paint meanwhile.
        test->stateAtClick_.push_back(test->element_.visualState);
        test->frameAtClick_.push_back(test->element_.frameX);
    }

    static ULONG_PTR token_;
    static Bitmap* strip_;
    SkinElement element_;
    std::vector<int32_t> stateAtClick_;
    std::vector<int32_t> frameAtClick_;
};

ULONG_PTR ElementTest::token_ = 0;
Bitmap* ElementTest::strip_ = nullptr;

TEST_F(ElementTest, InitAndLayoutFillTheRecord) {
    SkinElement fresh;
    // Filling with 0xAB shows that InitElement itself sets each checked field, rather than relying
    // on zeroed memory.
    std::memset(static_cast<void*>(&fresh), 0xAB, sizeof(fresh));  // garbage for InitElement to clear
    InitElement(&fresh);
    EXPECT_FALSE(fresh.laidOut);
    EXPECT_TRUE(fresh.active);
    EXPECT_EQ(Normal, fresh.visualState);
    EXPECT_EQ(nullptr, fresh.image);
    EXPECT_EQ(0, fresh.caption[0]);
    EXPECT_EQ(0, fresh.width);

    EXPECT_TRUE(element_.laidOut);
    // The frame step and frame width both come from the width given, 75, and the Normal frame
    // starts at (0, 0).
    EXPECT_EQ(75, element_.frameStep);
    EXPECT_EQ(75, element_.frameWidth);
    EXPECT_EQ(28, element_.frameHeight);
    EXPECT_EQ(0, element_.frameX);
    EXPECT_EQ(0, element_.frameY);
}

// A null image is refused and leaves the record as InitElement left it; a second layout of
// element_ is refused too, keeping x at 100 and no caption.
TEST_F(ElementTest, LayoutRefusesNullImageAndSecondLayout) {
    SkinElement other;
    InitElement(&other);
    EXPECT_FALSE(LayoutElement(&other, nullptr, 1, 2, 3, 4, nullptr, nullptr));
    EXPECT_FALSE(other.laidOut);
    EXPECT_EQ(0, other.width);

    EXPECT_FALSE(LayoutCaptionedElement(&element_, strip_, 1, 2, 3, 4, L"x", 0xFF000000, nullptr, nullptr));
    EXPECT_EQ(100, element_.x);
    EXPECT_EQ(75, element_.width);
    EXPECT_EQ(0, element_.caption[0]);
}

TEST_F(ElementTest, CaptionIsCopiedAndLongCaptionIsCut) {
    SkinElement captioned;
    InitElement(&captioned);
    ASSERT_TRUE(LayoutCaptionedElement(&captioned, strip_, 0, 0, 75, 28, L"取消安装", 0xFFFFFFFF, nullptr,
                                       nullptr));
    EXPECT_EQ(std::wstring(L"取消安装"), std::wstring(captioned.caption));
    EXPECT_EQ(0xFFFFFFFFu, captioned.captionColor);

    // 300 characters are cut to 255, and the caption stays terminated, since the wstring is built
    // from it up to its null.
    const std::wstring longText(300, L'长');
    SkinElement cut;
    InitElement(&cut);
    ASSERT_TRUE(LayoutCaptionedElement(&cut, strip_, 0, 0, 75, 28, longText.c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(255u, std::wstring(cut.caption).size());
}

// The element spans x 100 to 174 and y 50 to 77 inclusive, but the left column 100 and the top row
// 50 count as outside.
TEST_F(ElementTest, ContainsIsStrictOnLeftAndTopOnly) {
    struct Case {
        const char* name;
        int32_t px, py;
        bool inside;
    } cases[] = {
        {"left column", 100, 55, false},
        {"just right of left column", 101, 55, true},
        {"top row", 120, 50, false},
        {"just below top row", 120, 51, true},
        {"right column x+w-1", 174, 51, true},
        {"x+w", 175, 51, false},
        {"bottom row y+h-1", 120, 77, true},
        {"y+h", 120, 78, false},
        {"far negative", -5, -5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, ElementContains(&element_, c.px, c.py)) << c.name;
    }
}

// frameX is state × 75, so Pressed gives 150 and Disabled 225; the states 4 and -1 leave the frame
// where it was.
TEST_F(ElementTest, SelectFrameIgnoresUnknownStates) {
    SelectFrame(&element_, Pressed);
    EXPECT_EQ(150, element_.frameX);
    SelectFrame(&element_, 4);
    EXPECT_EQ(150, element_.frameX);
    SelectFrame(&element_, -1);
    EXPECT_EQ(150, element_.frameX);
    SelectFrame(&element_, Disabled);
    EXPECT_EQ(225, element_.frameX);
}

// One pointer event: its kind, and whether it lands at (130, 60), inside, or at (20, 60), outside.
struct Step {
    int kind;
    bool inside;
};

// Events run against a freshly laid-out element, with or without an action, and the state and
// number of clicks expected after the last one.
struct Sequence {
    const char* name;
    bool withAction;
    std::vector<Step> steps;
    int32_t finalState;
    size_t clicks;
};

// A click needs the press to start inside and the release to land inside; leaving while held and
// coming back still counts. Without an action, a click leaves Hover, and the unknown kind 7
// changes nothing.
TEST_F(ElementTest, PointerSequences) {
    const Sequence sequences[] = {
        {"down, move out, up out", true,
         {{PointerDown, true}, {PointerMove, false}, {PointerUp, false}}, Normal, 0},
        {"down, out and back in, up in", true,
         {{PointerDown, true}, {PointerMove, false}, {PointerMove, true}, {PointerUp, true}}, Normal, 1},
        {"down outside, move in, up in", true,
         {{PointerDown, false}, {PointerMove, true}, {PointerUp, true}}, Normal, 0},
        {"hover then leave", true, {{PointerMove, true}, {PointerMove, false}}, Normal, 0},
        {"click without an action keeps Hover", false,
         {{PointerMove, true}, {PointerDown, true}, {PointerUp, true}}, Hover, 0},
        {"unknown kind changes nothing", true, {{PointerMove, true}, {7, false}}, Hover, 0},
    };
    for (const Sequence& s : sequences) {
        SkinElement& e = element_;
        InitElement(&e);
        ASSERT_TRUE(LayoutElement(&e, strip_, 100, 50, 75, 28, s.withAction ? &ElementTest::CountClick : nullptr,
                                  this));
        stateAtClick_.clear();
        frameAtClick_.clear();
        for (const Step& step : s.steps) {
            const int32_t px = step.inside ? 130 : 20;
            // In these sequences HandlePointer returns true exactly when the point is inside the
            // element.
            EXPECT_EQ(step.inside, HandlePointer(&e, px, 60, step.kind)) << s.name;
            // After every step the frame must match the state (state × 75), so the picture never
            // lags the state.
            EXPECT_EQ(e.visualState * 75, e.frameX) << s.name;
        }
        EXPECT_EQ(s.finalState, e.visualState) << s.name;
        EXPECT_EQ(s.clicks, stateAtClick_.size()) << s.name;
    }
}

// While held, the button keeps the Pressed state and frame even with the pointer outside.
TEST_F(ElementTest, HeldButtonStaysPressedOutside) {
    HandlePointer(&element_, 130, 60, PointerDown);
    EXPECT_EQ(Pressed, element_.visualState);
    HandlePointer(&element_, 20, 60, PointerMove);
    EXPECT_EQ(Pressed, element_.visualState);
    EXPECT_EQ(150, element_.frameX);
}

// The action sees Normal and frame 0, because the element is reset before the action is called.
TEST_F(ElementTest, ClickShowsNormalBeforeTheActionRuns) {
    HandlePointer(&element_, 130, 60, PointerDown);
    HandlePointer(&element_, 130, 60, PointerUp);
    ASSERT_EQ(1u, stateAtClick_.size());
    EXPECT_EQ(Normal, stateAtClick_[0]);
    EXPECT_EQ(0, frameAtClick_[0]);
    EXPECT_EQ(Normal, element_.visualState);
}

// An inactive element refuses the pointer, and so does a Disabled one; a Disabled element keeps
// its frame at 225 and fires no action.
TEST_F(ElementTest, InactiveOrDisabledElementIgnoresThePointer) {
    element_.active = false;
    EXPECT_FALSE(HandlePointer(&element_, 130, 60, PointerDown));
    EXPECT_EQ(Normal, element_.visualState);

    element_.active = true;
    element_.visualState = Disabled;
    SelectFrame(&element_, Disabled);
    EXPECT_FALSE(HandlePointer(&element_, 130, 60, PointerDown));
    EXPECT_FALSE(HandlePointer(&element_, 130, 60, PointerUp));
    EXPECT_EQ(Disabled, element_.visualState);
    EXPECT_EQ(225, element_.frameX);
    EXPECT_TRUE(stateAtClick_.empty());
}

}  // namespace
