// GDI objects: the handle table, stock objects, memory DCs, compatible bitmaps (DIB
// sections: dib_section.cpp),
// SelectObject, DeleteObject, DeleteDC, GetObjectType, GetObjectW, and the pixel
// access gdiplus uses (dc_internal.h).
#include <windows.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "gdi32/dc_internal.h"
#include "gdi32/gdi_objects.h"

namespace gdi32 {
namespace {

// Larger bitmaps are refused rather than risking an allocation of many gigabytes.
constexpr int kMaxDimension = 16384;

struct Table {
    std::mutex mutex;
    std::unordered_map<HGDIOBJ, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x40000;
    HGDIOBJ stockBrushes[6] = {};
    HGDIOBJ stockBitmap = nullptr;
};

HGDIOBJ AddLocked(Table& table, std::shared_ptr<Object> object) {
    table.next += 4;
    auto handle = reinterpret_cast<HGDIOBJ>(table.next);
    table.objects[handle] = std::move(object);
    return handle;
}

Table& GetTable() {
    // Made whole or not at all: memory running out half-way loses nothing, and the next
    // call tries again.
    static Table* table = [] {
        auto t = std::make_unique<Table>();
        for (auto& brush : t->stockBrushes) {
            auto object = std::make_shared<Object>();
            object->kind = Kind::Brush;
            object->stock = true;
            brush = AddLocked(*t, object);
        }
        auto bitmap = std::make_shared<Object>();
        bitmap->kind = Kind::Bitmap;
        bitmap->stock = true;
        bitmap->width = 1;
        bitmap->height = 1;
        t->stockBitmap = AddLocked(*t, bitmap);
        return t.release();
    }();
    return *table;
}

std::shared_ptr<Object> FindLocked(Table& table, HGDIOBJ handle) {
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

HDC NewDC(Kind kind, HWND window) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto object = std::make_shared<Object>();
    object->kind = kind;
    object->window = window;
    if (kind == Kind::MemoryDC) object->bitmap = table.stockBitmap;
    object->brush = table.stockBrushes[WHITE_BRUSH];
    return static_cast<HDC>(AddLocked(table, object));
}

}  // namespace

HDC CreateWindowDC(HWND hwnd) { return NewDC(Kind::WindowDC, hwnd); }

HGDIOBJ AddObject(std::shared_ptr<Object> object) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return AddLocked(table, std::move(object));
}

bool IsDC(HDC hdc) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, hdc);
    return object && (object->kind == Kind::MemoryDC || object->kind == Kind::WindowDC);
}

bool ReleaseWindowDC(HWND hwnd, HDC dc) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, dc);
    if (!object || object->kind != Kind::WindowDC || object->window != hwnd) return false;
    table.objects.erase(dc);
    return true;
}

bool WithBitmap(HGDIOBJ handle, const std::function<void(Object&)>& use) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, handle);
    if (!object || object->kind != Kind::Bitmap) return false;
    use(*object);
    return true;
}

bool GetDCSurface(HDC dc, Surface* surface) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, dc);
    if (!object || object->kind != Kind::MemoryDC || surface == nullptr) return false;
    std::shared_ptr<Object> bitmap = FindLocked(table, object->bitmap);
    if (!bitmap || !bitmap->pixels) return false;
    surface->pixels = bitmap->pixels.get();
    surface->width = bitmap->width;
    surface->height = bitmap->height;
    surface->stride = bitmap->stride;
    surface->bitmap = object->bitmap;
    return true;
}

}  // namespace gdi32

using namespace gdi32;

// WHITE_BRUSH .. NULL_BRUSH; NULL for other indexes.
extern "C" HGDIOBJ WINAPI GetStockObject(int i) {
    if (i < WHITE_BRUSH || i > NULL_BRUSH) return nullptr;
    return GetTable().stockBrushes[i];
}

// A memory DC with the stock 1x1 bitmap selected. hdc may be NULL (the screen) or any
// DC; every DC here is 32 bits per pixel.
extern "C" HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (hdc != nullptr) {
        Table& table = GetTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        std::shared_ptr<Object> object = FindLocked(table, hdc);
        if (!object || (object->kind != Kind::MemoryDC && object->kind != Kind::WindowDC)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    return NewDC(Kind::MemoryDC, nullptr);
}

// Deletes a memory DC; the bitmap selected into it stays alive and becomes free.
extern "C" BOOL WINAPI DeleteDC(HDC hdc) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, hdc);
    if (!object || object->kind != Kind::MemoryDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (std::shared_ptr<Object> bitmap = FindLocked(table, object->bitmap)) bitmap->selectedInto = nullptr;
    table.objects.erase(hdc);
    return TRUE;
}

// A zero-filled 32-bit premultiplied ARGB bitmap of cx x cy. A zero size gives the
// stock 1x1 bitmap, as Windows does. NULL with ERROR_INVALID_HANDLE for a bad DC,
// ERROR_INVALID_PARAMETER for a negative size and ERROR_NOT_ENOUGH_MEMORY for a size
// that cannot be had.
extern "C" HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    Table& table = GetTable();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        std::shared_ptr<Object> dc = FindLocked(table, hdc);
        if (!dc || (dc->kind != Kind::MemoryDC && dc->kind != Kind::WindowDC)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (cx < 0 || cy < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (cx == 0 || cy == 0) return static_cast<HBITMAP>(table.stockBitmap);
    }
    if (cx > kMaxDimension || cy > kMaxDimension) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto object = std::make_shared<Object>();
    object->kind = Kind::Bitmap;
    object->width = cx;
    object->height = cy;
    object->stride = (cx * 4 + 15) & ~15;
    size_t bytes = static_cast<size_t>(object->stride) * static_cast<size_t>(cy);
    auto* pixels = static_cast<uint32_t*>(std::aligned_alloc(16, bytes));
    if (pixels == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memset(pixels, 0, bytes);
    object->pixels.reset(pixels);
    std::lock_guard<std::mutex> lock(table.mutex);
    return static_cast<HBITMAP>(AddLocked(table, object));
}

// Selects a bitmap into a memory DC and returns the one selected before; brushes are
// accepted and returned as they are (nothing here draws with them). A bitmap can be
// selected into one DC at a time. NULL with ERROR_INVALID_HANDLE on bad handles;
// HGDI_ERROR when the bitmap is selected into another DC.
extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> dc = FindLocked(table, hdc);
    std::shared_ptr<Object> object = FindLocked(table, h);
    if (!dc || (dc->kind != Kind::MemoryDC && dc->kind != Kind::WindowDC) || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind == Kind::Brush) {
        HGDIOBJ previous = dc->brush;
        dc->brush = h;
        return previous;
    }
    if (object->kind != Kind::Bitmap || dc->kind != Kind::MemoryDC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ previous = dc->bitmap;
    if (previous == h) return previous;
    if (!object->stock && object->selectedInto != nullptr) return HGDI_ERROR;
    if (std::shared_ptr<Object> old = FindLocked(table, previous)) old->selectedInto = nullptr;
    if (!object->stock) object->selectedInto = hdc;
    dc->bitmap = h;
    return previous;
}

// Deletes a bitmap or brush. Stock objects are left alone (TRUE). A bitmap still
// selected into a DC is not deleted (FALSE), as on Windows.
extern "C" BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, ho);
    if (!object || (object->kind != Kind::Bitmap && object->kind != Kind::Brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (object->stock) return TRUE;
    if (object->selectedInto != nullptr) return FALSE;
    table.objects.erase(ho);
    return TRUE;
}

extern "C" DWORD WINAPI GetObjectType(HGDIOBJ h) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, h);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (object->kind) {
        case Kind::Brush: return OBJ_BRUSH;
        case Kind::Bitmap: return OBJ_BITMAP;
        case Kind::MemoryDC: return OBJ_MEMDC;
        case Kind::WindowDC: return OBJ_DC;
    }
    return 0;
}

// Fills a BITMAP for a bitmap handle (bmBits is NULL, as for a DDB). Returns the bytes
// written, or sizeof(BITMAP) when pv is NULL; 0 for other objects or a short buffer.
extern "C" int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<Object> object = FindLocked(table, h);
    if (!object || object->kind != Kind::Bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (pv == nullptr) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAP bm{};
    bm.bmWidth = object->width;
    bm.bmHeight = object->height;
    bm.bmWidthBytes = object->stock ? 2 : object->stride;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = object->stock ? 1 : 32;
    if (object->dibSection) bm.bmBits = object->pixels.get();
    std::memcpy(pv, &bm, sizeof(bm));
    return sizeof(BITMAP);
}
