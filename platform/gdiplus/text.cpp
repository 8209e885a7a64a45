// GdipDrawString: text laid out by Pango in a rectangle and painted with Cairo.
//
// Lines wrap at the rectangle's width (at words, inside a word when it alone is too
// wide, and between CJK characters); each line is aligned Near/Center/Far; the block of
// lines is placed by the line alignment as a whole; ink outside the rectangle is
// clipped. A rectangle of zero width or height does not wrap or clip in that direction,
// and aligns around its edge. The brush's alpha is applied as is.
#include "gdiplus/internal.h"
#include "gdiplus/text_state.h"

#include <cmath>

namespace gdiplus {

TextState& TheTextState() {
    static TextState* state = new TextState;
    return *state;
}

namespace {

void DropRenderedLocked(TextState& text) {
    for (auto& entry : text.rendered) {
        if (entry.second.pixman) pixman_image_unref(entry.second.pixman);
        cairo_surface_destroy(entry.second.surface);
    }
    text.rendered.clear();
}

void DropLayoutsLocked(TextState& text) {
    for (auto& entry : text.layouts) g_object_unref(entry.second.layout);
    text.layouts.clear();
    DropRenderedLocked(text);
}

}  // namespace

void ReleaseTextCaches() {
    TextState& text = TheTextState();
    std::lock_guard<std::mutex> guard(text.lock);
    DropLayoutsLocked(text);
    if (text.context) g_object_unref(text.context);
    if (text.fontMap) g_object_unref(text.fontMap);
    text.context = nullptr;
    text.fontMap = nullptr;
    text.families.clear();
}

namespace {

PangoContext* ContextLocked(TextState& text) {
    if (text.context) return text.context;
    text.fontMap = pango_cairo_font_map_new();
    text.context = pango_font_map_create_context(text.fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(text.context, options);
    cairo_font_options_destroy(options);
    return text.context;
}

PangoAlignment ToPango(Gdiplus::StringAlignment align) {
    switch (align) {
    case Gdiplus::StringAlignmentCenter:
        return PANGO_ALIGN_CENTER;
    case Gdiplus::StringAlignmentFar:
        return PANGO_ALIGN_RIGHT;
    default:
        return PANGO_ALIGN_LEFT;
    }
}

// Where a block of `size` starts along an axis of the rectangle (start, length).
double Place(double start, double length, double size, Gdiplus::StringAlignment align) {
    double room = length > 0 ? length : 0;
    switch (align) {
    case Gdiplus::StringAlignmentCenter:
        return start + (room - size) / 2;
    case Gdiplus::StringAlignmentFar:
        return start + room - size;
    default:
        return start;
    }
}

PangoLayout* NewLayout(PangoContext* context, const std::string& utf8, const NativeFont& font) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    pango_font_description_set_absolute_size(description, font.pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(description,
                                      (font.style & Gdiplus::FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description,
                                     (font.style & Gdiplus::FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    if (font.style & (Gdiplus::FontStyleUnderline | Gdiplus::FontStyleStrikeout)) {
        PangoAttrList* attributes = pango_attr_list_new();
        if (font.style & Gdiplus::FontStyleUnderline)
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.style & Gdiplus::FontStyleStrikeout)
            pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    return layout;
}

// Keys are built on every draw, so numbers go in as their bytes, not formatted.
template <typename T>
void AppendBytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything a layout depends on besides the shared context, which keeps fixed font
// options and is used with untransformed Cairo contexts only.
std::string LayoutKey(const std::string& utf8, const NativeFont& font, bool wrap, float width,
                      Gdiplus::StringAlignment align) {
    std::string key = utf8;
    key += '\0';
    key += font.family;
    key += '\0';
    AppendBytes(key, font.pixelSize);
    AppendBytes(key, font.style);
    AppendBytes(key, wrap ? width : -1.0f);
    AppendBytes(key, static_cast<int>(align));
    return key;
}

// The laid-out text for the key, made on first use. The cache is bounded: a program that
// draws ever new texts only ever keeps the last few hundred.
// Null when no Cairo context can be made for a new layout.
const CachedLayout* LayoutLocked(TextState& text, DrawScope& scope, PangoContext* context, const std::string& key,
                                 const std::string& utf8, const NativeFont& font, bool wrap, float width,
                                 Gdiplus::StringAlignment align) {
    auto found = text.layouts.find(key);
    if (found != text.layouts.end()) return &found->second;
    cairo_t* cr = scope.cr();
    if (!cr) return nullptr;
    if (text.layouts.size() >= 256) DropLayoutsLocked(text);
    // Every Cairo context drawn on is untransformed and on an image surface, so bringing
    // the shared context up to date once, before a layout is made, is enough.
    pango_cairo_update_context(cr, context);
    CachedLayout entry;
    entry.layout = NewLayout(context, utf8, font);
    pango_layout_set_alignment(entry.layout, ToPango(align));
    if (wrap) {
        pango_layout_set_width(entry.layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(entry.layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_get_extents(entry.layout, nullptr, &entry.logical);
    return &text.layouts.emplace(key, entry).first->second;
}

// A layout key plus what fixes the pixels of a clipped text: its rectangle and colour.
std::string RenderedKey(const std::string& layoutKey, const Gdiplus::RectF& rect, Gdiplus::ARGB color) {
    std::string key = layoutKey;
    AppendBytes(key, rect.X);
    AppendBytes(key, rect.Y);
    AppendBytes(key, rect.Width);
    AppendBytes(key, rect.Height);
    AppendBytes(key, color);
    return key;
}

// Draws the layout with its origin at (left, top), clipped to rect, in the colour.
void ShowLayout(cairo_t* cr, PangoLayout* layout, const Gdiplus::RectF& rect, bool clip, double left, double top,
                Gdiplus::ARGB color) {
    if (clip) {
        cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    SetSourceColor(cr, color);
    // Whole-pixel origins keep hinted stems on the pixel grid, as grid-fitted text is.
    cairo_move_to(cr, std::round(left), std::round(top));
    pango_cairo_show_layout(cr, layout);
}

// The clipped text drawn once over transparency, made on first use. Copying it over the
// target later gives the pixels drawing it there would give.
const RenderedText& RenderedLocked(TextState& text, const std::string& key, PangoLayout* layout,
                                   const Gdiplus::RectF& rect, double left, double top, Gdiplus::ARGB color) {
    auto found = text.rendered.find(key);
    if (found != text.rendered.end()) return found->second;
    if (text.rendered.size() >= 256) DropRenderedLocked(text);
    RenderedText entry;
    entry.x = static_cast<int>(std::floor(rect.X));
    entry.y = static_cast<int>(std::floor(rect.Y));
    const int width = static_cast<int>(std::ceil(rect.X + rect.Width)) - entry.x;
    const int height = static_cast<int>(std::ceil(rect.Y + rect.Height)) - entry.y;
    entry.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(entry.surface);
    cairo_translate(cr, -entry.x, -entry.y);
    ShowLayout(cr, layout, rect, true, left, top, color);
    cairo_destroy(cr);
    cairo_surface_flush(entry.surface);
    entry.pixman = PixmanFor(entry.surface);
    return text.rendered.emplace(key, entry).first->second;
}

}  // namespace
}  // namespace gdiplus

namespace Gdiplus::DllExports {

extern "C" GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                              GDIPCONST GpFont* font, GDIPCONST RectF* layoutRect,
                                              GDIPCONST GpStringFormat* stringFormat, GDIPCONST GpBrush* brush) {
    if (!graphics || !string || !font || !layoutRect || !brush || length < -1) return InvalidParameter;
    // A non-finite coordinate would leave the Cairo context in an error state for good.
    if (!std::isfinite(layoutRect->X) || !std::isfinite(layoutRect->Y) || !std::isfinite(layoutRect->Width) ||
        !std::isfinite(layoutRect->Height))
        return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    std::string utf8 = gdiplus::WideToUtf8(string, length);
    if (utf8.empty()) return Ok;

    gdiplus::NativeStringFormat defaults;
    const auto& format = stringFormat ? *static_cast<const gdiplus::NativeStringFormat*>(stringFormat) : defaults;
    const auto& nativeFont = *static_cast<const gdiplus::NativeFont*>(font);
    const RectF rect = *layoutRect;
    bool wrap = rect.Width > 0 && !(format.flags & StringFormatFlagsNoWrap);
    bool clip = rect.Width > 0 && rect.Height > 0 && !(format.flags & StringFormatFlagsNoClip);

    gdiplus::NativeGraphics* native = gdiplus::ToNative(graphics);
    gdiplus::DrawScope scope(native, nullptr);
    gdiplus::TextState& text = gdiplus::TheTextState();
    std::lock_guard<std::mutex> guard(text.lock);
    // Checked again under the lock: a shut-down library must not rebuild its font map.
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    PangoContext* context = gdiplus::ContextLocked(text);
    const std::string layoutKey = gdiplus::LayoutKey(utf8, nativeFont, wrap, rect.Width, format.align);
    const gdiplus::CachedLayout* cached = gdiplus::LayoutLocked(text, scope, context, layoutKey, utf8, nativeFont,
                                                                wrap, rect.Width, format.align);
    if (!cached) return OutOfMemory;
    PangoLayout* layout = cached->layout;
    const PangoRectangle& logical = cached->logical;
    double blockWidth = static_cast<double>(logical.width) / PANGO_SCALE;
    double blockHeight = static_cast<double>(logical.height) / PANGO_SCALE;
    // A wrapped layout already places its lines within the rectangle's width.
    double left = wrap ? rect.X : gdiplus::Place(rect.X, rect.Width, blockWidth, format.align) -
                                      static_cast<double>(logical.x) / PANGO_SCALE;
    double top = gdiplus::Place(rect.Y, rect.Height, blockHeight, format.lineAlign) -
                 static_cast<double>(logical.y) / PANGO_SCALE;
    const ARGB color = gdiplus::ToNative(brush)->color;
    if (!clip) {
        cairo_t* cr = scope.cr();
        if (!cr) return OutOfMemory;
        gdiplus::ShowLayout(cr, layout, rect, false, left, top, color);
        // The ink, with a pixel to spare for anti-aliasing at its edges.
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        double inkLeft = std::round(left) + ink.x, inkTop = std::round(top) + ink.y;
        scope.touch(inkLeft - 1, inkTop - 1, inkLeft + ink.width + 1, inkTop + ink.height + 1);
        return Ok;
    }
    const gdiplus::RenderedText& rendered = gdiplus::RenderedLocked(
        text, gdiplus::RenderedKey(layoutKey, rect, color), layout, rect, left, top, color);
    scope.touch(rect.X, rect.Y, rect.X + rect.Width, rect.Y + rect.Height);
    // A rectangle of whole pixels is exactly the rendered surface's extent: no clip to
    // apply, so the copy can skip Cairo.
    const bool whole = rect.X == std::floor(rect.X) && rect.Y == std::floor(rect.Y) &&
                       rect.Width == std::floor(rect.Width) && rect.Height == std::floor(rect.Height);
    if (whole && gdiplus::CompositeOver(native, rendered.pixman, rendered.surface, 0, 0, rendered.x, rendered.y,
                                        cairo_image_surface_get_width(rendered.surface),
                                        cairo_image_surface_get_height(rendered.surface)))
        return Ok;
    cairo_t* cr = scope.cr();
    if (!cr) return OutOfMemory;
    cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, rendered.surface, rendered.x, rendered.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    return Ok;
}

}  // namespace Gdiplus::DllExports
