// Cursors: the system's standard cursors (LoadCursorW with a NULL instance) and
// SetCursor. Windows here have no cursor shape of their own: the display keeps its
// default arrow, so a cursor handle only names a standard cursor.
#include <windows.h>

#include "user32/user32_internal.h"

namespace {

struct StandardCursor {
    WORD id;
    HICON__ object;
};

// IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, the sizing cursors, IDC_NO,
// IDC_HAND, IDC_APPSTARTING, IDC_HELP.
StandardCursor standardCursors[] = {{32512, {}}, {32513, {}}, {32514, {}}, {32515, {}}, {32516, {}},
                                    {32642, {}}, {32643, {}}, {32644, {}}, {32645, {}}, {32646, {}},
                                    {32648, {}}, {32649, {}}, {32650, {}}, {32651, {}}};

thread_local HCURSOR currentCursor = nullptr;

}  // namespace

// Standard cursors only: hInstance must be NULL and the name one of the IDC_* ids.
// Cursors from a module's resources are not supported (NULL,
// ERROR_RESOURCE_NAME_NOT_FOUND).
extern "C" HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    if (hInstance == nullptr && IS_INTRESOURCE(lpCursorName)) {
        WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpCursorName));
        for (auto& cursor : standardCursors) {
            if (cursor.id == id) return &cursor.object;
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

extern "C" HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR previous = currentCursor;
    currentCursor = hCursor;
    return previous;
}
