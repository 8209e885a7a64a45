// Layer-internal: the callback message registered for a notification-area icon, for
// user32 to post when the display reports a mouse event on the icon.
#pragma once

#include <windows.h>

namespace shell32 {

// False when no icon (hwnd, id) with a callback message (NIF_MESSAGE) exists.
bool TrayCallbackMessage(HWND hwnd, UINT id, UINT* message);

}  // namespace shell32
