// The user's commands: the click actions of the four controls and the two prompts.
//
// A question asked on the window thread runs a nested message loop. A close or a
// retry request that reaches the main window meanwhile is not carried out inside that
// loop (it would tear down what the loop still uses): it ends the question as 否 and
// is posted again once the question has returned. A click that would ask a second
// question meanwhile is dropped: one question at a time.
#pragma once

#include <windows.h>

// Click action of the cancel button and the close glyph: asks whether to stop installing.
// Does nothing while another question is open on the window thread.
void CancelPrompt(void* context);
// Click action of the tray button and the minimise glyph.
void MinimiseToTray(void* context);
// On WM_ASK_RETRY: removes the package file and asks whether to reinstall (put off, like
// the message, while another question is open).
void RetryPrompt();

// For the main window procedure: true when a question is open on the window thread,
// in which case `message` (WM_CLOSE or WM_ASK_RETRY) has been put off until it returns
// and the question is being closed.
bool DeferWhileAsking(UINT message);
