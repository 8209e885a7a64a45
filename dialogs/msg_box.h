// The skinned message box: a borderless, layered, always-on-top 360 × 200 window with a
// question and the buttons 是 and 否, run as a nested modal loop on the asking thread.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include "context/msg_box_record.h"

// Shows the box for `kind`, owned (and disabled meanwhile) by `owner`; returns true for 是.
bool showModal(MsgBox* box, HWND owner, MsgBoxKind kind);

// Window procedure of the class "QVMsgBoxWnd".
LRESULT CALLBACK MsgBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
