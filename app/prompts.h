// The user's commands: the click actions of the four controls and the two prompts.
#pragma once

// Click action of the cancel button and the close glyph: asks whether to stop installing.
void CancelPrompt(void* context);
// Click action of the tray button and the minimise glyph.
void MinimiseToTray(void* context);
// On WM_ASK_RETRY: removes the package file and asks whether to reinstall.
void RetryPrompt();
