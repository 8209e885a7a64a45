// Parsing of the update reply and the query's write callback.
//
// The reply is parsed with TinyXML's defaults: the encoding is detected from a byte-order
// mark or the declaration, entity references are decoded, and white space in text is
// condensed (trimmed at both ends, inner runs reduced to one space). The parser's error
// state is not consulted: the search runs over whatever tree it built, so a document
// that breaks off after the needed elements is still usable.
//
// The reply comes from the network: its size is capped while it arrives and its nesting
// is measured before parsing, because the parser recurses once per level and a worker
// thread's stack is small (1 MB on Windows).
#include "install/update_reply.h"

#include <tinyxml.h>

#include <cstring>
#include <new>

namespace {

// More than the longest UTF-8 sequence a lead byte can announce (six bytes in the old
// definition the parser follows).
const size_t kParserPadding = 8;

// The text of an element's first child node, or false when it has none (<MD5/>,
// <MD5></MD5>) or the first child is not text (<MD5><x/></MD5>).
bool FirstChildText(const TiXmlElement* element, std::string* out) {
    const TiXmlNode* child = element->FirstChild();
    if (child == nullptr || child->ToText() == nullptr) return false;
    const char* value = child->Value();
    if (value == nullptr) return false;
    *out = value;
    return true;
}

// The index just past the first occurrence of `end` at or after `from`, or npos.
size_t SkipPast(const std::string& text, size_t from, const char* end) {
    const size_t found = text.find(end, from);
    return found == std::string::npos ? std::string::npos : found + std::strlen(end);
}

// The index just past the '>' that closes a tag starting at `from`, honouring quoted
// attribute values; npos when the tag never closes.
size_t SkipTag(const std::string& text, size_t from) {
    char quote = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

int ReplyNestingDepth(const std::string& reply, int limit) {
    const std::string text(reply.c_str());  // what the parser sees
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    while (i < text.size()) {
        i = text.find('<', i);
        if (i == std::string::npos) break;
        if (text.compare(i, 4, "<!--") == 0) {
            i = SkipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = SkipPast(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = SkipPast(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = SkipTag(text, i + 2);
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0) --depth;
            i = SkipTag(text, i + 2);
        } else {
            const size_t end = SkipTag(text, i + 1);
            const bool empty = end != std::string::npos && end >= 2 && text[end - 2] == '/';
            if (!empty && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return limit + 1;
            }
            i = end;
        }
    }
    return deepest;
}

bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest) {
    if (reply.empty() || reply.size() > kMaxReplyBytes) return false;
    if (ReplyNestingDepth(reply, kMaxReplyDepth) > kMaxReplyDepth) return false;

    // The parser reads up to the first NUL, but it steps over the trailing bytes of a
    // UTF-8 character by looking at its lead byte alone: a lead byte just before the
    // terminator would carry it past the end of the buffer, or past an embedded NUL into
    // bytes the depth check never saw. So it gets exactly the text before the first NUL,
    // followed by enough NULs to stop it whatever the last character claims.
    std::string text(reply.c_str());
    text.append(kParserPadding, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);

    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return false;
    const TiXmlElement* product = root->FirstChildElement("Product");
    if (product == nullptr) return false;
    const TiXmlElement* newVer = product->FirstChildElement("NewVer");
    if (newVer == nullptr) return false;

    const TiXmlElement* md5 = newVer->FirstChildElement("MD5");
    if (md5 == nullptr || !FirstChildText(md5, expectedDigest)) return false;

    const TiXmlElement* path = newVer->FirstChildElement("Path");
    if (path == nullptr || !FirstChildText(path, packageUrl)) return false;
    return true;
}

size_t WriteReplyChunk(char* data, size_t size, size_t count, void* userData) {
    std::string* reply = static_cast<std::string*>(userData);
    if (size != 0 && count > kMaxReplyBytes / size) return 0;
    const size_t bytes = size * count;
    if (bytes > kMaxReplyBytes - reply->size()) return 0;
    // Nothing may be thrown through libcurl's C frames: a failed allocation stops the query.
    try {
        reply->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}
