// The stop-installing question's box, shared with the worker.
//
// The worker reads installer.cancelBox, its isOpen flag and window without a lock while
// the cancel prompt replaces the box. A replaced box is therefore retired, not freed:
// it stays alive until shutdown has joined the worker, so the worker always finds
// either no open box or a live one.
#pragma once

#include "dialogs/msg_box.h"

// Window thread: stores a new box in installer.cancelBox and retires the old one.
MsgBox* ReplaceCancelBox();

// Worker: if the cancel box is open, sends it WM_CLOSE (counts as 否) and waits.
void CloseOpenCancelBox();

// Window thread, shutdown after the join: frees the current and every retired box.
void FreeCancelBoxes();
