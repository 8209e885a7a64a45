// GDI+ colours: ARGB values written 0xAARRGGBB. Part of gdiplus.h; inside namespace Gdiplus.
#pragma once

// ARGB holds one colour in 32 bits, alpha in the top byte and then red, green and blue. Color
// wraps one such value: constructors pack channels with MakeARGB, and the getters shift the value
// right by a channel's shift and keep the low byte.
typedef DWORD ARGB;

class Color {
public:
    enum {
        AlphaShift = 24,
        RedShift = 16,
        GreenShift = 8,
        BlueShift = 0
    };
    enum {
        AlphaMask = 0xff000000,
        RedMask = 0x00ff0000,
        GreenMask = 0x0000ff00,
        BlueMask = 0x000000ff
    };

    // Opaque black: alpha 255, every colour channel 0.
    Color() : Argb(0xFF000000) {}
    // With no alpha given, the colour is fully opaque (alpha 255).
    Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
    Color(ARGB argb) : Argb(argb) {}

    // The cast to BYTE drops the higher channels: for 0x80123456, GetGreen shifts to 0x801234 and
    // keeps 0x34.
    BYTE GetAlpha() const { return (BYTE)(Argb >> AlphaShift); }
    BYTE GetA() const { return GetAlpha(); }
    BYTE GetRed() const { return (BYTE)(Argb >> RedShift); }
    BYTE GetR() const { return GetRed(); }
    BYTE GetGreen() const { return (BYTE)(Argb >> GreenShift); }
    BYTE GetG() const { return GetGreen(); }
    BYTE GetBlue() const { return (BYTE)(Argb >> BlueShift); }
    BYTE GetB() const { return GetBlue(); }
    ARGB GetValue() const { return Argb; }
    VOID SetValue(ARGB argb) { Argb = argb; }

    // Each byte is widened to ARGB before shifting, so alpha lands in the top bits of an unsigned
    // value; MakeARGB(0x80, 0x12, 0x34, 0x56) is 0x80123456.
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return ((ARGB)a << AlphaShift) | ((ARGB)r << RedShift) | ((ARGB)g << GreenShift) | ((ARGB)b << BlueShift);
    }

protected:
    ARGB Argb;
};
