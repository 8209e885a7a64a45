// The reply check: a lexer over the reply text, run before the XML parser sees anything.
// It reads every construct the way the parser will (where a node begins and ends, how a
// UTF-8 lead byte or a character reference is stepped over) and refuses what the two could
// read differently, then counts the nesting of what it accepts. The rules are listed in
// install/reply_check.h; the parser's own reading of each is the reason for each rule.
#include "install/reply_check.h"

#include <cstring>

namespace {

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

}  // namespace

int CheckUpdateReply(const std::string& reply) {
    const std::string text(reply.c_str());  // what the parser sees
    if (!IsValidUtf8(text)) return kReplyRefused;
    return ReplyScanner(text).Run();
}
