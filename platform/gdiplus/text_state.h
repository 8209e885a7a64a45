// The text layer's shared state: one Pango font map and context for every thread (Pango's
// fontconfig maps are not thread-safe, so all layout runs under `lock`), the cache of
// family lookups, and the caches of laid-out and of drawn texts: a window repaints the
// same few texts every 30 ms, and shaping and rasterising them anew each time would cost
// far more than copying them.
#pragma once

#include <pango/pangocairo.h>
#include <pixman.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace gdiplus {

// A text shaped and broken into lines for one font, wrap width and alignment.
struct CachedLayout {
    PangoLayout* layout = nullptr;  // owned
    PangoRectangle logical{};       // extents, Pango units
};

// A clipped text already drawn in one colour: premultiplied pixels covering the clip
// rectangle's whole-pixel bounds, whose top-left corner lands at (x, y).
struct RenderedText {
    cairo_surface_t* surface = nullptr;  // owned
    pixman_image_t* pixman = nullptr;    // owned: the same pixels, for a whole-pixel copy
    int x = 0;
    int y = 0;
};

struct TextState {
    std::mutex lock;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::unordered_map<std::string, std::string> families;  // requested name -> installed, "" for none
    std::unordered_map<std::string, CachedLayout> layouts;  // see LayoutKey in text.cpp
    std::unordered_map<std::string, RenderedText> rendered;  // see RenderedKey in text.cpp
};

TextState& TheTextState();

}  // namespace gdiplus
