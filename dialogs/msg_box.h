// The skinned message box: a borderless, layered, always-on-top 360 × 200 window with a
// question and the buttons 是 and 否, run as a nested modal loop on the asking thread.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <string>

#include "runtime/relaxed.h"
#include "skin/skin_element.h"

enum MsgBoxKind : int32_t { StopInstall = 0, Reinstall = 1, ProductRunning = 2 };

struct MsgBox {
    MsgBox();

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

// Shows the box for `kind`, owned (and disabled meanwhile) by `owner`; returns true for 是.
bool showModal(MsgBox* box, HWND owner, MsgBoxKind kind);

// Window procedure of the class "QVMsgBoxWnd".
LRESULT CALLBACK MsgBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
