// Font families, fonts and string formats.
//
// A family exists when fontconfig lists an installed font of exactly that family name
// (fontconfig's own fallback does not count), or when the substitution table maps the
// name to an installed family. The table gives the program's Windows family names an
// installed CJK face. Lookups are cached for the life of the library.
#include "gdiplus/internal.h"
#include "gdiplus/text_state.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>

namespace gdiplus {
namespace {

struct Substitute {
    const char* requested;
    const char* installed;
};

// Family names the program asks for that no Linux system carries under that name.
constexpr Substitute kSubstitutes[] = {
    {"微软雅黑", "WenQuanYi Micro Hei"},
    {"宋体", "WenQuanYi Micro Hei"},
};

bool IsInstalled(const std::string& family) {
    if (family.empty()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The installed family that serves `requested`, or empty when none does.
std::string ResolveFamilyLocked(TextState& text, const std::string& requested) {
    auto cached = text.families.find(requested);
    if (cached != text.families.end()) return cached->second;
    std::string installed;
    if (IsInstalled(requested)) {
        installed = requested;
    } else {
        for (const Substitute& substitute : kSubstitutes) {
            if (requested == substitute.requested && IsInstalled(substitute.installed)) {
                installed = substitute.installed;
                break;
            }
        }
    }
    text.families.emplace(requested, installed);
    return installed;
}

}  // namespace
}  // namespace gdiplus

namespace Gdiplus::DllExports {

using gdiplus::NativeFont;
using gdiplus::NativeFontFamily;
using gdiplus::NativeStringFormat;

extern "C" GpStatus WINGDIPAPI GdipCreateFontFamilyFromName(GDIPCONST WCHAR* name, GpFontCollection* fontCollection,
                                                            GpFontFamily** fontFamily) {
    if (!fontFamily) return InvalidParameter;
    *fontFamily = nullptr;
    if (!name) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    // Private font collections cannot be made with this library.
    if (fontCollection) return NotImplemented;
    std::string installed;
    {
        gdiplus::TextState& text = gdiplus::TheTextState();
        std::lock_guard<std::mutex> guard(text.lock);
        if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
        installed = gdiplus::ResolveFamilyLocked(text, gdiplus::WideToUtf8(name, -1));
    }
    if (installed.empty()) return FontFamilyNotFound;
    auto* family = new (std::nothrow) NativeFontFamily;
    if (!family) return OutOfMemory;
    family->name = installed;
    *fontFamily = family;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDeleteFontFamily(GpFontFamily* fontFamily) {
    if (!fontFamily) return InvalidParameter;
    delete static_cast<NativeFontFamily*>(fontFamily);
    return Ok;
}

// The installed family's name (the substitute's, for a substituted name), cut to fit.
extern "C" GpStatus WINGDIPAPI GdipGetFamilyName(GDIPCONST GpFontFamily* family, WCHAR name[LF_FACESIZE],
                                                 LANGID language) {
    if (!family || !name) return InvalidParameter;
    std::wstring wide = gdiplus::Utf8ToWide(static_cast<const NativeFontFamily*>(family)->name);
    size_t count = std::min<size_t>(wide.size(), LF_FACESIZE - 1);
    std::memcpy(name, wide.data(), count * sizeof(WCHAR));
    name[count] = 0;
    return Ok;
}

// Sizes in UnitPixel and UnitWorld are device pixels; the physical units assume 96 DPI.
extern "C" GpStatus WINGDIPAPI GdipCreateFont(GDIPCONST GpFontFamily* fontFamily, REAL emSize, INT style, Unit unit,
                                              GpFont** font) {
    if (!font) return InvalidParameter;
    *font = nullptr;
    if (!fontFamily) return InvalidParameter;
    if (!(emSize > 0) || emSize > 1e6f) return InvalidParameter;
    if (style & ~(FontStyleBoldItalic | FontStyleUnderline | FontStyleStrikeout)) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    double pixels;
    switch (unit) {
    case UnitWorld:
    case UnitPixel:
        pixels = emSize;
        break;
    case UnitPoint:
        pixels = emSize * 96.0 / 72.0;
        break;
    case UnitInch:
        pixels = emSize * 96.0;
        break;
    case UnitDocument:
        pixels = emSize * 96.0 / 300.0;
        break;
    case UnitMillimeter:
        pixels = emSize * 96.0 / 25.4;
        break;
    default:
        return InvalidParameter;
    }
    auto* native = new (std::nothrow) NativeFont;
    if (!native) return OutOfMemory;
    native->family = static_cast<const NativeFontFamily*>(fontFamily)->name;
    native->pixelSize = pixels;
    native->style = style;
    *font = native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDeleteFont(GpFont* font) {
    if (!font) return InvalidParameter;
    delete static_cast<NativeFont*>(font);
    return Ok;
}

// Of the format flags, NoWrap and NoClip are supported; the others change layout in ways
// this library does not implement and are refused with NotImplemented.
extern "C" GpStatus WINGDIPAPI GdipCreateStringFormat(INT formatAttributes, LANGID language,
                                                      GpStringFormat** format) {
    if (!format) return InvalidParameter;
    *format = nullptr;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    if (formatAttributes & ~(StringFormatFlagsNoWrap | StringFormatFlagsNoClip)) return NotImplemented;
    auto* native = new (std::nothrow) NativeStringFormat;
    if (!native) return OutOfMemory;
    native->flags = formatAttributes;
    *format = native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDeleteStringFormat(GpStringFormat* format) {
    if (!format) return InvalidParameter;
    delete static_cast<NativeStringFormat*>(format);
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align) {
    if (!format || align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
    static_cast<NativeStringFormat*>(format)->align = align;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetStringFormatLineAlign(GpStringFormat* format, StringAlignment align) {
    if (!format || align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
    static_cast<NativeStringFormat*>(format)->lineAlign = align;
    return Ok;
}

}  // namespace Gdiplus::DllExports
