// COM support calls of the Linux Win32 subset: streams over global memory.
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
