// COM support calls of the Linux Win32 subset: a thread's COM initialisation, and streams
// over global memory.
#pragma once

#include "windef.h"
#include "winbase.h"
#include "objidl.h"

#ifndef WINOLEAPI
#define WINOLEAPI STDAPI
#endif

// A stream over the global memory block `hGlobal` (its size is the stream's size), or
// over a new growable block when hGlobal is NULL. With fDeleteOnRelease the block is
// freed when the last reference to the stream goes. E_INVALIDARG for a null ppstm or an
// unknown block, E_OUTOFMEMORY when no memory is left.
WINOLEAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);

// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
WINOLEAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

// Initialises COM on the calling thread: S_OK the first time, S_FALSE when it already is
// in the same concurrency model (each success wants its CoUninitialize), RPC_E_CHANGED_MODE
// when it already is in the other one, E_INVALIDARG for a non-null pvReserved or unknown
// flags.
WINOLEAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);

// Undoes one successful CoInitializeEx of the calling thread; the last one ends COM there.
extern "C" void WINAPI CoUninitialize(void);
