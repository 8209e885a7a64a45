// The message box's picture: its images, the buttons laid out for its kind, the static
// picture drawn once and the buttons redrawn on every tick of the box's timer.
#pragma once

#include <windows.h>

#include "context/msg_box_record.h"

const UINT_PTR kBoxTimerId = 1;

// The record of a box window; null before showModal has attached it.
inline MsgBox* BoxOf(HWND window) { return reinterpret_cast<MsgBox*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Loads the images, lays out the buttons for the box's kind and draws the static
// picture into boxDC. Nothing reaches the screen before the first tick.
void FirstPaint(MsgBox* box);
void ReleaseBoxImages(MsgBox* box);
