// The update reply parser over a table of replies: shapes that must be read, and
// shapes that make the reply unusable. Every parse runs on a thread with a 1 MiB stack,
// half the reserve of the Windows program's threads, so that input which makes the XML
// parser recurse deeply crashes here instead of passing on Linux's 8 MiB.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include <atomic>
#include <string>
#include <thread>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "install/reply_check.h"
#include "install/update_reply.h"
#include "reply_samples.h"
#include "support/failing_allocator.h"
#include "support/lockstep.h"

namespace {

// The parse thread held in its first allocation: the test's allocator stops the first
// thread that allocates while the hold is armed, other than the test's own threads, until
// the test lets it go.
std::atomic<bool> holdParse{false};
lockstep::Event parseHeld;
lockstep::Event parseLetGo;
thread_local bool testThread = false;

}  // namespace

bool ShouldFailAllocation() {
    if (!testThread && holdParse.exchange(false)) {
        parseHeld.set();
        parseLetGo.wait();
    }
    return false;
}

namespace {

const char kDigest[] = "0123456789abcdef0123456789abcdef";
const char kUrl[] = "http://update.tavlohot.example/packages/TavloHotSetup.exe";

struct ReplyCase {
    const char* name;
    std::string reply;
    bool usable;
    std::string digest;  // expected when usable
    std::string url;
};

const size_t kSmallStackBytes = 1 << 20;

// ParseUpdateReply on a thread of its own with a 1 MiB stack, and its parse thread too.
bool ParseOnSmallStack(const std::string& reply, std::string* url, std::string* digest) {
    SetReplyParseStackForTesting(kSmallStackBytes);
    bool usable = false;
    boost::thread::attributes attributes;
    attributes.set_stack_size(kSmallStackBytes);
    boost::thread parse(attributes, [&] { usable = ParseUpdateReply(reply, url, digest); });
    parse.join();
    return usable;
}

// `count` copies of `unit`.
std::string Repeat(const std::string& unit, size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

TEST(ParseUpdateReply, TableOfReplies) {
    const std::string md5 = std::string("<MD5>") + kDigest + "</MD5>";
    const std::string path = std::string("<Path>") + kUrl + "</Path>";
    const ReplyCase cases[] = {
        {"md5 then path", Standard(md5 + path), true, kDigest, kUrl},
        {"path before md5", Standard(path + md5), true, kDigest, kUrl},
        {"upper-case digest kept as sent", Standard("<MD5>0123456789ABCDEF0123456789ABCDEF</MD5>" + path), true,
         "0123456789ABCDEF0123456789ABCDEF", kUrl},
        {"white space around values",
         Standard(std::string("<MD5>\n   ") + kDigest + "  \r\n</MD5><Path>\t " + kUrl + "\n</Path>"), true, kDigest,
         kUrl},
        {"inner white space condensed", Standard(md5 + "<Path>a  \n b</Path>"), true, kDigest, "a b"},
        {"entity in path", Standard(md5 + "<Path>http://h/p.exe?a=1&amp;b=2</Path>"), true, kDigest,
         "http://h/p.exe?a=1&b=2"},
        {"declaration and comments before root",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- reply -->\n" + Standard(md5 + path), true, kDigest, kUrl},
        {"byte-order mark", "\xEF\xBB\xBF" + Standard(md5 + path), true, kDigest, kUrl},
        {"attributes and extra elements",
         "<root v=\"2\"><Other/><Product id=\"7\">text<Info>x</Info><NewVer ver=\"9.9\"><Size>12</Size>"
         "<MD5 kind=\"hex\">" + std::string(kDigest) + "</MD5><Note/><Path mirror=\"1\">" + kUrl +
             "</Path></NewVer></Product></root>",
         true, kDigest, kUrl},
        {"every usable shape at once",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\n<!DOCTYPE root>\n"
         "<?reply-style kind=plain?><!-- 更新 <b> & \"x\" --><root lang=\"zh\" note='a &amp; b &#x4E2D; &#25991; &quot;'>"
         "文本 &lt;&gt; &#65;&#x42;<![CDATA[ <c>&#x<!-- ]]><Product><_x.y-z:w/><NewVer>"
         "<Info a:b=\"1\" c = '2'>更新\t说明</Info><MD5>" + std::string(kDigest) + "</MD5><Path>" +
             "http://h/&#x70;.exe?a=1&amp;b=&#50;</Path ></NewVer></Product></root>\n<!-- after -->",
         true, kDigest, "http://h/p.exe?a=1&b=2"},
        {"second MD5 ignored", Standard(md5 + "<MD5>ffffffffffffffffffffffffffffffff</MD5>" + path), true, kDigest,
         kUrl},
        {"document broken after the values", "<root><Product><NewVer>" + md5 + path + "<unclosed", true, kDigest,
         kUrl},
        {"two products, first without NewVer",
         "<root><Product><Old/></Product><Product><NewVer>" + md5 + path + "</NewVer></Product></root>", false, "",
         ""},
        {"two products, first used",
         "<root><Product><NewVer>" + md5 + path + "</NewVer></Product><Product><NewVer><MD5>x</MD5><Path>y</Path>"
                                                  "</NewVer></Product></root>",
         true, kDigest, kUrl},
        {"wrong case root", "<Root><Product><NewVer>" + md5 + path + "</NewVer></Product></Root>", false, "", ""},
        {"wrong case product", "<root><product><NewVer>" + md5 + path + "</NewVer></product></root>", false, "", ""},
        {"wrong case newver", "<root><Product><Newver>" + md5 + path + "</Newver></Product></root>", false, "", ""},
        {"wrong case md5", Standard(std::string("<md5>") + kDigest + "</md5>" + path), false, "", ""},
        {"wrong case path", Standard(md5 + "<path>" + kUrl + "</path>"), false, "", ""},
        {"root not top level", "<doc>" + Standard(md5 + path) + "</doc>", false, "", ""},
        {"missing path", Standard(md5), false, "", ""},
        {"missing md5", Standard(path), false, "", ""},
        {"empty md5 element", Standard("<MD5/>" + path), false, "", ""},
        {"empty md5 open-close", Standard("<MD5></MD5>" + path), false, "", ""},
        {"empty path element", Standard(md5 + "<Path/>"), false, "", ""},
        {"empty path open-close", Standard(md5 + "<Path></Path>"), false, "", ""},
        {"md5 holding an element", Standard("<MD5><x/></MD5>" + path), false, "", ""},
        {"404 page",
         "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
         false, "", ""},
        {"empty reply", "", false, "", ""},
        {"not xml", "ver=1.0.1.00000 md5=0123 path=http://x", false, "", ""},
        // Noise the parser really reads: no leading NUL (that would only test an empty reply),
        // and a usable reply hidden behind a NUL, where the parser must not find it.
        {"binary noise", std::string("\x01\xff\xfe\x80<\x02root\x7f>\x00", 11) + Standard(md5 + path), false, "",
         ""},
        {"noise before root", std::string("\x01\xff\xfe\x80") + Standard(md5 + path), false, "", ""},
        {"filler after the values up to the ceiling",
         Standard(md5 + path) + "<!--" + std::string(kMaxReplyBytes - Standard(md5 + path).size() - 7, 'x') + "-->",
         true, kDigest, kUrl},
        {"one byte over the ceiling",
         Standard(md5 + path) + "<!--" + std::string(kMaxReplyBytes - Standard(md5 + path).size() - 6, 'x') + "-->",
         false, "", ""},
        {"nesting at the limit", Standard(md5 + path + Nested(kMaxReplyDepth - 3, "")), true, kDigest, kUrl},
        {"nesting past the limit after the values", Standard(md5 + path) + Nested(kMaxReplyDepth + 1, ""), false, "",
         ""},
        {"40000 levels after the values", Standard(md5 + path) + Nested(40000, ""), false, "", ""},
        // Found by the reply fuzzer: a UTF-8 lead byte just before the end made the parser
        // read past the buffer (heap-buffer-overflow in TiXmlBase::ReadName).
        {"utf-8 lead byte at the very end", std::string("<?xmlor><MD0>01235-789abc#def0\xcf\xcd\xcc"), false, "", ""},
        {"four-byte lead byte at the end of a tag name", Standard(md5 + path) + "<n\xf1", false, "", ""},
        {"lead byte before an embedded NUL, deep nesting after it",
         Standard(md5 + path) + "<a\xe0" + std::string(1, '\0') + Nested(20000, "").substr(0, 60000), false, "", ""},
        {"deep nesting after an embedded NUL", Standard(md5 + path) + std::string(1, '\0') + Nested(20000, "").substr(0, 60000),
         true, kDigest, kUrl},
        {"40000 unclosed opening tags", Standard(md5 + path) + Nested(40000, "").substr(0, 40000 * 3), false, "", ""},
    };
    for (const ReplyCase& c : cases) {
        std::string url = "unchanged", digest = "unchanged";
        const bool usable = ParseOnSmallStack(c.reply, &url, &digest);
        EXPECT_EQ(c.usable, usable) << "case: " << c.name;
        if (c.usable && usable) {
            EXPECT_EQ(c.digest, digest) << "case: " << c.name;
            EXPECT_EQ(c.url, url) << "case: " << c.name;
        }
    }
}

// Markup that a byte-level check and the XML parser could read differently, each form
// hiding thousands of nested elements from a check that reads it the other way; every
// reply fits the size ceiling. A usable reply comes first, so that only a refusal makes
// the reply unusable, and a parser that reads the hidden elements overflows the stack.
TEST(ParseUpdateReply, RefusesMarkupTheParserCouldReadDifferently) {
    const std::string usable = std::string("<root><Product><NewVer><MD5>") + kDigest + "</MD5><Path>" + kUrl +
                               "</Path></NewVer></Product>";
    const std::string deep = Repeat("<a>", 20000);
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"processing instruction ended by its first '>'", usable + "<?x>" + deep + "?></root>"},
        {"declaration with a quoted '>'", usable + "<!DOCTYPE x \">" + deep + "\"></root>"},
        {"'<' before a space and a quote", usable + "< '>" + deep + "'></root>"},
        {"'<' before a space and an unterminated quote", usable + "< '>" + deep},
        {"end tag with a quote at document level", usable + "</root></ \">" + deep + "\">"},
        {"utf-8 lead byte swallowing a comment's '<'", bom + usable + "\xC2<!--" + deep + "--></root>"},
        {"utf-8 lead byte swallowing a closing quote", bom + usable + "<b x=\"\xC2\" y=\">" + deep + "\"></root>"},
        {"utf-8 lead byte swallowing end tags", bom + usable + Repeat("<a>\xC2</a>", 8000) + "</root>"},
        {"utf-8 lead byte after a declaration", "<?xml version=\"1.0\"?>" + usable + "\xE0<!--" + deep + "--></root>"},
        {"character reference hiding a comment", usable + "&#x<!--x41;" + deep + "--></root>"},
        {"decimal reference hiding a comment", usable + "&#<!--#65;" + deep + "--></root>"},
        {"character reference hiding a closing quote", usable + "<b x=\"&#x\"x41;\">" + deep + "\"></root>"},
        {"character reference hiding end tags", usable + Repeat("<n>&#x</n>x41;", 4500) + "</root>"},
        {"attribute flood", usable + "<b" + [] {
             std::string attributes;
             for (int i = 0; i < 6000; ++i) attributes += " a" + std::to_string(i) + "=''";
             return attributes;
         }() + "/></root>"},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.reply.size(), kMaxReplyBytes) << "case: " << c.name;
        std::string url, digest;
        EXPECT_FALSE(ParseOnSmallStack(c.reply, &url, &digest)) << "case: " << c.name;
    }
}

// A cancel ends the wait for the parse while the parse itself is still running: the
// worker must not sit in a parse (a slow or stuck one) after the user has cancelled.
TEST(ParseUpdateReply, ACancelEndsTheWaitForAParseStillRunning) {
    const std::string reply = Standard(std::string("<MD5>") + kDigest + "</MD5><Path>" + kUrl + "</Path>");
    testThread = true;
    installer.state = Downloading;
    holdParse = true;
    lockstep::Event returned;
    std::atomic<bool> usable{true};
    std::thread caller([&] {
        testThread = true;
        std::string url, digest;
        usable = ParseUpdateReply(reply, &url, &digest);
        returned.set();
    });
    WAIT_OR_DIE(parseHeld, "the parse thread's first allocation");
    EXPECT_FALSE(returned.wait(std::chrono::milliseconds(0))) << "the caller did not wait for the parse";
    installer.state = Finished;
    const bool ended = returned.wait();
    parseLetGo.set();
    caller.join();
    EXPECT_TRUE(ended) << "the cancel did not end the wait for the parse";
    EXPECT_FALSE(usable) << "a cancelled parse gave a usable reply";
    installer.state = Idle;
}

// The backstop: the parse thread's stack holds the deepest nesting any reply within the
// ceiling can spell ("<a>" over and over), with no check in front of the parser at all.
TEST(ReplyParseStack, HoldsTheDeepestReplyWithoutTheCheck) {
    const std::string deepest = Repeat("<a>", kMaxReplyBytes / 3);
    int levels = 0;
    boost::thread::attributes attributes;
    attributes.set_stack_size(kReplyParseStackBytes);
    boost::thread parse(attributes, [&] {
        TiXmlDocument document;
        document.Parse(deepest.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        for (const TiXmlNode* node = document.FirstChildElement(); node != nullptr; node = node->FirstChildElement())
            ++levels;
    });
    parse.join();
    EXPECT_EQ(int(kMaxReplyBytes / 3), levels);
}

TEST(WriteReplyChunk, StopsTheQueryPastTheCeiling) {
    std::string reply;
    std::string chunk(16 * 1024, 'x');
    for (int i = 0; i < 4; ++i) ASSERT_EQ(chunk.size(), WriteReplyChunk(&chunk[0], 1, chunk.size(), &reply));
    ASSERT_EQ(kMaxReplyBytes, reply.size());
    char one = 'y';
    EXPECT_EQ(0u, WriteReplyChunk(&one, 1, 1, &reply)) << "one byte past the ceiling stops the transfer";
    EXPECT_EQ(kMaxReplyBytes, reply.size());
    std::string fresh;
    EXPECT_EQ(0u, WriteReplyChunk(&one, 2, ~size_t(0) / 2, &fresh)) << "a size × count that overflows";
    EXPECT_TRUE(fresh.empty());
}

TEST(WriteReplyChunk, AppendsEveryChunkAndAcceptsIt) {
    std::string reply;
    char first[] = "<root>";
    char second[] = {'a', '\0', 'b'};
    EXPECT_EQ(6u, WriteReplyChunk(first, 1, 6, &reply));
    EXPECT_EQ(3u, WriteReplyChunk(second, 1, 3, &reply));
    EXPECT_EQ(0u, WriteReplyChunk(first, 1, 0, &reply));
    EXPECT_EQ(std::string("<root>a\0b", 9), reply);
}

}  // namespace
