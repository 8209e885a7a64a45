// User interface: window classes, windows, messages, timers, input, icons.
#pragma once

#include "windef.h"
#include "wingdi.h"

// The per-window handler: messages it does not handle go to DefWindowProcW, and it returns that
// call's result.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Receives the timer id and, in the last argument, the tick count at which the timer fired.
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// --- window messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// WM_QUIT makes GetMessageW return 0, which ends a message loop; PostQuitMessage posts it to the
// thread rather than sending it to a window procedure.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
// WM_KEYFIRST..WM_KEYLAST and WM_MOUSEFIRST..WM_MOUSELAST are the ranges passed as message filters
// to GetMessageW and PeekMessageW.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_CAPTURECHANGED 0x0215
// WM_USER up to WM_APP - 1 is private to a window class, and WM_APP and above is for the program;
// RegisterWindowMessageW gives values shared by name.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SYSCOMMAND codes.
#define SC_SIZE 0xF000
// The system uses the low four bits of a WM_SYSCOMMAND wParam, so compare (wParam & 0xFFF0) with
// these codes.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_SIZE types.
#define SIZE_RESTORED 0
// WM_SIZE carries one of these in wParam, with the new client width in LOWORD(lParam) and the
// height in HIWORD(lParam).
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4

// Key state flags of mouse messages.
#define MK_LBUTTON 0x0001
// These bits are ORed into the wParam of mouse messages; the left button held with Ctrl gives
// 0x0009.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ShowWindow commands.
#define SW_HIDE 0
// Aliases share values: SW_NORMAL and SW_SHOWNORMAL are both 1, and SW_MAXIMIZE and
// SW_SHOWMAXIMIZED are both 3.
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000
#define CS_DROPSHADOW 0x00020000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// long is 64-bit here, so WS_POPUP is a positive long 0x80000000; it becomes the top bit of the
// DWORD when passed as dwStyle.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_CAPTION is WS_BORDER | WS_DLGFRAME, so use (style & WS_CAPTION) == WS_CAPTION to know that
// both are set.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// WS_MINIMIZEBOX and WS_MAXIMIZEBOX reuse the bits of WS_GROUP and WS_TABSTOP, so a style value
// alone cannot tell the two meanings apart.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// These combine to 0x00CF0000: 0x00C00000 | 0x00080000 | 0x00040000 | 0x00020000 | 0x00010000.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended window styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_APPWINDOW 0x00040000L
// Layered windows get their content from UpdateLayeredWindow with the ULW_ flags below.
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// CW_USEDEFAULT is the most negative int, a value no real position uses, which is how
// CreateWindowExW knows to choose the position or size itself.
#define CW_USEDEFAULT ((int)0x80000000)

// GetWindowLongPtrW indexes.
#define GWLP_WNDPROC (-4)
// Negative indexes select built-in fields; GWLP_USERDATA is a pointer-sized slot for the program's
// own use.
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
// SetWindowLongPtrW returns the previous value, so a result of 0 can be a real old value and does
// not by itself mean failure.
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

// GetSystemMetrics indexes.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17

// PeekMessageW options.
#define PM_NOREMOVE 0x0000
// PM_REMOVE takes the message off the queue; after PM_NOREMOVE, a later GetMessageW still receives
// it.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Queue status bits (MsgWaitForMultipleObjects' wake mask).
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
// The masks nest: QS_INPUT is 0x0407, QS_ALLEVENTS is 0x04BF and QS_ALLINPUT is 0x04FF; only
// QS_ALLINPUT also wakes for sent messages.
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

// Timers.
#define USER_TIMER_MINIMUM 0x0000000A
// SetTimer raises any elapse below USER_TIMER_MINIMUM to that minimum, so a 1 ms timer fires about
// every 10 ms.
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// UpdateLayeredWindow flags.
#define ULW_COLORKEY 0x00000001
// ULW_ALPHA blends with the BLENDFUNCTION, ULW_COLORKEY makes crKey transparent, and ULW_OPAQUE
// draws without blending.
#define ULW_ALPHA 0x00000002
#define ULW_OPAQUE 0x00000004

// Standard cursors.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_HAND MAKEINTRESOURCEW(32649)
// IDI_APPLICATION and IDC_ARROW share the integer 32512; they differ only in whether LoadIconW or
// LoadCursorW receives them, each with a null hInstance.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

// Lets the ATOM returned by RegisterClassExW stand in for the class name.
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

typedef struct tagWNDCLASSEXW {
    // cbSize must be sizeof(WNDCLASSEXW); WNDCLASSW below has no such field.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Reserves this many bytes per window, read and written by GetWindowLongPtrW and
    // SetWindowLongPtrW at non-negative offsets.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // These fields run in reverse of CreateWindowExW's argument order: cy, cx, y, x.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// User Interface Privilege Isolation: the message filter of a window.
#define MSGFLT_RESET 0
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2
#define MSGFLTINFO_NONE 0
#define MSGFLTINFO_ALREADYALLOWED_FORWND 1
#define MSGFLTINFO_ALREADYDISALLOWED_FORWND 2
#define MSGFLTINFO_ALLOWED_HIGHER 3

// The caller sets cbSize; ExtStatus receives one of the MSGFLTINFO_* values.
typedef struct tagCHANGEFILTERSTRUCT {
    DWORD cbSize;
    DWORD ExtStatus;
} CHANGEFILTERSTRUCT, *PCHANGEFILTERSTRUCT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    // pt is the cursor position in screen coordinates at the time the message was posted.
    POINT pt;
} MSG, *PMSG, *LPMSG;

extern "C" {
// --- classes
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx);
ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// --- windows
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
HWND WINAPI GetParent(HWND hWnd);
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
BOOL WINAPI IsWindowEnabled(HWND hWnd);
BOOL WINAPI IsWindowVisible(HWND hWnd);
BOOL WINAPI SetForegroundWindow(HWND hWnd);
HWND WINAPI GetForegroundWindow(void);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI UpdateWindow(HWND hWnd);
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// --- messages
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// SendMessageW waits for the target's procedure and returns its result; PostMessageW queues the
// message and returns at once.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns non-zero for a message, 0 for WM_QUIT and -1 on error, so loop while the result is > 0
// to stop on errors as well.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Returns WAIT_OBJECT_0 + nCount when input matching dwWakeMask arrives, e.g. 1 with one handle;
// nCount can be at most MAXIMUM_WAIT_OBJECTS - 1.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask);
// Turns key-down messages into posted WM_CHAR messages, so it runs before DispatchMessageW in the
// loop.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
void WINAPI PostQuitMessage(int nExitCode);
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
// Allows or blocks one message for one window; pChangeFilterStruct may be null, and when it is
// given its cbSize must be set.
BOOL WINAPI ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action,
                                        PCHANGEFILTERSTRUCT pChangeFilterStruct);

// --- timers
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Needs the same hWnd and id that SetTimer used; with a null hWnd, the id is the value SetTimer
// returned.
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// --- pointer input and cursor
HWND WINAPI SetCapture(HWND hWnd);
// Capture sends all mouse messages to one window until ReleaseCapture; the window that loses
// capture gets WM_CAPTURECHANGED.
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
HCURSOR WINAPI SetCursor(HCURSOR hCursor);

// --- metrics
int WINAPI GetSystemMetrics(int nIndex);

// --- device contexts and layered windows
HDC WINAPI GetDC(HWND hWnd);
// Each GetDC needs a ReleaseDC with the same window; DCs from CreateCompatibleDC go to DeleteDC
// instead.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// For ULW_ALPHA, hdcSrc is a memory DC holding a 32-bit bitmap, pptSrc is its origin and psize is
// the window size; a null pptDst keeps the current position.
BOOL WINAPI UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                                COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

// --- icons and strings (resources helper owns LoadIconW; kernel helper owns the string calls)
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// Only icons the program created should be destroyed here; shared icons from LoadIconW are not.
BOOL WINAPI DestroyIcon(HICON hIcon);
// wsprintfW takes no buffer size, so the buffer must hold the whole formatted result plus its
// terminator.
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
}
