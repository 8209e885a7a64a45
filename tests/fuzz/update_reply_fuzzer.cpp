// libFuzzer target: the update reply as it arrives from the network, in chunks through the
// query's write callback, then checked and parsed. Whatever the bytes, the parse must end,
// stay inside its buffers and never accept more than the ceiling. The parser runs on a
// 1 MiB stack (the parse thread here; scripts/fuzz runs the target with a 1 MiB main
// stack), so nesting that the check misses crashes the run.
//
// Differential part: for every reply the check accepts, the tree the XML parser builds
// must not be deeper than the check counted, and must hold nothing the check refuses
// (an element with more attributes than allowed, unknown markup other than "<!…>", "<?…>"
// or a '<' that ends the text, or such markup holding '<', a quote or '['); the text must
// be valid UTF-8.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "install/reply_check.h"
#include "install/update_reply.h"

namespace {

// Valid UTF-8, decoded code point by code point (written apart from the check's own test).
bool DecodesAsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = text[i];
        int extra;
        uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= size_t(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

int AttributeCount(const TiXmlElement* element) {
    int count = 0;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) ++count;
    return count;
}

// The deepest element nesting of the tree, walked without recursion; aborts on a node
// the check should have refused.
int CheckedTreeDepth(const TiXmlDocument& document) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending;  // node, elements above and at it
    for (const TiXmlNode* n = document.FirstChild(); n != nullptr; n = n->NextSibling()) pending.push_back({n, 0});
    while (!pending.empty()) {
        const auto [node, above] = pending.back();
        pending.pop_back();
        int depth = above;
        if (const TiXmlElement* element = node->ToElement()) {
            depth = above + 1;
            if (depth > deepest) deepest = depth;
            if (AttributeCount(element) > kMaxReplyAttributes) std::abort();
        } else if (const TiXmlUnknown* unknown = node->ToUnknown()) {
            const std::string value = unknown->Value();
            // Empty only for a '<' that ends the text.
            if (!value.empty() && value[0] != '!' && value[0] != '?') std::abort();
            if (value.find_first_of("<\"'[") != std::string::npos) std::abort();
        }
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
            pending.push_back({child, depth});
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetReplyParseStackForTesting(1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the chunk size, as a server's packets would split the body.
    const size_t chunk = size == 0 ? 1 : size_t(data[0]) * 61 + 1;
    std::string reply;
    size_t offset = 0;
    bool stopped = false;
    while (offset < size && !stopped) {
        const size_t take = size - offset < chunk ? size - offset : chunk;
        char* bytes = const_cast<char*>(reinterpret_cast<const char*>(data + offset));
        stopped = WriteReplyChunk(bytes, 1, take, &reply) != take;
        offset += take;
    }
    if (reply.size() > kMaxReplyBytes) std::abort();
    if (stopped != (size > kMaxReplyBytes)) std::abort();

    const int depth = CheckUpdateReply(reply);
    std::string url, digest;
    const bool usable = ParseUpdateReply(reply, &url, &digest);
    if (usable && (url.empty() || digest.empty())) std::abort();
    if (usable && depth == kReplyRefused) std::abort();
    if (depth == kReplyRefused) return 0;
    if (depth > kMaxReplyDepth) std::abort();

    std::string text(reply.c_str());
    if (!DecodesAsUtf8(text)) std::abort();
    text.append(8, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (CheckedTreeDepth(document) > depth) std::abort();
    return 0;
}
