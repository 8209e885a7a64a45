// Icons: LoadIconW and DestroyIcon.
//
// An icon resource is a group (RT_GROUP_ICON: GRPICONDIR, then one 14-byte
// GRPICONDIRENTRY per image naming an RT_ICON resource by id); each image is either a PNG
// or a DIB (BITMAPINFOHEADER with doubled height, the colour rows bottom-up, then the
// 1-bit AND mask). Every image of the group is decoded once, to straight ARGB.
//
// Icons from LoadIconW are shared, as on Windows: loading the same icon again returns the
// same handle, and DestroyIcon leaves a shared icon alive.
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "display/png_image.h"
#include "user32/icon_internal.h"

namespace win32 {
namespace {

struct Icon {
    std::vector<display::IconImage> images;
};

struct Icons {
    std::mutex lock;
    std::map<HICON, std::unique_ptr<Icon>> byHandle;
    std::map<std::pair<HMODULE, std::wstring>, HICON> shared;  // by module and "#id" or name
    uintptr_t nextHandle = 0x10000;
};

Icons& TheIcons() {
    static Icons* icons = new Icons;
    return *icons;
}

uint16_t Read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A 32-bit DIB icon image; the alpha channel decides, or the AND mask where all alpha is 0.
bool DecodeDib(const unsigned char* data, size_t size, display::IconImage& image) {
    if (size < 40) return false;
    uint32_t headerSize = Read32(data);
    int32_t width = static_cast<int32_t>(Read32(data + 4));
    int32_t doubledHeight = static_cast<int32_t>(Read32(data + 8));
    uint16_t bitCount = Read16(data + 14);
    uint32_t compression = Read32(data + 16);
    if (headerSize < 40 || headerSize > size || bitCount != 32 || compression != 0) return false;
    if (width <= 0 || width > 1024 || doubledHeight <= 0 || doubledHeight > 2048 || doubledHeight % 2) return false;
    int32_t height = doubledHeight / 2;
    size_t colourBytes = static_cast<size_t>(width) * height * 4;
    size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    size_t maskBytes = maskStride * height;
    if (colourBytes > size - headerSize) return false;
    const unsigned char* colour = data + headerSize;
    bool hasMask = maskBytes <= size - headerSize - colourBytes;
    const unsigned char* mask = colour + colourBytes;
    bool anyAlpha = false;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) anyAlpha |= colour[i * 4 + 3] != 0;
    image.width = width;
    image.height = height;
    image.argb.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        int32_t row = height - 1 - y;  // stored bottom-up
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* p = colour + (static_cast<size_t>(row) * width + x) * 4;
            uint32_t a = p[3];
            if (!anyAlpha) {
                bool transparent = hasMask && (mask[row * maskStride + x / 8] & (0x80 >> (x % 8)));
                a = transparent ? 0 : 255;
            }
            image.argb[static_cast<size_t>(y) * width + x] =
                (a << 24) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    return true;
}

bool DecodeIconImage(const unsigned char* data, size_t size, display::IconImage& image) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return display::DecodePng(data, size, image);
    return DecodeDib(data, size, image);
}

// Decodes every image of the group; false (with the last error set) when the group is
// missing or malformed, or none of its images can be decoded.
bool LoadGroup(HINSTANCE instance, LPCWSTR name, Icon& icon) {
    HRSRC group = FindResourceW(instance, name, RT_GROUP_ICON);
    if (!group) return false;
    DWORD size = SizeofResource(instance, group);
    const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(instance, group)));
    if (!data || size < 6 || Read16(data) != 0 || Read16(data + 2) != 1) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    uint16_t count = Read16(data + 4);
    if (count > (size - 6) / 14) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        WORD id = Read16(data + 6 + 14 * i + 12);
        HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_ICON);
        if (!image) continue;
        DWORD imageSize = SizeofResource(instance, image);
        const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(instance, image)));
        display::IconImage decoded;
        if (bytes && DecodeIconImage(bytes, imageSize, decoded)) icon.images.push_back(std::move(decoded));
    }
    if (icon.images.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// The system's application icon: a plain window with a title bar, 32 x 32.
void BuiltInApplicationIcon(Icon& icon) {
    display::IconImage image;
    image.width = image.height = 32;
    image.argb.assign(32 * 32, 0);
    for (int y = 3; y < 29; ++y) {
        for (int x = 2; x < 30; ++x) {
            bool frame = x == 2 || x == 29 || y == 3 || y == 28;
            uint32_t colour = frame ? 0xFF3A5A80 : (y < 9 ? 0xFF2F80ED : 0xFFFFFFFF);
            image.argb[y * 32 + x] = colour;
        }
    }
    icon.images.push_back(std::move(image));
}

HICON AddShared(HMODULE module, const std::wstring& key, std::unique_ptr<Icon> icon) {
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> guard(icons.lock);
    auto it = icons.shared.find(std::make_pair(module, key));
    if (it != icons.shared.end()) return it->second;  // another thread loaded it meanwhile
    HICON handle = reinterpret_cast<HICON>(icons.nextHandle);
    icons.nextHandle += 4;
    icons.byHandle.emplace(handle, std::move(icon));
    icons.shared.emplace(std::make_pair(module, key), handle);
    return handle;
}

// "#123" for an integer id, the folded name otherwise.
std::wstring SharedKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
    std::wstring key;
    for (const WCHAR* p = name; *p; ++p) key.push_back(*p >= L'a' && *p <= L'z' ? *p - 32 : *p);
    return key;
}

HICON FindShared(HMODULE module, const std::wstring& key) {
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> guard(icons.lock);
    auto it = icons.shared.find(std::make_pair(module, key));
    return it == icons.shared.end() ? nullptr : it->second;
}

}  // namespace

const std::vector<display::IconImage>* IconImages(HICON icon) {
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> guard(icons.lock);
    auto it = icons.byHandle.find(icon);
    return it == icons.byHandle.end() ? nullptr : &it->second->images;
}

}  // namespace win32

namespace {
HICON LoadSharedIcon(HINSTANCE hInstance, LPCWSTR lpIconName) {
    if (!lpIconName) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::wstring key = win32::SharedKey(lpIconName);
    if (HICON icon = win32::FindShared(hInstance, key)) return icon;
    auto icon = std::make_unique<win32::Icon>();
    if (!hInstance) {
        // System icons: only the application icon is provided.
        if (lpIconName != IDI_APPLICATION) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        win32::BuiltInApplicationIcon(*icon);
    } else if (!win32::LoadGroup(hInstance, lpIconName, *icon)) {
        return nullptr;
    }
    return win32::AddShared(hInstance, key, std::move(icon));
}
}  // namespace

// The shared icon of a module's group resource (or the system's IDI_APPLICATION); NULL
// with ERROR_NOT_ENOUGH_MEMORY when memory runs out.
extern "C" HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    try {
        return LoadSharedIcon(hInstance, lpIconName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL WINAPI DestroyIcon(HICON hIcon) {
    if (!win32::IconImages(hIcon)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // Every icon of LoadIconW is shared and stays valid for the process's life, as on
    // Windows, where destroying a shared icon does nothing.
    return TRUE;
}
