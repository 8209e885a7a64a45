// Shell (shell32): the notification-area icon and program launch.
#pragma once

#include "windef.h"
#include "guiddef.h"

// NIM_* values are the dwMessage of Shell_NotifyIconW; NIF_* bits in uFlags tell which
// NOTIFYICONDATAW fields are read, e.g. NIF_ICON | NIF_TIP (0x6) for hIcon and szTip.
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
// SE_ERR_* codes are the error values ShellExecuteExW leaves in hInstApp when it fails.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26

typedef struct _NOTIFYICONDATAW {
    // The caller sets cbSize to sizeof the record before the call, as with SHELLEXECUTEINFOW.
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    // uTimeout and uVersion share one UINT, so writing either overwrites the other.
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    // Filled only when fMask has SEE_MASK_NOCLOSEPROCESS; the caller then owns the handle and
    // closes it with CloseHandle.
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

extern "C" {
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
}
