// The message box record: a skinned question box's window, back buffer, images and
// buttons. The Installer context holds the cancel question's box; the code that shows and
// draws a box is in dialogs/.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <string>

#include "context/relaxed.h"
#include "context/skin_element_record.h"

enum MsgBoxKind : int32_t { StopInstall = 0, Reinstall = 1, ProductRunning = 2 };

struct MsgBox {
    HDC boxDC = nullptr;
    HBITMAP boxBitmap = nullptr;
    uint8_t result = 0;
    MsgBoxKind kind = StopInstall;
    Relaxed<HWND> window{nullptr};  // read by the worker
    std::wstring text;
    Gdiplus::Image* iconImage = nullptr;
    float textRect[4] = {0, 0, 0, 0};
    int32_t iconX = 0, iconY = 0;
    Gdiplus::Image* primaryButtonImage = nullptr;
    Gdiplus::Image* secondaryButtonImage = nullptr;
    Gdiplus::Image* boxBackground = nullptr;
    Gdiplus::Image* yesButtonImage = nullptr;
    Gdiplus::Image* noButtonImage = nullptr;
    SkinElement yesButton;
    SkinElement noButton;
    Relaxed<uint8_t> isOpen{0};  // read by the worker
};
