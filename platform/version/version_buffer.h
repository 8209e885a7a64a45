// The buffer GetFileVersionInfoW fills, built from the bytes of an RT_VERSION resource.
// Internal to the layer (tests use it to feed malformed version data).
//
// Layout (all offsets from the start of the buffer):
//   [0, L)            the VS_VERSIONINFO block exactly as stored in the resource
//                     (L = the root block's wLength), so that "\" and binary values such
//                     as "\VarFileInfo\Translation" point straight into it;
//   [align8(L), ...)  the converted area: a header {magic, L, count, area bytes}, then
//                     `count` entries {value offset in the block, text offset, characters},
//                     then each text value of the block as NUL-terminated WCHARs.
// The resource stores text as UTF-16 while the layer's WCHAR is 32-bit, so VerQueryValueW
// returns text from the converted area, found by the offset of the value in the block.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace win32 {

// Builds the buffer from a resource's bytes. False (ERROR_BAD_FORMAT in `error`) when the
// root block is malformed: shorter than its header or longer than the resource.
bool BuildVersionBuffer(const unsigned char* resource, size_t size, std::vector<unsigned char>& buffer,
                        DWORD& error);

}  // namespace win32
