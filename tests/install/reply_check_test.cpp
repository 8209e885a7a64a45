// The reply check over small documents: the depth it counts on what it accepts and each
// construct it refuses. The parse behind it is tested in update_reply_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "install/reply_check.h"
#include "reply_samples.h"

namespace {

// The reply check over small documents: the depth it counts on what it accepts (markup
// that is no element must not count, or an ordinary reply with a declaration would
// fail), and each construct it refuses, once in every place the rule covers.
TEST(CheckUpdateReply, DepthOfAcceptedDocumentsAndEveryRefusedConstruct) {
    const int refused = kReplyRefused;
    std::string attributes;
    for (int i = 0; i < kMaxReplyAttributes; ++i) attributes += " a" + std::to_string(i) + "=''";
    const struct {
        const char* name;
        std::string text;
        int depth;
    } cases[] = {
        {"empty", "", 0},
        {"standard reply", Standard("<MD5>x</MD5><Path>y</Path>"), 4},
        {"empty elements are a level too", "<a><b/><c /><d x='/>'/></a>", 2},
        {"declaration, doctype, instruction, comment, cdata",
         "<?xml version='1.0'?><!DOCTYPE a><?pi x?><!-- <b><c> --><a><![CDATA[<b><c>]]></a>", 1},
        {"'>' inside a quoted attribute", "<a t=\"x>y\"><b></b></a>", 2},
        {"text after the first NUL is not read", std::string("<a>\0<b><c><d>", 14), 1},
        {"start tag broken off at the end", "<a><b", 2},
        {"value broken off at the end", "<a><b x='c> d", 2},
        {"start tag broken off after a space", "<a><b ", 2},
        {"comment broken off at the end", "<a><!-- <b>", 1},
        {"references", "<a x='&#65;&amp;'>&#65;&#x4e2D;&amp;&lt;&foo; & x &</a>", 1},
        {"utf-8 text, names and byte-order mark", "\xEF\xBB\xBF<文 屬性='值'>\xF0\x9F\x98\x80 \xEF\xBF\xBF</文>", 1},
        {"end tags close without comparing names", "<a><b></c><d></d></a>", 2},
        {"white space around attributes", "<a\tx = 'y'\r\n z=\"w\" ></a >", 1},
        {"attributes at the limit", "<a" + attributes + "/>", 1},
        {"nesting at the limit", Nested(kMaxReplyDepth, ""), kMaxReplyDepth},
        // Refused: bytes that are not UTF-8.
        {"lead byte without its continuation", "<a>\xC2</a>", refused},
        {"three-byte sequence cut short", "<a>\xE4\xB8<!-- --></a>", refused},
        {"overlong two-byte form", "<a>\xC0\xAF</a>", refused},
        {"overlong three-byte form", "<a>\xE0\x80\xAF</a>", refused},
        {"surrogate", "<a>\xED\xA0\x80</a>", refused},
        {"past U+10FFFF", "<a>\xF4\x90\x80\x80</a>", refused},
        {"byte 0xF5", "<a>\xF5\x80\x80\x80</a>", refused},
        {"stray continuation byte", "<a>\x80</a>", refused},
        {"lead byte at the very end", "<a>\xE4\xB8", refused},
        {"invalid byte inside a comment", "<!-- \xFF -->", refused},
        // Refused: character references not exactly "&#" digits ";" or "&#x" hex ";".
        {"no digits", "<a>&#;</a>", refused},
        {"no hex digits", "<a>&#x;</a>", refused},
        {"upper-case X", "<a>&#X41;</a>", refused},
        {"letter among decimal digits", "<a>&#12a;</a>", refused},
        {"non-hex digit", "<a>&#x4g;</a>", refused},
        {"no semicolon before markup", "<a>&#65</a>", refused},
        {"space after '#'", "<a>&# 65;</a>", refused},
        {"broken reference in an attribute", "<a x='&#x;'/>", refused},
        {"broken reference at the end", "<a>&#65", refused},
        // Refused: '<' that starts nothing the check knows.
        {"'<' before a space", "<a>< b></a>", refused},
        {"'<' before a digit", "<a><1></a>", refused},
        {"'<' before '-'", "<a><-></a>", refused},
        {"'<' before '<'", "<a><<b></b></a>", refused},
        {"'<' before '>'", "<a><></a>", refused},
        {"'<' before DEL", "<a><\x7F></a>", refused},
        // Refused: "<?" and "<!" holding '<', a quote or '[' before their first '>'.
        {"instruction holding a quote", "<?x \"?>", refused},
        {"instruction holding '<'", "<?x <?>", refused},
        {"instruction holding '['", "<?x [?>", refused},
        {"doctype holding a quote", "<!DOCTYPE a \"b\">", refused},
        {"doctype holding '['", "<!DOCTYPE a []>", refused},
        {"cdata in another case", "<a><![cdata[x]]></a>", refused},
        // Refused: declarations the parser could end elsewhere.
        {"declaration in upper case", "<?XML version='1.0'?>", refused},
        {"instruction named xml-something", "<?xml-stylesheet href='a'?>", refused},
        {"declaration value holding a space", "<?xml version='1 0'?>", refused},
        {"declaration value holding '>'", "<?xml version='1>0'?>", refused},
        {"unquoted declaration value", "<?xml version=1.0?>", refused},
        {"declaration attributes without space", "<?xml version='1.0'encoding='x'?>", refused},
        {"declaration without '?>'", "<?xml version='1.0'>", refused},
        // Refused: end tags.
        {"end tag at the top level", "</a><b></b>", refused},
        {"end tag after the root", "<a></a></a>", refused},
        {"end tag without a name", "<a></ a>", refused},
        {"end tag with an attribute", "<a></a b>", refused},
        // Refused: start tags.
        {"unquoted attribute value", "<a x=1></a>", refused},
        {"attribute without a value", "<a x></a>", refused},
        {"attributes without space between", "<a x='1'y='2'></a>", refused},
        {"'<' in an attribute value", "<a x='<'></a>", refused},
        {"'/' not before '>'", "<a/ >", refused},
        {"vertical tab in a tag", "<a\v></a>", refused},
        {"one attribute too many", "<a" + attributes + " z=''/>", refused},
        {"nesting past the limit", Nested(kMaxReplyDepth + 1, ""), refused},
        {"empty element past the limit", Nested(kMaxReplyDepth, "<e/>"), refused},
        {"40000 levels", Nested(40000, ""), refused},
    };
    for (const auto& c : cases) EXPECT_EQ(c.depth, CheckUpdateReply(c.text)) << "case: " << c.name;
}

}  // namespace
