// Basic Win32 types, handles and macros of the Linux Win32 subset.
//
// Sizes follow the LLP64 model of 64-bit Windows wherever a value crosses the
// program/layer boundary: LONG, DWORD and BOOL are 32-bit, pointer-sized types are
// 64-bit. WCHAR is wchar_t, which is 32-bit on Linux; the layer converts to UTF-16
// wherever bytes leave the process.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV
#define STDMETHODCALLTYPE
// STDAPI gives C linkage and an HRESULT return, so functions declared with it are not
// name-mangled.
#define STDAPI extern "C" HRESULT
#define CONST const
#define VOID void

#ifndef NULL
// NULL becomes nullptr only if no earlier header has defined it, so its type depends on include
// order.
#define NULL nullptr
#endif

// TRUE is 1, but a BOOL can hold any int; test for non-zero rather than == TRUE.
#define FALSE 0
#define TRUE 1

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

typedef int BOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef char CHAR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned short WORD;
typedef WORD* LPWORD;
typedef int INT;
typedef unsigned int UINT;
typedef UINT* PUINT;
// LONG and DWORD are fixed at 32 bits through int32_t and uint32_t because long is 64-bit on
// Linux; with plain long, records that cross the boundary would change size.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;

// Pointer-sized integers are fixed at 64 bits, so a pointer cast to them and back keeps its full
// value.
typedef int64_t INT_PTR;
typedef uint64_t UINT_PTR;
typedef int64_t LONG_PTR;
typedef uint64_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;

// WCHAR is 4 bytes here, so byte sizes differ from Windows: MAX_PATH WCHARs take 1040 bytes, not
// 520.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// HRESULT is a signed 32-bit value so that SUCCEEDED and FAILED can test its sign.
typedef LONG HRESULT;
typedef WORD ATOM;
typedef WORD LANGID;
typedef DWORD COLORREF;

// Each handle gets its own struct type, so passing an HWND where an HDC is expected fails to
// compile unless it is cast.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name

// HANDLE, HGLOBAL and HGDIOBJ are all plain void*, so they convert to each other without a cast.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HMONITOR);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HKEY* PHKEY;

// INVALID_HANDLE_VALUE has every bit set, which keeps it distinct from NULL; CreateFileW reports
// failure with this value, not with NULL.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// LOWORD(0x12345678) is 0x5678 and HIWORD is 0x1234; the DWORD_PTR cast lets them take pointers
// and LPARAMs as well.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// Each half is cut to 16 bits first: MAKELONG(0x5678, 0x1234) is 0x12345678, and MAKELONG(0x15678,
// 1) still gives 0x00015678.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// The sublanguage goes above the low ten bits: MAKELANGID(9, 1) is (1 << 10) | 9 = 0x0409.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

// An integer resource id fits in 16 bits, so MAKEINTRESOURCEW(3) passes this test while any real
// string pointer fails it.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
// S_FALSE also counts as success. E_ codes have the top bit set, so cast to the 32-bit HRESULT
// they are negative and FAILED is true for them.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)

#define UNREFERENCED_PARAMETER(p) (void)(p)

#ifndef _FILETIME_
#define _FILETIME_
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
#endif

#ifndef _LARGE_INTEGER_DEFINED
#define _LARGE_INTEGER_DEFINED
// The anonymous struct, u and QuadPart overlay the same 8 bytes; on a little-endian machine
// QuadPart = HighPart * 2^32 + LowPart.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
#endif

typedef int32_t INT32;
typedef uint32_t UINT32;
