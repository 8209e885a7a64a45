// Parsing of the update reply and the query's write callback.
//
// The reply is parsed with TinyXML's defaults: the encoding is detected from a byte-order
// mark or the declaration, entity references are decoded, and white space in text is
// condensed (trimmed at both ends, inner runs reduced to one space). The parser's error
// state is not consulted: the search runs over whatever tree it built, so a document
// that breaks off after the needed elements is still usable.
#include "install/update_reply.h"

#include <tinyxml.h>

namespace {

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

}  // namespace

bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest) {
    if (reply.empty()) return false;

    TiXmlDocument document;
    document.Parse(reply.c_str(), nullptr, TIXML_DEFAULT_ENCODING);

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

size_t WriteReplyChunk(char* data, size_t size, size_t count, void* reply) {
    const size_t bytes = size * count;
    static_cast<std::string*>(reply)->append(data, bytes);
    return bytes;
}
