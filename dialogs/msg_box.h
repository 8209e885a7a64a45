// The skinned message box: a borderless, layered, always-on-top 360 × 200 window with a
// question and the buttons 是 and 否, run as a nested modal loop on the asking thread.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include "context/msg_box_record.h"

// Shows the box for `kind`, owned (and disabled meanwhile) by `owner`; returns true for 是.
// Holds the question turn (dialogs/open_boxes.h) while it asks; while another thread
// holds or claims it, answers 否 at once without showing anything.
bool showModal(MsgBox* box, HWND owner, MsgBoxKind kind);

// For the main window's shutdown, before it waits for the worker: closes every open box
// (each answers 否, as when closed from outside) and makes every later showModal answer
// 否 at once without showing anything. Call it on the window thread.
void WithdrawQuestions();

// Window procedure of the class "QVMsgBoxWnd".
LRESULT CALLBACK MsgBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
