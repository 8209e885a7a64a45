// Layer-internal: the callback message registered for a notification-area icon, for
// user32 to post when the display reports a mouse event on the icon.
#pragma once

#include <windows.h>

namespace shell32 {

// False when no icon (hwnd, id) with a callback message (NIF_MESSAGE) exists.
bool TrayCallbackMessage(HWND hwnd, UINT id, UINT* message);

// The notification area restarted and shows none of this process's icons any more:
// forget them, so that NIM_ADD adds them anew.
void ForgetTrayIcons();

}  // namespace shell32
