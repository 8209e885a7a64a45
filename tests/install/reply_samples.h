// Update replies built for the reply tests: the standard shape around a version element's
// content, and content nested in as many elements as a test needs.
#pragma once

#include <string>

inline std::string Standard(const std::string& inner) {
    return "<root><Product><NewVer>" + inner + "</NewVer></Product></root>";
}

// `inner` wrapped in `levels` elements, <n><n>…inner…</n></n>.
inline std::string Nested(int levels, const std::string& inner) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return open + inner + close;
}
