// The text layer's shared state: one Pango font map and context for every thread (Pango's
// fontconfig maps are not thread-safe, so all layout runs under `lock`) and the cache of
// family lookups.
#pragma once

#include <pango/pangocairo.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace gdiplus {

struct TextState {
    std::mutex lock;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::unordered_map<std::string, std::string> families;  // requested name -> installed, "" for none
};

TextState& TheTextState();

}  // namespace gdiplus
