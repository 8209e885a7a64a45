// The resource ids of the skin and the icons (resources/quorvane.rc), and the sizes the
// windows and their button strips are cut to. Values only: nothing here loads or draws.
#pragma once

// PNG skin images (resource type "PNG").
enum SkinImageId : int {
    kMainBackgroundPng = 111,  // nine-slice template of the main window's frame
    kMainPanelPng = 112,       // nine-slice template of the white panel
    kBlueButtonPng = 113,      // button template, four state frames
    kGreyButtonPng = 114,      // button template, four state frames
    kCloseGlyphPng = 115,
    kProgressFillPng = 116,
    kProgressTrackPng = 117,   // nine-slice template of the bar's track
    kMinimiseGlyphPng = 118,
    kBannerPng = 119,
    kBoxBackgroundPng = 120,   // nine-slice template of the message box
    kBoxIconPng = 125,
};

// Icon groups.
const int kWindowIconResource = 123;  // both window classes
const int kTrayIconResource = 124;    // the notification-area icon

// The main window and the message box.
const int kMainWindowWidth = 580;
const int kMainWindowHeight = 380;
const int kBoxWidth = 360;
const int kBoxHeight = 200;

// A button's strip holds its four state frames side by side, each one button wide.
const int kButtonHeight = 28;
const int kButtonStateFrames = 4;
const int kNarrowButtonWidth = 75;  // 取消安装, 是, 否
const int kWideButtonWidth = 100;   // 最小化到托盘
