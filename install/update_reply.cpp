// Parsing of the update reply and the query's write callback.
//
// The reply is parsed with TinyXML's defaults: the encoding is detected from a byte-order
// mark or the declaration, entity references are decoded, and white space in text is
// condensed (trimmed at both ends, inner runs reduced to one space). The parser's error
// state is not consulted: the search runs over whatever tree it built, so a document
// that breaks off after the needed elements is still usable.
//
// The reply comes from the network, and the parser recurses once per level of nesting.
// Its size is capped while it arrives; before parsing, CheckUpdateReply refuses whatever
// the parser could read differently from the check and counts the nesting on the rest.
// The parse itself runs on a thread whose stack holds even a reply the check would have
// misread, so a fault in the check cannot become a stack overflow on Windows' smaller
// thread stacks.
#include "install/update_reply.h"

#include <tinyxml.h>

#include <boost/thread/thread.hpp>

#include <memory>
#include <new>

#include "install/install_state_store.h"
#include "install/reply_check.h"

namespace {

// More than the longest UTF-8 sequence a lead byte can announce (six bytes in the old
// definition the parser follows).
const size_t kParserPadding = 8;

// How often the wait for the parse looks for a cancel.
const int kParseWaitPollMs = 5;

size_t parseStackBytes = kReplyParseStackBytes;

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

// One parse, owned jointly by the waiting caller and the parse thread, so that a caller
// that stops waiting leaves the thread nothing freed.
struct ParseJob {
    std::string text;
    std::string packageUrl;
    std::string expectedDigest;
    bool usable = false;
};

void ReadReplyTree(ParseJob* job) {
    TiXmlDocument document;
    document.Parse(job->text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);

    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    const TiXmlElement* product = root->FirstChildElement("Product");
    if (product == nullptr) return;
    const TiXmlElement* newVer = product->FirstChildElement("NewVer");
    if (newVer == nullptr) return;

    const TiXmlElement* md5 = newVer->FirstChildElement("MD5");
    if (md5 == nullptr || !FirstChildText(md5, &job->expectedDigest)) return;

    const TiXmlElement* path = newVer->FirstChildElement("Path");
    if (path == nullptr || !FirstChildText(path, &job->packageUrl)) return;
    job->usable = true;
}

}  // namespace

bool ParseUpdateReply(std::string reply, std::string* packageUrl, std::string* expectedDigest) {
    if (reply.empty() || reply.size() > kMaxReplyBytes) return false;
    if (CheckUpdateReply(reply) == kReplyRefused) return false;

    // The parser reads up to the first NUL, but it steps over the trailing bytes of a
    // UTF-8 character by looking at its lead byte alone: it gets exactly the text before
    // the first NUL, followed by enough NULs to stop it whatever the last character claims.
    std::shared_ptr<ParseJob> job;
    boost::thread parse;
    try {
        job = std::make_shared<ParseJob>();
        job->text.assign(reply.c_str());
        job->text.append(kParserPadding, '\0');
        boost::thread::attributes attributes;
        attributes.set_stack_size(parseStackBytes);
        // Memory running out inside the parser leaves the job unusable (it is marked usable
        // last); an exception leaving the thread would end the process.
        parse = boost::thread(attributes, [job] {
            try {
                ReadReplyTree(job.get());
            } catch (const std::bad_alloc&) {
            }
        });
    } catch (const boost::thread_resource_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A cancel must not wait for the parse: the thread then ends by itself, holding its
    // share of the job.
    while (!parse.timed_join(boost::posix_time::milliseconds(kParseWaitPollMs))) {
        if (StateIsFinished()) {
            parse.detach();
            return false;
        }
    }
    if (!job->usable) return false;
    *packageUrl = job->packageUrl;
    *expectedDigest = job->expectedDigest;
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

void SetReplyParseStackForTesting(size_t bytes) { parseStackBytes = bytes != 0 ? bytes : kReplyParseStackBytes; }
