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

#include <cstring>
#include <memory>
#include <new>

#include "install/install_state_store.h"

namespace {

// More than the longest UTF-8 sequence a lead byte can announce (six bytes in the old
// definition the parser follows).
const size_t kParserPadding = 8;

// How often the wait for the parse looks for a cancel.
const int kParseWaitPollMs = 5;

size_t parseStackBytes = kReplyParseStackBytes;

// --- the reply check ------------------------------------------------------------------

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// True when `text` is valid UTF-8 (RFC 3629).
bool IsValidUtf8(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // overlong below
            if (c == 0xED) high = 0x9F;  // surrogates above
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // past U+10FFFF above
        } else {
            return false;
        }
        if (size - i < length) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if (!IsContinuation(p[i + k])) return false;
        i += length;
    }
    return true;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.' || c == ':'; }

// The scan of one reply: `text` is the reply up to its first NUL, already known to be
// valid UTF-8 (so every byte of a multi-byte character is >= 0x80 and none is markup).
class ReplyScanner {
public:
    explicit ReplyScanner(const std::string& text) : text_(text) {}

    int Run() {
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        while (pos_ < text_.size() && !refused_) {
            if (text_[pos_] == '<') {
                Markup();
            } else {
                Text();
            }
        }
        return refused_ ? kReplyRefused : deepest_;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool At(const char* literal) const { return text_.compare(pos_, std::strlen(literal), literal) == 0; }
    void Refuse() { refused_ = true; }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
    }
    // Past the first `end` from here, or to the end of the text.
    void SkipPast(const char* end) {
        const size_t found = text_.find(end, pos_);
        pos_ = found == std::string::npos ? text_.size() : found + std::strlen(end);
    }

    // At '&': a character reference must be exactly "&#" digits ";" or "&#x" hex ";".
    void Reference() {
        ++pos_;
        if (AtEnd() || text_[pos_] != '#') return;
        ++pos_;
        bool hex = false;
        if (!AtEnd() && text_[pos_] == 'x') {
            hex = true;
            ++pos_;
        }
        const size_t digits = pos_;
        while (!AtEnd() && (hex ? IsHexDigit(text_[pos_]) : IsDigit(text_[pos_]))) ++pos_;
        if (pos_ == digits || AtEnd() || text_[pos_] != ';') return Refuse();
        ++pos_;
    }

    // Character data up to the next '<'.
    void Text() {
        while (!AtEnd() && !refused_ && text_[pos_] != '<') {
            if (text_[pos_] == '&') {
                Reference();
            } else {
                ++pos_;
            }
        }
    }

    // A name, false when none starts here.
    bool Name() {
        if (AtEnd() || !IsNameStart(text_[pos_])) return false;
        while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
        return true;
    }

    void Markup() {
        if (At("<!--")) {
            pos_ += 4;
            SkipPast("-->");
        } else if (At("<![CDATA[")) {
            pos_ += 9;
            SkipPast("]]>");
        } else if (At("<?") && text_.size() - pos_ >= 5 && (text_[pos_ + 2] | 0x20) == 'x' &&
                   (text_[pos_ + 3] | 0x20) == 'm' && (text_[pos_ + 4] | 0x20) == 'l') {
            Declaration();
        } else if (At("<?") || At("<!")) {
            OtherDeclaration();
        } else if (At("</")) {
            EndTag();
        } else if (pos_ + 1 < text_.size() && IsNameStart(text_[pos_ + 1])) {
            StartTag();
        } else if (pos_ + 1 < text_.size()) {
            Refuse();
        } else {
            ++pos_;  // a '<' that ends the text
        }
    }

    // "<?xml" (the parser takes any spelling of it for the declaration) with quoted
    // values of a narrow alphabet: then the parser, which honours the quotes of some
    // attributes and reads over others up to white space or '>', ends it where this does.
    void Declaration() {
        if (!At("<?xml")) return Refuse();
        pos_ += 5;
        for (;;) {
            const size_t before = pos_;
            SkipSpace();
            if (AtEnd()) return;
            if (At("?>")) {
                pos_ += 2;
                return;
            }
            if (pos_ == before || !IsAsciiLetter(text_[pos_])) return Refuse();
            while (!AtEnd() && (IsAsciiLetter(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '_' ||
                                text_[pos_] == '-' || text_[pos_] == '.' || text_[pos_] == ':'))
                ++pos_;
            SkipSpace();
            if (AtEnd()) return;
            if (text_[pos_] != '=') return Refuse();
            ++pos_;
            SkipSpace();
            if (AtEnd()) return;
            const char quote = text_[pos_];
            if (quote != '"' && quote != '\'') return Refuse();
            ++pos_;
            while (!AtEnd() && (IsAsciiLetter(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '.' ||
                                text_[pos_] == '_' || text_[pos_] == ':' || text_[pos_] == '-'))
                ++pos_;
            if (AtEnd()) return;
            if (text_[pos_] != quote) return Refuse();
            ++pos_;
        }
    }

    // Any other "<?" or "<!": the parser ends it at the first '>', whatever it holds.
    void OtherDeclaration() {
        for (pos_ += 2; !AtEnd(); ++pos_) {
            const char c = text_[pos_];
            if (c == '>') {
                ++pos_;
                return;
            }
            if (c == '<' || c == '"' || c == '\'' || c == '[') return Refuse();
        }
    }

    void EndTag() {
        // At the top level the parser reads "</…" as unknown markup up to the first '>'.
        if (depth_ == 0) return Refuse();
        pos_ += 2;
        if (AtEnd()) return;
        if (!Name()) return Refuse();
        SkipSpace();
        if (AtEnd()) return;
        if (text_[pos_] != '>') return Refuse();
        ++pos_;
        --depth_;
    }

    // One more level of nesting, refused past the limit.
    void Open() {
        if (++depth_ > deepest_) deepest_ = depth_;
        if (deepest_ > kMaxReplyDepth) Refuse();
    }

    void StartTag() {
        ++pos_;
        Name();
        // A start tag broken off by the end of the text (each "return Open()" below)
        // still leaves an element in the parser's tree, one level below the open ones.
        int attributes = 0;
        for (;;) {
            const size_t before = pos_;
            SkipSpace();
            if (AtEnd()) return Open();
            if (At("/>")) {
                pos_ += 2;
                Open();  // a level of the tree, closed at once
                --depth_;
                return;
            }
            if (text_[pos_] == '>') {
                ++pos_;
                Open();
                return;
            }
            if (pos_ == before || ++attributes > kMaxReplyAttributes || !Name()) return Refuse();
            SkipSpace();
            if (AtEnd()) return Open();
            if (text_[pos_] != '=') return Refuse();
            ++pos_;
            SkipSpace();
            if (AtEnd()) return Open();
            const char quote = text_[pos_];
            if (quote != '"' && quote != '\'') return Refuse();
            ++pos_;
            while (!AtEnd() && !refused_ && text_[pos_] != quote) {
                if (text_[pos_] == '<') return Refuse();
                if (text_[pos_] == '&') {
                    Reference();
                } else {
                    ++pos_;
                }
            }
            if (refused_) return;
            if (AtEnd()) return Open();
            ++pos_;
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
    int depth_ = 0;
    int deepest_ = 0;
    bool refused_ = false;
};

// --- the parse ------------------------------------------------------------------------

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

int CheckUpdateReply(const std::string& reply) {
    const std::string text(reply.c_str());  // what the parser sees
    if (!IsValidUtf8(text)) return kReplyRefused;
    return ReplyScanner(text).Run();
}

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
