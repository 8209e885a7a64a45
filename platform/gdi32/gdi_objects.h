// The gdi32 handle table: device contexts, bitmaps and stock brushes.
//
// A bitmap made here is always 32-bit premultiplied ARGB (native endian), zero-filled,
// in a 16-byte aligned buffer with a stride that is a multiple of 16 bytes. A memory
// DC starts with the stock 1x1 bitmap selected, as on Windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "gdi32/damage.h"

namespace gdi32 {

enum class Kind { Brush, Bitmap, MemoryDC, WindowDC };

struct FreeDeleter {
    void operator()(uint32_t* p) const { std::free(p); }
};

struct Object {
    Kind kind = Kind::Brush;
    bool stock = false;
    // Bitmap
    int width = 0, height = 0, stride = 0;
    std::unique_ptr<uint32_t, FreeDeleter> pixels;
    bool dibSection = false;   // made by CreateDIBSection: its bits are the caller's too
    HDC selectedInto = nullptr;
    Damage damage;              // drawn since the last take (damage.h)
    uint64_t damageSerial = 0;  // serial of the last take
    // DC
    HGDIOBJ bitmap = nullptr;  // selected bitmap of a memory DC
    HGDIOBJ brush = nullptr;   // selected brush (nothing here draws with it)
    HWND window = nullptr;     // window of a window DC (NULL: the screen)
};

// Enters a new object in the handle table and returns its handle.
HGDIOBJ AddObject(std::shared_ptr<Object> object);

// True when `hdc` names a memory or window DC.
bool IsDC(HDC hdc);

// GetDC/ReleaseDC of user32 make and free window DCs through these.
HDC CreateWindowDC(HWND hwnd);
bool ReleaseWindowDC(HWND hwnd, HDC dc);

// Runs `use` on a bitmap object under the table's lock; false when `handle` is not a bitmap.
bool WithBitmap(HGDIOBJ handle, const std::function<void(Object&)>& use);

}  // namespace gdi32
